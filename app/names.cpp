// Names from outside in the ANSI calls: the ANSI form of a name only where
// the system's code page writes every character of it, else the short form
// of a path, which the platform gives in plain characters.
#include "app.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

bool is_plain_ascii(const wchar_t *text, size_t *length)
{
    size_t i = 0;
    bool ascii = true;
    for (; text[i] != L'\0'; i++)
        if (text[i] >= 0x80)
            ascii = false;
    *length = i;
    return ascii;
}

DWORD ansi_form_of(const wchar_t *text, char *buffer, int size)
{
    size_t length = 0;
    // Every ANSI code page writes ASCII as itself, so such a name needs no call.
    if (is_plain_ascii(text, &length)) {
        if (length + 1 > (size_t)size)
            return ERROR_INSUFFICIENT_BUFFER;
        for (size_t i = 0; i <= length; i++)
            buffer[i] = (char)text[i];
        return 0;
    }
    if (size > ANSI_PATH_SIZE)
        size = ANSI_PATH_SIZE;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, size, NULL, NULL) == 0)
        return GetLastError();
    // A character the code page lacks comes back as "?" or as a look-alike
    // ("z" for "ż"): only the way back tells whether the form is the name.
    wchar_t back[ANSI_PATH_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, buffer, -1, back, ANSI_PATH_SIZE) == 0 || wcscmp(back, text) != 0)
        return ERROR_NO_UNICODE_TRANSLATION;
    return 0;
}

// The path with each component that the code page cannot write in its
// short (8.3) name, which the platform makes of plain characters; the other
// components stay as the user reads them. One call for each such component,
// which must exist.
static DWORD short_form_of(const wchar_t *path, char *buffer, int size)
{
    size_t length = wcslen(path);
    if (length > MAX_PATH)
        return ERROR_INSUFFICIENT_BUFFER;
    int used = 0;
    for (size_t start = 0; start <= length;) {
        size_t end = start;
        while (end < length && path[end] != L'\\' && path[end] != L'/')
            end++;
        wchar_t component[MAX_PATH + 1];
        wmemcpy(component, path + start, end - start);
        component[end - start] = L'\0';
        char ansi[ANSI_PATH_SIZE];
        DWORD result = ansi_form_of(component, ansi, sizeof ansi);
        if (result == ERROR_NO_UNICODE_TRANSLATION) {
            // The short name of the path up to here ends with the component's.
            wchar_t prefix[MAX_PATH + 1];
            wmemcpy(prefix, path, end);
            prefix[end] = L'\0';
            wchar_t short_prefix[MAX_PATH + 1];
            DWORD short_length = GetShortPathNameW(prefix, short_prefix, MAX_PATH + 1);
            if (short_length == 0)
                return GetLastError();
            if (short_length > MAX_PATH)
                return ERROR_INSUFFICIENT_BUFFER;
            const wchar_t *short_name = short_prefix + short_length;
            while (short_name > short_prefix && short_name[-1] != L'\\' && short_name[-1] != L'/')
                short_name--;
            // A volume that keeps no short names gives the name back as it is.
            result = ansi_form_of(short_name, ansi, sizeof ansi);
        }
        if (result != 0)
            return result;
        int ansi_length = (int)strlen(ansi);
        // The component, its separator if one follows, and the NUL.
        if (used + ansi_length + (end < length ? 1 : 0) + 1 > size)
            return ERROR_INSUFFICIENT_BUFFER;
        memcpy(buffer + used, ansi, (size_t)ansi_length);
        used += ansi_length;
        if (end < length)
            buffer[used++] = (char)path[end];
        start = end + 1;
    }
    buffer[used] = '\0';
    return 0;
}

DWORD ansi_path_of(const char *what, const wchar_t *path, char *buffer, int size)
{
    DWORD result = ansi_form_of(path, buffer, size);
    if (result != ERROR_NO_UNICODE_TRANSLATION)
        return result;
    result = short_form_of(path, buffer, size);
    if (result == 0)
        TRACE("name.short-form", "%s %s is the short form of %ls, beyond the code page", what, buffer, path);
    else
        TRACE_FAILURE("name.unwritable", result, "%s %ls%s", what, path,
                      result == ERROR_NO_UNICODE_TRANSLATION
                          ? ": this system's code page cannot write it, and its volume keeps no short name for it"
                          : ", beyond the code page, has no short form");
    return result;
}

wchar_t *wide_text_in(UINT code_page, const char *text)
{
    int size = MultiByteToWideChar(code_page, 0, text, -1, NULL, 0);
    if (size == 0)
        return NULL;
    wchar_t *wide = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
    if (wide == NULL)
        return NULL;
    if (MultiByteToWideChar(code_page, 0, text, -1, wide, size) == 0) {
        free(wide);
        return NULL;
    }
    return wide;
}

wchar_t *wide_form_of(const char *text)
{
    return wide_text_in(CP_ACP, text);
}

BOOL create_process_wide(const char *application, wchar_t *command_line, DWORD flags, HANDLE output,
                         PROCESS_INFORMATION *process)
{
    wchar_t *wide_application = NULL;
    if (application != NULL && (wide_application = wide_form_of(application)) == NULL) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (output != INVALID_HANDLE_VALUE) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    BOOL created =
        CreateProcessW(wide_application, command_line, NULL, NULL, TRUE, flags, NULL, NULL, &startup, process);
    DWORD error = GetLastError();
    free(wide_application);
    SetLastError(error);
    return created;
}
