// Stands in for the launcher child in the supervisor's tests. Started with
// "supervise ..." it is a supervisor instead: it runs the product's loop with
// itself as the launcher child. As a launcher it takes the channel as the
// real launcher does and then acts out the case that LAUNCHER_CASE names:
//   record         creates JAVA (the Java stand-in) suspended, sends its ids
//   short          sends 4 bytes only
//   zero_process   sends a record whose process id is 0
//   zero_thread    sends a record whose thread id is 0
//   resumed        sends the ids of a Java process that already runs
//   twice          sends the ids of one suspended twice
//   foreign_thread sends the Java process's id with the suspended primary
//                  thread of a second Java process (logged as [foreign])
//   spawn          starts JAVA running, with handle inheritance, sends nothing
//   host           closes the channel without a record and hosts "the
//                  application" itself
//   exit           ends at once
//   crash          crashes
// It creates the lock file first when LAUNCHER_LOCK=keep, and in the end
// waits for LAUNCHER_WAIT_FOR to exist and ends with LAUNCHER_EXIT_CODE.
// LAUNCHER_CRASHES=N with LAUNCHER_COUNTER=FILE: the first N launches end
// with code 3 and the lock file, later ones with 0.
#include "app/app.h"
#include "app/tested.h"
#include "standin.h"

#include <cstring>
#include <tlhelp32.h>

namespace {

standin::config settings;
standin::log_writer log_file;

PROCESS_INFORMATION start_java(bool suspended)
{
    std::string java = settings.get("JAVA");
    std::string command_line = "java.exe -launched-by-standin";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    memset(&info, 0, sizeof info);
    CreateProcessA(java.c_str(), &command_line[0], nullptr, nullptr, TRUE, suspended ? CREATE_SUSPENDED : 0, nullptr,
                   nullptr, &startup, &info);
    return info;
}

void write_raw(const void *bytes, DWORD count)
{
    DWORD written = 0;
    WriteFile(channel_handle, bytes, count, &written, nullptr);
    close_launch_channel();
}

void send_ids(DWORD process_id, DWORD thread_id)
{
    DWORD record[2] = { process_id, thread_id };
    write_raw(record, sizeof record);
}

void close_process(PROCESS_INFORMATION &info)
{
    if (info.hThread != nullptr)
        CloseHandle(info.hThread);
    if (info.hProcess != nullptr)
        CloseHandle(info.hProcess);
}

DWORD counted_exit_code()
{
    std::string counter = settings.get("LAUNCHER_COUNTER");
    std::string crashes = settings.get("LAUNCHER_CRASHES");
    if (counter.empty() || crashes.empty())
        return (DWORD)standin::number(settings.get("LAUNCHER_EXIT_CODE")).value_or(0);
    std::string text;
    FILE *file = fopen(counter.c_str(), "rb");
    if (file != nullptr) {
        char buffer[32] = { 0 };
        fread(buffer, 1, sizeof buffer - 1, file);
        fclose(file);
        text = buffer;
    }
    long long launches = standin::number(text).value_or(0) + 1;
    file = fopen(counter.c_str(), "wb");
    if (file != nullptr) {
        fprintf(file, "%lld", launches);
        fclose(file);
    }
    if (launches <= standin::number(crashes).value_or(0)) {
        standin::create_lock();
        return 3;
    }
    return 0;
}

} // namespace

int main()
{
    const char *tail = command_line_tail(GetCommandLineA());
    std::string own_path = standin::module_path(nullptr);
    settings = standin::config(own_path + ".cfg");
    log_file = standin::log_writer(settings.get("STANDIN_LOG"));

    if (strncmp(tail, "supervise", 9) == 0) {
        run_supervisor(own_path.c_str(), skip_white_space(tail + 9));
        return 0;
    }

    HANDLE inherited = INVALID_HANDLE_VALUE;
    if (strncmp(tail, "--channel=", 10) == 0)
        inherited = (HANDLE)(INT_PTR)atoi(tail + 10);
    const char *rest = parse_channel_option(tail);
    std::string action = settings.get("LAUNCHER_CASE");
    DWORD flags = 0;
    log_file.write("[launcher]\n" + standin::line("pid", std::to_string(GetCurrentProcessId())) +
                   standin::line("tail", tail) + standin::line("rest", rest != nullptr ? rest : "") +
                   standin::line("adopted", channel_handle != INVALID_HANDLE_VALUE ? "1" : "0") +
                   standin::line("inherited_closed", GetHandleInformation(inherited, &flags) ? "0" : "1") +
                   standin::line("case", action));

    // The lock comes before the case, so that a launcher that crashes or
    // ends at once leaves it too.
    if (settings.get("LAUNCHER_LOCK") == "keep")
        standin::create_lock();

    PROCESS_INFORMATION java;
    memset(&java, 0, sizeof java);
    if (action == "record") {
        java = start_java(true);
        send_start_record(java.dwProcessId, java.dwThreadId);
    } else if (action == "short") {
        write_raw("\x01\x02\x03\x04", 4);
    } else if (action == "zero_process" || action == "zero_thread") {
        java = start_java(true);
        send_ids(action == "zero_process" ? 0 : java.dwProcessId, action == "zero_thread" ? 0 : java.dwThreadId);
        TerminateProcess(java.hProcess, 0);
    } else if (action == "resumed") {
        java = start_java(true);
        ResumeThread(java.hThread);
        send_start_record(java.dwProcessId, java.dwThreadId);
    } else if (action == "twice") {
        java = start_java(true);
        SuspendThread(java.hThread);
        send_start_record(java.dwProcessId, java.dwThreadId);
    } else if (action == "foreign_thread") {
        java = start_java(true);
        PROCESS_INFORMATION other = start_java(true);
        log_file.write("[foreign]\n" + standin::line("thread", std::to_string(other.dwThreadId)));
        send_start_record(java.dwProcessId, other.dwThreadId);
        close_process(other);
    } else if (action == "spawn") {
        java = start_java(false);
    } else if (action == "host") {
        close_launch_channel();
    } else if (action == "exit") {
        return (int)standin::number(settings.get("LAUNCHER_EXIT_CODE")).value_or(0);
    } else if (action == "crash") {
        *(volatile int *)nullptr = 1;
    }
    close_process(java);

    DWORD exit_code = counted_exit_code();
    std::string wait_for = settings.get("LAUNCHER_WAIT_FOR");
    if (!wait_for.empty())
        standin::wait_for_file(wait_for);
    log_file.write("[launcher_end]\n" + standin::line("pid", std::to_string(GetCurrentProcessId())) +
                   standin::line("exit", std::to_string(exit_code)));
    return (int)exit_code;
}
