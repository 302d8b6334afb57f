// The probes of one Java home directory and of one environment variable,
// against real files: stand-ins of jvm.dll, java.exe and javaw.exe laid out
// as a runtime would be, their log telling which library was loaded and
// which program was started. This program carries the fault seam.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "java/java.h"
#include "support.h"

namespace {

// How a file of a laid-out runtime behaves.
enum class kind {
    failing_jvm, // a jvm.dll whose machine cannot be created
    working_jvm, // a jvm.dll that runs main where the main class is found
    program,     // java.exe or javaw.exe, by its file name
    no_program,  // a file of that name that is not a program
};

// One file to lay out: its path below the home, with backslashes, and what is put there.
struct placed {
    const char *relative;
    kind what;
};

// The members depend on their order of declaration: dir comes first because log, app and elsewhere
// are formed from it, and log comes before log_env, which takes its characters. Destruction runs
// the other way, so cwd goes before the scratch directory does.
struct probing : ::testing::Test {
    scratch_dir dir{ "probe" };
    std::string log = dir / "log.txt";
    // With this as working directory the main class is found.
    std::string app = dir / "app";
    // A working directory for names relative to it.
    std::string elsewhere = dir / "elsewhere";
    scoped_env log_env{ "STANDIN_LOG", log.c_str() };
    // An in-process start appends the home's bin to PATH.
    scoped_env path_env{ "PATH", get_env("PATH").c_str() };
    scoped_working_dir cwd;
    // The baseline for the leak check in TearDown, taken before the test's body has made the
    // product allocate anything.
    long blocks_at_start = product_blocks_held();

    void SetUp() override
    {
        lay_out_application(app, false);
        make_dirs(elsewhere);
        // The programs started inherit the working directory, and so do the
        // console hosts of java.exe, which outlive it a little. This one
        // outlives the test and has no main class.
        ASSERT_TRUE(cwd.enter(tests_dir())) << tests_dir();
    }

    // Also reached when an ASSERT ends a test early, perhaps with an allocation failure still
    // armed: 0 disarms it, so that it cannot hit the next test.
    void TearDown() override
    {
        fail_allocation_after(0);
        EXPECT_EQ(product_blocks_held(), blocks_at_start) << "blocks of the product left allocated";
    }

    // Creates one file of a runtime at a full path. The choice between the two programs searches
    // the whole path for "javaw.exe", so no home directory may have that in its name.
    void put(const std::string &path, kind what)
    {
        // Everything before the last backslash is made as directories: for home\bin\client\jvm.dll
        // that is home\bin\client.
        make_dirs(path.substr(0, path.find_last_of('\\')));
        switch (what) {
        case kind::failing_jvm:
            copy_file(double_path("jvm.dll"), path);
            // The setting lies beside this one copy, as jvm.dll.cfg, so failing and working
            // libraries can stand in the same home.
            write_file(path + ".cfg", "STANDIN_JVM_CREATE_RESULT=-1\n");
            break;
        case kind::working_jvm:
            copy_file(double_path("jvm.dll"), path);
            break;
        case kind::program:
            copy_file(double_path(path.find("javaw.exe") != std::string::npos ? "javaw.exe" : "java.exe"), path);
            break;
        case kind::no_program:
            write_file(path, "no program\r\n");
            break;
        }
    }

    // Makes the home even when the list of files is empty, which the empty-directory cases rely
    // on. It may be called again for the same home to add more files.
    void lay_out(const std::string &home, const std::vector<placed> &files)
    {
        make_dirs(home);
        for (const placed &file : files)
            put(home + "\\" + file.relative, file.what);
    }

    // Once every process the probe started has ended, each having logged
    // before its end: what the stand-ins did.
    runtime_outcome settle()
    {
        // The wait comes before the reading: a program that is still running may not have written
        // its record yet.
        EXPECT_TRUE(started_processes_end());
        return outcome_in(log);
    }

