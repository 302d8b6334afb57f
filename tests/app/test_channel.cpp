// Both ends of the launch channel: the option, the command line, the record
// and the adoption of a Java process, with real pipes and processes.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/tested.h"
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::string with_handle(const char *format, HANDLE handle)
{
    std::string text = format;
    std::string value = std::to_string((int)(INT_PTR)handle);
    for (size_t at; (at = text.find("{H}")) != std::string::npos;)
        text.replace(at, 3, value);
    return text;
}

struct option_case {
    const char *tail; // {H} stands for the value of a live handle
    const char *rest;
    bool adopted;
};

const option_case option_cases[] = {
    { "--channel={H} first second", "first second", true },
    { " \t\r\n\v\f--channel={H}   first", "first", true },
    { "--CHANNEL={H} first", "first", true },
    { "--Channel={H}\tfirst", "first", true },
    { "--channel={H}", "", true },
    { "--channel={H}   ", "", true },
    // Digits followed by letters: the number is tried, the whole token goes.
    { "--channel={H}xyz first", "first", true },
    { "--channel=+{H} first", "first", true },
    // Nothing behind the equals sign: no option at all.
    { "--channel=", "--channel=", false },
    { "  --channel=", "--channel=", false },
    // White space right behind the equals sign stays, and nothing is taken.
    { "--channel= {H} first", " {H} first", false },
    { "--channel=\t{H}", "\t{H}", false },
    // A value of 0 adopts nothing; the token goes all the same.
    { "--channel=0 first", "first", false },
    { "--channel=abc first", "first", false },
    { "--channel=-0 first", "first", false },
    // A value that names no handle of this process.
    { "--channel=77777 first", "first", false },
    // Only at the start of the tail.
    { "first --channel={H}", "first --channel={H}", false },
    { "-channel={H} first", "-channel={H} first", false },
    { "--channel:{H} first", "--channel:{H} first", false },
    { "", "", false },
    { "plain arguments", "plain arguments", false },
};

TEST(ParseChannelOption, TakesTheOptionOffTheStartOfTheTail)
{
    for (const option_case &c : option_cases) {
        HANDLE inherited = inheritable_event();
        ASSERT_NE(inherited, nullptr);
        std::string tail = with_handle(c.tail, inherited);
        channel_handle = INVALID_HANDLE_VALUE;
        const char *rest = parse_channel_option(tail.c_str());
        ASSERT_NE(rest, nullptr) << tail;
        EXPECT_EQ(std::string(rest), with_handle(c.rest, inherited)) << tail;
        // The rest is the tail itself, from some point on.
        EXPECT_TRUE(rest >= tail.c_str() && rest <= tail.c_str() + tail.size()) << tail;
        if (c.adopted) {
            ASSERT_NE(channel_handle, INVALID_HANDLE_VALUE) << tail;
            EXPECT_NE(channel_handle, inherited) << tail;
            EXPECT_TRUE(is_open(channel_handle)) << tail;
            EXPECT_FALSE(is_inheritable(channel_handle)) << tail;
            EXPECT_FALSE(is_open(inherited)) << "the inherited handle stays open: " << tail;
            CloseHandle(channel_handle);
        } else {
            EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE) << tail;
            EXPECT_TRUE(is_open(inherited)) << "a handle was closed: " << tail;
            CloseHandle(inherited);
        }
        channel_handle = INVALID_HANDLE_VALUE;
    }
}

// The UTF-16 tail loses the same option by the same rule, so that the
// arguments in UTF-16 are those of the ANSI rest; a look-alike of white
// space is no white space in UTF-16.
TEST(SkipChannelOptionWide, LeavesTheRestThatTheAnsiRuleLeaves)
{
    for (const option_case &c : option_cases) {
        std::string tail = with_handle(c.tail, (HANDLE)(INT_PTR)1234);
        std::string rest = with_handle(c.rest, (HANDLE)(INT_PTR)1234);
        std::wstring wide_tail = to_wide(tail);
        const wchar_t *wide_rest = skip_channel_option_wide(wide_tail.c_str());
        ASSERT_NE(wide_rest, nullptr) << tail;
        EXPECT_EQ(std::wstring(wide_rest), to_wide(rest)) << tail;
        EXPECT_TRUE(wide_rest >= wide_tail.c_str() && wide_rest <= wide_tail.c_str() + wide_tail.size()) << tail;
    }
    const std::pair<std::wstring, std::wstring> beyond[] = {
        { L"--channel=5 \u3000x \u0416", L"\u3000x \u0416" },
        { L"--CHANNEL=5\t\u00e9", L"\u00e9" },
        { L"\u2003--channel=5 x", L"\u2003--channel=5 x" },
        { L"--channel=5\u3000x y", L"y" },
    };
    for (const auto &c : beyond)
        EXPECT_EQ(std::wstring(skip_channel_option_wide(c.first.c_str())), c.second);
    EXPECT_EQ(skip_channel_option_wide(nullptr), nullptr);
}

