// The start trace: when TRACE_VARIABLE names a file, every process
// of run.exe appends a line to it for each step of its start, so that a
// start that went wrong can be read back step by step. Off, it costs one
// look at the environment and nothing else.
#include "app.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool trace_on = false;

// Opened once, by the path as the process found it at its start: a
// relative path names one file for the supervisor and the launcher, whose
// working directories differ. Not inheritable, so no child holds it.
static HANDLE trace_file = INVALID_HANDLE_VALUE;
static const char *trace_role_name = NULL;
// The process's creation time, in the 100 ns units of a FILETIME.
static ULONGLONG process_start = 0;

// Lines of the few steps before the role is known wait here for it.
struct pending_line {
    DWORD milliseconds;
    char *text;
};
static pending_line pending_lines[4];
static int pending_count = 0;

static ULONGLONG file_time_value(const FILETIME *time)
{
    return ((ULONGLONG)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

static DWORD milliseconds_since_start(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG elapsed = file_time_value(&now) - process_start;
    return (DWORD)(elapsed / 10000);
}

// One byte far past any trace's end, locked by a writer for the time of
// its write: the system's own append for FILE_APPEND_DATA is not one step
// everywhere (Wine's two processes can overwrite each other's lines), and a
// lock past the end blocks no reader of the lines.
static const DWORD lock_byte_high = 0x7FFFFFFF;

// One whole line in one write at the end of the file, under the lock, so
// that the lines of several processes never mix. A console takes no lock
// and needs none. Called once the role is known.
static void write_line(DWORD milliseconds, const char *text)
{
    const char *role = trace_role_name;
    int length = _scprintf("%lu %s %lu %s\r\n", milliseconds, role, GetCurrentProcessId(), text);
    if (length < 0)
        return;
    char *line = (char *)malloc((size_t)length + 1);
    if (line == NULL)
        return;
    _snprintf(line, (size_t)length + 1, "%lu %s %lu %s\r\n", milliseconds, role, GetCurrentProcessId(), text);
    OVERLAPPED lock_range;
    memset(&lock_range, 0, sizeof lock_range);
    lock_range.OffsetHigh = lock_byte_high;
    BOOL locked = LockFileEx(trace_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_range);
    LARGE_INTEGER no_move;
    no_move.QuadPart = 0;
    // A console has no end to seek to; a file that had none would be
    // written over from its start.
    if (SetFilePointerEx(trace_file, no_move, NULL, FILE_END) || GetFileType(trace_file) != FILE_TYPE_DISK) {
        DWORD written = 0;
        WriteFile(trace_file, line, (DWORD)length, &written, NULL);
    }
    if (locked)
        UnlockFileEx(trace_file, 0, 1, 0, &lock_range);
    free(line);
}

// The text with ": <code> (<the system's text for it>)" behind it when
// `error` is not 0, as a new heap string.
static char *format_text(DWORD error, const char *format, va_list arguments)
{
    // Measuring the text uses up one copy of the arguments.
    va_list measured;
    va_copy(measured, arguments);
    int length = _vscprintf(format, measured);
    va_end(measured);
    if (length < 0)
        return NULL;
    char *system_text = NULL;
    DWORD system_length = 0;
    if (error != 0) {
        // System texts may hold inserts such as %1, which stay as they stand.
        // Language 0 lets the system fall back to a text it has.
        system_length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           NULL, error, 0, (LPSTR)&system_text, 0, NULL);
        if (system_text == NULL)
            system_length = 0;
        // The system ends its texts with a line break, which would break the line.
        while (system_length > 0 && (system_text[system_length - 1] == '\n' || system_text[system_length - 1] == '\r' ||
                                     system_text[system_length - 1] == ' '))
            system_length--;
    }
    // ": ", up to ten digits, " (", the system's text and ")".
    size_t size = (size_t)length + (error != 0 ? 16 + system_length : 0) + 1;
    char *text = (char *)malloc(size);
    if (text != NULL) {
        _vsnprintf(text, (size_t)length + 1, format, arguments);
        text[length] = '\0';
        if (error != 0)
            _snprintf(text + length, size - (size_t)length, ": %lu (%.*s)", error, (int)system_length,
                      system_text != NULL ? system_text : "");
        text[size - 1] = '\0';
    }
    if (system_text != NULL)
        LocalFree(system_text);
    return text;
}

void start_trace(void)
{
    trace_on = false;
    if (trace_file != INVALID_HANDLE_VALUE) {
        CloseHandle(trace_file);
        trace_file = INVALID_HANDLE_VALUE;
    }
    char path[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA(TRACE_VARIABLE, path, sizeof path);
    // Unset, empty or too long for a path: no trace.
    if (length == 0 || length > MAX_PATH)
        return;
    DWORD saved_error = GetLastError();
    // A trace that cannot be opened is no trace.
    trace_file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (trace_file != INVALID_HANDLE_VALUE) {
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
            process_start = file_time_value(&created);
        } else {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            process_start = file_time_value(&now);
        }
        trace_on = true;
    }
    SetLastError(saved_error);
}

void trace_role(const char *role)
{
    if (!trace_on)
        return;
    DWORD saved_error = GetLastError();
    trace_role_name = role;
    for (int i = 0; i < pending_count; i++) {
        write_line(pending_lines[i].milliseconds, pending_lines[i].text);
        free(pending_lines[i].text);
    }
    pending_count = 0;
    SetLastError(saved_error);
}

void trace_line(DWORD error, const char *format, ...)
{
    // The step after the trace point may read the last error of the step
    // before it: the trace leaves it as it found it.
    DWORD saved_error = GetLastError();
    DWORD milliseconds = milliseconds_since_start();
    va_list arguments;
    va_start(arguments, format);
    char *text = format_text(error, format, arguments);
    va_end(arguments);
    if (text != NULL) {
        if (trace_role_name != NULL) {
            write_line(milliseconds, text);
            free(text);
        } else if (pending_count < (int)(sizeof pending_lines / sizeof pending_lines[0])) {
            pending_lines[pending_count].milliseconds = milliseconds;
            pending_lines[pending_count].text = text;
            pending_count++;
        } else {
            free(text);
        }
    }
    SetLastError(saved_error);
}

DWORD trace_unless_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}
