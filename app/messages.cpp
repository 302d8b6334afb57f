// The message boxes: a string-table text with inserts, and the system's
// text for an error code. No box has an owner window.
#include "app.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// LoadStringA and LoadStringW cut a longer text so that it fits with its NUL.
static const int message_buffer_size = MESSAGE_BUFFER_SIZE;

static bool is_plain_ascii(const char *text)
{
    for (; *text != '\0'; text++)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

// Only plain ASCII reads the same in every code page: the ANSI calls would
// turn each other character that the code page cannot write into another.
static bool text_is_plain_ascii(UINT id)
{
    if (id == IDS_CRASH_PROMPT)
        return is_plain_ascii(CRASH_PROMPT_TEXT);
    if (id == IDS_JAVA_NEEDED)
        return is_plain_ascii(JAVA_NEEDED_TEXT);
    return true;
}

// A new heap copy of a UTF-16 text, from the product's own heap.
static wchar_t *copy_wide(const wchar_t *text)
{
    size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    wchar_t *copy = (wchar_t *)malloc(size);
    if (copy != NULL)
        memcpy(copy, text, size);
    return copy;
}

// The caption as the user knows the path, where the own path is the short
// form that stands for a name the code page cannot write; null where the
// caption is to be shown as it is. A generated short name always holds a
// tilde, so no other caption costs a call.
static wchar_t *real_caption(const char *caption)
{
    if (strchr(caption, '~') == NULL)
        return NULL;
    wchar_t *short_form = wide_form_of(caption);
    if (short_form == NULL)
        return NULL;
    wchar_t long_form[MAX_PATH + 1];
    DWORD length = GetLongPathNameW(short_form, long_form, MAX_PATH + 1);
    free(short_form);
    if (length == 0 || length > MAX_PATH)
        return NULL;
    // A short form that the user chose, for a name the code page writes, stays.
    char ansi[ANSI_PATH_SIZE];
    if (ansi_form_of(long_form, ansi, sizeof ansi) == 0)
        return NULL;
    return copy_wide(long_form);
}

wchar_t *box_caption(const char *caption)
{
    wchar_t *real = real_caption(caption);
    return real != NULL ? real : wide_form_of(caption);
}

// MessageBoxA, or MessageBoxW where the caption's real name is not the
// ANSI one. Keeps the box's last error for the caller.
static int show_box(const char *text, const char *caption, UINT style)
{
    wchar_t *wide_caption = real_caption(caption);
    if (wide_caption == NULL)
        return late_message_box(text, caption, style);
    wchar_t *wide_text = wide_form_of(text);
    int button = 0;
    if (wide_text != NULL)
        button = late_message_box_wide(wide_text, wide_caption, style);
    else
        SetLastError(ERROR_OUTOFMEMORY);
    DWORD shown_error = GetLastError();
    free(wide_text);
    free(wide_caption);
    SetLastError(shown_error);
    return button;
}

int show_resource_message(UINT id, const DWORD_PTR *inserts, const char *caption, UINT style)
{
    if (!text_is_plain_ascii(id))
        return show_wide_resource_message(id, inserts, caption, style);
    char text[message_buffer_size];
    if (late_load_string(GetModuleHandleA(NULL), id, text, message_buffer_size) <= 0)
        return 0;

    char *message = NULL;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       text, 0, LANG_USER_DEFAULT, (LPSTR)&message, 0, (va_list *)inserts);
    if (length == 0 || message == NULL)
        return 0;

    // A box that could not be shown gives 0 on Windows and -1 on some of its
    // emulations; either way no button closed it.
    int button = show_box(message, caption, style);
    DWORD shown_error = GetLastError();
    LocalFree(message);
    // Callers report the box's own error, which LocalFree must not replace.
    SetLastError(shown_error);
    return button > 0 ? button : 0;
}

// Not static, so that every run.exe makes the same calls, whatever its texts.
int show_wide_resource_message(UINT id, const DWORD_PTR *inserts, const char *caption, UINT style)
{
    wchar_t text[message_buffer_size];
    wchar_t *name = NULL;
    wchar_t *wide_caption = NULL;
    wchar_t *message = NULL;
    DWORD_PTR wide_inserts[1];
    int button = 0;
    DWORD error = 0;
    if (late_load_string_wide(GetModuleHandleA(NULL), id, text, message_buffer_size) <= 0) {
        error = GetLastError();
        goto done;
    }
    name = wide_form_of((const char *)inserts[0]);
    wide_caption = box_caption(caption);
    if (name == NULL || wide_caption == NULL) {
        error = ERROR_OUTOFMEMORY;
        goto done;
    }
    wide_inserts[0] = (DWORD_PTR)name;
    if (FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       text, 0, LANG_USER_DEFAULT, (LPWSTR)&message, 0, (va_list *)wide_inserts) == 0 ||
        message == NULL) {
        error = GetLastError();
        goto done;
    }
    button = late_message_box_wide(message, wide_caption, style);
    error = GetLastError();

done:
    if (message != NULL)
        LocalFree(message);
    free(wide_caption);
    free(name);
    // Callers report the failing step's own error, which the clean-up must not replace.
    SetLastError(error);
    return button > 0 ? button : 0;
}

void show_error_message(DWORD code, const char *caption)
{
    // System texts may hold inserts such as %1; with no arguments to give,
    // they must be left as they stand instead of read from nowhere.
    char *text = NULL;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       NULL, code, LANG_USER_DEFAULT, (LPSTR)&text, 0, NULL);
    if (length == 0 || text == NULL)
        return;
    show_box(text, caption, ERROR_BOX_STYLE);
    LocalFree(text);
}

void show_unwritable_name_message(const char *what, const wchar_t *name, const char *advice, const wchar_t *caption)
{
    // The name is a path of 260 characters at most; the rest is this text's own.
    wchar_t text[2048];
    int length = _snwprintf(text, sizeof text / sizeof text[0] - 1,
                            L"" PRODUCT_NAME L" cannot use %hs:\n\n%ls\n\nThis system's code page cannot write that "
                            L"name, and its volume keeps no short name that could stand for it.\n\n%hs",
                            what, name, advice);
    if (length < 0)
        return;
    text[length] = L'\0';
    late_message_box_wide(text, caption, ERROR_BOX_STYLE);
}
