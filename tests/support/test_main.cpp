// The main of every test program: GoogleTest's own, and the tests' job,
// made as the tests begin. Helper programs link the support library
// without it and so make no job of their own.
#include "support.h"

namespace {
// A program registered to run as on another system (tests/CMakeLists.txt)
// is told the code page and the time zone it must find there: a run that
// lost them would pass on the first system's terms.
struct system_as_registered : ::testing::Environment {
    void SetUp() override
    {
        std::string code_page = get_env("RUN_TESTS_CODE_PAGE");
        if (!code_page.empty())
            EXPECT_EQ(std::to_string(GetACP()), code_page) << "the ANSI code page";
        std::string offset = get_env("RUN_TESTS_UTC_OFFSET_MINUTES");
        if (!offset.empty()) {
            TIME_ZONE_INFORMATION zone;
            GetTimeZoneInformation(&zone);
            EXPECT_EQ(std::to_string(-zone.Bias), offset) << "the time zone's minutes east of UTC";
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new system_as_registered);
    add_test_job_environment();
    return RUN_ALL_TESTS();
}
