// The in-process start through the real run.exe: the launcher child loads
// the jvm.dll stand-in and runs main itself, and the supervisor watches that
// child. Every process of a run is followed through the test's job, so that
// each is known by id.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstdlib>
#include <thread>

namespace {

using strings = std::vector<std::string>;

// Runs run.exe as e2e_app::run does, following the processes of the run;
// only those whose image lies in the test's directory count: the system may
// start a helper of its own (such as the desktop process for the first
// window) as a child of the supervisor.
followed_run run_app(e2e_app &e, const std::string &arguments)
{
    return run_followed(e.run_exe, quoted_command_line(e.run_exe, arguments), e.dir.path.c_str(), e.dir.path);
}

const std::string main_class_missing = "FindClass name=" + main_class_path_name() + " found=0";

// The arguments on run.exe's command line, and what main gets of them: the
// third is U+00E9 in the ANSI code page.
const char run_arguments[] = "first \"second arg\" \xe9";
const strings main_arguments = { "first", "second arg", "\xc3\xa9" };

TEST(RunInProcess, TheLauncherChildHostsTheRuntimeOfTheApplicationsJre)
{
    const struct {
        const char *label;
        const char *settings;
        DWORD exit_code; // of the launcher child
        bool prompt;
        strings calls_after_main;
    } cases[] = {
        // System.exit(3) while the lock is held: the application crashed.
        { "exit code 3", "STANDIN_JVM_EXIT_CODE=3\n", 3, true, {} },
        // main returned while the lock is held: the launcher child ends with 0.
        { "main returns", "", 0, false, { "ExceptionCheck result=0", "DestroyJavaVM" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app e;
        std::string jre = e.app + "\\jre";
        lay_out_runtime(jre, false, "client");
        std::string jvm = jre + "\\bin\\client\\jvm.dll";
        // main is held until the test has looked at the process it runs in.
        std::string go = e.dir / "go";
        write_file(jvm + ".cfg", std::string(c.settings) + "STANDIN_JVM_LOCK=keep\nSTANDIN_JVM_WAIT_FOR=" + go + "\n");
        box_answerer answerer(e.run_exe, { IDNO });

        // While main runs: the process it runs in, held open so that it
        // stays known by its id until the run has been read.
        ::testing::AssertionResult main_started = ::testing::AssertionFailure();
        std::string host_pid;
        HANDLE host = nullptr;
        std::string host_image;
        bool host_alive = false;
        bool host_in_job = false;
        bool lock_during_main = false;
        std::thread looker([&]() {
            main_started = wait_until([&]() { return file_exists(go + ".waiting"); }, "main to run");
            if (main_started) {
                std::vector<log_entry> records = e.records("jvm");
                if (records.size() == 1)
                    host_pid = records[0].get("pid");
                DWORD id = (DWORD)strtoul(host_pid.c_str(), nullptr, 10);
                host = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
                if (host != nullptr) {
                    host_image = image_of(host);
                    host_alive = WaitForSingleObject(host, 0) == WAIT_TIMEOUT;
                }
                for (DWORD member : started_processes())
                    host_in_job = host_in_job || member == id;
                lock_during_main = file_exists(e.lock);
            }
            write_file(go, "");
        });
        followed_run run = run_app(e, run_arguments);
        looker.join();
        if (host != nullptr)
            CloseHandle(host);
        ASSERT_TRUE(main_started);
        ASSERT_TRUE(run.started) << run.error;
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exit_code, 0u);

        std::vector<log_entry> records = e.records("jvm");
        ASSERT_EQ(records.size(), 1u);
        const log_entry &record = records[0];
        EXPECT_TRUE(same_path(record.get("dll"), jvm)) << record.get("dll");
        EXPECT_TRUE(same_path(record.get("cwd"), e.app)) << record.get("cwd");
        EXPECT_EQ(record.get("path"), e.system_path + ";" + jre + "\\bin");
        strings calls = jni_calls_up_to_main(main_arguments);
        calls.insert(calls.end(), c.calls_after_main.begin(), c.calls_after_main.end());
        EXPECT_EQ(calls_of(record), calls);
        EXPECT_EQ(main_arguments_of(record), main_arguments);
        // The arguments were split without shell32, whose load (and that of
        // user32 and gdi32 with it) would cost the start the most.
        EXPECT_EQ(record.get("shell32"), "0");

        // The runtime ran in the supervisor's one child, a run.exe, and that
        // child's exit code is the one the application chose.
        ASSERT_EQ(run.members.size(), 2u) << "only the supervisor and its launcher child";
        EXPECT_EQ(run.members[0].id, run.root_id);
        const followed_process &child = run.members[1];
        EXPECT_EQ(record.get("pid"), std::to_string(child.id));
        EXPECT_NE(record.get("pid"), std::to_string(run.root_id));
        EXPECT_TRUE(same_path(child.image, e.run_exe)) << child.image << " vs " << e.run_exe;
        EXPECT_TRUE(child.ended);
        EXPECT_EQ(child.exit_code, c.exit_code);
        EXPECT_TRUE(e.records("process").empty());
        // main ran in that child while it lived, a member of this test's job,
        // with the lock already made.
        EXPECT_EQ(host_pid, std::to_string(child.id));
        EXPECT_TRUE(host_alive) << "main ran in a process that had ended";
        EXPECT_TRUE(same_path(host_image, e.run_exe)) << host_image;
        EXPECT_TRUE(host_in_job) << "the process main ran in was not followed";
        EXPECT_TRUE(lock_during_main);

        // The supervisor read that exit code: only a crash brings the prompt,
        // and the No deletes the lock.
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompt ? 1u : 0u);
        if (c.prompt)
            expect_crash_prompt(boxes[0], e.run_exe);
        EXPECT_EQ(file_exists(e.lock), !c.prompt);
        EXPECT_TRUE(started_processes_end());
    }
}

REGISTRY_TEST(RunInProcess, StartsTheRegisteredRuntimeLib)
{
    e2e_app e;
    scoped_java_registry registry(HKEY_LOCAL_MACHINE);
    std::string home = e.dir / "registered jre";
    lay_out_runtime(home, false);
    std::string runtime_lib = home + "\\lib\\runtime\\jvm.dll";
    make_dirs(home + "\\lib\\runtime");
    copy_file(double_path("jvm.dll"), runtime_lib);
    registry.set_string("", "CurrentVersion", "1.8");
    registry.set_string("1.8", "RuntimeLib", runtime_lib);
    registry.set_string("1.8", "JavaHome", home + "\\");
    box_answerer answerer(e.run_exe, { IDOK });

    process_result result = e.run(run_arguments);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, 0u);

