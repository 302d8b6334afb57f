// The in-process start: the jvm.dll stand-in is really loaded, creates its
// "virtual machine" and logs every JNI call; the application directory with
// the main class's jar is the working directory, a pipe of this program is
// the launch channel, and the fault seam fails chosen allocations and
// counts the blocks the product still holds.
#include <gtest/gtest.h>

#include "app/app.h"
#include "java/java.h"
#include "java/jni.h"
#include "fault_seam.h"
#include "support.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const std::string main_class_found = "FindClass name=" + main_class_path_name() + " found=1";
const std::string main_class_missing = "FindClass name=" + main_class_path_name() + " found=0";
const char main_method_found[] = "GetStaticMethodID name=main signature=([Ljava/lang/String;)V found=1";
const char main_method_missing[] = "GetStaticMethodID name=main signature=([Ljava/lang/String;)V found=0";
const char string_class_found[] = "FindClass name=java/lang/String found=1";
const char string_class_missing[] = "FindClass name=java/lang/String found=0";
const char nothing_pending[] = "ExceptionCheck result=0";
const char exception_pending[] = "ExceptionCheck result=1";
const char exception_cleared[] = "ExceptionClear";
const char machine_destroyed[] = "DestroyJavaVM";

using strings = std::vector<std::string>;

strings concat(strings first, const strings &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string system_path()
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    return std::string(system) + ";" + windows;
}

// The options of the block, in its order, for an application directory
// that is the working directory.
strings expected_options(const std::string &app_dir)
{
    return expected_jvm_options(application_folder_in(app_dir));
}

// A pipe of this program whose write end is the launcher's channel; on
// success the product closes that end, on failure it must stay open.
struct test_channel {
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;

    test_channel()
    {
        if (CreatePipe(&read_end, &write_end, nullptr, 0))
            channel_handle = write_end;
    }
    ~test_channel()
    {
        if (channel_handle != INVALID_HANDLE_VALUE)
            CloseHandle(channel_handle);
        channel_handle = INVALID_HANDLE_VALUE;
        CloseHandle(read_end);
    }
    test_channel(const test_channel &) = delete;
    test_channel &operator=(const test_channel &) = delete;

    // The product still holds the write end, and it is still open.
    bool open() const
    {
        DWORD available = 0;
        return channel_handle == write_end && PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    }
    // The product let go of the write end and really closed it.
    bool closed() const
    {
        DWORD available = 0;
        if (channel_handle != INVALID_HANDLE_VALUE || PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
            return false;
        return GetLastError() == ERROR_BROKEN_PIPE;
    }
};

// A scene for start_jvm_in_process: the application directory as working
// directory, a runtime home with bin\client\jvm.dll, the stand-in's log, a
// private APPDATA and a PATH of the system's directories.
struct in_process : ::testing::Test {
    scratch_dir dir{ "jvm" };
    std::string app = dir / "app";
    std::string home = dir / "home";
    std::string bin = home + "\\bin";
    std::string jvm = home + "\\bin\\client\\jvm.dll";
    std::string log = dir / "log.txt";
    std::string app_data = dir / "appdata";
    std::string lock = lock_file_below(app_data);
    std::string base_path = system_path();
    scoped_env path_env{ "PATH", base_path.c_str() };
    scoped_env app_data_env{ "APPDATA", app_data.c_str() };
    // Gone before the scratch directory, which can then be removed.
    scoped_working_dir working_dir;
    const char *saved_args = app_args;
    long held_at_start = 0;
    int java_pending = 1;

    void SetUp() override
    {
        lay_out_application(app, false);
        lay_out_runtime(home, false, "client");
        make_dirs(app_data);
        settings("");
        ASSERT_TRUE(working_dir.enter(app)) << app;
        app_args = nullptr;
        held_at_start = product_blocks_held();
    }

    void TearDown() override
    {
        fail_allocation_after(0);
        app_args = saved_args;
    }

    // The stand-in's settings for the next creation, the log always among
    // them. The first line of a name wins, and one with an empty value
    // keeps the environment's out of it.
    void settings(const std::string &lines)
    {
        write_file(jvm + ".cfg", "STANDIN_LOG=" + log + "\n" + lines +
                                     "STANDIN_JVM_CREATE_RESULT=\nSTANDIN_JVM_NO_MAIN=\nSTANDIN_JVM_FAIL=\n"
                                     "STANDIN_JVM_THROW=\nSTANDIN_JVM_EXIT_CODE=\nSTANDIN_JVM_LOCK=\n"
                                     "STANDIN_JVM_WAIT_FOR=\nSTANDIN_JVM_CRASH=\nSTANDIN_JVM_LAST_ERROR=\n");
    }

    // The jar of the main class: the class path's first.
    void remove_main_jar() { remove_tree(join_path(app, application_jars()[0])); }

