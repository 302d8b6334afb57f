// The separate Java process: its exact command line, its creation flags with
// and without a launch channel, and its failures. This test program is the
// launcher; the Java stand-in records what it received.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "app/app.h"
#include "java/java.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

struct separate_start : ::testing::Test {
    scratch_dir dir{ "process" };
    std::string app = dir / "app";
    std::string home = dir / "jre";
    std::string log = dir / "log.txt";
    scoped_env log_env{ "STANDIN_LOG", log.c_str() };
    scoped_working_dir cwd;

    void SetUp() override
    {
        lay_out_application(app, false);
        lay_out_runtime(home, true);
        ASSERT_TRUE(cwd.enter(app));
        app_args = nullptr;
        app_args_wide = nullptr;
        channel_handle = INVALID_HANDLE_VALUE;
    }
    void TearDown() override
    {
        if (channel_handle != INVALID_HANDLE_VALUE)
            CloseHandle(channel_handle);
        channel_handle = INVALID_HANDLE_VALUE;
        app_args = nullptr;
        app_args_wide = nullptr;
    }

    // The one record of the started stand-in, once it is there. Unlike the
    // launcher role's started(), which waits until every program the search
    // started has ended and takes all their records, this waits for the
    // record alone: one start here makes one process, which a case may
    // still hold running by a gate.
    log_entry started()
    {
        EXPECT_TRUE(wait_until([&]() { return !records_of_kind(read_log(log), "process").empty(); },
                               "the started program's record"));
        std::vector<log_entry> records = records_of_kind(read_log(log), "process");
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? log_entry() : records[0];
    }

    std::string options() const { return expected_jvm_command_options(application_folder_in(app)); }
};

TEST_F(separate_start, PathModeStartsTheFileWithJavaExeAsCommandName)
{
    const struct {
        const char *args;
        std::string ending;
    } cases[] = {
        { nullptr, MAIN_CLASS_NAME },
        { "", MAIN_CLASS_NAME },
        { "one \"two three\" \"four\\\"five\"", MAIN_CLASS_NAME " one \"two three\" \"four\\\"five\"" },
    };
    for (const char *exe : { "javaw.exe", "java.exe" }) {
        for (const auto &c : cases) {
            // The last case's program has written its whole log and ended.
            ASSERT_TRUE(started_processes_end());
            remove_tree(log);
            app_args = c.args;
            int java_pending = 1;
            std::string path = home + "\\bin\\" + exe;
            ASSERT_EQ(start_java_process(path.c_str(), 0, &java_pending), 0u);
            EXPECT_EQ(java_pending, 0);
            size_t buffer_size = last_allocation_size();
            log_entry record = started();
            std::string expected = "java.exe " + options() + c.ending;
            EXPECT_EQ(record.get("command_line"), expected) << exe;
            EXPECT_EQ(buffer_size, expected.size() + 1) << "the buffer is not the line and its NUL";
            EXPECT_EQ(_stricmp(record.get("exe").c_str(), path.c_str()), 0) << record.get("exe");
            EXPECT_EQ(record.get("cwd"), app);
        }
    }
    app_args = "one \"two three\" \"four\\\"five\"";
}

TEST_F(separate_start, SearchPathModeGivesTheFileNameToTheSystemsSearch)
{
    scoped_env path("PATH", (get_env("PATH") + ";" + home + "\\bin").c_str());
    app_args = "x";
    int java_pending = 1;
    ASSERT_EQ(start_java_process("javaw.exe", 1, &java_pending), 0u);
    EXPECT_EQ(java_pending, 0);
    log_entry record = started();
    EXPECT_EQ(record.get("command_line"), "javaw.exe " + options() + MAIN_CLASS_NAME " x");
    EXPECT_EQ(_stricmp(record.get("exe").c_str(), (home + "\\bin\\javaw.exe").c_str()), 0) << record.get("exe");
    // The options, the main class and the one argument.
    const size_t main_class_at = jvm_option_count() + 1;
    EXPECT_EQ(record.get("argc"), std::to_string(main_class_at + 1));
    EXPECT_EQ(record.get("arg" + std::to_string(main_class_at)), MAIN_CLASS_NAME);
    EXPECT_EQ(record.get("arg" + std::to_string(main_class_at + 1)), "x");
}

