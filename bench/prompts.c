// The floor of the supervisor's growth over relaunches: a bare loop that
// makes the calls a relaunch makes and nothing else. Each round creates an
// inheritable pipe, starts jre\bin\javaw.exe beside this program with
// inheritance, waits for it, closes every handle, and asks with a box of
// the crash prompt's style, captioned with this program's path; Yes goes
// round again. bench/relaunch.exe answers its boxes as it answers run.exe's.
#include <windows.h>

#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    (void)instance;
    (void)previous;
    (void)arguments;
    (void)show;
    char own_path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, own_path, sizeof own_path);
    if (length == 0 || length >= sizeof own_path)
        return 1;
    char child_path[MAX_PATH + 32];
    memcpy(child_path, own_path, length + 1);
    char *slash = strrchr(child_path, '\\');
    if (slash == NULL)
        return 1;
    strcpy(slash + 1, "jre\\bin\\javaw.exe");
    char command_line[MAX_PATH + 34];
    command_line[0] = '"';
    strcpy(command_line + 1, child_path);
    strcat(command_line, "\"");

    int answer = IDYES;
    while (answer == IDYES) {
        SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, NULL, TRUE };
        HANDLE read_end = NULL;
        HANDLE write_end = NULL;
        if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
            return 1;
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child;
        char line[sizeof command_line];
        strcpy(line, command_line);
        if (CreateProcessA(child_path, line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child)) {
            CloseHandle(child.hThread);
            WaitForSingleObject(child.hProcess, INFINITE);
            CloseHandle(child.hProcess);
        }
        CloseHandle(read_end);
        CloseHandle(write_end);
        answer = MessageBoxA(NULL, "The application ended unexpectedly. Start it again?", own_path,
                             MB_YESNO | MB_ICONWARNING);
    }
    return 0;
}
