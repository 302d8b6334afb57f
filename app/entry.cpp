// Start-up of both roles: cut the tail, pick the role from the parent
// process, run it, and end with exit code 0 whatever happened.
#include "app.h"

#include <stdlib.h>
#include <wchar.h>

#include "../java/java.h"

// Only space and tab end the first item and come before the tail.
template <typename character> static const character *skip_blanks(const character *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

// The one rule for both forms of the command line.
template <typename character> static const character *tail_of(const character *command_line)
{
    if (command_line == NULL)
        return NULL;
    const character *cursor = skip_blanks(command_line);
    if (*cursor == '"') {
        // A quoted first item ends at the next quote; no blank has to follow it.
        cursor++;
        while (*cursor != '\0' && *cursor != '"')
            cursor++;
        if (*cursor == '"')
            cursor++;
    } else {
        while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t')
            cursor++;
    }
    return skip_blanks(cursor);
}

const char *command_line_tail(const char *command_line)
{
    return tail_of(command_line);
}

const wchar_t *whole_tail_beyond_code_page(void)
{
    // Asked once: the command line does not change.
    static bool asked = false;
    static const wchar_t *whole_tail = NULL;
    if (!asked) {
        asked = true;
        // The system made the ANSI command line of the UTF-16 one: where it
        // lost a character, the ANSI tail does not read back as the tail.
        const wchar_t *tail = tail_of(GetCommandLineW());
        const wchar_t *ascii_end = tail;
        while (ascii_end != NULL && *ascii_end != L'\0' && *ascii_end < 0x80)
            ascii_end++;
        wchar_t *ansi_tail = ascii_end != NULL && *ascii_end != L'\0' ? wide_form_of(tail_of(GetCommandLineA())) : NULL;
        if (ansi_tail != NULL && wcscmp(ansi_tail, tail) != 0)
            whole_tail = tail;
        free(ansi_tail);
    }
    return whole_tail;
}

// The own path beyond the code page, with no short form to stand for it:
// no role can run from there, and the user learns why.
static void show_unwritable_own_path(void)
{
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return;
    path[length] = L'\0';
    show_unwritable_name_message("the folder it was installed in", path,
                                 "Move " PRODUCT_NAME " to a folder whose name this system's code page writes, or "
                                 "set the language of Windows for non-Unicode programs to one that writes this name.",
                                 path);
}

int run_entry(const char *tail)
{
    // A trace to CONOUT$ reaches the console attached here.
    BOOL attached = AttachConsole(ATTACH_PARENT_PROCESS);
    start_trace();
    TRACE_NAME("entry.started", 0, GetCommandLineW(), attached ? ", attached to the console it was started from" : "",
               "started as ");

    char *own_path = NULL;
    DWORD result = get_module_path(&own_path);
    if (result != 0) {
        // Without its own path the process can play neither role; its
        // lines are written as the supervisor's.
        trace_role("supervisor");
        TRACE_FAILURE("entry.own-path-unread", result, "own path not read, nothing to do");
        if (result == ERROR_NO_UNICODE_TRANSLATION)
            show_unwritable_own_path();
        free(own_path);
        return 0;
    }
    TRACE("entry.own-path", "own path %s", own_path);

    // A failed check leaves the flag at 0, which means the supervisor role.
    int same_module = 0;
    parent_is_same_module(own_path, &same_module);

    if (same_module == 0) {
        run_supervisor(own_path, tail);
    } else {
        result = launch_app(own_path, tail);
        if (result != 0) {
            TRACE_FAILURE("entry.error-box", result, "the error box");
            show_error_message(result, own_path);
        }
    }

    free(own_path);
    TRACE("entry.end", "ends with exit code 0");
    return 0;
}
