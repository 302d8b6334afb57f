// The minimum Java version of the application's description through the
// real run.exe: each runtime of the search judged by its home's release
// file, a runtime too old passed by, one of no known version tried. The
// cases run for a description that sets min_version; without one, the
// check that nothing is read stands in their place.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

const int needed = JAVA_MIN_VERSION;

// The JAVA_VERSION of a runtime of a feature version, in the form of Java 9
// and later ("17.0.9") or in the old one, where 1.x counts as x ("1.8.0_392").
enum class form { current, old };
std::string java_version_text(int feature, form written)
{
    return written == form::old ? "1." + std::to_string(feature) + ".0_392" : std::to_string(feature) + ".0.9";
}

// A release file as a JDK or JRE ships one, its JAVA_VERSION among other lines.
void put_release(const std::string &home, const std::string &java_version)
{
    write_file(home + "\\release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + java_version +
                                       "\"\nJAVA_VERSION_DATE=\"2024-01-16\"\nOS_NAME=\"Windows\"\n");
}

// A runtime home with both programs, and a release file unless `java_version` is null.
std::string put_runtime(e2e_app &scene, const std::string &home, const char *java_version)
{
    scene.put_java(home + "\\bin", "javaw.exe");
    scene.put_java(home + "\\bin", "java.exe");
    if (java_version != nullptr)
        put_release(home, java_version);
    return home;
}

struct traced_run {
    runtime_outcome outcome;
    std::vector<trace_entry> launcher;
};

// Runs run.exe with its trace on: what the stand-ins did, and the launcher's lines.
traced_run run_traced(e2e_app &scene)
{
    traced_run seen;
    scene.trace_to(scene.trace);
    box_answerer answerer(scene.run_exe, { IDOK });
    process_result run = scene.run("");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(answerer.seen().empty()) << "run.exe found no runtime";
    EXPECT_TRUE(started_processes_end());
    seen.outcome = outcome_in(scene.log);
    std::vector<std::string> malformed;
    seen.launcher = trace_of(read_trace(scene.trace, &malformed), "launcher");
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    return seen;
}

// The attempts of the trace that name a file below `home`.
std::vector<trace_entry> attempts_below(const std::vector<trace_entry> &launcher, const std::string &home)
{
    std::vector<trace_entry> attempts;
    for (const trace_entry &line : of_area(launcher, "attempt"))
        if (comparable(line.text).find(comparable(home + "\\")) != std::string::npos)
            attempts.push_back(line);
    return attempts;
}

// The verdict line that the trace must give of a home.
traced verdict_of(const std::string &home, int version)
{
    return { version < needed ? "version.too-old" : "version.enough",
             { home, "Java " + std::to_string(version), "Java " + std::to_string(needed) } };
}

#define SKIP_WITHOUT_MINIMUM()                                                                                         \
    if (needed == 0)                                                                                                   \
    GTEST_SKIP() << "the description sets no min_version: configure a tree with one that does "                        \
                    "(scripts/test --app FILE, with [java] min_version = N) to run this case"

