// Start-up of both roles: cut the tail, pick the role from the parent
// process, run it, and end with exit code 0 whatever happened.
#include "app.h"

#include <stdlib.h>

#include "../java/java.h"
#include "step_marks.h"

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
    STEP_MARK("entry");
    AttachConsole(ATTACH_PARENT_PROCESS);
    STEP_MARK("console attached");

    char *own_path = NULL;
    if (get_module_path(&own_path) != 0) {
        free(own_path);
        return 0;
    }
    STEP_MARK("own path read");

    // A failed check leaves the flag at 0, which means the supervisor role.
    int same_module = 0;
    parent_is_same_module(own_path, &same_module);
    STEP_MARK("role checked");

    if (same_module == 0) {
        run_supervisor(own_path, tail);
    } else {
        DWORD result = launch_app(own_path, tail);
        if (result != 0)
            show_error_message(result, own_path);
    }

    free(own_path);
    STEP_MARK("role ended");
    return 0;
}