TEST(ParseChannelOption, AnAbsentTailStaysAbsent)
{
    EXPECT_EQ(parse_channel_option(nullptr), nullptr);
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
}

TEST(SkipWhiteSpace, SkipsSpaceAndTabToCarriageReturnOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        { "", "" },           { " \t\n\v\f\r", "" }, { "  x ", "x " },   { "\x80 x", "\x80 x" }, { "\x1f x", "\x1f x" },
        { "\xa0x", "\xa0x" }, { "\x0e", "\x0e" },    { "\x08", "\x08" },
    };
    for (const auto &c : cases)
        EXPECT_STREQ(skip_white_space(c.first), c.second) << "[" << c.first << "]";
}

TEST(FormatLauncherCommandLine, PutsTheChannelOptionBeforeTheTail)
{
    const std::string long_tail(20000, 'x');
    const struct {
        INT_PTR handle;
        std::string tail;
        std::string expected;
    } cases[] = {
        { 1234, "", "run.exe --channel=1234 " },
        { 8, "a \"b c\" d", "run.exe --channel=8 a \"b c\" d" },
        { -16, "x", "run.exe --channel=-16 x" },
        { 0x7FFFFFFF, "", "run.exe --channel=2147483647 " },
        { 500, long_tail, "run.exe --channel=500 " + long_tail },
    };
    for (const auto &c : cases) {
        char *command_line = nullptr;
        ASSERT_EQ(format_launcher_command_line((HANDLE)c.handle, c.tail.c_str(), &command_line), 0u);
        EXPECT_EQ(std::string(command_line), c.expected);
        free(command_line);
    }
}

TEST(CreateLaunchChannel, GivesAPrivateReadEndAndAnInheritableWriteEnd)
{
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(create_launch_channel(&read_end, &write_end));
    EXPECT_TRUE(is_open(read_end));
    EXPECT_FALSE(is_inheritable(read_end));
    EXPECT_TRUE(is_inheritable(write_end));
    CloseHandle(read_end);
    CloseHandle(write_end);
}

// A pipe with `bytes` written into it and its write end closed.
HANDLE pipe_holding(const std::string &bytes)
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return INVALID_HANDLE_VALUE;
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(write_end, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(write_end);
    return read_end;
}

std::string record_bytes(DWORD process_id, DWORD thread_id)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; i++) {
        bytes[i] = (char)((process_id >> (8 * i)) & 0xFF);
        bytes[4 + i] = (char)((thread_id >> (8 * i)) & 0xFF);
    }
    return bytes;
}

TEST(ReceiveStartRecord, AcceptsOnlyEightBytesWithTwoNonZeroIds)
{
    const struct {
        const char *label;
        std::string bytes;
        bool accepted;
    } cases[] = {
        { "valid", record_bytes(0x12345678, 0x9ABCDEF0), true },
        { "zero process id", record_bytes(0, 77), false },
        { "zero thread id", record_bytes(77, 0), false },
        { "short", std::string("\x01\x02\x03\x04", 4), false },
        { "seven bytes", record_bytes(5, 6).substr(0, 7), false },
        { "nothing before the end", std::string(), false },
    };
    for (const auto &c : cases) {
        HANDLE read_end = pipe_holding(c.bytes);
        ASSERT_NE(read_end, INVALID_HANDLE_VALUE);
        start_record record = { 0, 0 };
        EXPECT_EQ(receive_start_record(read_end, &record), c.accepted) << c.label;
        if (c.accepted) {
            EXPECT_EQ(record.process_id, 0x12345678u);
            EXPECT_EQ(record.thread_id, 0x9ABCDEF0u);
        }
        CloseHandle(read_end);
    }
}

TEST(ReceiveStartRecord, LeavesBytesBehindTheRecordUnread)
{
    HANDLE read_end = pipe_holding(record_bytes(3, 4) + "more");
    start_record record;
    EXPECT_TRUE(receive_start_record(read_end, &record));
    DWORD available = 0;
    ASSERT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 4u);
    CloseHandle(read_end);
}

