// Faults through the real run.exe under Wine: a launcher child or a Java
// process killed while the supervisor waits, a runtime that crashes while it
// creates its machine, jvm.dll files that cannot be loaded, and the handles
// and heap blocks that failed candidates must not keep.
#include <gtest/gtest.h>

#include "e2e.h"
#include "fault_seam.h"
#include "app/app.h"
#include "java/java.h"

#include <algorithm>
#include <functional>

namespace {

// The launcher children of a supervisor: the run.exe processes of the
// test's job other than the supervisor itself.
std::vector<DWORD> launcher_children(const e2e_app &scene, DWORD supervisor_id)
{
    std::vector<DWORD> found;
    for (DWORD id : started_processes()) {
        if (id == supervisor_id)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (process == nullptr)
            continue;
        if (same_path(image_of(process), scene.run_exe))
            found.push_back(id);
        CloseHandle(process);
    }
    return found;
}

// Ends a process as Task Manager would, with the given exit code.
bool kill_process(DWORD process_id, UINT exit_code)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr)
        return false;
    bool killed = TerminateProcess(process, exit_code) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return killed;
}

// run.exe started as the user starts it, without waiting for it.
struct supervisor_process {
    supervisor_process(e2e_app &scene, const std::string &arguments) { started = scene.start(arguments, &info); }
    ~supervisor_process()
    {
        if (started) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
    supervisor_process(const supervisor_process &) = delete;
    supervisor_process &operator=(const supervisor_process &) = delete;

    bool running() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits (bounded) for the end; true with its exit code once it ended.
    bool wait_for_end(DWORD *exit_code, DWORD timeout_ms = 60000) const
    {
        if (WaitForSingleObject(info.hProcess, timeout_ms) != WAIT_OBJECT_0)
            return false;
        return GetExitCodeProcess(info.hProcess, exit_code) != FALSE;
    }

    bool started = false;
    PROCESS_INFORMATION info{};
};

void make_lock(const e2e_app &scene)
{
    make_dirs(scene.lock.substr(0, scene.lock.find_last_of('\\')));
    write_file(scene.lock, "");
}

// After a run nothing of it may still run or wait suspended. A launcher
// child that has just sent its record may take a moment to end.
void expect_nothing_left()
{
    EXPECT_TRUE(started_processes_end()) << "a process of the run is left";
}

bool has_call(const log_entry &record, const std::string &call)
{
    for (const auto &line : record.lines)
        if (line.first == "call" && line.second.rfind(call, 0) == 0)
            return true;
    return false;
}

std::string put_hold_jvm(const std::string &directory, const std::string &until)
{
    make_dirs(directory);
    std::string jvm = directory + "\\jvm.dll";
    copy_file(double_path("jvm_hold.dll"), jvm);
    write_file(jvm + ".cfg", "STANDIN_HOLD_UNTIL=" + until + "\n");
    return jvm;
}

bool have_fault_doubles()
{
    return file_exists(double_path("jvm_hold.dll")) && file_exists(double_path("jvm_other_width.dll"));
}
const char fault_doubles_missing[] =
    "jvm_hold.dll or jvm_other_width.dll missing: build jvm_hold_standin and other_width_standins";

// ---- A launcher child killed ----

TEST(LauncherChildKilled, ThePromptFollowsItsExitCodeAndTheLockFile)
{
    ASSERT_TRUE(have_fault_doubles()) << fault_doubles_missing;
    enum hold_point {
        // Inside JNI_CreateJavaVM, the channel still open: the supervisor is
        // blocked reading it.
        in_create,
        // Hosting the application in main, the channel closed.
        in_main,
    };
    const struct {
        const char *label;
        hold_point hold;
        UINT exit_code;
        bool lock;
        bool prompt;
    } cases[] = {
        { "in JNI_CreateJavaVM, code 7, lock", in_create, 7, true, true },
        { "in JNI_CreateJavaVM, code 7, no lock", in_create, 7, false, false },
        { "in JNI_CreateJavaVM, code 0, lock", in_create, 0, true, false },
        { "in main, code 7, lock", in_main, 7, true, true },
        { "in main, code 7, no lock", in_main, 7, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        if (c.hold == in_create) {
            put_hold_jvm(scene.app + "\\bin\\client", scene.dir / "never");
        } else {
            lay_out_runtime(scene.app + "\\jre", false, "client");
            write_file(scene.app + "\\jre\\bin\\client\\jvm.dll.cfg",
                       "STANDIN_JVM_WAIT_FOR=" + scene.dir / "never" + "\n");
        }
        supervisor_process supervisor(scene, "a b");
        ASSERT_TRUE(supervisor.started);

        std::string held_pid;
        ASSERT_TRUE(wait_until(
            [&]() {
                for (const log_entry &record : scene.records(c.hold == in_create ? "hold" : "jvm")) {
                    if (c.hold == in_create || has_call(record, "main"))
                        held_pid = record.get("pid");
                }
                return !held_pid.empty();
            },
            "the launcher child to be held"));
        std::vector<DWORD> children = launcher_children(scene, supervisor.info.dwProcessId);
        ASSERT_EQ(children.size(), 1u) << "one launcher child";
        EXPECT_EQ(std::to_string(children[0]), held_pid);
        EXPECT_TRUE(supervisor.running());

        if (c.lock)
            make_lock(scene);
        box_answerer answerer(scene.run_exe, { IDNO });
        ASSERT_TRUE(kill_process(children[0], c.exit_code));
        DWORD exit_code = 99;
        ASSERT_TRUE(supervisor.wait_for_end(&exit_code)) << "the supervisor did not end";
        EXPECT_EQ(exit_code, 0u);

        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompt ? 1u : 0u);
        if (c.prompt)
            expect_crash_prompt(boxes[0], scene.run_exe);
        // The No deletes the lock; without a prompt it stays where it was.
        EXPECT_EQ(file_exists(scene.lock), c.lock && !c.prompt);
        EXPECT_TRUE(scene.records("hold_end").empty());
        EXPECT_TRUE(scene.records("process").empty());
        expect_nothing_left();
    }
}

// ---- The Java process killed ----

TEST(JavaProcessKilled, PromptsOnlyWithTheLockFileAndYesRelaunches)
{
    const struct {
        const char *label;
        bool lock;
        int answer;
        size_t prompts;
        size_t launches;
    } cases[] = {
        { "lock, Yes", true, IDYES, 1, 2 },
        { "lock, No", true, IDNO, 1, 1 },
        { "no lock", false, IDYES, 0, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string go = scene.dir / "go";
        // The application's own jre: the first candidate of every launch.
        std::string javaw = scene.put_java(scene.app + "\\jre\\bin", "javaw.exe", "STANDIN_WAIT_FOR=" + go + "\n");
        long made_before = processes_made();
        supervisor_process supervisor(scene, "--open \"my file\"");
        ASSERT_TRUE(supervisor.started);

        ASSERT_TRUE(wait_until([&]() { return !scene.records("process").empty(); }, "the Java process to start"));
        log_entry first = scene.records("process")[0];
        EXPECT_TRUE(same_path(first.get("exe"), javaw)) << first.get("exe");
        EXPECT_NE(first.get("ppid"), std::to_string(supervisor.info.dwProcessId));
        EXPECT_TRUE(supervisor.running());

        if (c.lock)
            make_lock(scene);
        box_answerer answerer(scene.run_exe, { c.answer });
        ASSERT_TRUE(kill_process((DWORD)atoi(first.get("pid").c_str()), 5));
        // A relaunched Java process ends at once, with 0.
        write_file(go, "");
        DWORD exit_code = 99;
        ASSERT_TRUE(supervisor.wait_for_end(&exit_code)) << "the supervisor did not end";
        EXPECT_EQ(exit_code, 0u);

        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompts);
        if (c.prompts != 0)
            expect_crash_prompt(boxes[0], scene.run_exe);
        std::vector<log_entry> launches = scene.records("process");
        ASSERT_EQ(launches.size(), c.launches);
        if (c.launches == 2) {
            EXPECT_TRUE(same_path(launches[1].get("exe"), javaw)) << launches[1].get("exe");
            EXPECT_EQ(launches[1].get("command_line"), first.get("command_line"));
        }
        // The supervisor, and for each launch a new launcher child and its
        // Java process.
        EXPECT_EQ(processes_made() - made_before, (long)(1 + 2 * c.launches));
        // Only a relaunched process lived to its end.
        std::vector<log_entry> ends = scene.records("end");
        ASSERT_EQ(ends.size(), c.launches - 1);
        if (!ends.empty())
            EXPECT_EQ(ends[0].get("exit"), "0");
        EXPECT_EQ(file_exists(scene.lock), c.lock && c.prompts == 0);
        expect_nothing_left();
    }
}

// ---- A runtime that crashes while it creates its machine ----

TEST(RuntimeCrashesInCreation, TheSupervisorReadsTheCrashCodeAndEndsWithZero)
{
    ASSERT_TRUE(have_fault_doubles()) << fault_doubles_missing;
    for (bool lock : { true, false }) {
        SCOPED_TRACE(lock ? "lock" : "no lock");
        e2e_app scene;
        std::string go = scene.dir / "go";
        // The first candidate holds the launcher child until the lock file
        // is in place; the next one, the jre's, crashes.
        put_hold_jvm(scene.app + "\\bin\\client", go);
        std::string jre = scene.app + "\\jre";
        lay_out_runtime(jre, false, "client");
        write_file(jre + "\\bin\\client\\jvm.dll.cfg", "STANDIN_JVM_CRASH=create\n");
        box_answerer answerer(scene.run_exe, { IDNO });
        supervisor_process supervisor(scene, "");
        ASSERT_TRUE(supervisor.started);

        ASSERT_TRUE(wait_until([&]() { return !scene.records("hold").empty(); }, "the launcher child to be held"));
        DWORD child_id = (DWORD)atoi(scene.records("hold")[0].get("pid").c_str());
        HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, child_id);
        ASSERT_NE(child, nullptr);
        if (lock)
            make_lock(scene);
        write_file(go, "");
        DWORD exit_code = 99;
        bool ended = supervisor.wait_for_end(&exit_code);
        DWORD child_exit_code = 0;
        bool child_ended =
            WaitForSingleObject(child, 10000) == WAIT_OBJECT_0 && GetExitCodeProcess(child, &child_exit_code);
        CloseHandle(child);
        ASSERT_TRUE(ended) << "the supervisor did not end";
        EXPECT_EQ(exit_code, 0u);
        ASSERT_TRUE(child_ended);
        EXPECT_EQ(child_exit_code, (DWORD)EXCEPTION_ACCESS_VIOLATION);

        // The crashing library got as far as the creation and gave no answer.
        std::vector<log_entry> creations = scene.records("jvm");
        ASSERT_EQ(creations.size(), 1u);
        EXPECT_TRUE(same_path(creations[0].get("dll"), jre + "\\bin\\client\\jvm.dll")) << creations[0].get("dll");
        EXPECT_EQ(creations[0].get("pid"), std::to_string(child_id));
        EXPECT_FALSE(creations[0].has("result"));

        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), lock ? 1u : 0u);
        if (lock)
            expect_crash_prompt(boxes[0], scene.run_exe);
        EXPECT_FALSE(file_exists(scene.lock));
        EXPECT_TRUE(scene.records("process").empty());
        expect_nothing_left();
    }
}

