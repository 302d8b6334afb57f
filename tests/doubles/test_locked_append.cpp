// The append rule that the stand-ins' log and the benchmark's marks follow,
// as run.exe's trace does: several processes appending to one file at once
// under the lock past the end leave every line whole, once each, unmixed.
#include <gtest/gtest.h>

#include "support.h"

namespace {

TEST(LockedAppend, LinesOfEightProcessesAtOnceArriveWholeAndUnmixed)
{
    scratch_dir dir("locked-append");
    std::string file = dir / "appended.txt";
    std::string writer = double_path("append_writer.exe");
    // Eight writers of 500 lines each, let go together; each line of its
    // own length and content.
    process_result race =
        run_program(writer, quoted_command_line(writer, "race locked \"" + file + "\" 8 500"), 240000);
    ASSERT_TRUE(race.started) << "append_writer.exe did not start: " << race.error;
    ASSERT_TRUE(race.ended) << "the writers did not end";
    EXPECT_EQ(race.exit_code, 0u) << "1: a line was cut, mixed, doubled or lost; 2: the writers could not race";
    std::string content;
    ASSERT_TRUE(read_file(file, &content));
    // 8 x 500 lines of "w<id> n<k> " and 1 to 300 letters, no byte lost.
    size_t expected = 0;
    for (int id = 0; id < 8; id++)
        for (int k = 0; k < 500; k++)
            expected += ("w" + std::to_string(id) + " n" + std::to_string(k) + " ").size() + 1 +
                        (size_t)(k * 37 + id * 11) % 300 + 1;
    EXPECT_EQ(content.size(), expected);
}

} // namespace