TEST(min_version, AJavaHomeBelowTheMinimumIsPassedByAndTheNextHomeStarts)
{
    SKIP_WITHOUT_MINIMUM();
    const struct {
        const char *label;
        int below_needed; // the feature version is the minimum less this
        form written;
    } cases[] = {
        { "above, N.0.x", -1, form::current }, { "at, N.0.x", 0, form::current },    { "at, 1.N.0_x", 0, form::old },
        { "below, 1.N.0_x", 1, form::old },    { "below, N.0.x", 1, form::current },
    };
    for (const auto &c : cases) {
        int version = needed - c.below_needed;
        if (version < 1)
            continue;
        std::string java_version = java_version_text(version, c.written);
        SCOPED_TRACE(std::string(c.label) + ": JAVA_VERSION=" + java_version);
        e2e_app scene;
        std::string java_home = put_runtime(scene, scene.dir / "java-home", java_version.c_str());
        std::string jre_home =
            put_runtime(scene, scene.dir / "jre-home", java_version_text(needed, form::current).c_str());
        scene.set_env("JAVA_HOME", java_home.c_str());
        scene.set_env("JRE_HOME", jre_home.c_str());
        traced_run seen = run_traced(scene);
        bool passed_by = version < needed;
        EXPECT_EQ(seen.outcome.started, comparable_all({ (passed_by ? jre_home : java_home) + "\\bin\\javaw.exe" }));
        EXPECT_EQ(giving(seen.launcher, verdict_of(java_home, version)).size(), 1u) << printed(seen.launcher);
        // A home passed by is passed by whole: none of its attempts is made.
        EXPECT_EQ(attempts_below(seen.launcher, java_home).empty(), passed_by) << printed(seen.launcher);
        if (passed_by)
            EXPECT_EQ(giving(seen.launcher, verdict_of(jre_home, needed)).size(), 1u) << printed(seen.launcher);
    }
}

// Runtimes that are all too old, by a variable and on the search path, end
// the search as no runtime does: nothing starts and the Java-needed box
// comes, once.
REGISTRY_TEST(min_version, RuntimesThatAreAllTooOldBringTheJavaNeededBox)
{
    SKIP_WITHOUT_MINIMUM();
    if (needed < 2)
        GTEST_SKIP() << "no runtime is older than Java " << needed;
    e2e_app scene;
    std::string old = java_version_text(needed - 1, form::current);
    std::string java_home = put_runtime(scene, scene.dir / "java-home", old.c_str());
    std::string on_path = put_runtime(scene, scene.dir / "on-path", old.c_str());
    scene.set_env("JAVA_HOME", java_home.c_str());
    scene.add_to_path(on_path + "\\bin");
    scene.trace_to(scene.trace);
    std::vector<box_seen> boxes = run_answering(scene, "", { IDOK });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);
    EXPECT_TRUE(scene.records("process").empty()) << "a runtime too old was started";
    EXPECT_TRUE(scene.records("jvm").empty()) << "a runtime too old was loaded";
    std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
    EXPECT_EQ(giving(launcher, verdict_of(java_home, needed - 1)).size(), 1u) << printed(launcher);
    // javaw.exe and java.exe, found on PATH, judged by the same home.
    EXPECT_EQ(giving(launcher, verdict_of(on_path, needed - 1)).size(), 2u) << printed(launcher);
}