// Arguments that the code page cannot write go on the command line in
// UTF-16 as the user gave them, whether the launcher names the file or the
// system's search finds it, and the wide creation keeps no block.
TEST_F(separate_start, ArgumentsBeyondTheCodePageArriveWholeInBothModes)
{
    scoped_env path("PATH", (get_env("PATH") + ";" + home + "\\bin").c_str());
    const struct {
        const char *label;
        std::string java_exe;
        int search_path;
    } cases[] = {
        { "the file named", home + "\\bin\\javaw.exe", 0 },
        { "found by the system's search", "javaw.exe", 1 },
    };
    // The user's arguments, and the ANSI tail that the system made of them.
    const wchar_t whole[] = L"\u0416\u0443\u043a \"two words\"";
    const char ansi[] = "??? \"two words\"";
    const size_t main_class_at = jvm_option_count() + 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        app_args = ansi;
        app_args_wide = whole;
        long held = product_blocks_held();
        int java_pending = 1;
        ASSERT_EQ(start_java_process(c.java_exe.c_str(), c.search_path, &java_pending), 0u);
        EXPECT_EQ(java_pending, 0);
        EXPECT_EQ(product_blocks_held(), held) << "the wide creation kept a block";
        log_entry record = started();
        EXPECT_EQ(_stricmp(record.get("exe").c_str(), (home + "\\bin\\javaw.exe").c_str()), 0) << record.get("exe");
        const std::string line = record.get("command_line_utf8");
        const std::string tail = std::string(" " MAIN_CLASS_NAME " ") + utf8_of(whole);
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail);
        EXPECT_EQ(record.get("argc"), std::to_string(main_class_at + 2));
        EXPECT_EQ(record.get("arg" + std::to_string(main_class_at + 1) + "_utf8"), "\u0416\u0443\u043a");
        EXPECT_EQ(record.get("arg" + std::to_string(main_class_at + 2) + "_utf8"), "two words");
        ASSERT_TRUE(started_processes_end());
        remove_tree(log);
    }
}

TEST_F(separate_start, NotARegularFileGives120BeforeAnythingIsMade)
{
    for (std::string path : { home + "\\bin", home + "\\bin\\missing.exe", std::string() }) {
        long allocations = product_allocations();
        int java_pending = 1;
        EXPECT_EQ(start_java_process(path.c_str(), 0, &java_pending), (DWORD)ERROR_CALL_NOT_IMPLEMENTED) << path;
        EXPECT_EQ(java_pending, 1);
        EXPECT_EQ(product_allocations(), allocations);
    }
}

TEST_F(separate_start, OverAnOpenChannelTheProcessWaitsSuspendedForTheSupervisor)
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    channel_handle = write_end;
    DWORD record[3] = { 0, 0, 0 };
    DWORD count = 0;
    std::thread supervisor([&]() { ReadFile(read_end, record, sizeof record, &count, nullptr); });
    int java_pending = 1;
    std::string path = home + "\\bin\\javaw.exe";
    ASSERT_EQ(start_java_process(path.c_str(), 0, &java_pending), 0u);
    supervisor.join();
    EXPECT_EQ(java_pending, 0);
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(count, 8u);
    // One record, then the end of the pipe.
    DWORD more = 0;
    EXPECT_FALSE(ReadFile(read_end, record + 2, 4, &more, nullptr));
    CloseHandle(read_end);

    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, record[1]);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SuspendThread(thread), 1u) << "the Java process was not created suspended";
    EXPECT_TRUE(records_of_kind(read_log(log), "process").empty());
    ResumeThread(thread);
    ResumeThread(thread);
    CloseHandle(thread);
    log_entry started_record = started();
    EXPECT_EQ(started_record.get("pid"), std::to_string(record[0]));
}

