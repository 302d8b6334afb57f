// The supervisor loop with real launcher children: the launcher stand-in
// acts out each case, the Java stand-in plays the application, the lock
// file lies under a private APPDATA, and the crash prompt is answered by the
// box helper. This program carries run.exe's string table for the prompt.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/tested.h"
#include "fault_seam.h"
#include "support.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct supervision : ::testing::Test {
    scratch_dir dir{ "supervisor" };
    std::string launcher = dir / "launcher.exe";
    std::string java = dir / "java\\java.exe";
    std::string app_data = dir / "appdata";
    std::string lock = lock_file_below(app_data);
    std::string log = dir / "log.txt";
    std::string go = dir / "go";
    scoped_env app_data_env{ "APPDATA", app_data.c_str() };
    scoped_env log_env{ "STANDIN_LOG", log.c_str() };

    void SetUp() override
    {
        copy_file(double_path("launcher_standin.exe"), launcher);
        make_dirs(dir / "java");
        copy_file(double_path("java.exe"), java);
        make_dirs(app_data);
        relaunch_requested = 1;
    }

    void launcher_settings(const std::string &settings)
    {
        write_file(launcher + ".cfg", "JAVA=" + java + "\n" + settings);
    }
    void java_settings(const std::string &settings) { write_file(java + ".cfg", settings); }
    void make_lock()
    {
        make_dirs(lock.substr(0, lock.find_last_of('\\')));
        write_file(lock, "");
    }

    // One supervised launch on a new channel, as the loop runs it.
    DWORD launch(const std::string &tail = "")
    {
        HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
        if (!create_launch_channel(&read_end, &write_end))
            return 0xFFFFFFFF;
        relaunch_requested = 0;
        DWORD result = run_supervised_launch(launcher.c_str(), tail.c_str(), &read_end, &write_end);
        EXPECT_EQ(read_end, INVALID_HANDLE_VALUE);
        EXPECT_EQ(write_end, INVALID_HANDLE_VALUE);
        return result;
    }

    std::vector<log_entry> entries(const char *kind) { return records_of_kind(read_log(log), kind); }

    ::testing::AssertionResult wait_for_log(const char *kind, size_t count = 1)
    {
        return wait_until([&]() { return entries(kind).size() >= count; },
                          std::to_string(count) + " [" + kind + "] records in the log");
    }
};

TEST_F(supervision, AValidRecordMakesItWatchTheJavaProcess)
{
    launcher_settings("LAUNCHER_CASE=record\n");
    java_settings("STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=5\nSTANDIN_WAIT_FOR=" + go + "\n");
    box_answerer answerer(launcher, { IDNO });
    std::atomic<bool> returned{ false };
    DWORD result = 99;
    std::thread supervisor([&]() {
        result = launch();
        returned = true;
    });
    // The launcher has ended and the Java process runs: it was resumed.
    EXPECT_TRUE(wait_for_log("launcher_end"));
    EXPECT_TRUE(wait_for_log("process"));
    EXPECT_FALSE(returned) << "the supervisor did not wait for the Java process";
    write_file(go, "");
    supervisor.join();
    EXPECT_EQ(result, 0u);
    // The Java process's exit code, not the launcher's 0, made the prompt.
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    expect_crash_prompt(boxes[0], launcher);
    EXPECT_FALSE(file_exists(lock));
    EXPECT_EQ(relaunch_requested, 0);
}

