// Names from outside in the ANSI calls: the ANSI form of a name only where
// the system's code page writes every character of it, else the short form
// of a path, which the platform gives in plain characters.
#include "app.h"

#include <stdlib.h>
#include <wchar.h>

// Every ANSI code page writes ASCII as itself, so such a name needs no call.
static bool is_ascii(const wchar_t *text, size_t *length)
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
    if (is_ascii(text, &length)) {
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

bool code_page_writes(const wchar_t *text)
{
    size_t length = 0;
    if (is_ascii(text, &length))
        return true;
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    char *ansi = size > 0 ? (char *)malloc((size_t)size) : NULL;
    wchar_t *back = ansi != NULL ? (wchar_t *)malloc((length + 1) * sizeof(wchar_t)) : NULL;
    bool writes = back != NULL && WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, size, NULL, NULL) != 0 &&
                  MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, (int)length + 1) != 0 && wcscmp(back, text) == 0;
    free(back);
    free(ansi);
    return writes;
}

DWORD ansi_path_of(const char *what, const wchar_t *path, char *buffer, int size)
{
    DWORD result = ansi_form_of(path, buffer, size);
    if (result != ERROR_NO_UNICODE_TRANSLATION)
        return result;
    // The short form names the same file in characters of the 8.3 rule. A
    // volume that keeps no short names gives the path back as it is.
    wchar_t short_path[MAX_PATH + 1];
    DWORD length = GetShortPathNameW(path, short_path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        result = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        TRACE_NAME(result, path, ", beyond the code page, has no short form", "%s ", what);
        return result;
    }
    if (ansi_form_of(short_path, buffer, size) != 0) {
        TRACE_NAME(ERROR_NO_UNICODE_TRANSLATION, path,
                   ": this system's code page cannot write it, and its volume keeps no short name for it", "%s ", what);
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    TRACE_NAME(0, path, ", beyond the code page", "%s %s is the short form of ", what, buffer);
    return 0;
}

wchar_t *wide_form_of(const char *text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (size == 0)
        return NULL;
    wchar_t *wide = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
    if (wide == NULL)
        return NULL;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, size) == 0) {
        free(wide);
        return NULL;
    }
    return wide;
}