// A console java.exe gets no console window, and the process inherits the
// launcher's inheritable handles. The same program started otherwise shows
// that its report can tell.
TEST_F(separate_start, AConsoleRuntimeGetsNoWindowAndTheInheritableHandles)
{
    SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, nullptr, TRUE };
    HANDLE marker = CreateFileMappingA(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(marker, nullptr);
    char *text = (char *)MapViewOfFile(marker, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(text, nullptr);
    strcpy(text, "the launcher's handle");
    UnmapViewOfFile(text);
    scoped_env marker_env("STANDIN_INHERITED_MAPPING", std::to_string((INT_PTR)marker).c_str());
    // A launcher has no console of its own to share: its console runtime
    // would get a new one.
    FreeConsole();
    std::string path = home + "\\bin\\java.exe";

    int java_pending = 1;
    ASSERT_EQ(start_java_process(path.c_str(), 0, &java_pending), 0u);
    log_entry record = started();
    EXPECT_EQ(record.get("console_window"), "0");
    EXPECT_EQ(record.get("inherited_mapping"), "the launcher's handle");
    ASSERT_TRUE(started_processes_end());

    remove_tree(log);
    PROCESS_INFORMATION other;
    ASSERT_TRUE(start_program(path, "java.exe", &other, CREATE_NEW_CONSOLE, nullptr, FALSE));
    CloseHandle(other.hThread);
    CloseHandle(other.hProcess);
    log_entry control = started();
    EXPECT_EQ(control.get("console_window"), "1");
    EXPECT_EQ(control.get("inherited_mapping"), "");
    CloseHandle(marker);
}

TEST_F(separate_start, WithoutAChannelTheProcessRunsAtOnce)
{
    int java_pending = 1;
    std::string path = home + "\\bin\\java.exe";
    ASSERT_EQ(start_java_process(path.c_str(), 0, &java_pending), 0u);
    EXPECT_FALSE(started().lines.empty());
}

// The launcher keeps nothing of the process it started: a launcher that
// hosts a VM in-process after a failed separate start, or a relaunch loop,
// would hold it for good.
TEST_F(separate_start, NeitherHandleOfTheJavaProcessStaysOpen)
{
    scoped_env path("PATH", (get_env("PATH") + ";" + home + "\\bin").c_str());
    const struct {
        std::string java_exe;
        int search_path;
    } cases[] = {
        { home + "\\bin\\javaw.exe", 0 },
        { "javaw.exe", 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.java_exe);
        long before = own_handle_count();
        ASSERT_GE(before, 0) << "the handle table cannot be read";
        int java_pending = 1;
        ASSERT_EQ(start_java_process(c.java_exe.c_str(), c.search_path, &java_pending), 0u);
        EXPECT_EQ(own_handle_count(), before);
        EXPECT_FALSE(started().lines.empty());
        ASSERT_TRUE(started_processes_end());
        remove_tree(log);
    }
}

TEST_F(separate_start, AFailedCreationLeavesTheChannelOpen)
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    channel_handle = write_end;
    long held = product_blocks_held();
    int java_pending = 1;
    EXPECT_EQ(start_java_process("no-such-java-runtime.exe", 1, &java_pending), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(java_pending, 1);
    EXPECT_EQ(channel_handle, write_end);
    EXPECT_EQ(product_blocks_held(), held);
    // A block that cannot be built gives 14, and nothing is started.
    fail_allocation_after(1);
    std::string path = home + "\\bin\\java.exe";
    EXPECT_EQ(start_java_process(path.c_str(), 0, &java_pending), (DWORD)ERROR_OUTOFMEMORY);
    fail_allocation_after(0);
    EXPECT_EQ(java_pending, 1);
    EXPECT_EQ(channel_handle, write_end);
    EXPECT_EQ(product_blocks_held(), held);
    CloseHandle(read_end);
}

TEST_F(separate_start, ARecordThatCannotBeDeliveredLeavesTheProcessRunning)
{
    // The supervisor is gone: nobody would ever resume the process.
    channel_handle = channel_without_reader();
    ASSERT_NE(channel_handle, INVALID_HANDLE_VALUE);
    int java_pending = 1;
    std::string path = home + "\\bin\\javaw.exe";
    ASSERT_EQ(start_java_process(path.c_str(), 0, &java_pending), 0u);
    EXPECT_EQ(java_pending, 0);
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(started().lines.empty());
}

} // namespace