    std::vector<log_entry> records = e.records("jvm");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(same_path(records[0].get("dll"), runtime_lib)) << records[0].get("dll");
    // The registered home's bin directory, without its trailing separator.
    EXPECT_EQ(records[0].get("path"), e.system_path + ";" + home + "\\bin");
    strings calls = jni_calls_up_to_main(main_arguments);
    calls.insert(calls.end(), { "ExceptionCheck result=0", "DestroyJavaVM" });
    EXPECT_EQ(calls_of(records[0]), calls);
    EXPECT_EQ(main_arguments_of(records[0]), main_arguments);
    EXPECT_TRUE(e.records("process").empty());
    EXPECT_TRUE(answerer.seen().empty());
}

REGISTRY_TEST(RunInProcess, WithoutTheMainClassTheSearchGoesOnToJavawOnPath)
{
    e2e_app e;
    // The jar of the main class, the class path's first.
    remove_tree(join_path(e.app, application_jars()[0]));
    std::string jre = e.app + "\\jre";
    lay_out_runtime(jre, false, "client");
    make_dirs(jre + "\\bin\\server");
    copy_file(double_path("jvm.dll"), jre + "\\bin\\server\\jvm.dll");
    std::string on_path = e.dir / "on path";
    std::string javaw = e.put_java(on_path, "javaw.exe");
    e.add_to_path(on_path);
    box_answerer answerer(e.run_exe, { IDOK });

    followed_run run = run_app(e, "x \"y z\"");
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);

    // Both libraries of the jre were tried in the launcher child, neither
    // got as far as main, and each machine that was made was destroyed.
    std::vector<log_entry> records = e.records("jvm");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(same_path(records[0].get("dll"), jre + "\\bin\\client\\jvm.dll")) << records[0].get("dll");
    EXPECT_TRUE(same_path(records[1].get("dll"), jre + "\\bin\\server\\jvm.dll")) << records[1].get("dll");
    EXPECT_EQ(records[0].get("result"), "0");
    EXPECT_EQ(calls_of(records[0]),
              (strings{ main_class_missing, "ExceptionCheck result=1", "ExceptionClear", "DestroyJavaVM" }));
    for (const log_entry &record : records) {
        EXPECT_EQ(record.get("pid"), records[0].get("pid"));
        EXPECT_NE(record.get("pid"), std::to_string(run.root_id));
        strings calls = calls_of(record);
        for (const std::string &call : calls)
            EXPECT_NE(call.rfind("main", 0), 0u) << "main ran";
        if (record.get("result") == "0") {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "DestroyJavaVM");
        }
    }
    // Each attempt put the jre's bin directory on PATH once more.
    EXPECT_EQ(records[1].get("path"), e.system_path + ";" + on_path + ";" + jre + "\\bin;" + jre + "\\bin");

    // The same launcher child then started javaw.exe from PATH.
    std::vector<log_entry> processes = e.records("process");
    ASSERT_EQ(processes.size(), 1u);
    const log_entry &java = processes[0];
    EXPECT_TRUE(same_path(java.get("exe"), javaw)) << java.get("exe");
    EXPECT_EQ(java.get("ppid"), records[0].get("pid"));
    int argc = atoi(java.get("argc").c_str());
    ASSERT_GE(argc, 3);
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 2)), MAIN_CLASS_NAME);
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 1)), "x");
    EXPECT_EQ(java.get("arg" + std::to_string(argc)), "y z");
    EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
}

} // namespace
