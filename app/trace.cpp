// The start trace: when TRACE_VARIABLE names a file, every process
// of run.exe appends a line to it for each step of its start, so that a
// start that went wrong can be read back step by step. Off, it costs one
// look at the environment and nothing else.
#include "app.h"
#include "locked_append.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool trace_on = false;

// Opened once, by the path as the process found it at its start: a
// relative path names one file for the supervisor and the launcher, whose
// working directories differ. Not inheritable, so no child holds it.
static HANDLE trace_file = INVALID_HANDLE_VALUE;
// The file's full path as it was at the start, for the files beside it;
// empty where it could not be had.
static wchar_t trace_path[MAX_PATH + 1];
static const char *trace_role_name = NULL;
// The process's creation time, in the 100 ns units of a FILETIME.
static ULONGLONG process_start = 0;

// Lines of the steps before the role is known wait here for it, in
// their order. A list, so that a step added before the role cannot push
// a line out of a store of fixed size.
struct pending_line {
    pending_line *next;
    char *text;
};
static pending_line *first_pending = NULL;
static pending_line **pending_end = &first_pending;

static ULONGLONG file_time_value(const FILETIME *time)
{
    return ((ULONGLONG)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

// The formatted text as a new heap string.
static char *format_text(const char *format, va_list arguments)
{
    // Measuring the text uses up one copy of the arguments.
    va_list measured;
    va_copy(measured, arguments);
    int length = _vscprintf(format, measured);
    va_end(measured);
    if (length < 0)
        return NULL;
    char *text = (char *)malloc((size_t)length + 1);
    if (text != NULL) {
        _vsnprintf(text, (size_t)length + 1, format, arguments);
        text[length] = '\0';
    }
    return text;
}

static char *format_new(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char *text = format_text(format, arguments);
    va_end(arguments);
    return text;
}

// The UTF-8 line as UTF-16 on a console; false when the handle is no
// console after all (the NUL device is a character device too).
static bool write_console_line(const char *line, int length)
{
    int wide_length = MultiByteToWideChar(CP_UTF8, 0, line, length, NULL, 0);
    if (wide_length <= 0)
        return false;
    wchar_t *wide = (wchar_t *)malloc((size_t)wide_length * sizeof(wchar_t));
    if (wide == NULL)
        return false;
    MultiByteToWideChar(CP_UTF8, 0, line, length, wide, wide_length);
    DWORD written = 0;
    BOOL wrote = WriteConsoleW(trace_file, wide, (DWORD)wide_length, &written, NULL);
    free(wide);
    return wrote != FALSE;
}

// The line with its time in front: the system's clock, which runs the same
// in every process, and the milliseconds since this process started.
static char *stamped_line(const char *text)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG at = file_time_value(&now);
    DWORD milliseconds = at > process_start ? (DWORD)((at - process_start) / 10000) : 0;
    SYSTEMTIME clock;
    FileTimeToSystemTime(&now, &clock);
    return format_new("%02u:%02u:%02u.%03u %lu %s %lu %s\r\n", clock.wHour, clock.wMinute, clock.wSecond,
                      clock.wMilliseconds, milliseconds, trace_role_name, GetCurrentProcessId(), text);
}

// One whole line in one write at the end of the file, under the lock, so
// that the lines of several processes never mix. Its time is taken while
// the lock is held: the lines of all processes then stand in the order of
// their times. A console takes no lock and needs none, and gets the line
// in UTF-16, which it shows whatever its code page. Called once the role
// is known; the lines that waited for it get the time of their writing.
static void write_line(const char *text)
{
    if (GetFileType(trace_file) == FILE_TYPE_CHAR) {
        char *line = stamped_line(text);
        if (line == NULL)
            return;
        bool shown = write_console_line(line, (int)strlen(line));
        free(line);
        if (shown)
            return;
    }
    // The lock of locked_append.h, held while the time is taken too.
    OVERLAPPED lock_range;
    bool locked = lock_for_append(trace_file, &lock_range);
    char *line = stamped_line(text);
    if (line != NULL)
        append_at_end(trace_file, line, (DWORD)strlen(line));
    if (locked)
        unlock_after_append(trace_file, &lock_range);
    free(line);
}

// ": <code> (<the system's text for it>)" as a new heap string.
static char *format_failure(DWORD error)
{
    // The system's words for 1411 speak of a window class; here it is the
    // Java class that the line before names.
    static const char class_missing[] = "the class named above was not found";
    // System texts may hold inserts such as %1, which the file stands for.
    static const DWORD_PTR inserts[9] = { (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT,
                                          (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT,
                                          (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT, (DWORD_PTR)TRACE_INSERT };
    // Language 0 lets the system fall back to a text it has.
    char *system_text = NULL;
    DWORD system_length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       NULL, error, 0, (LPSTR)&system_text, 0, (va_list *)inserts);
    const char *shown = system_text;
    if (system_text == NULL)
        shown = "", system_length = 0;
    if (error == ERROR_CLASS_DOES_NOT_EXIST)
        shown = class_missing, system_length = sizeof class_missing - 1;
    // The system ends its texts with a line break, which would break the line.
    while (system_length > 0 &&
           (shown[system_length - 1] == '\n' || shown[system_length - 1] == '\r' || shown[system_length - 1] == ' '))
        system_length--;
    // ": ", up to ten digits, " (", the system's text and ")".
    size_t size = 16 + system_length + 1;
    char *text = (char *)malloc(size);
    if (text != NULL) {
        _snprintf(text, size, ": %lu (%.*s)", error, (int)system_length, shown);
        text[size - 1] = '\0';
    }
    if (system_text != NULL)
        LocalFree(system_text);
    return text;
}

// The UTF-16 length of an ANSI part of a line (null: none), without its NUL.
static int wide_length_of(const char *part)
{
    if (part == NULL || part[0] == '\0')
        return 0;
    int length = MultiByteToWideChar(CP_ACP, 0, part, -1, NULL, 0);
    return length > 0 ? length - 1 : 0;
}

// The parts of a line in the trace's one encoding, UTF-8, as a new heap
// string: ANSI text, a name as the platform gave it in UTF-16 (null: none),
// and two more ANSI parts. A name stays whole whatever the code page can
// write; the ANSI parts come through the code page they are written in.
static char *utf8_line(const char *before, const wchar_t *name, const char *after, const char *failure)
{
    const char *ansi_parts[] = { before, after, failure };
    int lengths[3];
    int name_length = name != NULL ? (int)wcslen(name) : 0;
    int total = name_length;
    for (int i = 0; i < 3; i++) {
        lengths[i] = wide_length_of(ansi_parts[i]);
        total += lengths[i];
    }
    wchar_t *wide = (wchar_t *)malloc(((size_t)total + 1) * sizeof(wchar_t));
    if (wide == NULL)
        return NULL;
    wchar_t *cursor = wide;
    for (int i = 0; i < 3; i++) {
        if (lengths[i] > 0)
            MultiByteToWideChar(CP_ACP, 0, ansi_parts[i], -1, cursor, lengths[i] + 1);
        cursor += lengths[i];
        if (i == 0 && name_length > 0) {
            memcpy(cursor, name, (size_t)name_length * sizeof(wchar_t));
            cursor += name_length;
        }
    }
    *cursor = L'\0';
    char *line = NULL;
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, total + 1, NULL, 0, NULL, NULL);
    if (size > 0 && (line = (char *)malloc((size_t)size)) != NULL)
        WideCharToMultiByte(CP_UTF8, 0, wide, total + 1, line, size, NULL, NULL);
    free(wide);
    return line;
}

void start_trace(void)
{
    trace_on = false;
    if (trace_file != INVALID_HANDLE_VALUE) {
        CloseHandle(trace_file);
        trace_file = INVALID_HANDLE_VALUE;
    }
    // The path may name a folder beyond the code page.
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableW(L"" TRACE_VARIABLE, path, MAX_PATH + 1);
    // Unset, empty or too long for a path: no trace.
    if (length == 0 || length > MAX_PATH)
        return;
    DWORD saved_error = GetLastError();
    // A trace that cannot be opened is no trace.
    trace_file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (trace_file != INVALID_HANDLE_VALUE) {
        DWORD full_length = GetFullPathNameW(path, MAX_PATH + 1, trace_path, NULL);
        if (full_length == 0 || full_length > MAX_PATH)
            trace_path[0] = L'\0';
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
    while (first_pending != NULL) {
        pending_line *pending = first_pending;
        write_line(pending->text);
        first_pending = pending->next;
        free(pending->text);
        free(pending);
    }
    pending_end = &first_pending;
    SetLastError(saved_error);
}

// Writes the line, or keeps it until the role is known; takes it over.
static void emit_line(char *line)
{
    if (line == NULL)
        return;
    if (trace_role_name != NULL) {
        write_line(line);
        free(line);
    } else {
        pending_line *pending = (pending_line *)malloc(sizeof *pending);
        if (pending == NULL) {
            free(line);
            return;
        }
        pending->next = NULL;
        pending->text = line;
        *pending_end = pending;
        pending_end = &pending->next;
    }
}

// One conversion of a format ("%-08lX", say) as the trace's formats write
// them: flags, a width and a precision of digits, a length, a letter.
struct conversion {
    const char *start;
    const char *end;
    char length; // 'h', 'l', 'L' for ll or I64, or 0
    char letter;
};

// The next conversion at or after `at`, "%%" passed over; false at the end.
static bool next_conversion(const char *at, conversion *found)
{
    for (; *at != '\0'; at++) {
        if (*at != '%')
            continue;
        if (at[1] == '%') {
            at++;
            continue;
        }
        const char *cursor = at + 1;
        while (*cursor == '-' || *cursor == '+' || *cursor == ' ' || *cursor == '#' || *cursor == '0')
            cursor++;
        while ((*cursor >= '0' && *cursor <= '9') || *cursor == '.')
            cursor++;
        found->length = 0;
        if (cursor[0] == 'l' && cursor[1] == 'l')
            found->length = 'L', cursor += 2;
        else if (cursor[0] == 'I' && cursor[1] == '6' && cursor[2] == '4')
            found->length = 'L', cursor += 3;
        else if (*cursor == 'l' || *cursor == 'h')
            found->length = *cursor++;
        found->start = at;
        found->letter = *cursor;
        found->end = *cursor != '\0' ? cursor + 1 : cursor;
        return true;
    }
    return false;
}

// Moves *arguments past those that the conversions of format[0, end) take.
static void skip_arguments(const char *format, const char *end, va_list *arguments)
{
    conversion at;
    for (const char *cursor = format; cursor < end && next_conversion(cursor, &at) && at.start < end; cursor = at.end) {
        if (at.letter == 's' || at.letter == 'p')
            (void)va_arg(*arguments, void *);
        else if (at.letter == 'f' || at.letter == 'g' || at.letter == 'e')
            (void)va_arg(*arguments, double);
        else if (at.length == 'L')
            (void)va_arg(*arguments, long long);
        else
            (void)va_arg(*arguments, int);
    }
}

// A format may name one text in UTF-16 with "%ls", a name as the platform
// gave it, which goes into the line whole: the runtime library's own "%ls"
// would write it through the C locale and lose what that cannot write. The
// parts around it are ANSI text, formatted as the format says.
static void trace_parts(DWORD error, const char *format, va_list arguments)
{
    // The step after the trace point may read the last error of the step
    // before it: the trace leaves it as it found it.
    DWORD saved_error = GetLastError();
    const char *wide_at = NULL;
    const char *wide_end = NULL;
    conversion at;
    for (const char *cursor = format; wide_at == NULL && next_conversion(cursor, &at); cursor = at.end)
        if (at.letter == 's' && at.length == 'l')
            wide_at = at.start, wide_end = at.end;
    char *before = NULL;
    char *after = NULL;
    const wchar_t *name = NULL;
    if (wide_at == NULL) {
        before = format_text(format, arguments);
    } else {
        char *head = (char *)malloc((size_t)(wide_at - format) + 1);
        if (head != NULL) {
            memcpy(head, format, (size_t)(wide_at - format));
            head[wide_at - format] = '\0';
            before = format_text(head, arguments);
            free(head);
        }
        va_list rest;
        va_copy(rest, arguments);
        skip_arguments(format, wide_at, &rest);
        name = va_arg(rest, const wchar_t *);
        after = format_text(wide_end, rest);
        va_end(rest);
    }
    char *failure = error != 0 ? format_failure(error) : NULL;
    if (before != NULL && (wide_at == NULL || after != NULL))
        emit_line(utf8_line(before, name, after, failure));
    free(before);
    free(after);
    free(failure);
    SetLastError(saved_error);
}

void trace_line(DWORD error, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    trace_parts(error, format, arguments);
    va_end(arguments);
}

const wchar_t *trace_file_path(void)
{
    return trace_on && trace_path[0] != L'\0' ? trace_path : NULL;
}

DWORD trace_unless_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}
