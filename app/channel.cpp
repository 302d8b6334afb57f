// The launch channel: an anonymous pipe from the launcher child to the
// supervisor that carries at most one start record, both ends of it.
#include "app.h"
#include "tested.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

HANDLE channel_handle = INVALID_HANDLE_VALUE;

static const char channel_option[] = "--channel=";
static const size_t channel_option_length = sizeof channel_option - 1;
// Room for "run.exe --channel=", a signed 32-bit value and the space.
static const size_t command_line_reserve = 256;

static bool is_white_space(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

const char *skip_white_space(const char *text)
{
    while (*text != '\0' && is_white_space(*text))
        text++;
    return text;
}

static HANDLE duplicate_uninheritable(HANDLE handle)
{
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return duplicate;
}

// ---- Launcher side ----

const char *parse_channel_option(const char *tail)
{
    if (tail == NULL)
        return NULL;
    const char *text = skip_white_space(tail);
    if (strlen(text) <= channel_option_length || _strnicmp(text, channel_option, channel_option_length) != 0) {
        TRACE("channel.none", "no channel option: no supervisor to report to");
        return text;
    }

    const char *value_text = text + channel_option_length;
    if (is_white_space(*value_text)) {
        TRACE("channel.no-value", "channel option without a value: no supervisor to report to");
        return value_text;
    }

    // Back from the signed 32-bit form of the option, sign-extended on
    // 64-bit Windows as the handle's value was narrowed (see the format).
    HANDLE inherited = (HANDLE)(INT_PTR)atoi(value_text);
    DWORD flags = 0;
    if (inherited != NULL && GetHandleInformation(inherited, &flags)) {
        channel_handle = duplicate_uninheritable(inherited);
        // The inherited copy goes either way, so no process the launcher
        // starts with inheritance can keep the supervisor's read open.
        CloseHandle(inherited);
    }
    if (channel_handle != INVALID_HANDLE_VALUE)
        TRACE("channel.taken", "channel option: handle %d taken over", (int)(INT_PTR)inherited);
    else
        TRACE("channel.not-taken", "channel option: handle %d not taken over: no supervisor to report to",
              (int)(INT_PTR)inherited);

    // The whole token goes, whatever atoi made of it.
    while (*value_text != '\0' && !is_white_space(*value_text))
        value_text++;
    return skip_white_space(value_text);
}

// The same white space in UTF-16: the units of those bytes alone.
static bool is_white_space_unit(wchar_t unit)
{
    return unit < 0x80 && is_white_space((char)unit);
}

static const wchar_t *skip_white_space_units(const wchar_t *text)
{
    while (*text != L'\0' && is_white_space_unit(*text))
        text++;
    return text;
}

// "--channel=" in any case of its letters, as _strnicmp compares it.
static bool starts_with_channel_option(const wchar_t *text)
{
    for (size_t i = 0; i < channel_option_length; i++) {
        wchar_t unit = text[i];
        if (unit >= L'A' && unit <= L'Z')
            unit = (wchar_t)(unit - L'A' + L'a');
        if (unit != (wchar_t)(unsigned char)channel_option[i])
            return false;
    }
    return true;
}

const wchar_t *skip_channel_option_wide(const wchar_t *tail)
{
    if (tail == NULL)
        return NULL;
    const wchar_t *text = skip_white_space_units(tail);
    if (wcslen(text) <= channel_option_length || !starts_with_channel_option(text))
        return text;
    const wchar_t *value_text = text + channel_option_length;
    if (is_white_space_unit(*value_text))
        return value_text;
    while (*value_text != L'\0' && !is_white_space_unit(*value_text))
        value_text++;
    return skip_white_space_units(value_text);
}

bool send_start_record(DWORD process_id, DWORD thread_id)
{
    if (channel_handle == INVALID_HANDLE_VALUE)
        return false;
    start_record record;
    record.process_id = process_id;
    record.thread_id = thread_id;
    DWORD written = 0;
    BOOL wrote = WriteFile(channel_handle, &record, sizeof record, &written, NULL);
    FlushFileBuffers(channel_handle);
    CloseHandle(channel_handle);
    channel_handle = INVALID_HANDLE_VALUE;
    return wrote && written == sizeof record;
}

void close_launch_channel(void)
{
    if (channel_handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(channel_handle);
    channel_handle = INVALID_HANDLE_VALUE;
}

// ---- Supervisor side ----

bool create_launch_channel(HANDLE *read_end, HANDLE *write_end)
{
    *read_end = INVALID_HANDLE_VALUE;
    *write_end = INVALID_HANDLE_VALUE;

    SECURITY_ATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    if (!CreatePipe(read_end, write_end, &attributes, 0)) {
        *read_end = INVALID_HANDLE_VALUE;
        *write_end = INVALID_HANDLE_VALUE;
        return false;
    }

    // The read end must not reach the launcher or anything it starts:
    // a process holding it could swallow the record.
    HANDLE private_read_end = duplicate_uninheritable(*read_end);
    if (private_read_end == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(*read_end);
    *read_end = private_read_end;
    return true;
}

DWORD format_launcher_command_line(HANDLE write_end, const char *tail, char **out_command_line)
{
    size_t tail_length = strlen(tail);
    char *command_line = (char *)malloc(tail_length + command_line_reserve + 1);
    if (command_line == NULL)
        return ERROR_OUTOFMEMORY;
    // _snprintf leaves no NUL when the text fills the limit exactly, hence
    // the byte kept free behind the limit. The handle is printed as a signed
    // 32-bit integer on 64-bit Windows too: the system keeps the values of
    // kernel handles within 32 bits, so that 32-bit and 64-bit processes can
    // pass them to each other, and the narrowing loses nothing.
    int length = _snprintf(command_line, tail_length + command_line_reserve, "run.exe --channel=%d %s",
                           (int)(INT_PTR)write_end, tail);
    if (length < 0) {
        free(command_line);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    command_line[length] = '\0';
    *out_command_line = command_line;
    return 0;
}

DWORD format_launcher_command_line_wide(HANDLE write_end, const wchar_t *tail, wchar_t **out_command_line)
{
    size_t tail_length = wcslen(tail);
    wchar_t *command_line = (wchar_t *)malloc((tail_length + command_line_reserve + 1) * sizeof(wchar_t));
    if (command_line == NULL)
        return ERROR_OUTOFMEMORY;
    int length = _snwprintf(command_line, tail_length + command_line_reserve, L"run.exe --channel=%d %ls",
                            (int)(INT_PTR)write_end, tail);
    if (length < 0) {
        free(command_line);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    command_line[length] = L'\0';
    *out_command_line = command_line;
    return 0;
}

bool receive_start_record(HANDLE read_end, start_record *record)
{
    unsigned char buffer[8];
    DWORD count = 0;
    // Blocks until the record comes or the last write end is closed.
    if (!ReadFile(read_end, buffer, sizeof buffer, &count, NULL) || count != sizeof buffer)
        return false;
    memcpy(&record->process_id, buffer, 4);
    memcpy(&record->thread_id, buffer + 4, 4);
    return record->process_id != 0 && record->thread_id != 0;
}

DWORD adopt_java_process(const start_record *record, HANDLE *out_process)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, record->process_id);
    if (process == NULL)
        return GetLastError();

    DWORD result = 0;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION, FALSE, record->thread_id);
    if (thread == NULL) {
        result = GetLastError();
        CloseHandle(process);
        return result;
    }
    // Only a thread of the reported process is resumed, and only one that
    // was suspended exactly once: anything else is not the launcher's fresh
    // Java process.
    if (GetProcessIdOfThread(thread) != record->process_id || ResumeThread(thread) != 1)
        result = ERROR_NOT_FOUND;
    CloseHandle(thread);

    if (result != 0) {
        CloseHandle(process);
        return result;
    }
    *out_process = process;
    return 0;
}

DWORD choose_watched_process(HANDLE *read_end, HANDLE *write_end, HANDLE *watched)
{
    // With the supervisor's write end gone, the launcher holds the only one,
    // so the read below ends when the launcher sends, closes or exits.
    if (*write_end != INVALID_HANDLE_VALUE) {
        CloseHandle(*write_end);
        *write_end = INVALID_HANDLE_VALUE;
    }

    start_record record;
    bool has_record = receive_start_record(*read_end, &record);
    DWORD result = 0;
    HANDLE java_process = INVALID_HANDLE_VALUE;
    if (has_record) {
        TRACE("record.received", "start record: process %lu, thread %lu", record.process_id, record.thread_id);
        result = adopt_java_process(&record, &java_process);
    }
    CloseHandle(*read_end);
    *read_end = INVALID_HANDLE_VALUE;

    if (has_record && result == 0) {
        CloseHandle(*watched);
        *watched = java_process;
        TRACE("record.adopted", "the Java process %lu taken over and resumed: it is the process to watch",
              record.process_id);
    } else if (has_record) {
        TRACE_FAILURE("record.not-adopted", result,
                      "the reported process not taken over: the launcher child %lu is the process to watch",
                      GetProcessId(*watched));
    } else {
        TRACE("record.none",
              "no start record: the launcher child %lu, which hosts the application or has ended, is the process "
              "to watch",
              GetProcessId(*watched));
    }
    return result;
}