    // The cases of one test share one log. A loop that compares what was loaded or started removes
    // it before each case, or records of earlier cases would count too.
    void forget_log() { remove_tree(log); }
};

// The probe takes its directory as a writable string and cuts a trailing separator in place, so a
// test passes a buffer of its own, NUL included, and can look at it afterwards.
std::vector<char> writable(const std::string &text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

// The candidates below a home, as the probe forms them.
const char c_client[] = "bin\\client\\jvm.dll";
const char c_server[] = "bin\\server\\jvm.dll";
const char c_jre_client[] = "jre\\bin\\client\\jvm.dll";
const char c_jre_server[] = "jre\\bin\\server\\jvm.dll";
// The jre's programs are tried after the libraries and before the home's own programs, and in both
// places javaw.exe goes before java.exe.
const char c_jre_javaw[] = "jre\\bin\\javaw.exe";
const char c_jre_java[] = "jre\\bin\\java.exe";
const char c_javaw[] = "bin\\javaw.exe";
const char c_java[] = "bin\\java.exe";

TEST_F(probing, AttemptsFollowTheirOrderUntilOneStarts)
{
    // These four lie in the home of each case. A library that fails must not end the search, so
    // with libraries allowed all four are loaded before a program starts. With libraries not
    // allowed, the empty list shows that the ban reaches into the jre as well.
    const std::vector<placed> libraries = { { c_client, kind::failing_jvm },
                                            { c_server, kind::failing_jvm },
                                            { c_jre_client, kind::failing_jvm },
                                            { c_jre_server, kind::failing_jvm } };
    const std::vector<const char *> all_libraries = { c_client, c_server, c_jre_client, c_jre_server };
    const struct {
        const char *label;
        int allow_jvm_dll;
        std::vector<placed> programs;
        std::vector<const char *> loaded;
        const char *started;
    } cases[] = {
        // clang-format off
        { "every candidate there", 1,
          { { c_jre_javaw, kind::program }, { c_jre_java, kind::program }, { c_javaw, kind::program }, { c_java, kind::program } },
          all_libraries, c_jre_javaw },
        { "the jre without javaw.exe", 1,
          { { c_jre_java, kind::program }, { c_javaw, kind::program }, { c_java, kind::program } }, all_libraries, c_jre_java },
        { "the jre without programs", 1, { { c_javaw, kind::program }, { c_java, kind::program } }, all_libraries, c_javaw },
        { "java.exe alone", 1, { { c_java, kind::program } }, all_libraries, c_java },
        { "javaw.exe no program", 1, { { c_javaw, kind::no_program }, { c_java, kind::program } }, all_libraries, c_java },
        { "libraries not allowed", 0,
          { { c_jre_javaw, kind::program }, { c_javaw, kind::program }, { c_java, kind::program } }, {}, c_jre_javaw },
        { "libraries not allowed, none in the jre", 0, { { c_javaw, kind::program } }, {}, c_javaw },
        // clang-format on
    };
    // A fresh home for each case, kit0 to kit6: in a shared one the jre's javaw.exe of the first
    // case would still be there and start in the later ones.
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        forget_log();
        std::string home = dir / ("kit" + std::to_string(number++));
        lay_out(home, libraries);
        lay_out(home, c.programs);
        std::vector<char> java_dir = writable(home);
        // Begins as 1 and becomes 0 only when something started; the result alone would not show
        // that the probe reported it here.
        int pending = 1;
        EXPECT_EQ(probe_java_dir(java_dir.data(), c.allow_jvm_dll, &pending), 0u);
        EXPECT_EQ(pending, 0);
        runtime_outcome seen = settle();
        std::vector<std::string> loaded;
        for (const char *library : c.loaded)
            loaded.push_back(home + "\\" + library);
        EXPECT_EQ(seen.loaded, comparable_all(loaded));
        EXPECT_EQ(seen.started, comparable_all({ home + "\\" + c.started }));
    }
}

TEST_F(probing, AKitsRuntimeInItsJreStartsBeforeTheKitsPrograms)
{
    std::string home = dir / "kit";
    lay_out(home, { { c_jre_client, kind::working_jvm }, { c_javaw, kind::program }, { c_java, kind::program } });
    // The working library runs main only where the main class is found, and SetUp left the working
    // directory at a place without one.
    ASSERT_TRUE(cwd.enter(app)) << app;
    // Read before the probe, because a start in this process changes this process's own PATH.
    std::string path_before = get_env("PATH");
    std::vector<char> java_dir = writable(home);
    int pending = 1;
    EXPECT_EQ(probe_java_dir(java_dir.data(), 1, &pending), 0u);
    EXPECT_EQ(pending, 0);
    runtime_outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ home + "\\" + c_jre_client }));
    // The virtual machine ran inside the test program, so neither of the kit's programs may have
    // been started.
    EXPECT_TRUE(seen.started.empty());
    // The library ran with the jre as its home.
    std::vector<log_entry> vm = records_of_kind(read_log(log), "jvm");
    ASSERT_EQ(vm.size(), 1u);
    // The bin directory is the jre's, not the kit's, and it goes behind the existing entries of
    // PATH.
    EXPECT_EQ(comparable(vm[0].get("path")), comparable(path_before + ";" + home + "\\jre\\bin"));
}