TEST_F(supervision, WithoutAValidRecordItWatchesTheLauncherChild)
{
    const char *const cases[] = { "short",          "zero_process", "zero_thread", "resumed", "twice",
                                  "foreign_thread", "host",         "exit",        "crash",   "spawn" };
    for (const char *launcher_case : cases) {
        SCOPED_TRACE(launcher_case);
        remove_tree(log);
        remove_tree(go);
        launcher_settings(std::string("LAUNCHER_CASE=") + launcher_case +
                          "\nLAUNCHER_LOCK=keep\nLAUNCHER_EXIT_CODE=4\n");
        // A Java process, where the case starts one, ends well and late.
        java_settings("STANDIN_WAIT_FOR=" + go + "\n");
        box_answerer answerer(launcher, { IDNO });
        EXPECT_EQ(launch(), 0u) << launcher_case;
        // The prompt came from the launcher child's exit code (4, or the
        // crash's), while any Java process it started still runs.
        EXPECT_EQ(answerer.seen().size(), 1u) << launcher_case;
        EXPECT_FALSE(file_exists(lock)) << launcher_case;
        if (std::string(launcher_case) == "foreign_thread") {
            // The other process's thread was not the record's to resume.
            std::vector<log_entry> foreign = entries("foreign");
            ASSERT_EQ(foreign.size(), 1u);
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE,
                                       (DWORD)std::strtoul(foreign[0].get("thread").c_str(), nullptr, 10));
            ASSERT_NE(thread, nullptr);
            EXPECT_EQ(SuspendThread(thread), 1u) << "the thread of another process was resumed";
            CloseHandle(thread);
        }
        write_file(go, "");
        kill_processes_below(dir.path);
    }
}

TEST_F(supervision, WithTheLockPresentItHandsOverWithoutWaiting)
{
    const struct {
        const char *launcher_case;
        DWORD result;
    } cases[] = { { "record", 0 }, { "resumed", ERROR_NOT_FOUND }, { "twice", ERROR_NOT_FOUND }, { "host", 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.launcher_case);
        remove_tree(log);
        remove_tree(go);
        make_lock();
        launcher_settings(std::string("LAUNCHER_CASE=") + c.launcher_case +
                          "\nLAUNCHER_EXIT_CODE=4\nLAUNCHER_WAIT_FOR=" + go + "\n");
        java_settings("STANDIN_EXIT_CODE=6\nSTANDIN_WAIT_FOR=" + go + "\n");
        box_answerer answerer(launcher, { IDNO });
        EXPECT_EQ(launch(), c.result) << c.launcher_case;
        if (std::string(c.launcher_case) == "record") {
            // Resumed all the same: the Java process runs and logs.
            EXPECT_TRUE(wait_for_log("process")) << c.launcher_case;
        }
        write_file(go, "");
        kill_processes_below(dir.path);
        EXPECT_TRUE(answerer.seen().empty()) << c.launcher_case;
        EXPECT_TRUE(file_exists(lock)) << c.launcher_case;
    }
}

TEST_F(supervision, ExitCodeAndLockFileDecideThePrompt)
{
    const struct {
        DWORD exit_code;
        bool lock;
        int answer;
        bool prompt;
        int relaunch;
    } cases[] = {
        // clang-format off
        { 0, true, IDYES, false, 0 },
        { 0, false, IDYES, false, 0 },
        { 3, false, IDYES, false, 0 },
        { 0xC0000005, false, IDYES, false, 0 },
        { 3, true, IDNO, true, 0 },
        { 3, true, IDYES, true, 1 },
        { 0xFFFFFFFF, true, IDYES, true, 1 },
        // clang-format on
    };
    for (const auto &c : cases) {
        std::string label = std::to_string(c.exit_code) + (c.lock ? " with lock" : " without lock");
        remove_tree(lock.substr(0, lock.find_last_of('\\')));
        launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=" + std::to_string(c.exit_code) + "\n" +
                          (c.lock ? "LAUNCHER_LOCK=keep\n" : ""));
        box_answerer answerer(launcher, { c.answer });
        EXPECT_EQ(launch(), 0u) << label;
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompt ? 1u : 0u) << label;
        if (c.prompt)
            expect_crash_prompt(boxes[0], launcher);
        // Every answer deletes the lock; without a prompt it stays.
        EXPECT_EQ(file_exists(lock), c.lock && !c.prompt) << label;
        EXPECT_EQ(relaunch_requested, c.relaunch) << label;
    }
}

