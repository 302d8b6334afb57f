// Start-up of both roles: take the tail, pick the role from the parent
// process, run it, and end with exit code 0 whatever happened.
#include "app.h"

#include <stdlib.h>
#include <wchar.h>

#include "../java/java.h"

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
    TRACE("entry.started", "started as %ls%s", GetCommandLineW(),
          attached ? ", attached to the console it was started from" : "");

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

    // The one rule of the roles: the launcher is the process whose parent
    // runs the same program; any other, and one whose check failed (which
    // leaves the flag at 0), is the supervisor.
    int same_module = 0;
    parent_is_same_module(own_path, &same_module);
    trace_role(same_module != 0 ? "launcher" : "supervisor");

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