// The supervisor prints its write end's value into the launcher's command
// line and the launcher, which inherits the handle under the same value,
// reads it back: the same pipe, for a low value and for values above 15 and
// 16 bits, as a supervisor with many handles open has them. On 64-bit
// Windows the value goes through the option's signed 32-bit form.
TEST(LaunchChannelOption, ReadsBackTheHandleThatWasPrinted)
{
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(create_launch_channel(&read_end, &write_end));
    // Copies that keep the lower values taken, so that later ones lie higher.
    std::vector<HANDLE> fillers;
    for (ULONG_PTR above : { (ULONG_PTR)0, (ULONG_PTR)32767, (ULONG_PTR)65535 }) {
        SCOPED_TRACE("a handle above " + std::to_string(above));
        HANDLE printed = nullptr;
        while (fillers.size() < 100000) {
            ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), write_end, GetCurrentProcess(), &printed, 0, TRUE,
                                        DUPLICATE_SAME_ACCESS));
            if ((ULONG_PTR)printed > above)
                break;
            fillers.push_back(printed);
        }
        ASSERT_GT((ULONG_PTR)printed, above);
        char *command_line = nullptr;
        ASSERT_EQ(format_launcher_command_line(printed, "first second", &command_line), 0u);
        std::string text = command_line;
        free(command_line);
        EXPECT_EQ(text, "run.exe --channel=" + std::to_string((ULONG_PTR)printed) + " first second");

        channel_handle = INVALID_HANDLE_VALUE;
        const char *rest = parse_channel_option(text.c_str() + strlen("run.exe "));
        ASSERT_NE(rest, nullptr);
        EXPECT_STREQ(rest, "first second");
        ASSERT_NE(channel_handle, INVALID_HANDLE_VALUE) << "the handle was not adopted";
        EXPECT_FALSE(is_open(printed)) << "the inherited copy stays open";
        // What goes through the adopted handle comes out of the read end.
        std::string bytes(8, '\0');
        DWORD count = 0;
        BOOL read = FALSE;
        std::thread reader([&]() { read = ReadFile(read_end, &bytes[0], 8, &count, nullptr); });
        EXPECT_TRUE(send_start_record(0x11223344, (DWORD)above + 1));
        reader.join();
        ASSERT_TRUE(read);
        EXPECT_EQ(bytes.substr(0, count), record_bytes(0x11223344, (DWORD)above + 1));
    }
    for (HANDLE filler : fillers)
        CloseHandle(filler);
    CloseHandle(write_end);
    CloseHandle(read_end);
}

TEST(SendStartRecord, WritesOneRecordAndClosesTheChannel)
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    channel_handle = write_end;
    // The flush waits for the reader, as the supervisor reads at once.
    std::string bytes(16, '\0');
    DWORD count = 0;
    BOOL read = FALSE;
    std::thread reader([&]() { read = ReadFile(read_end, &bytes[0], 16, &count, nullptr); });
    EXPECT_TRUE(send_start_record(0xA1B2C3D4, 0x01020304));
    reader.join();
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(read);
    EXPECT_EQ(bytes.substr(0, count), record_bytes(0xA1B2C3D4, 0x01020304));
    // The write end is gone: the next read sees the end of the pipe.
    EXPECT_FALSE(ReadFile(read_end, &bytes[0], 16, &count, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BROKEN_PIPE);
    // A closed channel sends nothing.
    EXPECT_FALSE(send_start_record(1, 2));
    close_launch_channel();
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    CloseHandle(read_end);
}

TEST(SendStartRecord, ReportsARecordThatCouldNotBeDelivered)
{
    HANDLE write_end = channel_without_reader();
    ASSERT_NE(write_end, INVALID_HANDLE_VALUE);
    channel_handle = write_end;
    EXPECT_FALSE(send_start_record(5, 6));
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(is_open(write_end));
}

TEST(CloseLaunchChannel, ClosesWithoutARecord)
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    channel_handle = write_end;
    close_launch_channel();
    EXPECT_EQ(channel_handle, INVALID_HANDLE_VALUE);
    start_record record;
    EXPECT_FALSE(receive_start_record(read_end, &record));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BROKEN_PIPE);
    CloseHandle(read_end);
}

