// Where the real run.exe finds the Java runtime: the application directory,
// the environment variables and the registry of both hives, each scene
// with runtimes of Java-process stand-ins and nothing else to find.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstdlib>

namespace {

const char arguments[] = "first \"second arg\"";
const char main_class[] = "lumenta.launcher.Lumenta";

// A runtime home with both programs.
std::string put_runtime(e2e_app &scene, const std::string &home)
{
    scene.put_java(home + "\\bin", "javaw.exe");
    scene.put_java(home + "\\bin", "java.exe");
    return home;
}

// Runs run.exe with the arguments and expects exactly the one program
// started, from the application directory, with the application's command line.
void expect_run_starts(e2e_app &scene, const std::string &program)
{
    // A search that found nothing says so in a box: answered, it fails the
    // case at once rather than at the end of the wait.
    box_answerer answerer(scene.run_exe, { IDOK });
    process_result run = scene.run(arguments);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(answerer.seen().empty()) << "run.exe found no runtime";
    // The console host of java.exe outlives it a little.
    EXPECT_TRUE(started_processes_end());
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    const log_entry &java = started[0];
    EXPECT_EQ(comparable(java.get("exe")), comparable(program));
    EXPECT_EQ(comparable(java.get("cwd")), comparable(scene.app));
    std::string command_line = java.get("command_line");
    EXPECT_EQ(command_line.rfind("java.exe ", 0), 0u) << command_line;
    const std::string tail = std::string(" ") + main_class + " " + arguments;
    ASSERT_GE(command_line.size(), tail.size());
    EXPECT_EQ(command_line.substr(command_line.size() - tail.size()), tail);
    int argc = std::atoi(java.get("argc").c_str());
    ASSERT_GE(argc, 3);
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 2)), main_class);
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 1)), "first");
    EXPECT_EQ(java.get("arg" + std::to_string(argc)), "second arg");
}

TEST(run_probing_in_the_registry, TheCurrentUsersEntryWinsOverTheMachines)
{
    // broken: the version named has no subkey; empty_version: the version
    // is empty, and the runtime's values stand on the key of all runtimes,
    // where no registration keeps them.
    enum registration { none, good, broken, empty_version };
    const struct {
        const char *label;
        registration user;
        registration machine;
        HKEY winner;
    } cases[] = {
        { "the machine's alone", none, good, HKEY_LOCAL_MACHINE },
        { "the user's alone", good, none, HKEY_CURRENT_USER },
        { "both", good, good, HKEY_CURRENT_USER },
        { "the user's naming no version", broken, good, HKEY_LOCAL_MACHINE },
        { "the user's with an empty version", empty_version, good, HKEY_LOCAL_MACHINE },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string user_home = put_runtime(scene, scene.dir / "user-jre");
        std::string machine_home = put_runtime(scene, scene.dir / "machine-jre");
        std::vector<std::unique_ptr<scoped_java_registry>> registrations;
        for (HKEY hive : { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE }) {
            registration how = hive == HKEY_CURRENT_USER ? c.user : c.machine;
            if (how == none)
                continue;
            registrations.emplace_back(new scoped_java_registry(hive));
            scoped_java_registry &registry = *registrations.back();
            std::string home = hive == HKEY_CURRENT_USER ? user_home : machine_home;
            registry.set_string("", "CurrentVersion", how == good ? "1.8" : how == broken ? "1.7" : "");
            registry.set_string("1.8", "JavaHome", home);
            if (how == empty_version) {
                lay_out_runtime(home, false, "client");
                registry.set_string("", "RuntimeLib", home + "\\bin\\client\\jvm.dll");
                registry.set_string("", "JavaHome", home);
            }
        }
        expect_run_starts(scene, (c.winner == HKEY_CURRENT_USER ? user_home : machine_home) + "\\bin\\javaw.exe");
        EXPECT_TRUE(scene.records("jvm").empty()) << "a library was loaded";
    }
}

TEST(run_probing, TheFirstVariableNamingARuntimeIsUsed)
{
    const struct {
        const char *label;
        const char *java_home;   // "runtime", "empty", "file", "long", another name: missing; null: unset
        const char *jre_home;
        const char *jdk_home;
        const char *winner;
    } cases[] = {
        { "JAVA_HOME missing", "missing", "runtime", nullptr, "JRE_HOME" },
        { "JAVA_HOME empty", "empty", "runtime", "runtime", "JRE_HOME" },
        { "JAVA_HOME a program", "file", "runtime", nullptr, "JRE_HOME" },
        { "JAVA_HOME too long", "long", "runtime", nullptr, "JRE_HOME" },
        { "JAVA_HOME and JRE_HOME bad", "missing", "empty", "runtime", "JDK_HOME" },
        { "all three good", "runtime", "runtime", "runtime", "JAVA_HOME" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string winner;
        const std::pair<const char *, const char *> variables[] = {
            { "JAVA_HOME", c.java_home }, { "JRE_HOME", c.jre_home }, { "JDK_HOME", c.jdk_home } };
        for (const auto &variable : variables) {
            if (variable.second == nullptr)
                continue;
            std::string what = variable.second;
            std::string value = scene.dir / (std::string(variable.first) + "-dir");
            if (what == "runtime") {
                put_runtime(scene, value);
            } else if (what == "empty") {
                make_dirs(value);
            } else if (what == "file") {
                value = scene.put_java(value, "javaw.exe");
            } else if (what == "long") {
                value += "\\" + std::string(300, 'x');
            }
            scene.set_env(variable.first, value.c_str());
            if (variable.first == std::string(c.winner))
                winner = value + "\\bin\\javaw.exe";
        }
        expect_run_starts(scene, winner);
    }
}

TEST(run_probing_with_the_registry, ARuntimeInTheApplicationDirectoryComesBeforeJavaHomeAndTheRegisteredOne)
{
    const struct {
        std::vector<const char *> programs;
        const char *winner;
    } cases[] = {
        { { "jre\\bin\\javaw.exe" }, "jre\\bin\\javaw.exe" },
        { { "bin\\javaw.exe" }, "bin\\javaw.exe" },
        { { "bin\\java.exe" }, "bin\\java.exe" },
        { { "bin\\javaw.exe", "jre\\bin\\javaw.exe" }, "jre\\bin\\javaw.exe" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.winner);
        e2e_app scene;
        std::string java_home = put_runtime(scene, scene.dir / "jdk");
        scene.set_env("JAVA_HOME", java_home.c_str());
        scoped_java_registry registry(HKEY_CURRENT_USER);
        registry.set_string("", "CurrentVersion", "1.8");
        registry.set_string("1.8", "JavaHome", java_home);
        for (const char *program : c.programs) {
            std::string path = scene.app + "\\" + program;
            scene.put_java(path.substr(0, path.find_last_of('\\')), path.substr(path.find_last_of('\\') + 1).c_str());
        }
        expect_run_starts(scene, scene.app + "\\" + c.winner);
    }
}

} // namespace
