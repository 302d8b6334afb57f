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
    scoped_working_dir cwd;
    scoped_variables<scoped_env> environment;

    void SetUp() override
    {
        lay_out_application(app, false);
        char system[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        set_env("STANDIN_LOG", log.c_str());
        set_env("PATH", system);
        for (const char *name : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" })
            set_env(name, nullptr);
        if (registry_lock_held())
            clear_java_registration();
    }
    void set_env(const char *name, const char *value) { environment.set(name, value); }
    // The programs that the search started. Each was created before
    // launch_app returned and logs before it ends: so this waits for all of
    // them to end, where the separate start's started() waits for its one
    // record only.
    std::vector<log_entry> started()
    {
        EXPECT_TRUE(started_processes_end());
        return records_of_kind(read_log(log), "process");
    }
    std::string own_path() const { return app + "\\run.exe"; }
};

// The search from the first place with a runtime: that runtime's javaw.exe
// is the one program started, whatever the later places hold.
TEST_F(launcher_role, TheFirstPlaceWithARuntimeStartsItInTheApplicationDirectory)
{
    const struct {
        const char *label;
        std::vector<const char *> runtimes; // homes below the scratch directory
        const char *java_home, *jdk_home;   // set to these homes ("" for a directory without one)
        const char *own;                    // the own path, below the scratch directory
        const char *inherited;              // the working directory before
        const char *tail;
        const char *started_from; // the home whose javaw.exe starts
        const char *working_dir;  // where the launcher is then
        const char *app_args;
    } cases[] = {
        // clang-format off
        { "the application directory becomes the working directory", { "app" }, nullptr, nullptr, "app\\run.exe",
          nullptr, "--channel=0 first second", "app", "app", "first second" },
        { "a directory that cannot be entered leaves the inherited one", { "inherited" }, nullptr, nullptr,
          "missing\\run.exe", "inherited", "--channel=0", "inherited", "inherited", "" },
        { "the first candidate that starts ends the search", { "app", "jdk" }, "jdk", nullptr, "app\\run.exe", nullptr,
          "", "app", "app", "" },
        { "failed candidates never stop the search", { "jdk", "empty" }, "empty", "jdk", "app\\run.exe", nullptr, "",
          "jdk", "app", "" },
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir scene{ "launcher-case" };
        std::string scene_app = scene / "app";
        lay_out_application(scene_app, false);
        for (const char *home : c.runtimes) {
            if (std::string(home) == "empty")
                make_dirs(scene / home);
            else
                lay_out_runtime(scene / home, true);
        }
        scoped_env java_home("JAVA_HOME", c.java_home != nullptr ? (scene / c.java_home).c_str() : nullptr);
        scoped_env jdk_home("JDK_HOME", c.jdk_home != nullptr ? (scene / c.jdk_home).c_str() : nullptr);
        if (c.inherited != nullptr)
            ASSERT_TRUE(cwd.enter(scene / c.inherited));
        remove_tree(log);
        std::string own = scene / c.own;
        // Should the search find nothing, its box fails the case at once.
        box_answerer answerer(own, { IDOK });
        EXPECT_EQ(launch_app(own.c_str(), c.tail), 0u);
        EXPECT_TRUE(answerer.seen().empty()) << "the search found no runtime";
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        EXPECT_TRUE(same_path(current, scene / c.working_dir)) << current;
        EXPECT_STREQ(app_args, c.app_args);
        std::vector<log_entry> records = started();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(same_path(records[0].get("exe"), scene / c.started_from + "\\bin\\javaw.exe"))
            << records[0].get("exe");
        EXPECT_TRUE(same_path(records[0].get("cwd"), scene / c.working_dir)) << records[0].get("cwd");
        // The scene goes with its runtimes: leave it first.
        ASSERT_TRUE(cwd.enter(dir.path));
    }
}

// The whole search, the registry included.
REGISTRY_TEST_F(launcher_role, NoRuntimeAnywhereShowsTheMessageOnceAndGivesZero)
{
    std::string own = own_path();
    box_answerer answerer(own, { IDOK });
    EXPECT_EQ(launch_app(own.c_str(), "--channel=0 args"), 0u);
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
    EXPECT_EQ(boxes[0].icon, "error");
    EXPECT_TRUE(started().empty());
    EXPECT_TRUE(read_log(log).empty());
}

} // namespace
