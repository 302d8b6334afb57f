// The in-process start through the real run.exe: the launcher child loads
// the jvm.dll stand-in and runs main itself, and the supervisor watches that
// child. Each run takes place in a job of its own, so that every process of
// it is known by id.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

// One process of a run, as the job reported it.
struct job_member {
    DWORD id = 0;
    std::string image;     // empty when it could not be opened in time
    bool ended = false;
    DWORD exit_code = 0;
};

struct job_run {
    bool started = false;
    bool ended = false;    // the supervisor ended in time
    DWORD supervisor_id = 0;
    DWORD supervisor_exit_code = 0;
    std::vector<job_member> members;  // in the order they were made, the supervisor first
};

std::string image_of(HANDLE process)
{
    char path[MAX_PATH * 4];
    DWORD length = sizeof path;
    return QueryFullProcessImageNameA(process, 0, path, &length) ? std::string(path, length) : std::string();
}

// Runs run.exe as e2e_app::run does, inside a job that reports each new
// process; each is opened at once and held until the run has ended, so its
// exit code can be read afterwards. Only processes whose image lies in the
// test's directory count: the system may start a helper of its own (such as
// the desktop process for the first window) as a child of the supervisor.
job_run run_in_job(e2e_app &e, const std::string &arguments, DWORD timeout_ms = 60000)
{
    job_run run;
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (job == nullptr || port == nullptr) {
        ADD_FAILURE() << "no job object";
        return run;
    }
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = { job, port };
    EXPECT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association));

    std::string command_line = "\"" + e.run_exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    PROCESS_INFORMATION supervisor;
    run.started = start_program(e.run_exe, command_line, &supervisor, CREATE_SUSPENDED, e.dir.path.c_str());
    if (!run.started) {
        CloseHandle(job);
        CloseHandle(port);
        return run;
    }
    run.supervisor_id = supervisor.dwProcessId;
    EXPECT_TRUE(AssignProcessToJobObject(job, supervisor.hProcess));
    ResumeThread(supervisor.hThread);
    CloseHandle(supervisor.hThread);

    std::vector<std::pair<DWORD, HANDLE>> made;
    DWORD start = GetTickCount();
    for (bool draining = false;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (GetQueuedCompletionStatus(port, &message, &key, &detail, draining ? 0 : 50)) {
            if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
                DWORD id = (DWORD)(ULONG_PTR)detail;
                made.emplace_back(id, OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
            }
            continue;
        }
        // The supervisor's children were all made before it ended.
        if (draining)
            break;
        if (WaitForSingleObject(supervisor.hProcess, 0) == WAIT_OBJECT_0) {
            run.ended = true;
            draining = true;
        } else if (GetTickCount() - start > timeout_ms) {
            break;
        }
    }
    CloseHandle(port);
    CloseHandle(job);
    if (run.ended)
        GetExitCodeProcess(supervisor.hProcess, &run.supervisor_exit_code);
    CloseHandle(supervisor.hProcess);

    const std::string below = e.dir.path + "\\";
    for (const auto &process : made) {
        job_member m;
        m.id = process.first;
        if (process.second != nullptr) {
            m.image = image_of(process.second);
            bool ours = m.id == run.supervisor_id || _strnicmp(m.image.c_str(), below.c_str(), below.size()) == 0;
            if (ours) {
                m.ended = WaitForSingleObject(process.second, 5000) == WAIT_OBJECT_0;
                GetExitCodeProcess(process.second, &m.exit_code);
                run.members.push_back(m);
            }
            CloseHandle(process.second);
        } else if (m.id == run.supervisor_id) {
            run.members.push_back(m);
        }
    }
    return run;
}

using strings = std::vector<std::string>;

