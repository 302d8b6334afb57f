// Idle processes for the cost of every process running on the machine:
// run.exe walks a process snapshot to its own entry, so each process
// more makes its start longer.
//
//   idle <count> <ready file> <stop file> <most ms>
//
// starts <count> idle copies of itself, writes "<started> <processes in a
// snapshot>" to the ready file once they all run, and ends them when the
// stop file appears, or after <most ms> at the latest. A copy (started as
// "idle - <most ms>") sleeps for <most ms> and ends: even a holder that
// was killed leaves nothing behind for longer.
#include <windows.h>

#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define POLL_MS 20
// Terminated copies end at once; this bounds the wait for the last of them.
#define END_WAIT_MS 30000

static DWORD processes_in_a_snapshot(void)
{
    DWORD count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        count++;
    CloseHandle(snapshot);
    return count;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    (void)instance;
    (void)previous;
    (void)show;
    if (__argc == 3 && strcmp(__argv[1], "-") == 0) {
        Sleep((DWORD)strtoul(__argv[2], NULL, 10));
        return 0;
    }
    (void)arguments;
    if (__argc != 5)
        return 2;
    long count = strtol(__argv[1], NULL, 10);
    const char *ready_path = __argv[2];
    const char *stop_path = __argv[3];
    DWORD most_ms = (DWORD)strtoul(__argv[4], NULL, 10);
    HANDLE *copies = (HANDLE *)calloc((size_t)(count > 0 ? count : 1), sizeof(HANDLE));
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (copies == NULL || count < 0 || length == 0 || length >= sizeof path)
        return 1;
    ULONGLONG began = GetTickCount64();

    long started = 0;
    char command_line[MAX_PATH + 32];
    snprintf(command_line, sizeof command_line, "\"%s\" - %lu", path, (unsigned long)most_ms);
    while (started < count) {
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION copy;
        if (!CreateProcessA(path, command_line, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &copy))
            break;
        CloseHandle(copy.hThread);
        copies[started++] = copy.hProcess;
    }

    // Written whole under another name and then renamed: the reader never
    // sees half a line.
    char unfinished[MAX_PATH + 16];
    snprintf(unfinished, sizeof unfinished, "%s.new", ready_path);
    FILE *ready = fopen(unfinished, "w");
    if (ready != NULL) {
        fprintf(ready, "%ld %lu\n", started, (unsigned long)processes_in_a_snapshot());
        fclose(ready);
        MoveFileExA(unfinished, ready_path, MOVEFILE_REPLACE_EXISTING);
    }

    while (GetFileAttributesA(stop_path) == INVALID_FILE_ATTRIBUTES && GetTickCount64() - began < most_ms)
        Sleep(POLL_MS);
    for (long i = 0; i < started; i++)
        TerminateProcess(copies[i], 0);
    ULONGLONG ending = GetTickCount64();
    for (long i = 0; i < started; i++) {
        ULONGLONG spent = GetTickCount64() - ending;
        WaitForSingleObject(copies[i], spent < END_WAIT_MS ? (DWORD)(END_WAIT_MS - spent) : 0);
        CloseHandle(copies[i]);
    }
    free(copies);
    return started == count ? 0 : 1;
}
