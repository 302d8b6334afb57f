// Where the real run.exe finds the Java runtime: the application directory,
// the environment variables and the registry of both hives, each scene
// with runtimes of Java-process stand-ins and nothing else to find.
#include <gtest/gtest.h>

#include "e2e.h"

#include <algorithm>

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
    for (const std::string &attempt : attempts) {
        expected.push_back(attempt);
        if (comparable(attempt) == comparable(program))
            break;
    }
    return expected;
}

bool is_directory_path(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A value of the runtime registered under `hive`, from the subkey that its
// CurrentVersion names, as run.exe reads it; empty where there is none.
std::string registered(HKEY hive, const char *value_name)
{
    std::string value;
    HKEY runtimes = nullptr;
    if (RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &runtimes) != ERROR_SUCCESS)
        return value;
    char version[MAX_PATH + 1] = "";
    DWORD size = MAX_PATH;
    HKEY current = nullptr;
    if (RegQueryValueExA(runtimes, "CurrentVersion", nullptr, nullptr, (BYTE *)version, &size) == ERROR_SUCCESS &&
        version[0] != '\0' && RegOpenKeyExA(runtimes, version, 0, KEY_QUERY_VALUE, &current) == ERROR_SUCCESS) {
        char text[2 * MAX_PATH + 1] = "";
        size = 2 * MAX_PATH;
        if (RegQueryValueExA(current, value_name, nullptr, nullptr, (BYTE *)text, &size) == ERROR_SUCCESS)
            value = text;
        RegCloseKey(current);
    }
    RegCloseKey(runtimes);
    return value;
}

bool is_absent(const trace_entry &attempt)
{
    return attempt.name == "attempt.jvm-absent" || attempt.name == "attempt.program-absent";
}

bool is_start(const trace_entry &attempt)
{
    return attempt.name == "attempt.started-in-process" || attempt.name == "attempt.started-process";
}

bool is_outcome(const trace_entry &attempt)
{
    return is_absent(attempt) || is_start(attempt) || attempt.name == "attempt.jvm-load-failed" ||
           attempt.name == "attempt.jvm-failed" || attempt.name == "attempt.program-failed";
}

// One place of the trace: its line and what followed it up to the next.
struct traced_place {
    trace_entry line;
    std::string directory;             // what the place named, if a directory
    std::string runtime_lib;           // a registered RuntimeLib
    bool jre_missing = false;          // "<directory>\jre" is not a directory
    std::vector<trace_entry> outcomes; // the attempts' final outcomes
};