bool same_path(const std::string &a, const std::string &b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

const char main_class_missing[] = "FindClass name=lumenta/launcher/Lumenta found=0";

// The calls of a start with these three arguments, up to main.
const strings calls_up_to_main = {
    "FindClass name=lumenta/launcher/Lumenta found=1",
    "GetStaticMethodID name=main signature=([Ljava/lang/String;)V found=1",
    "FindClass name=java/lang/String found=1",
    "NewObjectArray length=3",
    "NewString length=5 text=first",
    "SetObjectArrayElement index=0",
    "ExceptionCheck result=0",
    "NewString length=10 text=second arg",
    "SetObjectArrayElement index=1",
    "ExceptionCheck result=0",
    "NewString length=1 text=\xc3\xa9",
    "SetObjectArrayElement index=2",
    "ExceptionCheck result=0",
    "main argc=3",
};

// The arguments on run.exe's command line, and what main gets of them: the
// third is U+00E9 in the ANSI code page.
const char run_arguments[] = "first \"second arg\" \xe9";
const strings main_arguments = { "first", "second arg", "\xc3\xa9" };

TEST(RunInProcess, TheLauncherChildHostsTheRuntimeOfTheApplicationsJre)
{
    const struct {
        const char *label;
        const char *settings;
        DWORD exit_code;       // of the launcher child
        bool prompt;
        strings calls_after_main;
    } cases[] = {
        // System.exit(3) while the lock is held: the application crashed.

        // main returned while the lock is held: the launcher child ends with 0.
        { "exit code 3", "STANDIN_JVM_EXIT_CODE=3\n", 3, true, {} },
        { "main returns", "", 0, false, { "ExceptionCheck result=0", "DestroyJavaVM" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app e;
        std::string jre = e.app + "\\jre";
        lay_out_runtime(jre, false, "client");
        std::string jvm = jre + "\\bin\\client\\jvm.dll";
        // main runs on for a moment, so the launcher child can be opened.
        write_file(jvm + ".cfg", std::string(c.settings) + "STANDIN_JVM_LOCK=keep\nSTANDIN_JVM_SLEEP_MS=1000\n");
        box_answerer answerer(e.run_exe, { IDNO });

        job_run run = run_in_job(e, run_arguments);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.supervisor_exit_code, 0u);

        std::vector<log_entry> records = e.records("jvm");
        ASSERT_EQ(records.size(), 1u);
        const log_entry &record = records[0];
        EXPECT_TRUE(same_path(record.get("dll"), jvm)) << record.get("dll");
        EXPECT_TRUE(same_path(record.get("cwd"), e.app)) << record.get("cwd");
        EXPECT_EQ(record.get("path"), e.system_path + ";" + jre + "\\bin");
        strings calls = calls_up_to_main;
        calls.insert(calls.end(), c.calls_after_main.begin(), c.calls_after_main.end());
        EXPECT_EQ(calls_of(record), calls);
        EXPECT_EQ(main_arguments_of(record), main_arguments);

        // The runtime ran in the supervisor's one child, a run.exe, and that
        // child's exit code is the one the application chose.
        ASSERT_EQ(run.members.size(), 2u) << "only the supervisor and its launcher child";
        EXPECT_EQ(run.members[0].id, run.supervisor_id);
        const job_member &child = run.members[1];
        EXPECT_EQ(record.get("pid"), std::to_string(child.id));
        EXPECT_NE(record.get("pid"), std::to_string(run.supervisor_id));
        EXPECT_TRUE(same_path(child.image, e.run_exe)) << child.image << " vs " << e.run_exe;
        EXPECT_TRUE(child.ended);
        EXPECT_EQ(child.exit_code, c.exit_code);
        EXPECT_TRUE(e.records("process").empty());

        // The supervisor read that exit code: only a crash brings the prompt,
        // and the No deletes the lock.
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompt ? 1u : 0u);
        if (c.prompt) {
            EXPECT_EQ(boxes[0].caption, e.run_exe);
            EXPECT_EQ(boxes[0].text, crash_prompt_text);
            EXPECT_EQ(boxes[0].buttons, (std::vector<int>{ IDYES, IDNO }));
        }
        EXPECT_EQ(file_exists(e.lock), !c.prompt);
    }
}

TEST(RunInProcess, StartsTheRegisteredRuntimeLib)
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
    strings calls = calls_up_to_main;
    calls.insert(calls.end(), { "ExceptionCheck result=0", "DestroyJavaVM" });
    EXPECT_EQ(calls_of(records[0]), calls);
    EXPECT_EQ(main_arguments_of(records[0]), main_arguments);
    EXPECT_TRUE(e.records("process").empty());
    EXPECT_TRUE(answerer.seen().empty());
}

TEST(RunInProcess, WithoutTheMainClassTheSearchGoesOnToJavawOnPath)
{
    e2e_app e;
    remove_tree(e.app + "\\lumenta-bundles\\lumenta-launcher.jar");
    std::string jre = e.app + "\\jre";
    lay_out_runtime(jre, false, "client");
    make_dirs(jre + "\\bin\\server");
    copy_file(double_path("jvm.dll"), jre + "\\bin\\server\\jvm.dll");
    std::string on_path = e.dir / "on path";
    std::string javaw = e.put_java(on_path, "javaw.exe");
    e.add_to_path(on_path);
    box_answerer answerer(e.run_exe, { IDOK });

    job_run run = run_in_job(e, "x \"y z\"");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.supervisor_exit_code, 0u);

    // Both libraries of the jre were tried in the launcher child, neither
    // got as far as main, and each machine that was made was destroyed.
    std::vector<log_entry> records = e.records("jvm");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(same_path(records[0].get("dll"), jre + "\\bin\\client\\jvm.dll")) << records[0].get("dll");
    EXPECT_TRUE(same_path(records[1].get("dll"), jre + "\\bin\\server\\jvm.dll")) << records[1].get("dll");
    EXPECT_EQ(records[0].get("result"), "0");
    EXPECT_EQ(calls_of(records[0]), (strings{ main_class_missing, "ExceptionCheck result=1", "ExceptionClear", "DestroyJavaVM" }));
    for (const log_entry &record : records) {
        EXPECT_EQ(record.get("pid"), records[0].get("pid"));
        EXPECT_NE(record.get("pid"), std::to_string(run.supervisor_id));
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
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 2)), "lumenta.launcher.Lumenta");
    EXPECT_EQ(java.get("arg" + std::to_string(argc - 1)), "x");
    EXPECT_EQ(java.get("arg" + std::to_string(argc)), "y z");
    EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
}

} // namespace