// ---- jvm.dll files that cannot be loaded ----

TEST(BrokenJvmDll, TheNextCandidateStartsTheApplication)
{
    ASSERT_TRUE(have_fault_doubles()) << fault_doubles_missing;
    const struct {
        const char *label;
        const char *source;  // a stand-in to copy, or null
        const char *content; // else the file's bytes
    } cases[] = {
        { "not a DLL", nullptr, "MZ this is no library\r\n" },
        { "an empty file", nullptr, "" },
        { "a DLL of the other width", "jvm_other_width.dll", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string jre = scene.app + "\\jre";
        make_dirs(jre + "\\bin\\client");
        std::string jvm = jre + "\\bin\\client\\jvm.dll";
        if (c.source != nullptr)
            copy_file(double_path(c.source), jvm);
        else
            write_file(jvm, c.content);
        ASSERT_TRUE(file_exists(jvm));
        std::string javaw = scene.put_java(jre + "\\bin", "javaw.exe");
        box_answerer answerer(scene.run_exe, { IDOK });

        process_result run = scene.run("x");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<log_entry> started = scene.records("process");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_TRUE(same_path(started[0].get("exe"), javaw)) << started[0].get("exe");
        EXPECT_EQ(started[0].get("cwd"), scene.app);
        ASSERT_EQ(scene.records("end").size(), 1u);
        EXPECT_TRUE(scene.records("jvm").empty());
        EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
        expect_nothing_left();
    }
}

// ---- Handles and blocks across failed candidates, in this process ----

REGISTRY_TEST(FailedCandidatesUpToTheRegistry, OfEveryPlaceLeaveNoHandleBlockOrLibraryBehind)
{
    ASSERT_TRUE(have_fault_doubles()) << fault_doubles_missing;
    e2e_app scene;
    // A home whose client library is not a DLL, whose server library refuses
    // to create the machine, whose jre's client library is of the width
    // run.exe is not built for, and which has no executables at all.
    std::string home = scene.dir / "broken home";
    make_dirs(home + "\\bin\\client");
    write_file(home + "\\bin\\client\\jvm.dll", "not a library");
    make_dirs(home + "\\bin\\server");
    std::string refusing = home + "\\bin\\server\\jvm.dll";
    copy_file(double_path("jvm.dll"), refusing);
    write_file(refusing + ".cfg", "STANDIN_JVM_CREATE_RESULT=-1\n");
    make_dirs(home + "\\jre\\bin\\client");
    copy_file(double_path("jvm_other_width.dll"), home + "\\jre\\bin\\client\\jvm.dll");

    // The whole search: the application directory has no runtime, JAVA_HOME
    // names the broken home, JRE_HOME a missing directory, the current
    // user's registration the library that is not one, and PATH has no Java.
    scene.set_env("JAVA_HOME", home.c_str());
    scene.set_env("JRE_HOME", (scene.dir / "missing").c_str());
    scoped_java_registry registry(HKEY_CURRENT_USER);
    registry.set_string("", "CurrentVersion", "1.8");
    registry.set_string("1.8", "RuntimeLib", home + "\\bin\\client\\jvm.dll");
    registry.set_string("1.8", "JavaHome", home);
    const std::string path = get_env("PATH");
    // Should this program carry the string table, the final message comes.
    box_answerer answerer(scene.run_exe, { IDOK });
    scoped_working_dir current_directory;

    auto probe_home = [&]() {
        SetEnvironmentVariableA("PATH", path.c_str());
        std::string directory = home;
        int pending = 1;
        EXPECT_NE(probe_java_dir(&directory[0], 1, &pending), 0u);
        EXPECT_EQ(pending, 1);
    };
    auto search_all = [&]() {
        SetEnvironmentVariableA("PATH", path.c_str());
        // This program has no string table: the message that no runtime
        // was found cannot be shown, and the platform's reason comes back.
        DWORD result = launch_app(scene.run_exe.c_str(), "first \"second arg\"");
        EXPECT_TRUE(result == ERROR_RESOURCE_DATA_NOT_FOUND || result == ERROR_RESOURCE_TYPE_NOT_FOUND ||
                    result == ERROR_RESOURCE_NAME_NOT_FOUND)
            << result;
        EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    };

    const size_t rounds = 8;
    auto run_rounds = [&]() {
        for (size_t round = 0; round < rounds; round++) {
            probe_home();
            search_all();
        }
    };

    // Fresh loads: one round first, for the platform's own first-use blocks.
    probe_home();
    search_all();
    size_t creations = scene.records("jvm").size();
    ASSERT_EQ(creations, 2u) << "the refusing library was not reached";
    long blocks_before = product_blocks_held();
    run_rounds();
    EXPECT_EQ(product_blocks_held(), blocks_before);
    // Each round reached the refusing library twice (the probe, JAVA_HOME),
    // and each load was a fresh one: a library left loaded would refuse a
    // second machine with JNI_EEXIST instead.
    std::vector<log_entry> records = scene.records("jvm");
    EXPECT_EQ(records.size(), creations + 2 * rounds);
    for (const log_entry &record : records)
        EXPECT_EQ(record.get("result"), "-1");
    EXPECT_EQ(GetModuleHandleA(refusing.c_str()), nullptr) << "the refusing library is still loaded";

    // Handles, with the refusing library pinned by this test: the stand-in's
    // own runtime keeps two handles each time it is loaded and unloaded,
    // which are not the launcher's. Its creations now end in JNI_EEXIST.
    HMODULE pinned = LoadLibraryA(refusing.c_str());
    ASSERT_NE(pinned, nullptr);
    probe_home();
    search_all();
    std::vector<HANDLE> before = free_handle_values();
    blocks_before = product_blocks_held();
    run_rounds();
    EXPECT_EQ(free_handle_values(), before);
    EXPECT_EQ(product_blocks_held(), blocks_before);
    FreeLibrary(pinned);
    EXPECT_EQ(scene.records("jvm").size(), creations + 2 * rounds + 2 + 2 * rounds);

    EXPECT_TRUE(scene.records("process").empty());
    expect_nothing_left();
}

} // namespace