    DWORD start(const std::string &jvm_path, const char *java_home)
    {
        return start_jvm_in_process(jvm_path.c_str(), java_home, &java_pending);
    }

    std::vector<log_entry> jvm_records() const { return records_of_kind(read_log(log), "jvm"); }

    std::string path_with_bin() const { return base_path + ";" + bin; }

    bool loaded(const std::string &path) const { return GetModuleHandleA(path.c_str()) != nullptr; }
};

// ---- Failures ----

struct failure_case {
    const char *label;
    const char *settings; // the stand-in's, besides the log
    const char *args;     // app_args
    bool without_main_jar;
    DWORD result;
    const char *creation; // the [jvm] record's result, null without a record
    strings calls;        // after the creation
};

const failure_case failure_cases[] = {
    // clang-format off
    { "creation refused", "STANDIN_JVM_CREATE_RESULT=-1\n", nullptr, false, ERROR_FUNCTION_FAILED, "-1", {} },
    { "creation gives a positive code", "STANDIN_JVM_CREATE_RESULT=3\n", nullptr, false, ERROR_FUNCTION_FAILED, "3", {} },
    { "main class not on the class path", "", "a b", true, ERROR_CLASS_DOES_NOT_EXIST, "0",
      { main_class_missing, exception_pending, exception_cleared, machine_destroyed } },
    { "no static main", "STANDIN_JVM_NO_MAIN=1\n", "a b", false, ERROR_INVALID_FUNCTION, "0",
      { main_class_found, main_method_missing, exception_pending, exception_cleared, machine_destroyed } },
    { "no String class", "STANDIN_JVM_FAIL=FindString\n", "a b", false, ERROR_CLASS_DOES_NOT_EXIST, "0",
      { main_class_found, main_method_found, string_class_missing, exception_pending, exception_cleared, machine_destroyed } },
    { "argument array", "STANDIN_JVM_FAIL=NewObjectArray\n", "a b", false, ERROR_NOT_ENOUGH_MEMORY, "0",
      { main_class_found, main_method_found, string_class_found, "NewObjectArray length=2", exception_pending,
        exception_cleared, machine_destroyed } },
    { "empty argument array", "STANDIN_JVM_FAIL=NewObjectArray\n", nullptr, false, ERROR_NOT_ENOUGH_MEMORY, "0",
      { main_class_found, main_method_found, string_class_found, "NewObjectArray length=0", exception_pending,
        exception_cleared, machine_destroyed } },
    { "argument string", "STANDIN_JVM_FAIL=NewString\n", "a b", false, ERROR_NOT_ENOUGH_MEMORY, "0",
      { main_class_found, main_method_found, string_class_found, "NewObjectArray length=2", "NewString length=1 text=a",
        exception_pending, exception_cleared, machine_destroyed } },
    { "store into the array throws", "STANDIN_JVM_FAIL=StoreException\n", "a b", false, ERROR_FUNCTION_FAILED, "0",
      { main_class_found, main_method_found, string_class_found, "NewObjectArray length=2", "NewString length=1 text=a",
        "SetObjectArrayElement index=0", exception_pending, exception_pending, exception_cleared, machine_destroyed } },
    // clang-format on
};

TEST_F(in_process, EachFailureCleansUpAndLeavesPendingAndChannelAlone)
{
    for (const failure_case &c : failure_cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        settings(c.settings);
        lay_out_application(app, false);
        if (c.without_main_jar)
            remove_main_jar();
        SetEnvironmentVariableA("PATH", base_path.c_str());
        app_args = c.args;
        java_pending = 1;
        test_channel channel;

        DWORD result = start(jvm, home.c_str());

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(java_pending, 1);
        EXPECT_TRUE(channel.open());
        EXPECT_FALSE(loaded(jvm)) << "the library was not released";
        EXPECT_EQ(product_blocks_held(), held_at_start);
        EXPECT_EQ(get_env("PATH"), path_with_bin());

        std::vector<log_entry> records = jvm_records();
        ASSERT_EQ(records.size(), c.creation != nullptr ? 1u : 0u);
        if (c.creation == nullptr)
            continue;
        EXPECT_EQ(records[0].get("result"), c.creation);
        // A machine that was made is destroyed; one that was not is never used.
        EXPECT_EQ(calls_of(records[0]), c.calls);
    }
}

// What a start with the arguments "a b" can come to when one allocation
// fails, told apart by what the caller and the runtime see.
struct allocation_outcome {
    const char *label;
    DWORD result;
    bool path_extended;
    const char *creation; // the [jvm] record's result, null without a record
    strings calls;        // after the creation
};

const allocation_outcome allocation_outcomes[] = {
    // Only the runtime's DLLs need the bin directory: the start goes on.
    { "the bin path copy", 0, false, "0",
      concat(jni_calls_up_to_main({ "a", "b" }), { nothing_pending, machine_destroyed }) },
    // The folder's copy, the option block, the option records.
    { "a block the creation needs", ERROR_OUTOFMEMORY, true, nullptr, {} },
    { "the main class name's copy", ERROR_CLASS_DOES_NOT_EXIST, true, "0", { nothing_pending, machine_destroyed } },
    { "the wide arguments",
      ERROR_NOT_ENOUGH_MEMORY,
      true,
      "0",
      { main_class_found, main_method_found, string_class_found, nothing_pending, machine_destroyed } },
};

TEST_F(in_process, EveryFailedAllocationCleansUpAndRunsMainOnlyOnSuccess)
{
    auto prepare = [&]() {
        remove_tree(log);
        SetEnvironmentVariableA("PATH", base_path.c_str());
        app_args = "a b";
        java_pending = 1;
    };
    long allocations = 0;
    {
        prepare();
        test_channel channel;
        long before = product_allocations();
        ASSERT_EQ(start(jvm, home.c_str()), 0u);
        allocations = product_allocations() - before;
        ASSERT_TRUE(channel.closed());
        ASSERT_EQ(product_blocks_held(), held_at_start);
    }
    ASSERT_GT(allocations, 0);

    std::vector<int> seen(sizeof allocation_outcomes / sizeof allocation_outcomes[0]);
    for (long n = 1; n <= allocations; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
        prepare();
        test_channel channel;
        fail_allocation_after((int)n);
        DWORD result = start(jvm, home.c_str());
        fail_allocation_after(0);

        std::vector<log_entry> records = jvm_records();
        ASSERT_LE(records.size(), 1u);
        strings calls = records.empty() ? strings() : calls_of(records[0]);
        bool main_ran = false;
        for (const std::string &call : calls)
            main_ran = main_ran || call.rfind("main ", 0) == 0;

        // main runs exactly when the start succeeds, and only then is the
        // launch handed over; nothing is left behind either way.
        EXPECT_EQ(result == 0, main_ran) << "result " << result;
        EXPECT_EQ(java_pending, main_ran ? 0 : 1);
        if (main_ran) {
            EXPECT_TRUE(channel.closed());
        } else {
            EXPECT_TRUE(channel.open());
        }
        EXPECT_FALSE(loaded(jvm)) << "the library was not released";
        EXPECT_EQ(product_blocks_held(), held_at_start);
        if (!records.empty() && records[0].get("result") == "0") {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), machine_destroyed) << "a machine that was made is destroyed";
        }

