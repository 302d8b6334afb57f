// The real run.exe under Wine, started as a user starts it, with a Java
// stand-in found by the system's search.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

// Both ends of this prefix are blanks: the option must follow the program name directly, and the
// class path must end where expected, so a longer one with the same beginning does not match.
const std::string options_start = " -Djava.class.path=" + application_class_path() + " ";

// Every runtime on the path has both programs: the one without a console
// window comes first.
REGISTRY_TEST(RunExe, StartsJavawFoundOnThePathBeforeJavaExeInTheApplicationDirectory)
{
    e2e_app scene;
    std::string bin = scene.dir / "runtime\\bin";
    // With both programs in one folder, the result shows which name is preferred, not merely which
    // one can be found.
    scene.put_java(bin, "java.exe");
    std::string javaw = scene.put_java(bin, "javaw.exe");
    scene.add_to_path(bin);
    process_result run = scene.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    // Windows paths ignore case, so the comparison does too.
    EXPECT_EQ(_stricmp(started[0].get("exe").c_str(), javaw.c_str()), 0) << started[0].get("exe");
    std::string command_line = started[0].get("command_line");
    // A search limited to position 0 is a starts-with test: it gives 0 on a match and npos
    // otherwise.
    EXPECT_EQ(command_line.rfind(std::string("javaw.exe") + options_start, 0), 0u) << command_line;
    const std::string ending = " " MAIN_CLASS_NAME;
    // Stops the test before the unsigned subtraction below could wrap and make substr throw.
    ASSERT_GE(command_line.size(), ending.size());
    EXPECT_EQ(command_line.substr(command_line.size() - ending.size()), ending);
    EXPECT_EQ(started[0].get("cwd"), scene.app);
    EXPECT_EQ(started[0].get("appdata"), scene.app_data);
}

REGISTRY_TEST(RunExe, StartsJavaExeWhenNoJavawIsFound)
{
    e2e_app scene;
    std::string bin = scene.dir / "runtime\\bin";
    std::string java = scene.put_java(bin, "java.exe");
    scene.add_to_path(bin);
    ASSERT_TRUE(scene.run("x").ended);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(_stricmp(started[0].get("exe").c_str(), java.c_str()), 0) << started[0].get("exe");
    EXPECT_EQ(started[0].get("command_line").rfind(std::string("java.exe") + options_start, 0), 0u);
}

REGISTRY_TEST(RunExe, PassesTheArgumentsOnUnchanged)
{
    // Below a folder with a blank, which the options' quotes keep within
    // their arguments.
    e2e_app scene("e2e with blank");
    std::string bin = scene.dir / "runtime\\bin";
    scene.put_java(bin, "javaw.exe");
    scene.add_to_path(bin);
    const std::string arguments = "plain \"with space\" \"say \\\"hi\\\"\" C:\\dir\\ end";
    ASSERT_TRUE(scene.run(arguments).ended);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    std::string command_line = started[0].get("command_line");
    const std::string ending = MAIN_CLASS_NAME " " + arguments;
    ASSERT_GE(command_line.size(), ending.size());
    EXPECT_EQ(command_line.substr(command_line.size() - ending.size()), ending);
    // As the Java runtime splits them: behind the options and the class
    // name, five arguments.
    const size_t first = jvm_option_count() + 2;
    // The recorded argc is the index of the last argument, leaving out the program name. With 3
    // options, for example, the class name is arg4, the first argument arg5 and argc 9.
    EXPECT_EQ(started[0].get("argc"), std::to_string(first + 4));
    EXPECT_EQ(started[0].get("arg" + std::to_string(first + 0)), "plain");
    EXPECT_EQ(started[0].get("arg" + std::to_string(first + 1)), "with space");
    EXPECT_EQ(started[0].get("arg" + std::to_string(first + 2)), "say \"hi\"");
    EXPECT_EQ(started[0].get("arg" + std::to_string(first + 3)), "C:\\dir\\");
    EXPECT_EQ(started[0].get("arg" + std::to_string(first + 4)), "end");
}

REGISTRY_TEST(RunExe, TheSupervisorEndsOnlyAfterTheJavaProcess)
{
    e2e_app scene;
    std::string go = scene.dir / "go";
    std::string bin = scene.dir / "runtime\\bin";
    scene.put_java(bin, "javaw.exe", "STANDIN_WAIT_FOR=" + go + "\n");
    scene.add_to_path(bin);
    PROCESS_INFORMATION supervisor;
    ASSERT_TRUE(scene.start("", &supervisor));
    EXPECT_TRUE(wait_until([&]() { return !scene.records("process").empty(); }, "the Java process to start"));
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    // The Java process's parent is the launcher child, which has ended by now.
    EXPECT_NE(started[0].get("ppid"), std::to_string(supervisor.dwProcessId));
    // A timeout of 0 only polls. This has to come before go is written, since afterwards the
    // supervisor may end at any moment.
    EXPECT_EQ(WaitForSingleObject(supervisor.hProcess, 0), (DWORD)WAIT_TIMEOUT) << "the supervisor did not wait";
    write_file(go, "");
    EXPECT_EQ(WaitForSingleObject(supervisor.hProcess, 60000), WAIT_OBJECT_0);
    // Starts at a value the check below rejects, so a failed query cannot pass for exit code 0.
    DWORD exit_code = 99;
    GetExitCodeProcess(supervisor.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    CloseHandle(supervisor.hThread);
    CloseHandle(supervisor.hProcess);
}

REGISTRY_TEST(RunExe, ACrashWithTheLockFileOffersARelaunchWithTheSameArguments)
{
    e2e_app scene;
    std::string bin = scene.dir / "runtime\\bin";
    // The / binds tighter than +, so the marker's path is complete before the texts are joined.
    // The marker limits the crash to the first start; the second runs to its normal end.
    scene.put_java(bin, "javaw.exe", "STANDIN_CRASH_ONCE=" + scene.dir / "crashed" + "\nSTANDIN_LOCK=orderly\n");
    scene.add_to_path(bin);
    // Has to exist before run, which returns only when the supervisor has ended, and that waits
    // for an answer to the prompt.
    box_answerer answerer(scene.run_exe, { IDYES });
    // The count is cumulative, so only the difference belongs to this run: 1 supervisor + 2
    // launches of 2 processes each = 5.
    long made_before = processes_made();
    process_result run = scene.run("--open \"my file.txt\"");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    expect_crash_prompt(boxes[0], scene.run_exe);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].get("command_line"), started[1].get("command_line"));
    // The supervisor, and for each launch a new launcher child and its
    // Java process.
    EXPECT_EQ(processes_made() - made_before, 5) << "the relaunch has a new launcher child";
    std::vector<log_entry> ends = scene.records("end");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].get("exit"), "3");
    EXPECT_EQ(ends[1].get("exit"), "0");
    // The lock that marked the crash must not outlast the orderly second run, or it would still be
    // there at the next start.
    EXPECT_FALSE(file_exists(scene.lock));
}

// The scene gets neither a Java program nor an extra PATH entry, so the search has to run through
// to its end.
REGISTRY_TEST(RunExe, NoRuntimeAnywhereSaysSoOnceAndEndsWithZero)
{
    e2e_app scene;
    // No final error box follows the message.
    std::vector<box_seen> boxes = run_answering(scene, "args", { IDOK });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
}

} // namespace
