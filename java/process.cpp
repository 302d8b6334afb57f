// The separate start: java.exe or javaw.exe with the option block, the main
// class and the application's arguments on its command line.
#include "java.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "../app/app.h"

// Creates the Java process with the command line in UTF-16: the ANSI line up
// to the arguments, which the runtime reads in the code page, then the
// arguments as the user gave them, which the code page cannot write whole.
static BOOL create_java_process_wide(const char *application_name, const char *java_exe, char *command_line,
                                     size_t arguments_at, DWORD flags, HANDLE output, PROCESS_INFORMATION *java)
{
    char kept = command_line[arguments_at];
    command_line[arguments_at] = '\0';
    wchar_t *options = wide_form_of(command_line);
    command_line[arguments_at] = kept;
    size_t options_length = options != NULL ? wcslen(options) : 0;
    size_t arguments_length = wcslen(app_args_wide);
    wchar_t *wide_line =
        options != NULL ? (wchar_t *)malloc((options_length + 1 + arguments_length + 1) * sizeof(wchar_t)) : NULL;
    BOOL created = FALSE;
    if (wide_line == NULL) {
        SetLastError(ERROR_OUTOFMEMORY);
    } else {
        wmemcpy(wide_line, options, options_length);
        wide_line[options_length] = L' ';
        wmemcpy(wide_line + options_length + 1, app_args_wide, arguments_length + 1);
        TRACE("attempt.command-line-wide", "attempt %s: command line %ls", java_exe, wide_line);
        created = create_process_wide(application_name, wide_line, flags, output, java);
    }
    DWORD error = GetLastError();
    free(options);
    free(wide_line);
    SetLastError(error);
    return created;
}

DWORD start_java_process(const char *java_exe, int search_path, int *java_pending)
{
    const char *command_name = java_exe;
    const char *application_name = NULL;
    if (search_path == 0) {
        if (!is_regular_file(java_exe)) {
            TRACE("attempt.program-absent", "attempt %s: not there", java_exe);
            return ERROR_CALL_NOT_IMPLEMENTED;
        }
        // java.exe and javaw.exe read the same command line; the file that
        // runs is the application name.
        command_name = "java.exe";
        application_name = java_exe;
    }

    size_t name_length = strlen(command_name);
    size_t class_length = strlen(MAIN_CLASS_NAME);
    size_t args_length = (app_args != NULL && app_args[0] != '\0') ? strlen(app_args) : 0;
    size_t reserve_after = class_length + (args_length != 0 ? 1 + args_length : 0);

    char *command_line = NULL;
    DWORD result = build_jvm_options((int)(name_length + 1), ' ', (int)reserve_after, &command_line, NULL);
    if (result != 0) {
        free(command_line);
        return result;
    }

    memcpy(command_line, command_name, name_length);
    command_line[name_length] = ' ';
    // The class name goes over the block's NUL, into the bytes reserved behind it.
    char *cursor = command_line + name_length + 1 + strlen(command_line + name_length + 1);
    memcpy(cursor, MAIN_CLASS_NAME, class_length);
    cursor += class_length;
    size_t arguments_at = (size_t)(cursor - command_line);
    if (args_length != 0) {
        *cursor++ = ' ';
        memcpy(cursor, app_args, args_length);
        cursor += args_length;
    }
    *cursor = '\0';

    trace_missing_jars(java_exe);
    // Over an open channel the process waits, suspended, for the supervisor
    // to take it over.
    bool suspended = channel_handle != INVALID_HANDLE_VALUE;
    DWORD flags = CREATE_NO_WINDOW | (suspended ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION java;
    memset(&java, 0, sizeof java);
    // With the trace on, the process's output goes to a file beside it.
    wchar_t output_path[MAX_PATH + 1];
    HANDLE output = create_java_output_file(java_exe, output_path, MAX_PATH + 1);
    BOOL created;
    if (app_args_wide != NULL && args_length != 0) {
        created =
            create_java_process_wide(application_name, java_exe, command_line, arguments_at, flags, output, &java);
    } else {
        TRACE("attempt.command-line", "attempt %s: command line %s", java_exe, command_line);
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        if (output != INVALID_HANDLE_VALUE) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
        created = CreateProcessA(application_name, command_line, NULL, NULL, TRUE, flags, NULL, NULL, &startup, &java);
    }
    if (!created)
        result = GetLastError();
    // The process holds its own copy.
    close_java_output_file(output, output_path, java_exe, created != FALSE);
    if (!created) {
        TRACE_FAILURE("attempt.program-failed", result, "attempt %s: failed", java_exe);
        free(command_line);
        return result;
    }

    TRACE("attempt.started-process", "attempt %s: started, process %lu%s", java_exe, java.dwProcessId,
          suspended ? ", suspended for the supervisor" : "");
    *java_pending = 0;
    // Nobody else would resume a process whose record did not reach the
    // supervisor: it then runs unsupervised.
    if (send_start_record(java.dwProcessId, java.dwThreadId)) {
        TRACE("record.sent", "start record sent: the supervisor takes the process over");
    } else if (suspended) {
        TRACE("record.not-sent", "start record not sent: the process resumed, unsupervised");
        ResumeThread(java.hThread);
    } else {
        TRACE("record.no-channel", "no channel: the process runs unsupervised");
    }
    CloseHandle(java.hProcess);
    CloseHandle(java.hThread);
    free(command_line);
    return 0;
}