TEST_F(supervision, EachYesRelaunchesWithANewChildAndTheSameTail)
{
    std::string counter = dir / "launches";
    launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_CRASHES=3\nLAUNCHER_COUNTER=" + counter + "\n");
    box_answerer answerer(launcher, { IDYES });
    long made_before = processes_made();
    run_supervisor(launcher.c_str(), "first \"second arg\"");
    EXPECT_EQ(answerer.seen().size(), 3u);
    std::vector<log_entry> launches = entries("launcher");
    ASSERT_EQ(launches.size(), 4u);
    // A new launcher child each time (ids may be used again: counted by job).
    EXPECT_EQ(processes_made() - made_before, 4);
    for (const log_entry &launch : launches) {
        EXPECT_EQ(launch.get("tail").rfind("--channel=", 0), 0u);
        EXPECT_EQ(launch.get("rest"), "first \"second arg\"");
        EXPECT_EQ(launch.get("adopted"), "1");
        EXPECT_EQ(launch.get("inherited_closed"), "1");
    }
    EXPECT_FALSE(file_exists(lock));
    EXPECT_EQ(relaunch_requested, 0);
}

TEST_F(supervision, AnEmptyTailEndsTheChildsCommandLineWithASpace)
{
    launcher_settings("LAUNCHER_CASE=host\n");
    run_supervisor(launcher.c_str(), "");
    std::vector<log_entry> launches = entries("launcher");
    ASSERT_EQ(launches.size(), 1u);
    std::string tail = launches[0].get("tail");
    EXPECT_EQ(tail.rfind("--channel=", 0), 0u);
    EXPECT_EQ(tail.back(), ' ');
    EXPECT_EQ(launches[0].get("rest"), "");
}

TEST(LockFilePath, FollowsAppData)
{
    const std::string long_value(261, 'a');
    const std::string longest = "C:\\" + std::string(257, 'b');
    const struct {
        const char *value;          // null: unset
        const char *expected_below; // null: no path
    } cases[] = {
        { "C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Roaming" },
        { "C:\\data\\", "C:\\data\\" },
        { nullptr, nullptr },
        { "", nullptr },
        { long_value.c_str(), nullptr },
    };
    long held = product_blocks_held();
    for (const auto &c : cases) {
        scoped_env app_data("APPDATA", c.value);
        char *path = make_lock_file_path();
        if (c.expected_below == nullptr) {
            EXPECT_EQ(path, nullptr) << (c.value ? c.value : "(unset)");
        } else {
            ASSERT_NE(path, nullptr);
            // The value as it stands, a trailing backslash kept.
            EXPECT_EQ(std::string(path), std::string(c.expected_below) + lock_file_suffix());
        }
        // The block is the caller's, freed as the product frees.
        seam_free(path);
        EXPECT_EQ(product_blocks_held(), held);
    }
    scoped_env app_data("APPDATA", longest.c_str());
    char *path = make_lock_file_path();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), lock_file_below(longest));
    seam_free(path);
    EXPECT_EQ(product_blocks_held(), held);
}

TEST_F(supervision, AppDataOutOfUseMeansWaitingAndNeverAPrompt)
{
    const std::string too_long = app_data + "\\" + std::string(270 - app_data.size(), 'x');
    for (const char *value : { (const char *)nullptr, "", too_long.c_str() }) {
        scoped_env unset("APPDATA", value);
        launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\n");
        make_lock();
        box_answerer answerer(launcher, { IDYES });
        EXPECT_EQ(launch(), 0u);
        EXPECT_TRUE(answerer.seen().empty());
        EXPECT_TRUE(file_exists(lock));
    }
}

TEST_F(supervision, AppDataWithATrailingBackslashIsUsedAsItStands)
{
    scoped_env trailing("APPDATA", (app_data + "\\").c_str());
    launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\nLAUNCHER_LOCK=keep\n");
    box_answerer answerer(launcher, { IDNO });
    EXPECT_EQ(launch(), 0u);
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_FALSE(file_exists(lock));
}

TEST_F(supervision, ALockPathThatNamesADirectoryIsNoLockFile)
{
    make_dirs(lock);
    launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\nLAUNCHER_WAIT_FOR=" + go + "\n");
    box_answerer answerer(launcher, { IDYES });
    std::atomic<bool> returned{ false };
    std::thread supervisor([&]() {
        launch();
        returned = true;
    });
    EXPECT_TRUE(wait_for_log("launcher"));
    EXPECT_FALSE(returned) << "the supervisor did not wait";
    write_file(go, "");
    supervisor.join();
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(relaunch_requested, 0);
}