TEST(min_version, AHomeWhoseVersionCannotBeReadIsTriedAndTheTraceSaysSo)
{
    SKIP_WITHOUT_MINIMUM();
    const struct {
        const char *label;
        const char *release; // null: no release file
        const char *cause;
    } cases[] = {
        { "no release file", nullptr, "no release file" },
        { "no JAVA_VERSION line", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION_DATE=\"2024-01-16\"\n", "no JAVA_VERSION line" },
        { "no version in it", "JAVA_VERSION=\"unknown\"\n", "names no version" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string java_home = put_runtime(scene, scene.dir / "java-home", nullptr);
        if (c.release != nullptr)
            write_file(java_home + "\\release", c.release);
        scene.set_env("JAVA_HOME", java_home.c_str());
        traced_run seen = run_traced(scene);
        EXPECT_EQ(seen.outcome.started, comparable_all({ java_home + "\\bin\\javaw.exe" }));
        EXPECT_EQ(giving(seen.launcher, { "version.unknown", { java_home, c.cause, "unknown" } }).size(), 1u)
            << printed(seen.launcher);
    }
}

TEST(min_version, AKitsVerdictHoldsForItsJreAndABundledJreIsJudgedByItsOwn)
{
    SKIP_WITHOUT_MINIMUM();
    // kit: JAVA_HOME is a JDK 8's layout, its release file in the kit and
    // its runtime in jre\ without one; bundled: the application directory
    // has no release file, and its jre\ has one. A runtime in JRE_HOME
    // starts where the one judged is passed by.
    enum class layout { kit, bundled };
    const struct {
        const char *label;
        layout where;
        int below_needed;
    } cases[] = {
        { "a kit at the minimum", layout::kit, 0 },
        { "a kit below it", layout::kit, 1 },
        { "a bundled jre at the minimum", layout::bundled, 0 },
        { "a bundled jre below it", layout::bundled, 1 },
    };
    for (const auto &c : cases) {
        int version = needed - c.below_needed;
        if (version < 1)
            continue;
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string judged = c.where == layout::kit ? scene.dir / "jdk" : scene.app + "\\jre";
        std::string jre = c.where == layout::kit ? judged + "\\jre" : judged;
        scene.put_java(jre + "\\bin", "javaw.exe");
        put_release(judged, java_version_text(version, form::old));
        if (c.where == layout::kit)
            scene.set_env("JAVA_HOME", judged.c_str());
        std::string jre_home =
            put_runtime(scene, scene.dir / "jre-home", java_version_text(needed, form::current).c_str());
        scene.set_env("JRE_HOME", jre_home.c_str());
        traced_run seen = run_traced(scene);
        bool passed_by = version < needed;
        EXPECT_EQ(seen.outcome.started, comparable_all({ (passed_by ? jre_home : jre) + "\\bin\\javaw.exe" }));
        EXPECT_EQ(giving(seen.launcher, verdict_of(judged, version)).size(), 1u) << printed(seen.launcher);
        EXPECT_EQ(attempts_below(seen.launcher, jre).empty(), passed_by) << printed(seen.launcher);
        // The kit's verdict is its jre's: no file is read there. The
        // application directory's version is unknown: its jre is judged.
        std::vector<trace_entry> verdicts = of_area(seen.launcher, "version");
        if (c.where == layout::kit)
            for (const trace_entry &line : verdicts)
                EXPECT_FALSE(gives(line.text, { jre })) << "[" << line.name << "] " << line.text;
        else
            EXPECT_EQ(giving(verdicts, { "version.unknown", { scene.app, "no release file" } }).size(), 1u)
                << printed(verdicts);
    }
}

REGISTRY_TEST(min_version, TheRegisteredJavaHomeJudgesItsRuntimeLibToo)
{
    SKIP_WITHOUT_MINIMUM();
    for (int below_needed : { 1, 0 }) {
        int version = needed - below_needed;
        if (version < 1)
            continue;
        bool passed_by = version < needed;
        SCOPED_TRACE(passed_by ? "JavaHome below the minimum" : "JavaHome at the minimum");
        e2e_app scene;
        std::string home = scene.dir / "registered";
        lay_out_runtime(home, true, "client");
        put_release(home, java_version_text(version, form::old));
        std::string runtime_lib = home + "\\bin\\client\\jvm.dll";
        scoped_java_registry registry(HKEY_CURRENT_USER);
        registry.set_string("", "CurrentVersion", "1.8");
        registry.set_string("1.8", "RuntimeLib", runtime_lib);
        registry.set_string("1.8", "JavaHome", home);
        // Found where the registered runtime is passed by.
        std::string javaw = scene.put_java(scene.dir / "later\\bin", "javaw.exe");
        scene.add_to_path(scene.dir / "later\\bin");
        traced_run seen = run_traced(scene);
        EXPECT_EQ(seen.outcome.loaded, passed_by ? comparable_all({}) : comparable_all({ runtime_lib }));
        EXPECT_EQ(seen.outcome.started, passed_by ? comparable_all({ javaw }) : comparable_all({}));
        EXPECT_EQ(giving(seen.launcher, verdict_of(home, version)).size(), 1u) << printed(seen.launcher);
        // The verdict comes before the RuntimeLib's attempt, which it may spare.
        std::vector<trace_entry> attempts = attempts_below(seen.launcher, home);
        EXPECT_EQ(attempts.empty(), passed_by) << printed(seen.launcher);
        if (!attempts.empty())
            EXPECT_TRUE(is_line(attempts[0], { "attempt.jvm-loading", { runtime_lib } }));
    }
}

REGISTRY_TEST(min_version, AProgramOnTheSearchPathIsJudgedByTheReleaseFileAboveItsFolder)
{
    SKIP_WITHOUT_MINIMUM();
    // javaw.exe in `folder` of a runtime home; java.exe in another home
    // at the minimum, on the search path after it.
    const struct {
        const char *label;
        const char *folder;
        int below_needed; // 99: the home has no release file
        bool javaw_starts;
    } cases[] = {
        { "a home at the minimum", "bin", 0, true },
        { "a home below it", "bin", 1, false },
        { "a folder of links, whose folder above has no release file", "javapath", 99, true },
    };
    for (const auto &c : cases) {
        int version = needed - c.below_needed;
        if (c.below_needed != 99 && version < 1)
            continue;
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string home = scene.dir / "runtime";
        std::string folder = home + "\\" + c.folder;
        std::string javaw = scene.put_java(folder, "javaw.exe");
        if (c.below_needed != 99)
            put_release(home, java_version_text(version, form::current));
        std::string other = scene.dir / "other";
        std::string java = scene.put_java(other + "\\bin", "java.exe");
        put_release(other, java_version_text(needed, form::current));
        scene.add_to_path(folder);
        scene.add_to_path(other + "\\bin");
        traced_run seen = run_traced(scene);
        EXPECT_EQ(seen.outcome.started, comparable_all({ c.javaw_starts ? javaw : java }));
        EXPECT_EQ(giving(seen.launcher, { "version.program-found", { "javaw.exe", javaw } }).size(), 1u)
            << printed(seen.launcher);
        traced verdict = c.below_needed == 99 ? traced{ "version.unknown", { home, "no release file", "unknown" } }
                                              : verdict_of(home, version);
        EXPECT_EQ(giving(seen.launcher, verdict).size(), 1u) << printed(seen.launcher);
        // Passed by: javaw.exe is not even started by its name.
        EXPECT_EQ(giving(seen.launcher, { "attempt.command-line", { "attempt javaw.exe" } }).empty(), !c.javaw_starts)
            << printed(seen.launcher);
    }
}

REGISTRY_TEST(min_version, WithoutAMinimumNoReleaseFileIsReadAnywhere)
{
    if (needed != 0)
        GTEST_SKIP() << "the description sets min_version = " << needed << ": every runtime is judged";
    // Every place of the search holds a release file of Java 1, and only
    // the search path holds a program, which starts.
    e2e_app scene;
    put_release(scene.app, "1.1.8");
    std::string java_home = scene.dir / "java-home";
    make_dirs(java_home);
    put_release(java_home, "1.1.8");
    scene.set_env("JAVA_HOME", java_home.c_str());
    std::string registered = scene.dir / "registered";
    make_dirs(registered);
    put_release(registered, "1.1.8");
    scoped_java_registry registry(HKEY_CURRENT_USER);
    registry.set_string("", "CurrentVersion", "1.8");
    registry.set_string("1.8", "RuntimeLib", registered + "\\bin\\client\\jvm.dll");
    registry.set_string("1.8", "JavaHome", registered);
    std::string home = scene.dir / "runtime";
    std::string javaw = scene.put_java(home + "\\bin", "javaw.exe");
    put_release(home, "1.1.8");
    scene.add_to_path(home + "\\bin");
    traced_run seen = run_traced(scene);
    EXPECT_EQ(seen.outcome.started, comparable_all({ javaw }));
    EXPECT_TRUE(of_area(seen.launcher, "version").empty()) << printed(seen.launcher);
    EXPECT_EQ(named(seen.launcher, "place.search-path").size(), 1u) << printed(seen.launcher);
}

} // namespace