// The launcher's trace of a search from the application directory `app`
// that started `program`: the eight places by name, in order, up to the
// one that started it; in each, every attempt below what it named (the
// application directory, the variable's value, the registered runtime) in
// the order they are made, "not there" only for what is not there, and one
// start: the program's, last.
void expect_trace_of_search(const std::string &trace_path, const std::string &app, const std::string &program)
{
    std::vector<std::string> malformed;
    std::vector<trace_entry> launcher = trace_of(read_trace(trace_path, &malformed), "launcher");
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    const std::vector<traced> place_lines = search_place_lines(app);
    const HKEY hives[] = { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
    std::vector<traced_place> places;
    for (const trace_entry &line : launcher) {
        if (line.name.rfind("place.", 0) == 0) {
            ASSERT_LT(places.size(), place_lines.size()) << printed(launcher);
            EXPECT_TRUE(is_line(line, place_lines[places.size()]));
            places.emplace_back();
            places.back().line = line;
            if (places.size() == 1)
                places.back().directory = app;
            continue;
        }
        if (places.empty())
            continue;
        traced_place &place = places.back();
        // Places 2 to 4 are the variables, 5 and 6 the two registrations.
        size_t index = places.size() - 1;
        if (line.name == "variable.value") {
            ASSERT_TRUE(index >= 1 && index <= 3) << printed(launcher);
            const std::string &variable = place_lines[index].values[1];
            place.directory = get_env(variable.c_str());
            EXPECT_TRUE(gives(line.text, { variable, place.directory }));
        } else if (line.name == "registry.java-home" || line.name == "registry.runtime-lib") {
            ASSERT_TRUE(index == 4 || index == 5) << printed(launcher);
            bool home = line.name == "registry.java-home";
            std::string value = registered(hives[index - 4], home ? "JavaHome" : "RuntimeLib");
            EXPECT_TRUE(gives(line.text, { value }));
            (home ? place.directory : place.runtime_lib) = value;
        } else if (line.name == "probe.not-a-directory" && !place.directory.empty() &&
                   gives(line.text, { place.directory + "\\jre" })) {
            place.jre_missing = true;
        } else if (is_outcome(line)) {
            place.outcomes.push_back(line);
        }
    }
    ASSERT_FALSE(places.empty());
    for (size_t i = 0; i < places.size(); i++) {
        const traced_place &place = places[i];
        SCOPED_TRACE("[" + place.line.name + "] " + place.line.text);
        bool last = i + 1 == places.size();
        // Every place before the last started nothing; the last started the program.
        for (size_t j = 0; j < place.outcomes.size(); j++)
            EXPECT_EQ(is_start(place.outcomes[j]), last && j + 1 == place.outcomes.size())
                << "[" << place.outcomes[j].name << "] " << place.outcomes[j].text;
        if (last) {
            ASSERT_FALSE(place.outcomes.empty());
            EXPECT_TRUE(gives(place.outcomes.back().text, { program }));
        }
        if (place.directory.empty() || !is_directory_path(place.directory))
            continue;
        std::vector<std::string> below;
        if (!place.runtime_lib.empty())
            below.push_back(place.runtime_lib);
        bool kit = comparable(place.directory).size() < 4 ||
                   comparable(place.directory).substr(comparable(place.directory).size() - 4) != "\\jre";
        for (const std::string &attempt : attempts_expected(place.directory, place.runtime_lib.empty(),
                                                            kit && !place.jre_missing, last ? program : ""))
            below.push_back(attempt);
        ASSERT_EQ(place.outcomes.size(), below.size()) << printed(place.outcomes);
        for (size_t j = 0; j < below.size(); j++) {
            EXPECT_TRUE(gives(place.outcomes[j].text, { below[j] }));
            if (is_absent(place.outcomes[j]))
                EXPECT_FALSE(file_exists(below[j])) << below[j];
        }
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
    // With the trace on, the process writes its output into the file beside
    // the trace; all else it was started with is the same.
    EXPECT_EQ(started[0].get("stderr_type"), "disk");
    std::vector<std::string> traced_lines = lasting_lines(started[0]);
    std::vector<std::string> untraced_lines = lasting_lines(untraced);
    for (std::vector<std::string> *lines : { &traced_lines, &untraced_lines })
        lines->erase(std::remove_if(lines->begin(), lines->end(),
                                    [](const std::string &line) { return line.rfind("stderr_type=", 0) == 0; }),
                     lines->end());
    EXPECT_EQ(traced_lines, untraced_lines);
    // The supervisor took the reported process over, as without the trace.
    EXPECT_EQ(named(trace_of(read_trace(scene.trace), "supervisor"), "record.adopted").size(), 1u);
    expect_trace_of_search(scene.trace, scene.app, program);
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

REGISTRY_TEST(run_probing, TheCurrentUsersEntryWinsOverTheMachines)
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
        const char *java_home; // "runtime", "empty", "file", "long", another name: missing; null: unset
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
        const std::pair<const char *, const char *> variables[] = { { "JAVA_HOME", c.java_home },
                                                                    { "JRE_HOME", c.jre_home },
                                                                    { "JDK_HOME", c.jdk_home } };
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

REGISTRY_TEST(run_probing, ARuntimeInTheApplicationDirectoryComesBeforeJavaHomeAndTheRegisteredOne)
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