TEST_F(supervision, APromptThatCannotBeShownLeavesTheLockAndEnds)
{
    // Without a display no box can be made. The stand-in supervises itself.
    launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\nLAUNCHER_LOCK=keep\n");
    scoped_env no_display("DISPLAY", nullptr);
    process_result supervisor = run_program(launcher, "launcher.exe supervise some args");
    ASSERT_TRUE(supervisor.ended);
    EXPECT_EQ(supervisor.exit_code, 0u);
    EXPECT_EQ(entries("launcher").size(), 1u);
    EXPECT_TRUE(file_exists(lock));
}

TEST_F(supervision, NoLauncherChildWhenItCannotBeStarted)
{
    std::string missing = dir / "missing\\run.exe";
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(create_launch_channel(&read_end, &write_end));
    make_lock();
    DWORD result = run_supervised_launch(missing.c_str(), "", &read_end, &write_end);
    EXPECT_TRUE(result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) << result;
    // Both ends are still the loop's to close.
    EXPECT_NE(read_end, INVALID_HANDLE_VALUE);
    EXPECT_NE(write_end, INVALID_HANDLE_VALUE);
    CloseHandle(read_end);
    CloseHandle(write_end);
    EXPECT_TRUE(file_exists(lock));
}

TEST_F(supervision, NoLauncherChildWhenTheCommandLineCannotBeAllocated)
{
    launcher_settings("LAUNCHER_CASE=host\n");
    long held = product_blocks_held();
    long made_before = processes_made();
    // The line holds "run.exe --channel=" and the handle value in the 256
    // bytes kept besides the tail and its NUL.
    const std::string tail = "args";
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(create_launch_channel(&read_end, &write_end));
    fail_allocation_of_size(tail.size() + 256 + 1);
    EXPECT_EQ(run_supervised_launch(launcher.c_str(), tail.c_str(), &read_end, &write_end), (DWORD)ERROR_OUTOFMEMORY);
    fail_allocation_of_size(0);
    // Both ends are still the loop's to close.
    EXPECT_NE(read_end, INVALID_HANDLE_VALUE);
    EXPECT_NE(write_end, INVALID_HANDLE_VALUE);
    CloseHandle(read_end);
    CloseHandle(write_end);
    EXPECT_TRUE(entries("launcher").empty());
    EXPECT_EQ(processes_made(), made_before);
    EXPECT_EQ(product_blocks_held(), held);
}

// Without a lock file path there is nothing to test for a crash: the
// launch is watched to its end all the same, and no prompt comes.
TEST_F(supervision, ALockPathThatCannotBeAllocatedMeansWaitingAndNoPrompt)
{
    make_lock();
    launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\nLAUNCHER_LOCK=keep\nLAUNCHER_WAIT_FOR=" + go + "\n");
    box_answerer answerer(launcher, { IDYES });
    long held = product_blocks_held();
    fail_allocation_of_size(lock.size() + 1);
    std::atomic<bool> returned{ false };
    DWORD result = 99;
    std::thread supervisor([&]() {
        result = launch();
        returned = true;
    });
    EXPECT_TRUE(wait_for_log("launcher"));
    EXPECT_FALSE(returned) << "the supervisor did not wait";
    write_file(go, "");
    supervisor.join();
    fail_allocation_of_size(0);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_TRUE(file_exists(lock));
    EXPECT_EQ(relaunch_requested, 0);
    EXPECT_EQ(product_blocks_held(), held);
}

