// Starting, watching and cleaning up processes for the tests.
#include "support.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

// Converts its texts and leaves the rest to start_program_wide. A null current_dir stays null, so
// the new process begins in the caller's directory.
bool start_program(const std::string &application, const std::string &command_line, PROCESS_INFORMATION *info,
                   DWORD flags, const char *current_dir, BOOL inherit)
{
    // The wide call takes an application path past MAX_PATH.
    std::wstring wide_dir = current_dir != nullptr ? to_wide(current_dir) : std::wstring();
    return start_program_wide(to_wide(application), to_wide(command_line), info, flags,
                              current_dir != nullptr ? wide_dir.c_str() : nullptr, inherit);
}

// On success the caller owns both handles in info and must close them. On failure GetLastError
// tells why.
bool start_program_wide(const std::wstring &application, const std::wstring &command_line, PROCESS_INFORMATION *info,
                        DWORD flags, const wchar_t *current_dir, BOOL inherit)
{
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a writable copy that ends in a
    // NUL.
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(L'\0');
    memset(info, 0, sizeof *info);
    // With a null application the system takes the program from the first part of the command
    // line.
    return CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, inherit,
                          flags, nullptr, current_dir, &startup, info) != FALSE;
}

std::wstring image_of_wide(HANDLE process)
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    return QueryFullProcessImageNameW(process, 0, path, &length) ? std::wstring(path, length) : std::wstring();
}

// The quotes keep a program path with spaces in one piece. Empty arguments add no trailing space.
std::string quoted_command_line(const std::string &program, const std::string &arguments)
{
    return "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
}

std::string image_of(HANDLE process)
{
    // Unlike the module list, the image name is there for a process that is
    // still suspended.
    char path[MAX_PATH * 4];
    DWORD length = sizeof path;
    return QueryFullProcessImageNameA(process, 0, path, &length) ? std::string(path, length) : std::string();
}

// Three outcomes: not started, with the error set; ended in time, with the exit code read; or out
// of time, when the process is terminated and neither ended nor exit_code is set here.
process_result run_program(const std::string &application, const std::string &command_line, DWORD timeout_ms,
                           const char *current_dir)
{
    process_result result;
    PROCESS_INFORMATION info;
    if (!start_program(application, command_line, &info, 0, current_dir)) {
        result.error = GetLastError();
        return result;
    }
    result.started = true;
    // Only the process handle is needed for waiting; the thread's would otherwise leak.
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, timeout_ms) == WAIT_OBJECT_0) {
        result.ended = true;
        GetExitCodeProcess(info.hProcess, &result.exit_code);
    } else {
        TerminateProcess(info.hProcess, 99);
    }
    CloseHandle(info.hProcess);
    return result;
}

// Opening alone proves nothing: an ended process can still be opened while someone holds a handle
// to it. The wait of 0 ms times out only if it still runs. A process that cannot be opened counts
// as not alive.
bool process_alive(DWORD process_id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr)
        return false;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

static bool starts_with_ignoring_case(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Running processes whose image lies in the directory or deeper, without the calling one. Those
// that cannot be opened are left out.
std::vector<DWORD> processes_below(const std::string &directory)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue;
        std::string image = image_of(process);
        // The added backslash keeps neighbours out: C:\t\run must not match C:\t\run2\a.exe.
        bool below = !image.empty() && starts_with_ignoring_case(image, directory + "\\");
        // A process in the snapshot may have ended since it was taken.
        if (below && WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            found.push_back(entry.th32ProcessID);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Ends them one after another, waiting up to five seconds for each, since TerminateProcess returns
// before the process is gone. Exit code 98 differs from the 99 that run_program uses on a timeout.
// Ids that cannot be opened are passed over.
void end_processes(const std::vector<DWORD> &ids)
{
    for (DWORD id : ids) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr)
            continue;
        TerminateProcess(process, 98);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

void kill_processes_below(const std::string &directory)
{
    end_processes(processes_below(directory));
}

// Values that were just open and now are not, in ascending order. Any handle made later may take
// one of them, so they are free only until then.
std::vector<HANDLE> free_handle_values()
{
    std::vector<HANDLE> handles;
    for (int i = 0; i < 32; i++)
        handles.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Closing waits until all 32 exist; closed one by one, the same value could come back each
    // time.
    for (HANDLE handle : handles)
        CloseHandle(handle);
    std::sort(handles.begin(), handles.end());
    return handles;
}

// The write end of a pipe whose read end is already closed, so writing to it fails. The caller
// closes it; INVALID_HANDLE_VALUE means no pipe could be made.
HANDLE channel_without_reader()
{
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return INVALID_HANDLE_VALUE;
    CloseHandle(read_end);
    return write_end;
}

// A manual-reset event, not signalled, which child processes started with inheritance receive. The
// caller closes it.
HANDLE inheritable_event()
{
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, nullptr, TRUE };
    return CreateEventA(&attributes, TRUE, FALSE, nullptr);
}

// Tells only that the value is in use: once closed and given out again, it counts as open for the
// new object.
bool is_open(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// False for a closed handle too, not just for one that is not inheritable.
bool is_inheritable(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}