        // The failure is one of those the start knows how to meet.
        std::string path = get_env("PATH");
        int matched = -1;
        for (size_t i = 0; i < seen.size(); i++) {
            const allocation_outcome &o = allocation_outcomes[i];
            bool creation_matches =
                o.creation == nullptr ? records.empty() : !records.empty() && records[0].get("result") == o.creation;
            if (result == o.result && path == (o.path_extended ? path_with_bin() : base_path) && creation_matches &&
                calls == o.calls) {
                matched = (int)i;
                seen[i]++;
            }
        }
        EXPECT_NE(matched, -1) << "an outcome of its own: result " << result << ", PATH " << path << ", "
                               << records.size() << " creation(s), " << ::testing::PrintToString(calls);
    }
    // The start still makes each of these allocations, and each was failed.
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_GT(seen[i], 0) << "no failing allocation was " << allocation_outcomes[i].label;
}

TEST_F(in_process, ALoadThatFailsReturnsTheSystemsCode)
{
    std::string text = dir / "text.dll";
    write_file(text, "no image at all");
    // A program has no JNI_CreateJavaVM export.
    std::string program = dir / "program.dll";
    copy_file(double_path("java.exe"), program);
    const struct {
        const char *label;
        std::string path;
        DWORD result;
        bool path_extended;
    } cases[] = {
        { "missing file", dir / "missing.dll", ERROR_FILE_NOT_FOUND, false },
        { "missing directory", dir / "missing\\jvm.dll", ERROR_PATH_NOT_FOUND, false },
        { "a directory", dir.path, ERROR_FILE_NOT_FOUND, false },
        { "no image", text, ERROR_BAD_EXE_FORMAT, true },
        { "no export", program, ERROR_PROC_NOT_FOUND, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetEnvironmentVariableA("PATH", base_path.c_str());
        java_pending = 1;
        test_channel channel;
        // Reading a directory's attributes succeeds and sets no code: the
        // thread's last error, 0 here, is turned into 2.
        SetLastError(0);
        EXPECT_EQ(start(c.path, home.c_str()), c.result);
        EXPECT_EQ(java_pending, 1);
        EXPECT_TRUE(channel.open());
        EXPECT_FALSE(loaded(c.path)) << "the library was not released";
        EXPECT_EQ(product_blocks_held(), held_at_start);
        // Nothing at all happens for a path that is no file.
        EXPECT_EQ(get_env("PATH"), c.path_extended ? path_with_bin() : base_path);
    }
    EXPECT_TRUE(jvm_records().empty());
}

// A runtime that stays loaded (here: this program holds it) refuses a second
// machine; the candidate after one that failed past the creation gets 1627.
TEST_F(in_process, ALaterCandidateAfterAFailurePastTheCreationIsRefused)
{
    HMODULE pinned = LoadLibraryA(jvm.c_str());
    ASSERT_NE(pinned, nullptr);
    remove_main_jar();
    test_channel channel;
    EXPECT_EQ(start(jvm, home.c_str()), (DWORD)ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_EQ(start(jvm, home.c_str()), (DWORD)ERROR_FUNCTION_FAILED);
    EXPECT_EQ(java_pending, 1);
    EXPECT_TRUE(channel.open());
    EXPECT_EQ(product_blocks_held(), held_at_start);

    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].get("result"), "0");
    EXPECT_EQ(calls_of(records[0]),
              (strings{ main_class_missing, exception_pending, exception_cleared, machine_destroyed }));
    EXPECT_EQ(records[1].get("result"), "-5");
    EXPECT_TRUE(calls_of(records[1]).empty()) << "a machine that was never made was used";

    // Every reference the product took is given back.
    EXPECT_TRUE(loaded(jvm));
    FreeLibrary(pinned);
    EXPECT_FALSE(loaded(jvm));
}

