// The message boxes: a string-table text with inserts, and the system's
// text for an error code. No box has an owner window.
#include "app.h"

// LoadStringA cuts a longer text so that it fits with its NUL.
static const int message_buffer_size = 1024;

int show_resource_message(UINT id, const DWORD_PTR *inserts, const char *caption, UINT style)
{
    char text[message_buffer_size];
    if (late_load_string(GetModuleHandleA(NULL), id, text, message_buffer_size) <= 0)
        return 0;

    char *message = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  text, 0, LANG_USER_DEFAULT, (LPSTR)&message, 0, (va_list *)inserts);
    if (length == 0 || message == NULL)
        return 0;

    // A box that could not be shown gives 0 on Windows and -1 on some of its
    // emulations; either way no button closed it.
    int button = late_message_box(message, caption, style);
    DWORD shown_error = GetLastError();
    LocalFree(message);
    // Callers report the box's own error, which LocalFree must not replace.
    SetLastError(shown_error);
    return button > 0 ? button : 0;
}

void show_error_message(DWORD code, const char *caption)
{
    // System texts may hold inserts such as %1; with no arguments to give,
    // they must be left as they stand instead of read from nowhere.
    char *text = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, LANG_USER_DEFAULT, (LPSTR)&text, 0, NULL);
    if (length == 0 || text == NULL)
        return;
    late_message_box(text, caption, ERROR_BOX_STYLE);
    LocalFree(text);
}