TEST_F(probing, OneTrailingSeparatorGoesFromTheCallersString)
{
    const struct {
        const char *tail;
        const char *left;
    } cases[] = {
        { "", "" }, { "\\", "" }, { "/", "" }, { "\\\\", "\\" }, { "//", "/" }, { "/\\", "/" },
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
        forget_log();
        std::string home = dir / ("home" + std::to_string(number++));
        lay_out(home, { { c_client, kind::failing_jvm }, { c_javaw, kind::program } });
        std::vector<char> java_dir = writable(home + c.tail);
        int pending = 1;
        EXPECT_EQ(probe_java_dir(java_dir.data(), 1, &pending), 0u);
        EXPECT_EQ(pending, 0);
        // The probe shortened the caller's own buffer, not a copy of it.
        EXPECT_EQ(std::string(java_dir.data()), home + c.left);
        // A separator left behind doubles in the candidates, which still work.
        runtime_outcome seen = settle();
        EXPECT_EQ(seen.loaded, comparable_all({ home + "\\" + c_client }));
        EXPECT_EQ(seen.started, comparable_all({ home + "\\" + c_javaw }));
    }
}

TEST_F(probing, OnlyALongerNameNotEndingInJreHasItsJreProbed)
{
    // Each directory holds jre\bin\javaw.exe and bin\javaw.exe: the one that
    // starts tells whether its jre was probed. Names without a directory
    // are relative to the working directory.
    const struct {
        // Where the files are laid out; given is the spelling passed to the probe, which may
        // differ in case, separator or trailing backslash.
        const char *on_disk;
        const char *given;
        bool relative;
        bool jre_probed;
    } cases[] = {
        { "kit1\\jre", "kit1\\jre", false, false },
        { "kit2\\jre", "kit2\\JRE", false, false },
        { "kit3\\jre", "kit3\\jRe\\", false, false },
        { "kit4\\jre", "kit4/jre", false, true },
        { "kit5\\xjre", "kit5\\xjre", false, true },
        { "abc", "abc", true, false },
        { "abd", "abd\\", true, false },
        { "abcd", "abcd", true, true },
    };
    ASSERT_TRUE(cwd.enter(elsewhere)) << elsewhere;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        forget_log();
        std::string home = join_path(elsewhere, c.on_disk);
        lay_out(home, { { c_jre_javaw, kind::program }, { c_javaw, kind::program } });
        std::vector<char> java_dir = writable(c.relative ? std::string(c.given) : join_path(elsewhere, c.given));
        int pending = 1;
        EXPECT_EQ(probe_java_dir(java_dir.data(), 1, &pending), 0u);
        EXPECT_EQ(pending, 0);
        runtime_outcome seen = settle();
        EXPECT_EQ(seen.started, comparable_all({ home + "\\" + (c.jre_probed ? c_jre_javaw : c_javaw) }));
    }
}