// A Java stand-in created suspended, with `extra_suspends` more suspensions
// (negative: resumed already).
struct java_child {
    PROCESS_INFORMATION info;
    scratch_dir dir{ "adopt" };
    explicit java_child(int extra_suspends)
    {
        std::string java = dir / "java.exe";
        copy_file(double_path("java.exe"), java);
        start_program(java, "java.exe", &info, CREATE_SUSPENDED);
        if (extra_suspends < 0)
            ResumeThread(info.hThread);
        for (int i = 0; i < extra_suspends; i++)
            SuspendThread(info.hThread);
    }
    ~java_child()
    {
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    bool ends() { return WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0; }
};

TEST(AdoptJavaProcess, ResumesAThreadSuspendedOnce)
{
    java_child java(0);
    start_record record = { java.info.dwProcessId, java.info.dwThreadId };
    HANDLE adopted = nullptr;
    ASSERT_EQ(adopt_java_process(&record, &adopted), 0u);
    // The handle serves for waiting and for the exit code.
    EXPECT_EQ(WaitForSingleObject(adopted, 30000), WAIT_OBJECT_0);
    DWORD exit_code = 99;
    EXPECT_TRUE(GetExitCodeProcess(adopted, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    CloseHandle(adopted);
}

TEST(AdoptJavaProcess, RefusesAThreadNotSuspendedExactlyOnce)
{
    for (int extra : { -1, 1 }) {
        java_child java(extra);
        start_record record = { java.info.dwProcessId, java.info.dwThreadId };
        HANDLE adopted = nullptr;
        EXPECT_EQ(adopt_java_process(&record, &adopted), (DWORD)ERROR_NOT_FOUND) << extra;
        EXPECT_EQ(adopted, nullptr);
        if (extra == 1) {
            // Resumed once of twice: still suspended, and left so.
            EXPECT_EQ(SuspendThread(java.info.hThread), 1u);
            EXPECT_EQ(WaitForSingleObject(java.info.hProcess, 0), (DWORD)WAIT_TIMEOUT);
        }
    }
}

TEST(AdoptJavaProcess, RefusesAThreadOfAnotherProcess)
{
    java_child java(0);
    java_child other(0);
    start_record record = { java.info.dwProcessId, other.info.dwThreadId };
    HANDLE adopted = nullptr;
    EXPECT_EQ(adopt_java_process(&record, &adopted), (DWORD)ERROR_NOT_FOUND);
    // Neither thread was resumed.
    EXPECT_EQ(SuspendThread(other.info.hThread), 1u);
    EXPECT_EQ(SuspendThread(java.info.hThread), 1u);
}

TEST(AdoptJavaProcess, GivesThePlatformsErrorForAnUnknownProcess)
{
    java_child java(0);
    start_record record = { 0x7FFFFFF0, java.info.dwThreadId };
    HANDLE adopted = nullptr;
    // OpenProcess's own answer for an id that names no process.
    EXPECT_EQ(adopt_java_process(&record, &adopted), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(adopted, nullptr);
    EXPECT_EQ(SuspendThread(java.info.hThread), 1u);
}

} // namespace

namespace {

// A start record whose process cannot be taken over leaves the launcher
// child as the process to watch, and the trace says why, with the code.
TEST(ChooseWatchedProcess, TracesARecordThatCouldNotBeTakenOverWithItsCode)
{
    scratch_dir dir("not-adopted");
    std::string path = dir / "trace.txt";
    // Suspended twice: not the launcher's fresh Java process.
    java_child java(1);
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(create_launch_channel(&read_end, &write_end));
    start_record record = { java.info.dwProcessId, java.info.dwThreadId };
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_end, &record, sizeof record, &written, nullptr));
    ASSERT_EQ(written, (DWORD)sizeof record);
    // The launcher child stands here: another process's handle.
    java_child launcher(0);
    HANDLE watched = launcher.info.hProcess;
    DWORD result = 0;
    {
        scoped_env variable(TRACE_VARIABLE, path.c_str());
        start_trace();
        ASSERT_TRUE(trace_on);
        trace_role("supervisor");
        result = choose_watched_process(&read_end, &write_end, &watched);
    }
    // The variable is as before: the trace goes off and lets its file go.
    start_trace();
    EXPECT_EQ(result, (DWORD)ERROR_NOT_FOUND);
    EXPECT_EQ(watched, launcher.info.hProcess) << "the launcher child stays the process to watch";
    EXPECT_EQ(read_end, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write_end, INVALID_HANDLE_VALUE);

    std::vector<std::string> lines = lines_of(path);
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    const std::string mark = "[record.not-adopted] ";
    std::vector<std::string> not_adopted;
    for (const std::string &line : lines)
        if (line.find(mark) != std::string::npos)
            not_adopted.push_back(line.substr(line.find(mark) + mark.size()));
    ASSERT_EQ(not_adopted.size(), 1u) << all;
    const std::string text = not_adopted[0];
    // The launcher child's id, and the code with the system's text behind it.
    EXPECT_NE((" " + text + " ").find(" " + std::to_string(launcher.info.dwProcessId) + " "), std::string::npos)
        << text;
    const std::string code = ": " + std::to_string(ERROR_NOT_FOUND) + " (";
    size_t at = text.rfind(code);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(text.size(), at + code.size() + 1) << "no text for the code: " << text;
    EXPECT_EQ(text.back(), ')') << text;
    // The line before it gives the record as it came.
    EXPECT_NE(all.find("[record.received] "), std::string::npos) << all;
    EXPECT_EQ(all.find("[record.adopted] "), std::string::npos) << all;
}

} // namespace
