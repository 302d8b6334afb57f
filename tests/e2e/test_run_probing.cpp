// Where the real run.exe finds the Java runtime: the application directory,
// the environment variables and the registry of both hives, each scene
// with runtimes of Java-process stand-ins and nothing else to find.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstdlib>

namespace {

const char arguments[] = "first \"second arg\"";
const char main_class[] = MAIN_CLASS_NAME;

// A runtime home with both programs.
std::string put_runtime(e2e_app &scene, const std::string &home)
{
    scene.put_java(home + "\\bin", "javaw.exe");
    scene.put_java(home + "\\bin", "java.exe");
    return home;
}

// What the launcher's trace must say of a directory's attempts: all of
// them, in their order, up to the one that started the program. The
// runtime below is left out where the trace says there is none, or the
// directory is one itself; the libraries are left out where a registered
// RuntimeLib was tried instead.
std::vector<std::string> attempts_expected(const std::string &directory, bool with_libraries, bool with_jre,
                                           const std::string &program)
{
    std::vector<std::string> attempts;
    std::vector<const char *> runtimes = { "" };
    if (with_jre)
        runtimes.push_back("\\jre");
    if (with_libraries)
        for (const char *runtime : runtimes)
            for (const char *vm : { "client", "server" })
                attempts.push_back(directory + runtime + "\\bin\\" + vm + "\\jvm.dll");
    for (const char *runtime : { "\\jre", "" }) {
        if (runtime[0] != '\0' && !with_jre)
            continue;
        for (const char *executable : { "javaw.exe", "java.exe" })
            attempts.push_back(directory + runtime + "\\bin\\" + executable);
    }
    std::vector<std::string> expected;
    for (const std::string &attempt : comparable_all(attempts)) {
        expected.push_back(attempt);
        if (attempt == comparable(program))
            break;
    }
    return expected;
}

bool is_directory_path(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One place of the trace: its line and what followed it up to the next.
struct traced_place {
    std::string line;
    std::string directory;             // what the place named, if a directory
    std::string runtime_lib;           // a registered RuntimeLib
    bool jre_missing = false;          // "<directory>\jre is not a directory"
    std::vector<std::string> attempts; // paths with their final outcome
    std::vector<std::string> outcomes;
};

// The launcher's trace of a search that started `program`: the eight
// places by name, in order, up to the one that started it; in each, every
// attempt below what it named in the order they are made, "not there" only
// for what is not there, and one start: the program's, last.
void expect_trace_of_search(const std::string &trace_path, const std::string &program)
{
    std::vector<std::string> malformed;
    std::vector<std::string> launcher = trace_texts(read_trace(trace_path, &malformed), "launcher");
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    const std::vector<std::string> place_names = search_place_lines("");
    std::vector<traced_place> places;
    for (const std::string &text : launcher) {
        std::string value = text.substr(text.find('=') + 1);
        if (text.rfind("place ", 0) == 0) {
            places.emplace_back();
            places.back().line = text;
            if (text.rfind(place_names[0], 0) == 0)
                places.back().directory = text.substr(place_names[0].size());
            continue;
        }
        if (places.empty())
            continue;
        traced_place &place = places.back();
        if (text.rfind("JAVA_HOME=", 0) == 0 || text.rfind("JRE_HOME=", 0) == 0 || text.rfind("JDK_HOME=", 0) == 0 ||
            text.rfind("JavaHome=", 0) == 0) {
            place.directory = value;
        } else if (text.rfind("RuntimeLib=", 0) == 0) {
            place.runtime_lib = value;
        } else if (!place.directory.empty() && text == place.directory + "\\jre is not a directory") {
            place.jre_missing = true;
        } else if (text.rfind("attempt ", 0) == 0) {
            size_t colon = text.find(": ", 8);
            ASSERT_NE(colon, std::string::npos) << text;
            std::string path = text.substr(8, colon - 8);
            std::string outcome = text.substr(colon + 2);
            if (outcome == "not there")
                EXPECT_FALSE(file_exists(path)) << text;
            if (outcome == "not there" || outcome.rfind("failed", 0) == 0 || outcome.rfind("started", 0) == 0) {
                place.attempts.push_back(path);
                place.outcomes.push_back(outcome);
            }
        }
    }
    ASSERT_FALSE(places.empty());
    ASSERT_LE(places.size(), place_names.size());
    for (size_t i = 0; i < places.size(); i++) {
        const traced_place &place = places[i];
        SCOPED_TRACE(place.line);
        EXPECT_EQ(place.line.rfind(place_names[i], 0), 0u);
        bool last = i + 1 == places.size();
        // Every place before the last started nothing; the last started the program.
        for (size_t j = 0; j < place.outcomes.size(); j++)
            EXPECT_EQ(place.outcomes[j].rfind("started", 0) == 0, last && j + 1 == place.outcomes.size())
                << place.attempts[j] << ": " << place.outcomes[j];
        if (last) {
            ASSERT_FALSE(place.attempts.empty());
            EXPECT_TRUE(same_path(place.attempts.back(), program)) << place.attempts.back();
        }
        if (place.directory.empty() || !is_directory_path(place.directory))
            continue;
        std::vector<std::string> below = comparable_all(place.attempts);
        if (!place.runtime_lib.empty()) {
            ASSERT_FALSE(below.empty());
            EXPECT_EQ(below.front(), comparable(place.runtime_lib));
            below.erase(below.begin());
        }
        bool kit = comparable(place.directory).size() < 4 ||
                   comparable(place.directory).substr(comparable(place.directory).size() - 4) != "\\jre";
        EXPECT_EQ(below, attempts_expected(place.directory, place.runtime_lib.empty(), kit && !place.jre_missing,
                                           last ? program : ""));
    }
}

// The same run with the trace on: the same program started with the same
// record, and a trace of the search that found it.
void expect_traced_run_starts_the_same(e2e_app &scene, const std::string &program, const log_entry &untraced)
{
    remove_tree(scene.log);
    scene.trace_to(scene.trace);
    box_answerer answerer(scene.run_exe, { IDOK });
    process_result run = scene.run(arguments);
    scene.trace_to("");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(answerer.seen().empty()) << "run.exe found no runtime with the trace on";
    EXPECT_TRUE(started_processes_end());
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(lasting_lines(started[0]), lasting_lines(untraced));
    // The supervisor took the reported process over, as without the trace.
    EXPECT_EQ(starting_with(trace_texts(read_trace(scene.trace), "supervisor"), "the Java process ").size(), 1u);
    expect_trace_of_search(scene.trace, program);
}

// Runs run.exe with the arguments and expects exactly the one program
// started, from the application directory, with the application's command
// line; then the same with the trace on.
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
    expect_traced_run_starts_the_same(scene, program, java);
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
