// Start-up of both roles: cut the tail, pick the role from the parent
// process, run it, and end with exit code 0 whatever happened.
#include "app.h"

#include <stdlib.h>

#include "../java/java.h"

static const char *skip_blanks(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

const char *command_line_tail(const char *command_line)
{
    if (command_line == NULL)
        return NULL;
    const char *cursor = skip_blanks(command_line);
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

int run_entry(const char *tail)
{
    // A trace to CONOUT$ reaches the console attached here.
    BOOL attached = AttachConsole(ATTACH_PARENT_PROCESS);
    start_trace();
    TRACE("started as %s%s", GetCommandLineA(), attached ? ", attached to the console it was started from" : "");

    char *own_path = NULL;
    DWORD result = get_module_path(&own_path);
    if (result != 0) {
        // Without its own path the process can play neither role; its
        // lines are written as the supervisor's.
        trace_role("supervisor");
        TRACE_FAILURE(result, "own path not read, nothing to do");
        free(own_path);
        return 0;
    }
    TRACE("own path %s", own_path);

    // A failed check leaves the flag at 0, which means the supervisor role.
    int same_module = 0;
    parent_is_same_module(own_path, &same_module);

    if (same_module == 0) {
        run_supervisor(own_path, tail);
    } else {
        result = launch_app(own_path, tail);
        if (result != 0) {
            TRACE_FAILURE(result, "the error box");
            show_error_message(result, own_path);
        }
    }

    free(own_path);
    TRACE("ends with exit code 0");
    return 0;
}
