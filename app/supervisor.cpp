// The supervisor role: one supervised launch after another while a relaunch
// is requested, with the crash prompt after an application that crashed.
#include "app.h"
#include "tested.h"

#include <stdlib.h>
#include <string.h>

int relaunch_requested = 1;

static const char lock_file_suffix[] = "\\" PRODUCT_HOME_FOLDER "\\.lock";

// The lock file path, or null; *unwritable tells that APPDATA holds a name
// that the code page cannot write and that has no short form either.
// `app_data` receives APPDATA's value, of 260 characters at most.
static char *lock_file_path(wchar_t *app_data, bool *unwritable)
{
    *unwritable = false;
    // Read in UTF-16: the ANSI call turns a character beyond the code page
    // into "?", and the lock file would never be found. Unset, empty and
    // too long are one case here, no lock file, as for the trace's
    // variable; the Java variables and PATH tell the three apart.
    DWORD length = GetEnvironmentVariableW(L"APPDATA", app_data, MAX_PATH + 1);
    // 0 is unset or empty; more than 260 is the size a longer value needs.
    if (length == 0 || length > MAX_PATH)
        return NULL;
    char ansi_app_data[ANSI_PATH_SIZE];
    DWORD result = ansi_path_of("APPDATA", app_data, ansi_app_data, sizeof ansi_app_data);
    if (result != 0) {
        *unwritable = result == ERROR_NO_UNICODE_TRANSLATION;
        return NULL;
    }
    size_t ansi_length = strlen(ansi_app_data);
    char *path = (char *)malloc(ansi_length + sizeof lock_file_suffix);
    if (path == NULL)
        return NULL;
    memcpy(path, ansi_app_data, ansi_length);
    memcpy(path + ansi_length, lock_file_suffix, sizeof lock_file_suffix);
    return path;
}

char *make_lock_file_path(void)
{
    wchar_t app_data[MAX_PATH + 1];
    bool unwritable = false;
    return lock_file_path(app_data, &unwritable);
}

// Waits for the watched process and reads its exit code.
static DWORD wait_for_exit(HANDLE process, DWORD *exit_code)
{
    // An INFINITE wait does not time out; were one to report it, the wait
    // would only start again.
    DWORD outcome;
    do
        outcome = WaitForSingleObject(process, INFINITE);
    while (outcome == WAIT_TIMEOUT);
    // A failed wait without an error of its own still reads the exit code.
    if (outcome == WAIT_FAILED) {
        DWORD error = GetLastError();
        if (error != 0) {
            TRACE_FAILURE("watch.wait-failed", error, "waiting for the watched process failed");
            return error;
        }
    }
    if (!GetExitCodeProcess(process, exit_code)) {
        DWORD error = GetLastError();
        TRACE_FAILURE("watch.exit-code-unread", error, "the watched process's exit code not read");
        return error;
    }
    // Exception codes read best in hex.
    if (*exit_code >= 0x80000000)
        TRACE("watch.ended-exception", "the watched process ended with exit code %lu (0x%08lX)", *exit_code,
              *exit_code);
    else
        TRACE("watch.ended", "the watched process ended with exit code %lu", *exit_code);
    return 0;
}

// After the watched process ended: a non-zero exit code while the lock file
// is still there is a crash, and the user decides on a relaunch.
static DWORD ask_after_crash(const char *own_path, const char *lock_path, DWORD exit_code)
{
    if (exit_code == 0) {
        TRACE("crash.orderly-end", "exit code 0 is an orderly end: no crash prompt");
        return 0;
    }
    if (lock_path == NULL || !is_regular_file(lock_path)) {
        TRACE("crash.no-lock-file", "%s: no crash prompt",
              lock_path == NULL ? "no lock file to look at" : "the lock file is not there (deleted, or never made)");
        return 0;
    }
    TRACE("crash.prompt", "the lock file is still there: a crash, the crash prompt");
    static const DWORD_PTR inserts[] = { (DWORD_PTR)PRODUCT_NAME };
    int button = show_resource_message(IDS_CRASH_PROMPT, inserts, own_path, CRASH_PROMPT_STYLE);
    if (button == 0) {
        DWORD error = GetLastError();
        TRACE_FAILURE("crash.prompt-failed", error, "the crash prompt could not be shown");
        return error;
    }
    if (button == IDYES)
        relaunch_requested = 1;
    BOOL deleted = DeleteFileA(lock_path);
    TRACE("crash.answer", "answer %s; the lock file %s", button == IDYES ? "Yes: the application starts again" : "No",
          deleted ? "deleted" : "could not be deleted");
    return 0;
}

