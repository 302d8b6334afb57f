// The command-line tail: what the entry hands to both roles.
#include <gtest/gtest.h>

#include "app/app.h"

namespace {

struct tail_case {
    const char *command_line;
    const char *tail;
};

const tail_case tail_cases[] = {
    { "run.exe", "" },
    { "run.exe a b", "a b" },
    { "run.exe    a", "a" },
    { "run.exe\t\t a\tb", "a\tb" },
    { "  run.exe a", "a" },
    { "\"C:\\Program Files\\App\\run.exe\" --x", "--x" },
    // Text right behind the closing quote is the tail.
    { "\"C:\\App\\run.exe\"more text", "more text" },
    // An unclosed quote swallows the rest of the line.
    { "\"C:\\App\\run.exe more text", "" },
    { "\"\" a", "a" },
    { "run.exe\"quoted\" x", "x" },
    // CR and LF are no white space for the tail rule.
    { "run.exe \r\na", "\r\na" },
    { "run.exe\na", "" },
    { "run.exe \"a b\"  c ", "\"a b\"  c " },
    { "", "" },
    { "   ", "" },
};

TEST(CommandLineTail, FollowsTheFirstItemRule)
{
    for (const tail_case &c : tail_cases)
        EXPECT_STREQ(command_line_tail(c.command_line), c.tail) << "command line [" << c.command_line << "]";
}

TEST(CommandLineTail, PointsIntoTheCommandLine)
{
    const char line[] = "run.exe arguments";
    EXPECT_EQ(command_line_tail(line), line + 8);
    EXPECT_EQ(command_line_tail(nullptr), nullptr);
}

} // namespace