// ---- Success ----

TEST_F(in_process, RunsMainAndTearsDownTheMachine)
{
    test_channel channel;
    EXPECT_EQ(start(jvm, home.c_str()), 0u);
    EXPECT_EQ(java_pending, 0);
    EXPECT_TRUE(channel.closed());
    EXPECT_FALSE(loaded(jvm));
    EXPECT_EQ(product_blocks_held(), held_at_start);

    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 1u);
    const log_entry &record = records[0];
    EXPECT_EQ(record.get("dll"), jvm);
    EXPECT_EQ(record.get("pid"), std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(record.get("version"), "0x00010002");
    EXPECT_EQ(record.get("ignore_unrecognized"), "0");
    // One option per string of the block, in its order.
    strings options = expected_options(app);
    ASSERT_EQ(options.size(), jvm_option_count());
    EXPECT_EQ(record.get("options"), std::to_string(options.size()));
    for (size_t i = 0; i < options.size(); i++)
        EXPECT_EQ(record.get("option" + std::to_string(i)), options[i]) << i;
    EXPECT_EQ(record.get("path"), path_with_bin());
    EXPECT_EQ(record.get("cwd"), app);
    EXPECT_EQ(record.get("result"), "0");
    EXPECT_EQ(calls_of(record), concat(jni_calls_up_to_main({}), { nothing_pending, machine_destroyed }));
}

TEST_F(in_process, AnExceptionOutOfMainIsClearedSilently)
{
    settings("STANDIN_JVM_THROW=1\n");
    test_channel channel;
    EXPECT_EQ(start(jvm, nullptr), 0u);
    EXPECT_EQ(java_pending, 0);
    EXPECT_TRUE(channel.closed());
    EXPECT_FALSE(loaded(jvm));
    EXPECT_EQ(product_blocks_held(), held_at_start);
    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 1u);
    // No ExceptionDescribe either: that slot would have ended this program.
    EXPECT_EQ(calls_of(records[0]),
              concat(jni_calls_up_to_main({}), { exception_pending, exception_cleared, machine_destroyed }));
}

TEST_F(in_process, TheChannelIsClosedAndPendingClearedBeforeMainRuns)
{
    // main is held until the test has looked: a channel closed only after
    // main would still be open here.
    const std::string go = dir / "go";
    settings("STANDIN_JVM_LOCK=keep\nSTANDIN_JVM_WAIT_FOR=" + go + "\n");
    test_channel channel;
    DWORD result = 99;
    std::thread launcher([&]() { result = start(jvm, nullptr); });
    ::testing::AssertionResult main_started = wait_until([&]() { return file_exists(go + ".waiting"); }, "main to run");
    bool closed_during_main = channel.closed();
    int pending_during_main = __atomic_load_n(&java_pending, __ATOMIC_SEQ_CST);
    bool lock_during_main = file_exists(lock);
    std::vector<log_entry> records_during_main = jvm_records();
    write_file(go, "");
    launcher.join();
    ASSERT_TRUE(main_started);
    EXPECT_TRUE(closed_during_main);
    EXPECT_EQ(pending_during_main, 0);
    EXPECT_TRUE(lock_during_main) << "main had not begun";
    ASSERT_EQ(records_during_main.size(), 1u);
    EXPECT_EQ(calls_of(records_during_main[0]), jni_calls_up_to_main({})) << "main had returned";
    EXPECT_EQ(result, 0u);
    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(calls_of(records[0]), concat(jni_calls_up_to_main({}), { nothing_pending, machine_destroyed }));
}

