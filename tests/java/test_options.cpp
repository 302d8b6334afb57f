// The JVM option block in both forms, built in a scratch application
// directory so that the full path of the application's folder is known.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "java/java.h"
#include "java/tested.h"
#include "support.h"

#include <cstdlib>
#include <cstring>

namespace {

// The size of the block of these options: each with its separator, in the
// command-line form each but the first in quotes, and the block's NUL.
size_t block_size(const std::vector<std::string> &options, bool command_line_form)
{
    size_t size = 1;
    for (size_t i = 0; i < options.size(); i++)
        size += options[i].size() + 1 + (command_line_form && i > 0 ? 2 : 0);
    return size;
}

TEST(BuildJvmOptions, ListFormHoldsEveryOptionAsAString)
{
    scratch_dir dir("options");
    scoped_working_dir here;
    ASSERT_TRUE(here.enter(dir.path)) << dir.path;
    std::vector<std::string> expected = expected_jvm_options(application_folder_in(dir.path));
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options(0, '\0', 0, &block, &count), 0u);
    ASSERT_EQ(count, (int)jvm_option_count());
    EXPECT_EQ(last_allocation_size(), block_size(expected, false));
    const char *option = block;
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(std::string(option), expected[i]) << i;
        option += strlen(option) + 1;
    }
    // The last option's NUL and the block's own: the list ends with an empty string.
    EXPECT_EQ(option - block, (ptrdiff_t)(block_size(expected, false) - 1));
    EXPECT_EQ(*option, '\0');
    free(block);
}

TEST(BuildJvmOptions, CommandLineFormQuotesEveryOptionButTheClassPath)
{
    scratch_dir dir("options with space");
    scoped_working_dir here;
    ASSERT_TRUE(here.enter(dir.path)) << dir.path;
    std::vector<std::string> options = expected_jvm_options(application_folder_in(dir.path));
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options(0, ' ', 0, &block, &count), 0u);
    EXPECT_EQ(count, (int)jvm_option_count());
    EXPECT_EQ(last_allocation_size(), block_size(options, true));
    std::string expected = options[0] + " ";
    for (size_t i = 1; i < options.size(); i++)
        expected += "\"" + options[i] + "\" ";
    EXPECT_EQ(std::string(block), expected);
    free(block);
}

TEST(BuildJvmOptions, LeavesTheReservedBytesToTheCaller)
{
    scratch_dir dir("options");
    scoped_working_dir here;
    ASSERT_TRUE(here.enter(dir.path)) << dir.path;
    char *plain = nullptr;
    ASSERT_EQ(build_jvm_options(0, ' ', 0, &plain, nullptr), 0u);
    size_t plain_size = last_allocation_size();
    char *reserved = nullptr;
    ASSERT_EQ(build_jvm_options(10, ' ', 20, &reserved, nullptr), 0u);
    EXPECT_EQ(last_allocation_size(), plain_size + 30);
    EXPECT_STREQ(reserved + 10, plain);
    // The allocation's fill is still there before and behind the block.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ((unsigned char)reserved[i], 0xCD) << i;
    for (size_t i = plain_size + 10; i < plain_size + 30; i++)
        EXPECT_EQ((unsigned char)reserved[i], 0xCD) << i;
    free(plain);
    free(reserved);
}

// The value of the property that names the folder, in the command-line form.
std::string folder_path_of(const char *block)
{
    std::string text = block;
    std::string property = "-D" + folder_property() + "=";
    size_t at = text.find(property);
    if (at == std::string::npos)
        return "(no " + property + ")";
    return text.substr(at + property.size(), text.find('"', at) - at - property.size());
}

TEST(BuildJvmOptions, AFolderPathPast260CharactersBecomesRelative)
{
    const std::string folder = application_folder_name();
    if (folder.empty())
        GTEST_SKIP() << "no option of the description names a folder";
    scratch_dir dir("options-long");
    for (size_t length : { (size_t)259, (size_t)260, (size_t)261 }) {
        // The working directory whose folder has exactly `length` characters.
        std::string current = dir.path + "\\";
        ASSERT_LT(current.size() + 1 + folder.size(), length) << "the folder's name is too long for this test";
        current += std::string(length - current.size() - 1 - folder.size(), 'n');
        make_dirs(current);
        scoped_working_dir here;
        ASSERT_TRUE(here.enter(current)) << current;
        // At 260 characters the platform decides, asked as the product asks
        // in UTF-16: Windows gives the full path (so does Wine's call in
        // UTF-16; its ANSI call stops at 259), and where it gives nothing
        // the relative name is what the runtime gets.
        wchar_t full[MAX_PATH + 1];
        bool full_at_260 = GetFullPathNameW(to_wide(folder).c_str(), MAX_PATH + 1, full, nullptr) == 260;
        char *block = nullptr;
        ASSERT_EQ(build_jvm_options(0, ' ', 0, &block, nullptr), 0u);
        std::string expected = length < 260 || (length == 260 && full_at_260) ? current + "\\" + folder : folder;
        EXPECT_EQ(folder_path_of(block), expected) << length;
        free(block);
    }
}

TEST(BuildJvmOptions, AnEmptyJarTableGivesNoClassPath)
{
    scratch_dir dir("options");
    scoped_working_dir here;
    ASSERT_TRUE(here.enter(dir.path)) << dir.path;
    std::vector<std::string> expected = expected_jvm_options(application_folder_in(dir.path));
    expected.erase(expected.begin());
    const char *const no_jars[] = { nullptr };
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options_with_jars(no_jars, 0, '\0', 0, &block, &count), 0u);
    ASSERT_EQ(count, (int)expected.size());
    const char *option = block;
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(std::string(option), expected[i]) << i;
        option += strlen(option) + 1;
    }
    EXPECT_EQ(*option, '\0');
    free(block);
}

TEST(BuildJvmOptions, AFailedAllocationGives14AndLeaksNothing)
{
    long held = product_blocks_held();
    char *block = (char *)"untouched";
    int count = 77;
    int block_allocation = 1;
    if (!application_folder_name().empty()) {
        // First the folder's copy: nothing is handed out.
        fail_allocation_after(1);
        EXPECT_EQ(build_jvm_options(0, '\0', 0, &block, &count), (DWORD)ERROR_OUTOFMEMORY);
        EXPECT_STREQ(block, "untouched");
        EXPECT_EQ(count, 77);
        block_allocation = 2;
    }
    // Then the block: the pointer is set to null, the count left alone.
    fail_allocation_after(block_allocation);
    EXPECT_EQ(build_jvm_options(0, '\0', 0, &block, &count), (DWORD)ERROR_OUTOFMEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 77);
    fail_allocation_after(0);
    EXPECT_EQ(product_blocks_held(), held);
}

} // namespace
