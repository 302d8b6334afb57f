// The JVM option block in both forms, built in a scratch application
// directory so that the native directory is known.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "java/java.h"
#include "support.h"

#include <cstdlib>
#include <cstring>

namespace {

const std::string class_path = "-Djava.class.path=" + application_class_path();

std::vector<std::string> expected_options(const std::string &native)
{
    return expected_jvm_options(native);
}

struct in_directory {
    std::string previous;
    explicit in_directory(const std::string &directory)
    {
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        previous = current;
        EXPECT_TRUE(SetCurrentDirectoryA(directory.c_str())) << directory;
    }
    ~in_directory() { SetCurrentDirectoryA(previous.c_str()); }
};

TEST(BuildJvmOptions, ListFormHoldsTheSixOptionsAsStrings)
{
    scratch_dir dir("options");
    in_directory here(dir.path);
    std::string native = dir / "native";
    size_t n = native.size();
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options(0, '\0', 0, &block, &count), 0u);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(last_allocation_size(), 351 + 2 * n);
    std::vector<std::string> expected = expected_options(native);
    const char *option = block;
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(std::string(option), expected[i]) << i;
        option += strlen(option) + 1;
    }
    // The last option's NUL and the block's own: the list ends with an empty string.
    EXPECT_EQ(option - block, (ptrdiff_t)(350 + 2 * n));
    EXPECT_EQ(*option, '\0');
    free(block);
}

TEST(BuildJvmOptions, CommandLineFormQuotesThePropertiesOnly)
{
    scratch_dir dir("options with space");
    in_directory here(dir.path);
    std::string native = dir / "native";
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options(0, ' ', 0, &block, &count), 0u);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(last_allocation_size(), 361 + 2 * native.size());
    std::vector<std::string> options = expected_options(native);
    std::string expected = options[0] + " ";
    for (size_t i = 1; i < options.size(); i++)
        expected += "\"" + options[i] + "\" ";
    EXPECT_EQ(std::string(block), expected);
    free(block);
}

TEST(BuildJvmOptions, LeavesTheReservedBytesToTheCaller)
{
    scratch_dir dir("options");
    in_directory here(dir.path);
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

std::string library_path_of(const char *block)
{
    std::string text = block;
    size_t at = text.find("-Djava.library.path=");
    return text.substr(at + 20, text.find('"', at) - at - 20);
}

TEST(BuildJvmOptions, ANativeDirectoryPast260CharactersBecomesRelative)
{
    scratch_dir dir("options-long");
    for (size_t length : { (size_t)259, (size_t)260, (size_t)261 }) {
        // The working directory whose "native" has exactly `length` characters.
        std::string current = dir.path + "\\";
        current += std::string(length - current.size() - 7, 'n');
        make_dirs(current);
        in_directory here(current);
        // At 260 characters the platform decides, asked as the product asks
        // in UTF-16: Windows gives the full path (so does Wine's call in
        // UTF-16; its ANSI call stops at 259), and where it gives nothing
        // the relative name is what the runtime gets.
        wchar_t full[MAX_PATH + 1];
        bool full_at_260 = GetFullPathNameW(L"native", MAX_PATH + 1, full, nullptr) == 260;
        char *block = nullptr;
        ASSERT_EQ(build_jvm_options(0, ' ', 0, &block, nullptr), 0u);
        std::string expected = length < 260 || (length == 260 && full_at_260) ? current + "\\native" : "native";
        EXPECT_EQ(library_path_of(block), expected) << length;
        free(block);
    }
}

TEST(BuildJvmOptions, AnEmptyJarTableGivesNoClassPath)
{
    const char *const no_jars[] = { nullptr };
    char *block = nullptr;
    int count = 0;
    ASSERT_EQ(build_jvm_options_with_jars(no_jars, 0, '\0', 0, &block, &count), 0u);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::string(block), "-Dfelix.config.properties=file:./lib/felix.client.run.properties");
    free(block);
}

TEST(BuildJvmOptions, AFailedAllocationGives14AndLeaksNothing)
{
    long held = product_blocks_held();
    // First the native directory's copy: nothing is handed out.
    char *block = (char *)"untouched";
    int count = 77;
    fail_allocation_after(1);
    EXPECT_EQ(build_jvm_options(0, '\0', 0, &block, &count), (DWORD)ERROR_OUTOFMEMORY);
    EXPECT_STREQ(block, "untouched");
    EXPECT_EQ(count, 77);
    // Then the block: the pointer is set to null, the count left alone.
    fail_allocation_after(2);
    EXPECT_EQ(build_jvm_options(0, '\0', 0, &block, &count), (DWORD)ERROR_OUTOFMEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 77);
    fail_allocation_after(0);
    EXPECT_EQ(product_blocks_held(), held);
}

} // namespace