TEST_F(probing, ADriveRootLosesItsSeparatorAndHasNoJreProbed)
{
    // The root of the drive the scratch directory lies on, which holds none
    // of the candidates.
    std::string root = dir.path.substr(0, 3);
    // With a candidate at the root the probe could load or start a real runtime of this machine,
    // so the test stops before probing.
    for (const char *candidate : { c_client, c_server, c_javaw, c_java, "jre" })
        ASSERT_FALSE(file_exists(root + candidate)) << root + candidate << " exists";
    std::vector<char> java_dir = writable(root);
    int pending = 1;
    EXPECT_EQ(probe_java_dir(java_dir.data(), 1, &pending), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(std::string(java_dir.data()), root.substr(0, 2));
    EXPECT_FALSE(file_exists(log));
}

// A name that is no directory gives ERROR_FILE_NOT_FOUND. In an existing directory java.exe is the
// last attempt and decides: missing, it gives ERROR_CALL_NOT_IMPLEMENTED, whatever the libraries
// or javaw.exe gave before; present but no program, it gives ERROR_BAD_EXE_FORMAT.
TEST_F(probing, WithoutAStartTheResultIsTheLastAttempts)
{
    write_file(dir / "file", "");
    const struct {
        const char *label;
        std::string java_dir;
        bool directory;
        std::vector<placed> files;
        int allow_jvm_dll;
        DWORD result;
    } cases[] = {
        // clang-format off
        { "empty string", "", false, {}, 1, ERROR_FILE_NOT_FOUND },
        { "missing directory", dir / "missing", false, {}, 1, ERROR_FILE_NOT_FOUND },
        { "missing directory with separator", dir / "missing\\", false, {}, 1, ERROR_FILE_NOT_FOUND },
        { "a file", dir / "file", false, {}, 1, ERROR_FILE_NOT_FOUND },
        { "empty directory", dir / "empty1", true, {}, 1, ERROR_CALL_NOT_IMPLEMENTED },
        { "empty directory, libraries not allowed", dir / "empty2", true, {}, 0, ERROR_CALL_NOT_IMPLEMENTED },
        { "failing libraries only", dir / "libraries", true,
          { { c_client, kind::failing_jvm }, { c_server, kind::failing_jvm }, { c_jre_client, kind::failing_jvm } }, 1,
          ERROR_CALL_NOT_IMPLEMENTED },
        { "javaw.exe no program", dir / "javaw", true, { { c_javaw, kind::no_program } }, 1, ERROR_CALL_NOT_IMPLEMENTED },
        { "java.exe no program", dir / "java", true, { { c_java, kind::no_program } }, 1, ERROR_BAD_EXE_FORMAT },
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Cases without a directory must stay unmade, or the missing ones would exist.
        if (c.directory)
            lay_out(c.java_dir, c.files);
        std::vector<char> java_dir = writable(c.java_dir);
        int pending = 1;
        EXPECT_EQ(probe_java_dir(java_dir.data(), c.allow_jvm_dll, &pending), c.result);
        // Still 1: the caller learns that nothing started and can go on to its next candidate.
        EXPECT_EQ(pending, 1);
        EXPECT_TRUE(settle().started.empty());
    }
}

// The home holds a java.exe that would start, so only the failed first allocation can be what
// holds it back.
TEST_F(probing, AFailedAllocationStartsNothing)
{
    std::string home = dir / "home";
    lay_out(home, { { c_java, kind::program } });
    std::vector<char> java_dir = writable(home + "\\");
    int pending = 1;
    fail_allocation_after(1);
    EXPECT_EQ(probe_java_dir(java_dir.data(), 1, &pending), (DWORD)ERROR_OUTOFMEMORY);
    fail_allocation_after(0);
    EXPECT_EQ(pending, 1);
    // Looked up without waiting: a program that had started but not yet logged would escape the
    // check of the log below.
    std::vector<DWORD> running = started_processes();
    EXPECT_TRUE(running.empty()) << "started: " << describe_processes(running);
    EXPECT_FALSE(file_exists(log));
}

// A first undisturbed run counts the product's allocations; then the probe is repeated once for
// each of them, with that one failing. The home takes the probe through failing libraries, the jre
// and the start of a program.
TEST_F(probing, EveryFailedAllocationLeavesNoBlockBehind)
{
    std::string home = dir / "home";
    lay_out(home,
            { { c_client, kind::failing_jvm }, { c_jre_server, kind::failing_jvm }, { c_jre_javaw, kind::program } });
    long before = product_allocations();
    {
        std::vector<char> java_dir = writable(home);
        int pending = 1;
        ASSERT_EQ(probe_java_dir(java_dir.data(), 1, &pending), 0u);
        ASSERT_EQ(pending, 0);
        settle();
    }
    long allocations = product_allocations() - before;
    // A guard for the loop below: with hardly any allocations counted, it would pass without
    // having tested much.
    ASSERT_GT(allocations, 3);
    for (long n = 1; n <= allocations; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        std::vector<char> java_dir = writable(home);
        int pending = 1;
        fail_allocation_after((int)n);
        DWORD result = probe_java_dir(java_dir.data(), 1, &pending);
        fail_allocation_after(0);
        // Either end is allowed, since a later candidate may still start after a failed
        // allocation. What must hold is that the two answers agree: 0 with a start, an error
        // without one.
        if (pending == 0) {
            EXPECT_EQ(result, 0u);
        } else {
            EXPECT_NE(result, 0u);
        }
        settle();
        // Checked in each pass as well as in TearDown, so that the trace names the allocation
        // whose failure left a block behind.
        EXPECT_EQ(product_blocks_held(), blocks_at_start);
    }
}

struct probing_env : probing {
    static constexpr const char *variable = "RUN_TESTS_JAVA_DIR";
};

// Unset and empty give the same error. A value of 260 characters is still read and then fails as a
// missing directory; from 261 on it is too long and gives ERROR_NOT_ENOUGH_MEMORY.
TEST_F(probing_env, AVariableThatNamesNoDirectoryStartsNothing)
{
    write_file(dir / "file", "");
    const struct {
        const char *label;
        const char *name; // below the scratch directory; "": set but empty; null: unset
        size_t length;    // non-zero: a missing path of this many characters
        DWORD result;
    } cases[] = {
        { "unset", nullptr, 0, ERROR_ENVVAR_NOT_FOUND },
        { "set but empty", "", 0, ERROR_ENVVAR_NOT_FOUND },
        { "a file", "file", 0, ERROR_FILE_NOT_FOUND },
        { "no such directory", "missing", 0, ERROR_FILE_NOT_FOUND },
        { "260 characters", "", 260, ERROR_FILE_NOT_FOUND },
        { "261 characters", "", 261, ERROR_NOT_ENOUGH_MEMORY },
        { "400 characters", "", 400, ERROR_NOT_ENOUGH_MEMORY },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string value;
        // The path is filled up with x to the exact length: with a scratch path of 40 characters,
        // 260 takes 219 of them after the backslash. The scratch path must be shorter than the
        // wanted length by at least one.
        if (c.length != 0)
            value = dir.path + "\\" + std::string(c.length - dir.path.size() - 1, 'x');
        else if (c.name != nullptr && c.name[0] != '\0')
            value = dir / c.name;
        ASSERT_TRUE(c.length == 0 || value.size() == c.length);
        scoped_env env(variable, c.name != nullptr ? value.c_str() : nullptr);
        bool is_set = false;
        // Unset and empty both read back as an empty string; is_set tells them apart, and so
        // proves that the case was set up as its label says.
        ASSERT_EQ(get_env(variable, &is_set), value);
        ASSERT_EQ(is_set, c.name != nullptr);
        int pending = 1;
        // Success left behind by an earlier call is no answer.
        SetLastError(0);
        EXPECT_EQ(probe_java_env(variable, &pending), c.result);
        EXPECT_EQ(pending, 1);
    }
    EXPECT_FALSE(file_exists(log));
}

// The loaded library shows that a home named by a variable is probed with libraries allowed.
TEST_F(probing_env, AVariableNamingAHomeProbesItWithItsLibraries)
{
    std::string home = dir / "home";
    lay_out(home, { { c_server, kind::failing_jvm }, { c_javaw, kind::program } });
    // The trailing backslash is there to be cut by the probe, which must not write the shortened
    // name back to the variable.
    std::string value = home + "\\";
    scoped_env env(variable, value.c_str());
    int pending = 1;
    EXPECT_EQ(probe_java_env(variable, &pending), 0u);
    EXPECT_EQ(pending, 0);
    runtime_outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ home + "\\" + c_server }));
    EXPECT_EQ(seen.started, comparable_all({ home + "\\" + c_javaw }));
    // The variable itself keeps its value.
    EXPECT_EQ(get_env(variable), value);
}

} // namespace