// ---- Arguments ----

TEST_F(in_process, TheApplicationsArgumentsReachMain)
{
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); // code page 1252
    const LANGID russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);    // code page 1251
    const struct {
        const char *label;
        const char *args;
        LANGID thread_language;
        strings expected; // UTF-8
    } cases[] = {
        // clang-format off
        { "no arguments", nullptr, english, {} },
        { "empty arguments", "", english, {} },
        { "quoted blank", "a \"b c\" d", english, { "a", "b c", "d" } },
        { "only one", "only", english, { "only" } },
        { "quoted first", "\"first one\" x\\y", english, { "first one", "x\\y" } },
        { "code page 1252", "\xe9t\xe9 \x80 \"\xc0 la\"", english, { "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xc3\x80 la" } },
        { "the thread's code page", "\xe9", russian, { "\xd0\xb9" } },
        // clang-format on
    };
    const LCID saved_locale = GetThreadLocale();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        app_args = c.args;
        java_pending = 1;
        test_channel channel;
        ASSERT_TRUE(SetThreadLocale(MAKELCID(c.thread_language, SORT_DEFAULT)));
        DWORD result = start(jvm, nullptr);
        SetThreadLocale(saved_locale);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(java_pending, 0);
        EXPECT_EQ(product_blocks_held(), held_at_start);
        std::vector<log_entry> records = jvm_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(calls_of(records[0]),
                  concat(jni_calls_up_to_main(c.expected), { nothing_pending, machine_destroyed }));
        EXPECT_EQ(main_arguments_of(records[0]), c.expected);
    }
}

// The start trace counts in words: one argument, three arguments; as many
// options as the description gives the runtime.
TEST_F(in_process, TheTraceCountsTheArgumentsAndTheOptionsInWords)
{
    const std::string trace = dir / "trace.txt";
    const size_t options = expected_options(app).size();
    const std::string creating = "[jvm.creating] creating the JVM with " + std::to_string(options) +
                                 (options == 1 ? " option" : " options") +
                                 " and the trace's hook for the runtime's words\r\n";
    const struct {
        const char *label;
        const char *args;
        const char *traced;
    } cases[] = {
        { "no arguments", nullptr, "with 0 arguments" },
        { "one argument", "only", "with 1 argument" },
        { "three arguments", "a \"b c\" d", "with 3 arguments" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(trace);
        app_args = c.args;
        java_pending = 1;
        test_channel channel;
        {
            scoped_env variable(TRACE_VARIABLE, trace.c_str());
            start_trace();
            trace_role("launcher");
            EXPECT_EQ(start(jvm, nullptr), 0u);
        }
        // The variable unset: the trace is closed and off again.
        start_trace();
        std::string text;
        ASSERT_TRUE(read_file(trace, &text));
        const std::string started = "[attempt.started-in-process] attempt " + jvm +
                                    ": started, main of " MAIN_CLASS_NAME " runs in this process " + c.traced + "\r\n";
        EXPECT_NE(text.find(started), std::string::npos) << text;
        EXPECT_NE(text.find(creating), std::string::npos) << text;
    }
}

// A CommandLineToArgvW of the test, which the product's lookup of the
// system's finds in its place through the seam: it returns no list and sets
// the last error only when told to.
DWORD split_error_to_set = 0;
DWORD error_at_split = 0;

LPWSTR *WINAPI failing_split(LPCWSTR, int *count)
{
    error_at_split = GetLastError();
    *count = 0;
    if (split_error_to_set != 0)
        SetLastError(split_error_to_set);
    return nullptr;
}

// A split that fails with an error of its own ends the start with it; one
// that fails without starts main with no arguments, whatever error an
// earlier call left behind.
TEST_F(in_process, AFailedArgumentSplitDecidesByItsOwnError)
{
    const struct {
        const char *label;
        DWORD split_error;
        DWORD result;
    } cases[] = {
        { "with an error", ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY },
        { "without one", 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        app_args = "a \"b c\"";
        java_pending = 1;
        test_channel channel;
        // The runtime's last call before the split leaves an error behind,
        // as the binding of the split may too.
        settings("STANDIN_JVM_LAST_ERROR=126\n");
        split_error_to_set = c.split_error;
        error_at_split = 99;
        DWORD result;
        {
            // Wherever the split is bound.
            replaced_procedure split("shcore.dll", "CommandLineToArgvW", (void *)&failing_split);
            replaced_procedure split_of_shell32("shell32.dll", "CommandLineToArgvW", (void *)&failing_split);
            result = start(jvm, nullptr);
        }
        EXPECT_EQ(error_at_split, 0u) << "the split began with an error that was not its own";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(java_pending, c.result == 0 ? 0 : 1);
        EXPECT_EQ(product_blocks_held(), held_at_start);
        std::vector<log_entry> records = jvm_records();
        ASSERT_EQ(records.size(), 1u);
        strings calls = calls_of(records[0]);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), machine_destroyed);
        if (c.result == 0) {
            EXPECT_EQ(calls, concat(jni_calls_up_to_main({}), { nothing_pending, machine_destroyed }));
        } else {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("main argc=0")), 0);
        }
    }
}

