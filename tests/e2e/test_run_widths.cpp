// Runtimes of the width that run.exe is not built for: a jvm.dll that it
// cannot load, separate programs that it starts whatever their width, and a
// registration in the registry's other view, which it does not see.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

const bool own_64_bit = sizeof(void *) == 8;
// How the trace names a library of the other width, and the system's code.
const char *const other_width_library = own_64_bit ? "a 32-bit library: run.exe is 64-bit and loads only 64-bit ones"
                                                   : "a 64-bit library: run.exe is 32-bit and loads only 32-bit ones";

// Built by the other width's compiler (tests/faults.cmake).
bool have_other_width_doubles()
{
    return file_exists(double_path("jvm_other_width.dll")) && file_exists(double_path("javaw_other_width.exe"));
}
const char other_width_missing[] =
    "jvm_other_width.dll or javaw_other_width.exe missing: build other_width_standins (the other mingw-w64 compiler)";

// The application's own jre holds a jvm.dll of the other width and a
// javaw.exe of either: the library fails with 193 and the search goes on to
// the javaw.exe, which starts as a separate process and is watched.
TEST(OtherWidth, ALibraryOfTheOtherWidthIsPassedByAndAJavawOfEitherWidthStarts)
{
    ASSERT_TRUE(have_other_width_doubles()) << other_width_missing;
    const struct {
        const char *label;
        const char *javaw; // the stand-in to copy
    } cases[] = {
        { "a javaw.exe of run.exe's width", "javaw.exe" },
        { "a javaw.exe of the other width", "javaw_other_width.exe" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string jre = scene.app + "\\jre";
        make_dirs(jre + "\\bin\\server");
        std::string jvm = jre + "\\bin\\server\\jvm.dll";
        copy_file(double_path("jvm_other_width.dll"), jvm);
        std::string javaw = jre + "\\bin\\javaw.exe";
        copy_file(double_path(c.javaw), javaw);
        scene.trace_to(scene.trace);
        box_answerer answerer(scene.run_exe, { IDOK });

        process_result run = scene.run("x");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<log_entry> started = scene.records("process");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_TRUE(same_path(started[0].get("exe"), javaw)) << started[0].get("exe");
        EXPECT_EQ(started[0].get("cwd"), scene.app);
        EXPECT_EQ(scene.records("end").size(), 1u);
        EXPECT_TRUE(scene.records("jvm").empty());
        EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
        std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
        EXPECT_EQ(giving(launcher, { "attempt.jvm-load-failed", { jvm, other_width_library, "193" } }).size(), 1u)
            << printed(launcher);
        EXPECT_EQ(giving(launcher, { "attempt.started-process", { javaw } }).size(), 1u) << printed(launcher);
    }
}

// The machine's registration in the registry's own view leads to its
// runtime; the same registration in the other view only, where a runtime
// of the other width registers, is not seen: nothing starts, and the
// Java-needed box comes.
REGISTRY_TEST(OtherWidth, AMachineRegistrationIsSeenInTheOwnViewOnly)
{
    const struct {
        const char *label;
        REGSAM view;
        bool seen;
    } cases[] = {
        { "the registry's own view", 0, true },
        { "the other view", other_registry_view(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        clear_java_registration();
        e2e_app scene;
        std::string home = scene.dir / "registered jre";
        std::string javaw = scene.put_java(home + "\\bin", "javaw.exe");
        scene.put_java(home + "\\bin", "java.exe");
        scoped_java_registry registry(HKEY_LOCAL_MACHINE, c.view);
        registry.set_string("", "CurrentVersion", "1.8");
        registry.set_string("1.8", "JavaHome", home);
        scene.trace_to(scene.trace);

        std::vector<box_seen> boxes = run_answering(scene, "", { IDOK });
        std::vector<log_entry> started = scene.records("process");
        std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
        if (c.seen) {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(started.size(), 1u);
            EXPECT_TRUE(same_path(started[0].get("exe"), javaw)) << started[0].get("exe");
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, java_needed_text);
            EXPECT_TRUE(started.empty());
            // The trace names the view it read, and the key is not there.
            EXPECT_EQ(
                giving(launcher, { "place.registry", { "6", own_64_bit ? "64-bit view" : "32-bit view" } }).size(), 1u)
                << printed(launcher);
            EXPECT_EQ(named(launcher, "registry.key-unopened").size(), 2u) << printed(launcher);
        }
    }
    clear_java_registration();
}

} // namespace