static void trace_lock_file(const char *lock_path, bool wait, bool unwritable)
{
    if (unwritable)
        TRACE("lock.unwritable",
              "no lock file: APPDATA has no ANSI form; the supervisor will wait and cannot tell a crash");
    else if (lock_path == NULL)
        TRACE("lock.no-app-data",
              "no lock file: APPDATA is unset, empty or longer than 260 characters; the supervisor will wait");
    else if (wait)
        TRACE("lock.absent", "lock file %s is not there as a file: the supervisor will wait for the application",
              lock_path);
    else
        TRACE("lock.present",
              "lock file %s is there: another instance runs; this one starts the application and does not wait "
              "(when no instance runs, it is left from a crash: delete it)",
              lock_path);
}

// APPDATA beyond the code page with no short form: the application starts
// all the same, but no crash can be told, and the user learns why.
static void show_unwritable_app_data(const char *own_path, const wchar_t *app_data)
{
    wchar_t *caption = box_caption(own_path);
    if (caption != NULL)
        show_unwritable_name_message(
            "the folder APPDATA names for its lock file", app_data,
            PRODUCT_NAME " starts all the same, but cannot offer to start it again after a crash. Set the language "
                         "of Windows for non-Unicode programs to one that writes this name, or have short names made "
                         "on that volume (fsutil 8dot3name) and the folder made anew.",
            caption);
    free(caption);
}

DWORD run_supervised_launch(const char *own_path, const char *tail, HANDLE *read_end, HANDLE *write_end)
{
    char *command_line = NULL;
    wchar_t *wide_command_line = NULL;
    char *lock_path = NULL;
    HANDLE watched = INVALID_HANDLE_VALUE;
    DWORD exit_code = 0;
    bool wait = true;
    bool unwritable_app_data = false;
    wchar_t app_data[MAX_PATH + 1];
    BOOL created = FALSE;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    memset(&child, 0, sizeof child);

    // Arguments beyond the code page reach the launcher child whole only in UTF-16.
    const wchar_t *whole_tail = whole_tail_beyond_code_page();
    DWORD result = whole_tail != NULL ? format_launcher_command_line_wide(*write_end, whole_tail, &wide_command_line)
                                      : format_launcher_command_line(*write_end, tail, &command_line);
    if (result != 0) {
        TRACE_FAILURE("child.command-line-failed", result, "the launcher child's command line not made");
        goto cleanup;
    }

    lock_path = lock_file_path(app_data, &unwritable_app_data);
    // Decided before the child exists: a lock file already there means an
    // instance is running, and this supervisor only hands over.
    wait = lock_path == NULL || !is_regular_file(lock_path);
    trace_lock_file(lock_path, wait, unwritable_app_data);
    if (unwritable_app_data)
        show_unwritable_app_data(own_path, app_data);

    if (wide_command_line != NULL) {
        TRACE("child.command-line-wide", "launcher child: %ls", wide_command_line);
        // The ANSI own path, a short form where need be, names the program.
        created = create_process_wide(own_path, wide_command_line, CREATE_NO_WINDOW, INVALID_HANDLE_VALUE, &child);
    } else {
        TRACE("child.command-line", "launcher child: %s", command_line);
        created =
            CreateProcessA(own_path, command_line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child);
    }
    if (!created) {
        result = GetLastError();
        TRACE_FAILURE("child.not-created", result, "launcher child not created");
        goto cleanup;
    }
    CloseHandle(child.hThread);
    free(command_line);
    command_line = NULL;
    free(wide_command_line);
    wide_command_line = NULL;
    TRACE("child.created", "launcher child %lu created", child.dwProcessId);

    watched = child.hProcess;
    result = choose_watched_process(read_end, write_end, &watched);
    // A waiting supervisor's launch ends with what it watched, whether or
    // not a reported process could be taken over.
    if (wait)
        result = wait_for_exit(watched, &exit_code);
    else
        TRACE("watch.not-waiting", "not waiting: the running instance watches its own application");
    // The words of a Java process that the launcher started and that failed.
    if (trace_on && wait && result == 0 && exit_code != 0 && watched != child.hProcess)
        trace_java_output_tail(child.dwProcessId);
    CloseHandle(watched);
    if (wait && result == 0)
        result = ask_after_crash(own_path, lock_path, exit_code);

cleanup:
    free(command_line);
    free(wide_command_line);
    free(lock_path);
    return result;
}

void run_supervisor(const char *own_path, const char *tail)
{
    int launch = 0;
    while (relaunch_requested != 0) {
        relaunch_requested = 0;
        if (++launch > 1)
            TRACE("supervisor.relaunch", "relaunch: supervised launch %d", launch);
        HANDLE read_end = INVALID_HANDLE_VALUE;
        HANDLE write_end = INVALID_HANDLE_VALUE;
        if (create_launch_channel(&read_end, &write_end))
            run_supervised_launch(own_path, tail, &read_end, &write_end);
        else
            TRACE("supervisor.channel-failed", "launch channel not created: no launch");
        if (read_end != INVALID_HANDLE_VALUE)
            CloseHandle(read_end);
        if (write_end != INVALID_HANDLE_VALUE)
            CloseHandle(write_end);
    }
}