// The split comes from shcore, which costs a start far less than shell32;
// where shcore lacks it, shell32's splits by the same rules.
TEST_F(in_process, TheArgumentsAreSplitAlikeFromShcoreOrShell32)
{
    HMODULE shcore = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(shcore, nullptr) << "this system has no shcore: the split always comes from shell32";
    for (bool without_shcore : { false, true }) {
        SCOPED_TRACE(without_shcore ? "shcore without the split" : "shcore's split");
        remove_tree(log);
        app_args = "a \"b c\" d\\\"e";
        java_pending = 1;
        test_channel channel;
        settings("");
        start_call_log();
        DWORD result;
        if (without_shcore) {
            replaced_procedure no_split("shcore.dll", "CommandLineToArgvW", nullptr);
            result = start(jvm, nullptr);
        } else {
            result = start(jvm, nullptr);
        }
        EXPECT_EQ(result, 0u);
        std::vector<log_entry> records = jvm_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(calls_of(records[0]),
                  concat(jni_calls_up_to_main({ "a", "b c", "d\"e" }), { nothing_pending, machine_destroyed }));
        std::vector<std::string> bound = logged_calls();
        EXPECT_EQ(std::count(bound.begin(), bound.end(), std::string("CommandLineToArgvW")), without_shcore ? 2 : 1)
            << "the split looked up in shcore and then, without it there, in shell32";
    }
    FreeLibrary(shcore);
}

// ---- PATH ----

