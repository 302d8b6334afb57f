// The start trace inside one process: the line's form with the trace
// point's name, a failure's code and text, the lines before the role (all
// of them, in order), that a trace point leaves the last error as it
// was, whether or not the trace can be written, and the clock's form (the
// fault seam stops the product's clock at chosen times).
#include <gtest/gtest.h>

#include "app/app.h"
#include "fault_seam.h"
#include "support.h"

namespace {

// The trace's lines, each ended by CR LF.
std::vector<std::string> trace_lines(const std::string &path)
{
    std::string content;
    if (read_file(path, &content) && !content.empty())
        EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << "the trace ends with a whole line";
    return lines_of(path);
}

// The text behind "<HH:MM:SS.mmm> <ms> <role> <id> ", with the role and id checked.
std::string text_of(const std::string &line, const std::string &role)
{
    unsigned hours = 0, minutes = 0, seconds = 0, clock_milliseconds = 0;
    unsigned long milliseconds = 0;
    char seen_role[16] = "";
    unsigned long process_id = 0;
    int consumed = 0;
    if (sscanf(line.c_str(), "%2u:%2u:%2u.%3u %lu %15s %lu %n", &hours, &minutes, &seconds, &clock_milliseconds,
               &milliseconds, seen_role, &process_id, &consumed) != 7 ||
        consumed == 0 || hours > 23 || minutes > 59 || seconds > 59) {
        ADD_FAILURE() << "not a trace line: " << line;
        return "";
    }
    EXPECT_EQ(seen_role, role) << line;
    EXPECT_EQ(process_id, GetCurrentProcessId()) << line;
    return line.substr((size_t)consumed);
}

// The system's text for a code, as a failure's line gives it.
std::string system_text_of(DWORD code)
{
    std::string text = trace_system_text(code);
    EXPECT_FALSE(text.empty()) << "the system has no text for " << code;
    return text;
}

TEST(trace, LinesBeginWithTheNameAndBeforeTheRoleWaitForItAndFailuresCarryTheSystemsText)
{
    scratch_dir dir("trace");
    std::string path = dir / "trace.txt";
    scoped_env variable(TRACE_VARIABLE, path.c_str());
    start_trace();
    ASSERT_TRUE(trace_on);
    // More lines than the steps before the role give today: a step added
    // there must not push one out.
    const int lines_before_role = 12;
    for (int i = 1; i <= lines_before_role; i++)
        TRACE("trace.before-role", "before the role, %d", i);
    EXPECT_TRUE(lines_of(path).empty()) << "a line was written before the role was known";
    trace_role("launcher");
    TRACE_FAILURE("trace.failed-attempt", ERROR_BAD_EXE_FORMAT, "attempt %s: failed", "C:\\jre\\bin\\client\\jvm.dll");
    // A name beyond the code page goes whole into the place of its "%ls",
    // with what the conversions before and after it take.
    const wchar_t folder[] = L"C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b";
    TRACE_FAILURE("trace.wide-name", ERROR_ACCESS_DENIED, "name %d %ls, after it", 2, folder);
    TRACE("trace.wide-between", "%s %-3d|%5.2f %I64u %ls%s %lu %c 100%%", "before", 7, 2.5, 12345678901ull, folder,
          ", then", 9ul, 'x');

    std::vector<std::string> lines = trace_lines(path);
    ASSERT_EQ(lines.size(), lines_before_role + 3u);
    for (int i = 1; i <= lines_before_role; i++)
        EXPECT_EQ(text_of(lines[i - 1], "launcher"), "[trace.before-role] before the role, " + std::to_string(i));
    EXPECT_EQ(text_of(lines[lines_before_role], "launcher"),
              "[trace.failed-attempt] attempt C:\\jre\\bin\\client\\jvm.dll: failed: 193 (" +
                  system_text_of(ERROR_BAD_EXE_FORMAT) + ")");
    EXPECT_EQ(text_of(lines[lines_before_role + 1], "launcher"), "[trace.wide-name] name 2 " + utf8_of(folder) +
                                                                     ", after it: 5 (" +
                                                                     system_text_of(ERROR_ACCESS_DENIED) + ")");
    EXPECT_EQ(text_of(lines[lines_before_role + 2], "launcher"),
              "[trace.wide-between] before 7  | 2.50 12345678901 " + utf8_of(folder) + ", then 9 x 100%");
}

TEST(trace, ATracePointKeepsTheLastErrorWhetherOrNotItCanWrite)
{
    // An application's code (bit 29), of which the system has no text.
    const DWORD code_without_text = 0x20000001;
    char *no_text = nullptr;
    ASSERT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code_without_text, 0, (LPSTR)&no_text, 0, nullptr),
        0u);
    scratch_dir dir("trace");
    const struct {
        const char *label;
        std::string path;
    } cases[] = {
        { "a file", dir / "trace.txt" },
        { "a directory", dir.path },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scoped_env variable(TRACE_VARIABLE, c.path.c_str());
        start_trace();
        trace_role("supervisor");
        for (DWORD error : { (DWORD)0, (DWORD)ERROR_ACCESS_DENIED, (DWORD)ERROR_MORE_DATA }) {
            SetLastError(error);
            TRACE("trace.step", "a step");
            EXPECT_EQ(GetLastError(), error);
            TRACE_FAILURE("trace.failed-step", ERROR_FILE_NOT_FOUND, "a failed step");
            EXPECT_EQ(GetLastError(), error);
            // A code without a system text: FormatMessageA fails and sets its own error.
            TRACE_FAILURE("trace.failed-step-untold", code_without_text, "a failed step");
            EXPECT_EQ(GetLastError(), error);
        }
    }
    EXPECT_EQ(trace_lines(dir / "trace.txt").size(), 9u);
}

// The clock in front of each line is HH:MM:SS.mmm whatever the time, each
// part in its full width: scripts/timeline, and whoever sorts the lines of
// several processes, read it by that form.
TEST(trace, TheClockOfALineHasEachPartInItsFullWidth)
{
    const struct {
        unsigned hours, minutes, seconds, milliseconds;
        const char *clock;
    } cases[] = {
        { 0, 0, 0, 0, "00:00:00.000" },    { 9, 5, 7, 7, "09:05:07.007" },      { 12, 34, 56, 45, "12:34:56.045" },
        { 10, 0, 0, 100, "10:00:00.100" }, { 23, 59, 59, 999, "23:59:59.999" },
    };
    scratch_dir dir("trace-clock");
    std::string path = dir / "trace.txt";
    scoped_env variable(TRACE_VARIABLE, path.c_str());
    start_trace();
    ASSERT_TRUE(trace_on);
    trace_role("launcher");
    for (const auto &c : cases) {
        stop_product_clock_at(c.hours, c.minutes, c.seconds, c.milliseconds);
        TRACE("trace.step", "a step at %s", c.clock);
    }
    run_product_clock();
    std::vector<std::string> lines = trace_lines(path);
    ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].substr(0, 13), std::string(cases[i].clock) + " ") << lines[i];
        EXPECT_EQ(text_of(lines[i], "launcher"), std::string("[trace.step] a step at ") + cases[i].clock);
    }
}

TEST(trace, AnUnsetOrEmptyVariableLeavesTheTraceOff)
{
    for (const char *value : { (const char *)nullptr, "" }) {
        scoped_env variable(TRACE_VARIABLE, value);
        start_trace();
        EXPECT_FALSE(trace_on) << (value == nullptr ? "unset" : "empty");
    }
}

} // namespace
