// Sizes at and past the limits the system sets, end to end where the size
// comes from outside: the command line near the platform's 32,767
// characters, the own path, APPDATA and the three Java variables at 260
// and 261 characters, PATH at its 4096-byte buffer and registry values
// stored without their NUL. A few in-process checks count the product's
// heap blocks at the same sizes.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "app/app.h"
#include "app/tested.h"
#include "e2e.h"
#include "java/java.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <winternl.h>

namespace {

// The longest command line CreateProcess takes: 32,767 characters with the NUL.
const size_t longest_command_line = 32766;

// `base` and directories below it, together exactly `length` characters.
std::string path_of_length(const std::string &base, size_t length)
{
    std::string path = base;
    char letter = 'a';
    while (length - path.size() > 43) {
        path += "\\" + std::string(40, letter);
        letter = letter == 'z' ? 'a' : (char)(letter + 1);
    }
    size_t left = length - path.size();
    if (left > 41) {
        path += "\\" + std::string(20, letter);
        left = length - path.size();
    }
    if (left >= 2)
        path += "\\" + std::string(left - 1, 'z');
    return path;
}

// A file at a path that the ANSI calls cannot reach.
bool create_long_file(const std::string &path)
{
    std::wstring wide = L"\\\\?\\" + to_wide(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// An argument text of exactly `length` characters: plain words and quoted
// ones with blanks; `expected` gets the arguments as a program splits them.
std::string argument_text(size_t length, std::vector<std::string> *expected)
{
    std::string text;
    expected->clear();
    for (int i = 0; text.size() < length; i++) {
        std::string number = std::to_string(i);
        std::string argument;
        std::string spelled;
        if (i % 5 == 4) {
            argument = "quoted words " + number;
            spelled = "\"" + argument + "\"";
        } else {
            argument = "arg" + number + "-" + std::string(60, (char)('a' + i % 26));
            spelled = argument;
        }
        size_t room = length - text.size() - (text.empty() ? 0 : 1);
        if (room < spelled.size() + 20) {
            // The last argument takes whatever is left.
            argument = "last-" + std::string(room > 5 ? room - 5 : 0, 'z');
            argument.resize(room, 'z');
            spelled = argument;
        }
        if (spelled.empty())
            break;
        text += (text.empty() ? "" : " ") + spelled;
        expected->push_back(argument);
    }
    return text;
}

using strings = std::vector<std::string>;

bool ran_main(const log_entry &record)
{
    for (const std::string &call : calls_of(record))
        if (call.rfind("main argc=", 0) == 0)
            return true;
    return false;
}

// A Java-process stand-in on the PATH, in a runtime of its own.
std::string put_javaw_on_path(e2e_app &scene, const std::string &settings = "")
{
    std::string bin = scene.dir / "path-runtime\\bin";
    std::string javaw = scene.put_java(bin, "javaw.exe", settings);
    scene.add_to_path(bin);
    return javaw;
}

// Moves the scene's run.exe to an application directory at `directory`.
void move_application(e2e_app &scene, const std::string &directory, const char *file_name = "run.exe")
{
    lay_out_application(directory, false);
    scene.app = directory;
    scene.run_exe = join_path(directory, file_name);
    copy_file(built_run_exe(), scene.run_exe);
}

// ---- The command line ----

TEST(LimitsCommandLine, ArgumentsFillingTheLongestCommandLineReachMainWhole)
{
    e2e_app scene;
    lay_out_runtime(scene.app, false, "client");
    const size_t prefix = scene.run_exe.size() + 3; // the quoted path and a blank
    strings expected;
    const std::string arguments = argument_text(longest_command_line - prefix, &expected);
    ASSERT_EQ(prefix + arguments.size(), longest_command_line);
    box_answerer answerer(scene.run_exe, { IDOK });
    process_result run = scene.run(arguments, 120000);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<log_entry> jvm = scene.records("jvm");
    ASSERT_EQ(jvm.size(), 1u);
    EXPECT_TRUE(ran_main(jvm[0]));
    strings received = main_arguments_of(jvm[0]);
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(received[i], expected[i]) << "argument " << i;
    EXPECT_TRUE(answerer.seen().empty());
}

// The Java command line is the option block, the class name and the
// arguments: a fixed overhead more than what run.exe was given.
REGISTRY_TEST(LimitsCommandLine, AJavaCommandLineOfTheLongestLengthStartsAndOneCharacterMoreDoesNot)
{
    for (size_t java_length : { longest_command_line, longest_command_line + 1 }) {
        SCOPED_TRACE("a Java command line of " + std::to_string(java_length) + " characters");
        e2e_app scene;
        put_javaw_on_path(scene);
        // The overhead in this scene, whose directory the folder's option names.
        ASSERT_TRUE(scene.run("x").ended);
        std::vector<log_entry> probe = scene.records("process");
        ASSERT_EQ(probe.size(), 1u);
        const size_t overhead = probe[0].get("command_line").size() - 1;
        ASSERT_GT(overhead,
                  expected_jvm_command_options(application_folder_in(scene.app)).size() + strlen(MAIN_CLASS_NAME));
        DeleteFileA(scene.log.c_str());

        strings expected;
        const std::string arguments = argument_text(java_length - overhead, &expected);
        ASSERT_LE(scene.run_exe.size() + 3 + arguments.size(), longest_command_line);
        box_answerer answerer(scene.run_exe, { IDOK });
        process_result run = scene.run(arguments, 120000);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<log_entry> started = scene.records("process");
        std::vector<box_seen> boxes = answerer.seen();
        if (java_length == longest_command_line) {
            ASSERT_EQ(started.size(), 1u);
            std::string command_line = started[0].get("command_line");
            EXPECT_EQ(command_line.size(), java_length);
            ASSERT_GE(command_line.size(), arguments.size());
            EXPECT_EQ(command_line.substr(command_line.size() - arguments.size()), arguments);
            int argc = std::atoi(started[0].get("argc").c_str());
            ASSERT_GE(argc, (int)expected.size());
            EXPECT_EQ(started[0].get("arg" + std::to_string(argc)), expected.back());
            EXPECT_TRUE(boxes.empty());
        } else {
            // No Java process gets a cut command line: the start fails, and
            // with nothing else to try the user hears that Java is needed.
            EXPECT_TRUE(started.empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, java_needed_text);
        }
    }
}

// ---- The own path ----

REGISTRY_TEST(LimitsOwnPath, AnOwnPathOf259CharactersRunsBothRolesInTheApplicationDirectory)
{
    e2e_app scene;
    std::string directory = path_of_length(scene.dir / "own", 259 - 8);
    move_application(scene, directory);
    ASSERT_EQ(scene.run_exe.size(), 259u);
    ASSERT_TRUE(file_exists(scene.run_exe));
    std::string javaw = put_javaw_on_path(scene);
    box_answerer answerer(scene.run_exe, { IDOK });
    process_result run = scene.run("first \"second arg\"");
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(comparable(started[0].get("exe")), comparable(javaw));
    EXPECT_EQ(comparable(started[0].get("cwd")), comparable(directory));
    const std::string tail = " " MAIN_CLASS_NAME " first \"second arg\"";
    std::string command_line = started[0].get("command_line");
    ASSERT_GE(command_line.size(), tail.size());
    EXPECT_EQ(command_line.substr(command_line.size() - tail.size()), tail);
    EXPECT_TRUE(answerer.seen().empty());
}

using unix_file_name_function = char *(CDECL *)(LPCWSTR);

// Wine's own call for the Unix name of a file; null elsewhere.
unix_file_name_function wine_unix_file_name()
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? (unix_file_name_function)(void *)GetProcAddress(kernel, "wine_get_unix_file_name")
                             : nullptr;
}

std::string unix_name(unix_file_name_function convert, const std::string &path)
{
    char *name = convert(to_wide(path).c_str());
    std::string result = name != nullptr ? name : "";
    if (name != nullptr)
        HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs run.exe from the Unix side, as Wine allows, and waits for it; gives
// its exit code as text, or nothing when it did not end in time.
std::string run_from_unix_side(unix_file_name_function convert, e2e_app &scene, const std::string &arguments)
{
    std::string done = scene.dir / "done.txt";
    DeleteFileA(done.c_str());
    std::string run_exe = unix_name(convert, scene.run_exe);
    std::string done_file = unix_name(convert, done);
    if (run_exe.empty() || done_file.empty())
        return "";
    std::string shell = "/bin/sh -c \"PATH=/usr/local/bin:/usr/bin:/bin:$PATH; " UNIX_SIDE_WINE " '" + run_exe + "' " +
                        arguments + "; echo $? > '" + done_file + "'\"";
    PROCESS_INFORMATION unix_side;
    if (!start_program("", shell, &unix_side))
        return "";
    CloseHandle(unix_side.hThread);
    CloseHandle(unix_side.hProcess);
    std::string exit_code;
    ::testing::AssertionResult written =
        wait_until([&]() { return read_file(done, &exit_code) && exit_code.find('\n') != std::string::npos; },
                   "the exit code of run.exe started from the Unix side");
    EXPECT_TRUE(written);
    return written ? exit_code : "";
}

// No Windows program starts a program whose path has 260 characters
// (CreateProcess takes 259); Wine starts one from the Unix side. There a
// supervisor at 259 characters starts the application as usual; one at 260
// reads its whole path but cannot start itself at it: it starts nothing,
// shows nothing and ends with 0.
REGISTRY_TEST(LimitsOwnPath, FromTheUnixSideAnOwnPathOf260CharactersEndsQuietly)
{
    unix_file_name_function convert = wine_unix_file_name();
    if (convert == nullptr)
        GTEST_SKIP() << "only Wine can start a program at a path of 260 characters";
    for (size_t length : { (size_t)259, (size_t)260 }) {
        SCOPED_TRACE("an own path of " + std::to_string(length) + " characters");
        e2e_app scene;
        std::string directory = path_of_length(scene.dir / "own", length - 8);
        move_application(scene, directory);
        ASSERT_EQ(scene.run_exe.size(), length);
        ASSERT_TRUE(file_exists(scene.run_exe));
        put_javaw_on_path(scene);
        box_answerer answerer(scene.run_exe, { IDOK });
        EXPECT_EQ(run_from_unix_side(convert, scene, "first"), "0\n");
        std::vector<log_entry> started = scene.records("process");
        std::vector<box_seen> boxes = answerer.seen();
        EXPECT_TRUE(boxes.empty());
        if (length == 259) {
            EXPECT_EQ(started.size(), 1u);
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

// ---- APPDATA ----

// The lock file is "%APPDATA%\<home folder>\.lock". Where its path has
// 258 characters it is one the file calls take, and a crash with it present
// brings the prompt; with APPDATA at 260 the path is made but no file call
// reaches it; past 260 there is no path at all. Either way the supervisor
// waits for the application and never prompts, and the lock file stays as
// it was.
REGISTRY_TEST(LimitsAppData, ALockPathPastTheFileCallsIsNeverSeenAndNeverTouched)
{
    const size_t reachable_length = 258 - lock_file_suffix().size();
    for (size_t length : { reachable_length, (size_t)260, (size_t)261 }) {
        SCOPED_TRACE("APPDATA of " + std::to_string(length) + " characters");
        e2e_app scene;
        std::string app_data = path_of_length(scene.dir / "ad", length);
        ASSERT_EQ(app_data.size(), length);
        std::string lock = lock_file_below(app_data);
        make_dirs(lock.substr(0, lock.find_last_of('\\')));
        bool reachable = length == reachable_length;
        // The stand-in makes the lock file where it can; past that it is made here.
        if (!reachable)
            ASSERT_TRUE(create_long_file(lock));
        scene.set_env("APPDATA", app_data.c_str());
        // The application runs until the test lets it end.
        std::string go = scene.dir / "go";
        put_javaw_on_path(scene, "STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=3\nSTANDIN_WAIT_FOR=" + go + "\n");
        box_answerer answerer(scene.run_exe, { IDNO });
        PROCESS_INFORMATION supervisor;
        ASSERT_TRUE(scene.start("", &supervisor)) << GetLastError();
        CloseHandle(supervisor.hThread);
        EXPECT_TRUE(wait_until([&]() { return !scene.records("process").empty(); }, "the application to start"));
        // The supervisor waits for the application, which still runs.
        EXPECT_EQ(WaitForSingleObject(supervisor.hProcess, 0), (DWORD)WAIT_TIMEOUT) << "the supervisor did not wait";
        write_file(go, "");
        bool ended = WaitForSingleObject(supervisor.hProcess, 60000) == WAIT_OBJECT_0;
        DWORD exit_code = 99;
        GetExitCodeProcess(supervisor.hProcess, &exit_code);
        CloseHandle(supervisor.hProcess);
        ASSERT_TRUE(ended) << "the supervisor did not end";
        EXPECT_EQ(exit_code, 0u);
        std::vector<log_entry> started = scene.records("process");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].get("appdata"), app_data);
        // The application had ended before the supervisor did.
        std::vector<log_entry> ends = scene.records("end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].get("exit"), "3");
        std::vector<box_seen> boxes = answerer.seen();
        if (reachable) {
            ASSERT_EQ(boxes.size(), 1u);
            expect_crash_prompt(boxes[0], scene.run_exe);
            EXPECT_FALSE(file_exists(lock));
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(file_exists(lock));
        }
    }
}

// ---- The Java variables ----

// A runtime whose home is named by a value of up to 245 characters starts
// (its javaw.exe then has a path of 259); at 260 the home is probed but no
// program below it can be started, and past 260 the value is not read:
// either way the search goes on, here to the javaw.exe on the PATH.
REGISTRY_TEST(LimitsJavaVariables, AValueOf260Or261CharactersPassesTheSearchOn)
{
    for (const char *variable : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" }) {
        for (size_t length : { (size_t)245, (size_t)260, (size_t)261 }) {
            SCOPED_TRACE(std::string(variable) + " of " + std::to_string(length) + " characters");
            e2e_app scene;
            std::string home = path_of_length(scene.dir / "jh", length);
            ASSERT_EQ(home.size(), length);
            std::string home_javaw = scene.put_java(home + "\\bin", "javaw.exe");
            scene.put_java(home + "\\bin", "java.exe");
            lay_out_runtime(home, false, "client");
            ASSERT_TRUE(file_exists(home_javaw));
            std::string path_javaw = put_javaw_on_path(scene);
            scene.set_env(variable, home.c_str());
            box_answerer answerer(scene.run_exe, { IDOK });
            process_result run = scene.run("x");
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_TRUE(scene.records("jvm").empty());
            std::vector<log_entry> started = scene.records("process");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(comparable(started[0].get("exe")), comparable(length <= 245 ? home_javaw : path_javaw));
            EXPECT_TRUE(answerer.seen().empty());
        }
    }
}

// ---- PATH ----

// PATH of exactly `length` characters: the system's directories, then
// directories that do not exist.
std::string path_value(const std::string &system_path, size_t length)
{
    std::string value = system_path;
    for (int i = 0; value.size() < length; i++) {
        std::string entry = ";C:\\absent\\" + std::to_string(i) + std::string(40, 'p');
        value += entry.substr(0, std::min(entry.size(), length - value.size()));
        if (value.back() == ';')
            value.back() = 'q';
    }
    return value;
}

// The in-process start appends the runtime's bin directory to PATH when the
// old value, a semicolon, the directory and the NUL fit in 4096 bytes, and
// leaves PATH alone otherwise; the application starts either way.
TEST(LimitsPath, TheBinDirectoryIsAppendedUpToTheLastByteOf4096)
{
    // The old value's length: `value` more than an exact fit, or `value` itself.
    const struct {
        const char *label;
        bool from_fit;
        long value;
        bool appended;
    } cases[] = {
        // clang-format off
        { "a short PATH", true, -1000, true },
        { "an exact fit", true, 0, true },
        { "one byte too many", true, 1, false },
        { "4095 characters", false, 4095, false },
        { "4096 characters", false, 4096, false },
        { "5000 characters", false, 5000, false },
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string home = scene.dir / "jdk";
        lay_out_runtime(home, false, "client");
        std::string bin = home + "\\bin";
        scene.set_env("JAVA_HOME", home.c_str());
        size_t length = c.from_fit ? (size_t)(4096 - 2 - (long)bin.size() + c.value) : (size_t)c.value;
        std::string old_path = path_value(scene.system_path, length);
        ASSERT_EQ(old_path.size(), length);
        scene.set_env("PATH", old_path.c_str());
        box_answerer answerer(scene.run_exe, { IDOK });
        process_result run = scene.run();
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<log_entry> jvm = scene.records("jvm");
        ASSERT_EQ(jvm.size(), 1u);
        EXPECT_TRUE(ran_main(jvm[0]));
        std::string seen = jvm[0].get("path");
        const std::string expected = c.appended ? old_path + ";" + bin : old_path;
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(seen == expected) << "PATH ends with ..." << seen.substr(seen.size() > 80 ? seen.size() - 80 : 0)
                                      << "\n  expected ..." << expected.substr(expected.size() - 80);
        EXPECT_TRUE(answerer.seen().empty());
    }
}

// ---- The registry ----

// What a program reading through the ANSI call gets: the size it reports
// and whether a NUL ends the data.
bool stored_without_nul(HKEY hive, const std::string &subkey, const char *name)
{
    std::string path = std::string(java_registry_path) + (subkey.empty() ? "" : "\\" + subkey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    std::string data;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        data.assign(size, 'X');
        RegQueryValueExA(key, name, nullptr, &type, (BYTE *)&data[0], &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return !data.empty() && data.back() != '\0';
}

// A registered version, home or library stored without its NUL (or with
// two) reads as the same text: the runtime so named starts, and nothing
// behind the stored bytes joins its path.
REGISTRY_TEST(LimitsRegistry, ValuesStoredWithoutTheirNulNameTheRuntimeExactly)
{
    const struct {
        const char *label;
        HKEY hive;
        bool runtime_lib;
        int nuls; // behind each stored text
    } cases[] = {
        { "the user's home without NUL", HKEY_CURRENT_USER, false, 0 },
        { "the machine's home without NUL", HKEY_LOCAL_MACHINE, false, 0 },
        { "the user's library and home without NUL", HKEY_CURRENT_USER, true, 0 },
        { "the machine's library and home without NUL", HKEY_LOCAL_MACHINE, true, 0 },
        { "the user's home with two NULs", HKEY_CURRENT_USER, false, 2 },
        { "the user's library and home with two NULs", HKEY_CURRENT_USER, true, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string home = scene.dir / "registered-jre";
        std::string javaw = scene.put_java(home + "\\bin", "javaw.exe");
        std::string library = home + "\\lib\\vm\\jvm.dll";
        if (c.runtime_lib) {
            make_dirs(home + "\\lib\\vm");
            copy_file(double_path("jvm.dll"), library);
        }
        scoped_java_registry registry(c.hive);
        ASSERT_TRUE(set_raw_registry_string(c.hive, "", L"CurrentVersion", "1.8", c.nuls));
        ASSERT_TRUE(set_raw_registry_string(c.hive, "1.8", L"JavaHome", home, c.nuls));
        if (c.runtime_lib)
            ASSERT_TRUE(set_raw_registry_string(c.hive, "1.8", L"RuntimeLib", library, c.nuls));
        EXPECT_EQ(stored_without_nul(c.hive, "", "CurrentVersion"), c.nuls == 0);
        EXPECT_EQ(stored_without_nul(c.hive, "1.8", "JavaHome"), c.nuls == 0);
        box_answerer answerer(scene.run_exe, { IDOK });
        process_result run = scene.run("x");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);
        if (c.runtime_lib) {
            std::vector<log_entry> jvm = scene.records("jvm");
            ASSERT_EQ(jvm.size(), 1u);
            EXPECT_EQ(comparable(jvm[0].get("dll")), comparable(library));
            std::string path = jvm[0].get("path");
            const std::string appended = ";" + home + "\\bin";
            ASSERT_GE(path.size(), appended.size());
            EXPECT_EQ(path.substr(path.size() - appended.size()), appended);
            EXPECT_TRUE(ran_main(jvm[0]));
            EXPECT_TRUE(scene.records("process").empty());
        } else {
            std::vector<log_entry> started = scene.records("process");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(comparable(started[0].get("exe")), comparable(javaw));
        }
        EXPECT_TRUE(answerer.seen().empty());
    }
}

// ---- In process, with the product's heap counted ----

TEST(LimitsInProcess, TheLockFilePathOfTheLongestAppDataTakesExactlyItsSuffixMore)
{
    const std::string longest = "C:\\" + std::string(257, 'l');
    scoped_env app_data("APPDATA", longest.c_str());
    long held = product_blocks_held();
    char *path = make_lock_file_path();
    ASSERT_NE(path, nullptr);
    const size_t length = 260 + lock_file_suffix().size();
    EXPECT_EQ(last_allocation_size(), length + 1);
    EXPECT_EQ(std::string(path), lock_file_below(longest));
    EXPECT_EQ(strlen(path), length);
    EXPECT_EQ(product_blocks_held(), held + 1);
    seam_free(path);
    EXPECT_EQ(product_blocks_held(), held);

    const std::string too_long = longest + "l";
    scoped_env past("APPDATA", too_long.c_str());
    long allocations = product_allocations();
    EXPECT_EQ(make_lock_file_path(), nullptr);
    EXPECT_EQ(product_allocations(), allocations);
}

TEST(LimitsInProcess, TheLauncherCommandLineForTheLongestTailIsExact)
{
    const std::string tail(longest_command_line, 't');
    long held = product_blocks_held();
    char *command_line = nullptr;
    ASSERT_EQ(format_launcher_command_line((HANDLE)(INT_PTR)2147483647, tail.c_str(), &command_line), 0u);
    EXPECT_EQ(last_allocation_size(), tail.size() + 257);
    EXPECT_EQ(std::string(command_line), "run.exe --channel=2147483647 " + tail);
    EXPECT_EQ(product_blocks_held(), held + 1);
    seam_free(command_line);
    EXPECT_EQ(product_blocks_held(), held);
}

// Every variable's value at 260 characters is probed, and past that it is
// refused; no heap block outlives a probe, and nothing is started.
TEST(LimitsInProcess, EachJavaVariableAt260And261CharactersLeavesNoBlockBehind)
{
    scratch_dir dir("limits-variables");
    const std::string absent_260 = path_of_length(dir / "absent", 260);
    const std::string present_260 = path_of_length(dir / "present", 260);
    const std::string present_261 = path_of_length(dir / "present", 261);
    for (const std::string &home : { present_260, present_261 }) {
        lay_out_runtime(home, true, "client");
        ASSERT_TRUE(file_exists(home + "\\bin\\javaw.exe"));
    }
    // Wine's ANSI calls take a path of 260 characters, Windows' stop at 259:
    // there the home itself is out of reach.
    const bool home_reachable = GetFileAttributesA(present_260.c_str()) != INVALID_FILE_ATTRIBUTES;
    const struct {
        const std::string &value;
        DWORD expected;
    } cases[] = {
        { absent_260, ERROR_FILE_NOT_FOUND },
        // The home is there, but no program or library below it can be reached.
        { present_260, home_reachable ? (DWORD)ERROR_CALL_NOT_IMPLEMENTED : (DWORD)ERROR_FILE_NOT_FOUND },
        { present_261, ERROR_NOT_ENOUGH_MEMORY },
    };
    for (const char *variable : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(variable) + " of " + std::to_string(c.value.size()) + " characters");
            scoped_env value(variable, c.value.c_str());
            long held = product_blocks_held();
            int java_pending = 1;
            EXPECT_EQ(probe_java_env(variable, &java_pending), c.expected);
            EXPECT_EQ(java_pending, 1);
            EXPECT_EQ(product_blocks_held(), held);
        }
    }
    EXPECT_TRUE(processes_below(dir.path).empty());
}

} // namespace
