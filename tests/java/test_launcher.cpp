// The launcher role in this test program: the working directory, the
// application's arguments, the stop rule of the search, and the message
// when no runtime is anywhere. The program carries run.exe's string table.
#include <gtest/gtest.h>

#include "app/app.h"
#include "java/java.h"
#include "support.h"

#include <memory>

namespace {

struct launcher_role : ::testing::Test {
    scratch_dir dir{ "launcher" };
    std::string app = dir / "app";
    std::string log = dir / "log.txt";
    std::string previous_dir;
    std::vector<std::unique_ptr<scoped_env>> environment;

    void SetUp() override
    {
        lay_out_application(app, false);
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        previous_dir = current;
        char system[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        set_env("STANDIN_LOG", log.c_str());
        set_env("PATH", system);
        for (const char *name : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" })
            set_env(name, nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, java_registry_path);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, java_registry_path);
    }
    void TearDown() override { SetCurrentDirectoryA(previous_dir.c_str()); }
    void set_env(const char *name, const char *value)
    {
        environment.push_back(std::unique_ptr<scoped_env>(new scoped_env(name, value)));
    }
    std::vector<log_entry> started()
    {
        for (int i = 0; i < 3000 && records_of_kind(read_log(log), "process").empty(); i++)
            Sleep(10);
        Sleep(200);
        return records_of_kind(read_log(log), "process");
    }
    std::string own_path() const { return app + "\\run.exe"; }
};

TEST_F(launcher_role, TheApplicationDirectoryBecomesTheWorkingDirectory)
{
    lay_out_runtime(app, true);
    std::string own = own_path();
    EXPECT_EQ(launch_app(own.c_str(), "--channel=0 first second"), 0u);
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(_stricmp(current, app.c_str()), 0) << current;
    EXPECT_STREQ(app_args, "first second");
    std::vector<log_entry> records = started();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(_stricmp(records[0].get("exe").c_str(), (app + "\\bin\\javaw.exe").c_str()), 0);
    EXPECT_EQ(records[0].get("cwd"), app);
}

TEST_F(launcher_role, ADirectoryThatCannotBeEnteredLeavesTheInheritedOne)
{
    std::string inherited = dir / "inherited";
    lay_out_runtime(inherited, true);
    SetCurrentDirectoryA(inherited.c_str());
    std::string own = dir / "missing\\run.exe";
    EXPECT_EQ(launch_app(own.c_str(), "--channel=0"), 0u);
    EXPECT_STREQ(app_args, "");
    std::vector<log_entry> records = started();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(_stricmp(records[0].get("exe").c_str(), (inherited + "\\bin\\javaw.exe").c_str()), 0);
}

TEST_F(launcher_role, TheFirstCandidateThatStartsEndsTheSearch)
{
    // Candidate 1 and candidate 2 would both work; JAVA_HOME's is not tried.
    lay_out_runtime(app, true);
    std::string other = dir / "jdk";
    lay_out_runtime(other, true);
    set_env("JAVA_HOME", other.c_str());
    std::string own = own_path();
    EXPECT_EQ(launch_app(own.c_str(), ""), 0u);
    std::vector<log_entry> records = started();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(_stricmp(records[0].get("exe").c_str(), (app + "\\bin\\javaw.exe").c_str()), 0);
}

TEST_F(launcher_role, FailedCandidatesNeverStopTheSearch)
{
    // JAVA_HOME names no runtime (2), JRE_HOME is unset (203): JDK_HOME starts.
    std::string empty = dir / "empty";
    make_dirs(empty);
    std::string jdk = dir / "jdk";
    lay_out_runtime(jdk, true);
    set_env("JAVA_HOME", empty.c_str());
    set_env("JDK_HOME", jdk.c_str());
    std::string own = own_path();
    EXPECT_EQ(launch_app(own.c_str(), ""), 0u);
    std::vector<log_entry> records = started();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(_stricmp(records[0].get("exe").c_str(), (jdk + "\\bin\\javaw.exe").c_str()), 0);
}

TEST_F(launcher_role, NoRuntimeAnywhereShowsTheMessageOnceAndGivesZero)
{
    std::string own = own_path();
    box_answerer answerer(own, { IDOK });
    EXPECT_EQ(launch_app(own.c_str(), "--channel=0 args"), 0u);
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
    EXPECT_EQ(boxes[0].icon, "error");
    EXPECT_TRUE(read_log(log).empty());
}

} // namespace
