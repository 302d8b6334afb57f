// The output of a separate Java process, while the trace is on: javaw.exe
// has no console and run.exe's processes have none either, so the
// runtime's own words ("Error: Could not find or load main class ...",
// "Invalid maximum heap size ...") would be lost. The launcher gives the
// process a file beside the trace for its standard output and error; the
// supervisor, which sees the process end, puts the file's last lines into
// the trace after the exit code.
#include "app.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// "<trace>.java-<launcher id>.txt": the launcher and the supervisor both
// know the launcher child's id, and a run's file is not another's.
static const wchar_t output_suffix_format[] = L".java-%lu.txt";
// The lines of the file's end that go into the trace, and the bytes read
// for them: a line longer than that is cut at its start.
static const int tail_lines = 20;
static const DWORD tail_room = 16384;

static bool java_output_path(DWORD launcher_id, wchar_t *path, size_t size)
{
    const wchar_t *trace_path = trace_file_path();
    if (trace_path == NULL)
        return false;
    size_t length = wcslen(trace_path);
    // The suffix takes up to 16 characters with a ten-digit id.
    if (length + 16 >= size)
        return false;
    wmemcpy(path, trace_path, length);
    _snwprintf(path + length, size - length, output_suffix_format, launcher_id);
    path[size - 1] = L'\0';
    return true;
}

HANDLE create_java_output_file(const char *java_exe, wchar_t *path, size_t size)
{
    if (!trace_on || !java_output_path(GetCurrentProcessId(), path, size))
        return INVALID_HANDLE_VALUE;
    // Inheritable: the Java process writes into it. Each start makes it new.
    SECURITY_ATTRIBUTES inherited;
    memset(&inherited, 0, sizeof inherited);
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        TRACE_FAILURE("output.file-failed", GetLastError(),
                      "attempt %s: the file for the Java process's output not made: %ls", java_exe, path);
    return file;
}

void close_java_output_file(HANDLE file, const wchar_t *path, const char *java_exe, bool started)
{
    if (file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(file);
    if (started)
        TRACE("output.file", "attempt %s: the Java process writes its output to %ls", java_exe, path);
    else
        DeleteFileW(path);
}

// The start of the last `tail_lines` lines of text[0, length), which ends
// at a line's end or at the file's; a final line break is no line of its own.
static DWORD tail_start(const char *text, DWORD length)
{
    DWORD end = length;
    if (end > 0 && text[end - 1] == '\n')
        end--;
    int lines = 0;
    DWORD at = end;
    while (at > 0) {
        if (text[at - 1] == '\n' && ++lines == tail_lines)
            break;
        at--;
    }
    return at;
}

void trace_java_output_tail(DWORD launcher_id)
{
    wchar_t path[MAX_PATH + 1];
    if (!trace_on || !java_output_path(launcher_id, path, MAX_PATH + 1))
        return;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        TRACE_FAILURE("output.unopened", trace_unless_missing(GetLastError()),
                      "the Java process's output not read: %ls", path);
        return;
    }
    char *text = (char *)malloc(tail_room + 1);
    LARGE_INTEGER size;
    DWORD read = 0;
    bool readable = text != NULL && GetFileSizeEx(file, &size);
    if (readable && size.QuadPart > (LONGLONG)tail_room) {
        LARGE_INTEGER from;
        from.QuadPart = size.QuadPart - tail_room;
        readable = SetFilePointerEx(file, from, NULL, FILE_BEGIN) != FALSE;
    }
    if (readable)
        readable = ReadFile(file, text, tail_room, &read, NULL) != FALSE;
    DWORD error = readable ? 0 : GetLastError();
    CloseHandle(file);
    if (!readable) {
        TRACE_FAILURE("output.unread", error, "the Java process's output not read: %ls", path);
        free(text);
        return;
    }
    if (read == 0) {
        TRACE("output.empty", "the Java process wrote nothing to %ls", path);
        free(text);
        return;
    }
    TRACE("output.tail", "the last lines of the Java process's output, from %ls", path);
    // The runtime writes in the system's code page, as the trace's ANSI text is.
    for (DWORD at = tail_start(text, read); at < read;) {
        DWORD end = at;
        while (end < read && text[end] != '\n')
            end++;
        DWORD shown = end;
        if (shown > at && text[shown - 1] == '\r')
            shown--;
        text[shown] = '\0';
        TRACE("output.line", "| %s", text + at);
        at = end + 1;
    }
    free(text);
}
