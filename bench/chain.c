// One link of a chain of bare processes, the baseline run.exe is set
// against. Started with a count N greater than 1, it starts itself with N-1
// and waits for it to end; with 1 it ends at once, or after the optional
// second number of milliseconds. A chain of N is N process creations, each
// waiting for the next, and nothing else: "chain 3" for the start-up,
// "chain 2 5000" for a bare process waiting 5 s for a child.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#ifdef CHAIN_WITH_RUN_IMPORTS
#include <shellapi.h>
// Built as chain_imports.exe: imports the DLLs run.exe imports (shell32,
// user32, advapi32) without calling them, which shows what loading them costs.
void *volatile run_imports[] = { (void *)CommandLineToArgvW, (void *)MessageBoxA, (void *)RegOpenKeyExA };
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    (void)instance;
    (void)previous;
    (void)show;
    char *rest = NULL;
    long count = strtol(arguments, &rest, 10);
    long sleep_ms = strtol(rest, NULL, 10);
    if (count <= 1) {
        if (sleep_ms > 0)
            Sleep((DWORD)sleep_ms);
        return 0;
    }

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return 1;
    char command_line[MAX_PATH + 32];
    snprintf(command_line, sizeof command_line, "\"%s\" %ld %ld", path, count - 1, sleep_ms);

    // As run.exe starts its launcher child: inheriting handles, no window.
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessA(path, command_line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child))
        return 1;
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    return (int)code;
}
