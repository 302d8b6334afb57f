// The start trace inside one process: the line's form, a failure's code
// and text, the lines before the role, and that a trace point leaves the
// last error as it was, whether or not the trace can be written.
#include <gtest/gtest.h>

#include "app/app.h"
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

// The text behind "<ms> <role> <id> ", with the role and id checked.
std::string text_of(const std::string &line, const std::string &role)
{
    unsigned long milliseconds = 0;
    char seen_role[16] = "";
    unsigned long process_id = 0;
    int consumed = 0;
    if (sscanf(line.c_str(), "%lu %15s %lu %n", &milliseconds, seen_role, &process_id, &consumed) != 3 ||
        consumed == 0) {
        ADD_FAILURE() << "not a trace line: " << line;
        return "";
    }
    EXPECT_EQ(seen_role, role) << line;
    EXPECT_EQ(process_id, GetCurrentProcessId()) << line;
    return line.substr((size_t)consumed);
}

TEST(trace, LinesBeforeTheRoleWaitForItAndFailuresCarryTheSystemsText)
{
    scratch_dir dir("trace");
    std::string path = dir / "trace.txt";
    scoped_env variable(TRACE_VARIABLE, path.c_str());
    start_trace();
    ASSERT_TRUE(trace_on);
    TRACE("before the role, %d", 1);
    EXPECT_TRUE(lines_of(path).empty()) << "a line was written before the role was known";
    trace_role("launcher");
    TRACE_FAILURE(ERROR_BAD_EXE_FORMAT, "attempt %s: failed", "C:\\jre\\bin\\client\\jvm.dll");

    char *system_text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, ERROR_BAD_EXE_FORMAT, 0, (LPSTR)&system_text, 0, nullptr);
    ASSERT_NE(length, 0u);
    std::string expected_text(system_text, length);
    LocalFree(system_text);
    while (!expected_text.empty() && (expected_text.back() == '\n' || expected_text.back() == '\r'))
        expected_text.pop_back();

    std::vector<std::string> lines = trace_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text_of(lines[0], "launcher"), "before the role, 1");
    EXPECT_EQ(text_of(lines[1], "launcher"),
              "attempt C:\\jre\\bin\\client\\jvm.dll: failed: 193 (" + expected_text + ")");
}

TEST(trace, ATracePointKeepsTheLastErrorWhetherOrNotItCanWrite)
{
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
            TRACE("a step");
            EXPECT_EQ(GetLastError(), error);
            TRACE_FAILURE(ERROR_FILE_NOT_FOUND, "a failed step");
            EXPECT_EQ(GetLastError(), error);
        }
    }
    EXPECT_EQ(trace_lines(dir / "trace.txt").size(), 6u);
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
