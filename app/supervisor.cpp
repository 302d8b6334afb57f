// The supervisor role: one supervised launch after another while a relaunch
// is requested, with the crash prompt after an application that crashed.
#include "app.h"

#include <stdlib.h>
#include <string.h>

#include "step_marks.h"

int relaunch_requested = 1;

static const char lock_file_suffix[] = "\\" PRODUCT_NAME "\\.lock";

char *make_lock_file_path(void)
{
    char app_data[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA("APPDATA", app_data, sizeof app_data);
    // 0 is unset or empty; more than 260 is the size a longer value needs.
    if (length == 0 || length > MAX_PATH)
        return NULL;
    char *path = (char *)malloc(length + sizeof lock_file_suffix);
    if (path == NULL)
        return NULL;
    memcpy(path, app_data, length);
    memcpy(path + length, lock_file_suffix, sizeof lock_file_suffix);
    return path;
}

// Waits for the watched process and reads its exit code.
static DWORD wait_for_exit(HANDLE process, DWORD *exit_code)
{
    DWORD outcome;
    do
        outcome = WaitForSingleObject(process, INFINITE);
    while (outcome == WAIT_TIMEOUT);
    if (outcome == WAIT_FAILED) {
        DWORD error = GetLastError();
        if (error != 0)
            return error;
    }
    if (!GetExitCodeProcess(process, exit_code))
        return GetLastError();
    return 0;
}

// After the watched process ended: a non-zero exit code while the lock file
// is still there is a crash, and the user decides on a relaunch.
static DWORD ask_after_crash(const char *own_path, const char *lock_path)
{
    static const DWORD_PTR inserts[] = { (DWORD_PTR)PRODUCT_NAME };
    int button = show_resource_message(IDS_CRASH_PROMPT, inserts, own_path, CRASH_PROMPT_STYLE);
    if (button == 0)
        return GetLastError();
    if (button == IDYES)
        relaunch_requested = 1;
    DeleteFileA(lock_path);
    return 0;
}

DWORD run_supervised_launch(const char *own_path, const char *tail, HANDLE *read_end, HANDLE *write_end)
{
    char *command_line = NULL;
    DWORD result = format_launcher_command_line(*write_end, tail, &command_line);
    if (result != 0)
        return result;

    char *lock_path = make_lock_file_path();
    DWORD exit_code = 0;
    // Decided before the child exists: a lock file already there means an
    // instance is running, and this supervisor only hands over.
    bool wait = lock_path == NULL || !is_regular_file(lock_path);
    STEP_MARK("command line and lock test");

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    memset(&child, 0, sizeof child);
    if (!CreateProcessA(own_path, command_line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child)) {
        result = GetLastError();
        free(command_line);
        goto crash_test;
    }
    CloseHandle(child.hThread);
    free(command_line);
    STEP_MARK("launcher child created");

    {
        HANDLE watched = child.hProcess;
        result = choose_watched_process(read_end, write_end, &watched);
        // Waiting replaces the result: an adoption that failed only matters
        // to a supervisor that hands over without waiting.
        if (wait)
            result = wait_for_exit(watched, &exit_code);
        STEP_MARK("application ended");
        CloseHandle(watched);
    }

crash_test:
    if (lock_path != NULL && result == 0 && exit_code != 0 && is_regular_file(lock_path))
        result = ask_after_crash(own_path, lock_path);
    free(lock_path);
    return result;
}

void run_supervisor(const char *own_path, const char *tail)
{
    while (relaunch_requested != 0) {
        relaunch_requested = 0;
        HANDLE read_end = INVALID_HANDLE_VALUE;
        HANDLE write_end = INVALID_HANDLE_VALUE;
        bool created = create_launch_channel(&read_end, &write_end);
        STEP_MARK("channel created");
        if (created)
            run_supervised_launch(own_path, tail, &read_end, &write_end);
        if (read_end != INVALID_HANDLE_VALUE)
            CloseHandle(read_end);
        if (write_end != INVALID_HANDLE_VALUE)
            CloseHandle(write_end);
    }
}