// The own path cannot be kept: the start-up ends at once and silently.
TEST_F(supervision, AnOwnPathThatCannotBeAllocatedEndsTheStartUpQuietly)
{
    char own[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    ASSERT_GT(length, 0u);
    box_answerer answerer(own, { IDNO });
    long made_before = processes_made();
    long held = product_blocks_held();
    fail_allocation_of_size(length + 1);
    // Should a role run after all, its child runs none of this program's tests.
    EXPECT_EQ(run_entry("--gtest_filter=none"), 0);
    fail_allocation_of_size(0);
    EXPECT_EQ(processes_made(), made_before) << "a role ran";
    // A supervisor would have begun a launch.
    EXPECT_EQ(relaunch_requested, 1) << "a role ran";
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(product_blocks_held(), held);
}

// The 32 lowest free handle values of this process: a handle that a launch
// kept would take one of them.
TEST_F(supervision, NoHandleOrBlockOutlivesALaunch)
{
    const char *const cases[] = {
        "record", "host", "short", "resumed", "twice", "zero_thread", "foreign_thread", "exit"
    };
    // One launch first: the platform's own first-use handles are not ours.
    launcher_settings("LAUNCHER_CASE=host\n");
    run_supervisor(launcher.c_str(), "warm up");
    std::vector<HANDLE> before = free_handle_values();
    long blocks_before = product_blocks_held();
    for (int round = 0; round < 3; round++) {
        for (const char *launcher_case : cases) {
            launcher_settings(std::string("LAUNCHER_CASE=") + launcher_case + "\n");
            relaunch_requested = 1;
            run_supervisor(launcher.c_str(), "a b c");
        }
    }
    make_lock();
    launcher_settings("LAUNCHER_CASE=record\n");
    relaunch_requested = 1;
    run_supervisor(launcher.c_str(), "no wait");
    kill_processes_below(dir.path);
    EXPECT_EQ(free_handle_values(), before);
    EXPECT_EQ(product_blocks_held(), blocks_before);
}

// The launch channel cannot be made: no launcher child starts, and neither
// end of the pipe is left open, the inheritable read end least of all.
TEST_F(supervision, AChannelThatCannotBeMadeStartsNoLauncherChild)
{
    const struct {
        const char *label;
        platform_call call;
        DWORD error;
    } cases[] = {
        { "no pipe", platform_call::create_pipe, ERROR_NOT_ENOUGH_MEMORY },
        { "the read end not duplicated", platform_call::duplicate_handle, ERROR_ACCESS_DENIED },
    };
    // One launch first: the platform's own first-use handles are not ours.
    launcher_settings("LAUNCHER_CASE=host\n");
    run_supervisor(launcher.c_str(), "warm up");
    ASSERT_TRUE(started_processes_end());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        std::vector<HANDLE> before = free_handle_values();
        long made_before = processes_made();
        relaunch_requested = 1;
        fail_platform_call(c.call, 1, c.error);
        run_supervisor(launcher.c_str(), "args");
        fail_platform_call(c.call, 0, 0);
        EXPECT_EQ(processes_made(), made_before) << "a launcher child was started";
        EXPECT_TRUE(entries("launcher").empty());
        EXPECT_EQ(relaunch_requested, 0);
        EXPECT_EQ(free_handle_values(), before) << "an end of the pipe is still open";
    }
}

// A wait or an exit code that cannot be had: the wait's own error decides,
// and only a wait that failed without one still reads the exit code. The
// launcher child hosts an application that crashed with the lock file.
TEST_F(supervision, AFailedWaitOrExitCodeEndsTheLaunchWithItsError)
{
    const struct {
        const char *label;
        platform_call call;
        DWORD error;
        DWORD result;
        bool prompt;
    } cases[] = {
        { "the wait fails with an error", platform_call::wait_for_single_object, ERROR_INVALID_HANDLE,
          ERROR_INVALID_HANDLE, false },
        { "the wait fails without one", platform_call::wait_for_single_object, 0, 0, true },
        { "no exit code", platform_call::get_exit_code_process, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        launcher_settings("LAUNCHER_CASE=host\nLAUNCHER_EXIT_CODE=3\nLAUNCHER_LOCK=keep\n");
        box_answerer answerer(launcher, { IDNO });
        fail_platform_call(c.call, 1, c.error);
        DWORD result = launch();
        fail_platform_call(c.call, 0, 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answerer.seen().size(), c.prompt ? 1u : 0u);
        // The lock goes only with an answer to the prompt.
        EXPECT_EQ(file_exists(lock), !c.prompt);
        EXPECT_EQ(entries("launcher").size(), 1u);
        remove_tree(lock);
        remove_tree(log);
        ASSERT_TRUE(started_processes_end());
    }
}

} // namespace