TEST_F(in_process, TheHomesBinDirectoryGoesOnPath)
{
    // A load that fails keeps the machine out of it; PATH is set before.
    std::string text = dir / "text.dll";
    write_file(text, "no image at all");
    std::string no_bin = dir / "no bin";
    make_dirs(no_bin);
    std::string file_bin = dir / "file bin";
    make_dirs(file_bin);
    write_file(file_bin + "\\bin", "");
    std::string plain_file = dir / "plain file";
    write_file(plain_file, "");
    const struct {
        const char *label;
        std::string home;
        bool has_home;
        int failing_allocation;
        bool appended;
    } cases[] = {
        { "plain", home, true, 0, true },
        { "backslash", home + "\\", true, 0, true },
        { "slash", home + "/", true, 0, true },
        { "mixed", home + "\\/\\", true, 0, true },
        { "several slashes", home + "//", true, 0, true },
        { "no home", "", false, 0, false },
        { "home missing", dir / "missing", true, 0, false },
        { "home is a file", plain_file, true, 0, false },
        { "no bin directory", no_bin, true, 0, false },
        { "bin is a file", file_bin, true, 0, false },
        { "bin path copy fails", home, true, 1, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetEnvironmentVariableA("PATH", base_path.c_str());
        fail_allocation_after(c.failing_allocation);
        DWORD result = start(text, c.has_home ? c.home.c_str() : nullptr);
        fail_allocation_after(0);
        // The load is tried either way.
        EXPECT_EQ(result, (DWORD)ERROR_BAD_EXE_FORMAT);
        EXPECT_EQ(get_env("PATH"), c.appended ? path_with_bin() : base_path);
        EXPECT_EQ(product_blocks_held(), held_at_start);
    }
}

TEST_F(in_process, TwoHomesInOneProcessAreAppendedInOrder)
{
    std::string text = dir / "text.dll";
    write_file(text, "no image at all");
    std::string other = dir / "other home";
    lay_out_runtime(other, false);
    EXPECT_EQ(start(text, home.c_str()), (DWORD)ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(start(text, (other + "\\").c_str()), (DWORD)ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(get_env("PATH"), base_path + ";" + bin + ";" + other + "\\bin");
}

TEST_F(in_process, WithoutPathTheLoadGoesAheadAndPathStaysUnset)
{
    settings("STANDIN_JVM_CREATE_RESULT=-1\n");
    scoped_env no_path("PATH", nullptr);
    EXPECT_EQ(start(jvm, home.c_str()), (DWORD)ERROR_FUNCTION_FAILED);
    bool is_set = true;
    get_env("PATH", &is_set);
    EXPECT_FALSE(is_set);
    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].has("path!")) << "the runtime saw a PATH";
}

TEST(AppendToPathEnv, AppendsWithinTheBufferOnly)
{
    auto text_of = [](size_t length) { return "C:\\" + std::string(length - 3, 'p'); };
    const std::string longest = text_of(4095);
    const std::string too_long = text_of(4096);
    const std::string far_too_long = text_of(8000);
    const std::string path_4000 = text_of(4000);
    const std::string dir_94 = text_of(94);
    const std::string dir_95 = text_of(95);
    const std::string dir_4092 = text_of(4092);
    const DWORD any_code = 0xFFFFFFFF;
    const struct {
        const char *label;
        const char *path; // null: unset
        std::string directory;
        DWORD result;
        bool appended;
    } cases[] = {
        { "plain", "C:\\a", "D:\\b", 0, true },
        { "ends with a semicolon", "C:\\a;", "D:\\b", 0, true },
        { "unset", nullptr, "D:\\b", ERROR_ENVVAR_NOT_FOUND, false },
        { "empty", "", "D:\\b", any_code, false },
        { "exact fit", path_4000.c_str(), dir_94, 0, true },
        { "exact fit with a long directory", "C:", dir_4092, 0, true },
        { "one past the exact fit", path_4000.c_str(), dir_95, ERROR_NOT_ENOUGH_MEMORY, false },
        { "longest value read, no room", longest.c_str(), "D", ERROR_NOT_ENOUGH_MEMORY, false },
        { "4096 characters", too_long.c_str(), "D", ERROR_NOT_ENOUGH_MEMORY, false },
        { "8000 characters", far_too_long.c_str(), "D", ERROR_NOT_ENOUGH_MEMORY, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scoped_env path("PATH", c.path);
        DWORD result = append_to_path_env(c.directory.c_str());
        if (c.result != any_code) {
            EXPECT_EQ(result, c.result);
        }
        bool is_set = false;
        std::string after = get_env("PATH", &is_set);
        EXPECT_EQ(is_set, c.path != nullptr);
        std::string before = c.path != nullptr ? c.path : "";
        // Lengths only in the message: the values run to thousands of characters.
        std::string expected = c.appended ? before + ";" + c.directory : before;
        EXPECT_TRUE(after == expected) << "PATH has " << after.size() << " characters, expected " << expected.size();
    }
}

// ---- Calling conventions ----

// ESP right before and right after one call. Both readings and the values
// a call returns live at fixed addresses, so that a call which leaves ESP
// wrong cannot disturb them; the second statement puts ESP back where it
// was, which changes nothing after a balanced call.
volatile uintptr_t esp_before;
volatile uintptr_t esp_after;
JavaVM *volatile vm_out;
JNIEnv *volatile env_out;
volatile jint int_out;
volatile jclass class_out;
volatile jmethodID method_out;
volatile jobject object_out;
volatile jboolean boolean_out;

#ifdef __i386__
#define MEASURED(call)                                                                                                 \
    do {                                                                                                               \
        __asm__ volatile("movl %%esp, %0" : "=m"(esp_before) : : "memory");                                            \
        call;                                                                                                          \
        __asm__ volatile("movl %%esp, %0\n\tmovl %1, %%esp" : "=m"(esp_after) : "m"(esp_before) : "memory");           \
    } while (0)
#else
// x86-64 has one calling convention, in which the caller always cleans up:
// no call can leave the stack unbalanced, and only the calls are checked.
#define MEASURED(call)                                                                                                 \
    do {                                                                                                               \
        esp_before = esp_after = 0;                                                                                    \
        call;                                                                                                          \
    } while (0)
#endif

// How far a call moved ESP: 0 when caller and callee agree on who pops.
long esp_moved()
{
    return (long)(esp_after - esp_before);
}

TEST_F(in_process, EveryJniCallLeavesTheStackBalanced)
{
    settings("STANDIN_JVM_THROW=1\n");
    HMODULE library = LoadLibraryA(jvm.c_str());
    ASSERT_NE(library, nullptr);
    create_java_vm_function create = (create_java_vm_function)(void *)GetProcAddress(library, "JNI_CreateJavaVM");
    ASSERT_NE(create, nullptr);

    JavaVMInitArgs init_args = { JNI_VERSION_1_2, 0, nullptr, JNI_FALSE };
    JavaVM *vm = nullptr;
    void *env_slot = nullptr;
    MEASURED(int_out = create(&vm, &env_slot, &init_args));
    EXPECT_EQ(esp_moved(), 0) << "JNI_CreateJavaVM";
    ASSERT_EQ(int_out, JNI_OK);
    JNIEnv *env = (JNIEnv *)env_slot;
    const JNINativeInterface *jni = *env;

    const std::string main_class_name = main_class_path_name();
    MEASURED(class_out = jni->FindClass(env, main_class_name.c_str()));
    EXPECT_EQ(esp_moved(), 0) << "FindClass";
    jclass main_class = class_out;
    ASSERT_NE(main_class, nullptr);
    MEASURED(method_out = jni->GetStaticMethodID(env, main_class, "main", "([Ljava/lang/String;)V"));
    EXPECT_EQ(esp_moved(), 0) << "GetStaticMethodID";
    jmethodID main_method = method_out;
    ASSERT_NE(main_method, nullptr);
    MEASURED(class_out = jni->FindClass(env, "java/lang/String"));
    jclass string_class = class_out;
    ASSERT_NE(string_class, nullptr);
    MEASURED(object_out = jni->NewObjectArray(env, 1, string_class, nullptr));
    EXPECT_EQ(esp_moved(), 0) << "NewObjectArray";
    jobjectArray array = object_out;
    ASSERT_NE(array, nullptr);
    static const jchar text[] = { 'h', 'i' };
    MEASURED(object_out = jni->NewString(env, text, 2));
    EXPECT_EQ(esp_moved(), 0) << "NewString";
    jstring argument = object_out;
    ASSERT_NE(argument, nullptr);
    MEASURED(jni->SetObjectArrayElement(env, array, 0, argument));
    EXPECT_EQ(esp_moved(), 0) << "SetObjectArrayElement";
    MEASURED(boolean_out = jni->ExceptionCheck(env));
    EXPECT_EQ(esp_moved(), 0) << "ExceptionCheck";
    EXPECT_EQ(boolean_out, JNI_FALSE);
    MEASURED(jni->CallStaticVoidMethod(env, main_class, main_method, array));
    EXPECT_EQ(esp_moved(), 0) << "CallStaticVoidMethod";
    MEASURED(boolean_out = jni->ExceptionCheck(env));
    EXPECT_EQ(boolean_out, JNI_TRUE) << "main threw";
    MEASURED(jni->ExceptionClear(env));
    EXPECT_EQ(esp_moved(), 0) << "ExceptionClear";

    // The probe itself: a slot called with the wrong convention shows up,
    // in both directions (ExceptionCheck pops its argument itself, while
    // CallStaticVoidMethod leaves its four to the caller). On x86-64 the
    // same calls, which the records below expect either way.
    typedef jboolean (*cdecl_exception_check)(JNIEnv * env);
    typedef void(JNICALL * stdcall_call_static)(JNIEnv * env, jclass clazz, jmethodID method, jobjectArray args);
    const bool two_conventions = sizeof(void *) == 4;
    MEASURED(boolean_out = ((cdecl_exception_check)(void *)jni->ExceptionCheck)(env));
    if (two_conventions)
        EXPECT_EQ(esp_moved(), 4) << "a callee-pops slot called as cdecl";
    MEASURED(((stdcall_call_static)(void *)jni->CallStaticVoidMethod)(env, main_class, main_method, array));
    if (two_conventions)
        EXPECT_EQ(esp_moved(), -16) << "a caller-pops slot called as stdcall";
    MEASURED(jni->ExceptionClear(env));

    const JNIInvokeInterface *invoke = *vm;
    MEASURED(int_out = invoke->DestroyJavaVM(vm));
    EXPECT_EQ(esp_moved(), 0) << "DestroyJavaVM";
    EXPECT_EQ(int_out, JNI_OK);
    FreeLibrary(library);

    // Each call reached the slot it meant.
    std::vector<log_entry> records = jvm_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(calls_of(records[0]),
              (strings{ main_class_found, main_method_found, string_class_found, "NewObjectArray length=1",
                        "NewString length=2 text=hi", "SetObjectArrayElement index=0", nothing_pending, "main argc=1",
                        exception_pending, exception_cleared, nothing_pending, "main argc=1", exception_cleared,
                        machine_destroyed }));
    EXPECT_EQ(records[0].get("main_arg0"), "hi");
}

// An empty value or a directory leaves the platform's last error as it was;
// neither may come back as success, nor as an older call's error.
TEST(StaleErrors, EmptyValuesAndDirectoriesNeverReadAsSuccess)
{
    scratch_dir dir("stale");
    for (DWORD stale : { (DWORD)0, (DWORD)ERROR_PATH_NOT_FOUND }) {
        int java_pending = 1;
        SetLastError(stale);
        EXPECT_EQ(start_jvm_in_process(dir.path.c_str(), nullptr, &java_pending), (DWORD)ERROR_FILE_NOT_FOUND) << stale;
        EXPECT_EQ(java_pending, 1);

        scoped_env empty_path("PATH", "");
        SetLastError(stale);
        EXPECT_NE(append_to_path_env(dir.path.c_str()), 0u) << stale;
        EXPECT_EQ(get_env("PATH"), "");

        scoped_env empty_home("JAVA_HOME", "");
        SetLastError(stale);
        EXPECT_NE(probe_java_env("JAVA_HOME", &java_pending), 0u) << stale;
        EXPECT_EQ(java_pending, 1);
    }
}

} // namespace
