// One link of a chain of bare processes, the floor run.exe is set against.
//
//   chain <N> [<ms> ["<program>" <command line>]]
//
// Started with a count N greater than 1, it starts the next link with N-1
// and waits for it to end. The last link (N = 1) ends at once, or after the
// optional number of milliseconds; or, where a program is named, the link
// before it starts that program with that command line instead, so that the
// chain ends in the same runtime run.exe starts. "chain 3" is three bare
// process creations; "chain 2 5000" a bare process waiting 5 s for a child.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    (void)instance;
    (void)previous;
    (void)show;
    char *rest = NULL;
    long count = strtol(arguments, &rest, 10);
    long sleep_ms = strtol(rest, &rest, 10);
    while (*rest == ' ')
        rest++;
    // The named last program: a quoted path, then its whole command line.
    const char *last_program = NULL;
    const char *last_command_line = NULL;
    char program[MAX_PATH];
    if (*rest == '"') {
        const char *end = strchr(rest + 1, '"');
        if (end == NULL || end - rest - 1 >= MAX_PATH)
            return 1;
        memcpy(program, rest + 1, (size_t)(end - rest - 1));
        program[end - rest - 1] = '\0';
        last_program = program;
        last_command_line = end[1] == ' ' ? end + 2 : end + 1;
    }
    if (count <= 1) {
        if (sleep_ms > 0)
            Sleep((DWORD)sleep_ms);
        return 0;
    }

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return 1;
    size_t size = MAX_PATH + 64 + strlen(rest);
    char *command_line = (char *)malloc(size);
    if (command_line == NULL)
        return 1;
    const char *next_program = path;
    if (count == 2 && last_program != NULL) {
        next_program = last_program;
        snprintf(command_line, size, "%s", last_command_line);
    } else {
        snprintf(command_line, size, "\"%s\" %ld %ld %s", path, count - 1, sleep_ms, rest);
    }

    // As run.exe starts its children: inheriting handles, no window.
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    BOOL created =
        CreateProcessA(next_program, command_line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child);
    free(command_line);
    if (!created)
        return 1;
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    return (int)code;
}
