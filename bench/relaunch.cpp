// How the supervisor's resources grow over relaunches: starts run.exe, whose
// application crashes on every run, and answers each crash prompt with Yes
// until the given number of relaunches has been made, then with No. At each
// prompt, while the supervisor waits in it, one line on standard output:
//
//   prompt <n> handles <count> private <bytes>
//
// The handle count is the supervisor's entries in the system's handle
// table (Wine's GetProcessHandleCount reports 0); private bytes are its
// PagefileUsage, the committed private memory (Wine reports the resident
// part). Prompt n comes after n - 1 relaunches.
//
//   relaunch <run.exe> <relaunches>
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Each wait for the supervisor has a bound and names what it waited for.
static const DWORD wait_bound_ms = 60000;

struct handle_entry {
    USHORT process_id;
    USHORT back_trace_index;
    UCHAR object_type;
    UCHAR attributes;
    USHORT value;
    void *object;
    ULONG access;
};
struct handle_table {
    ULONG count;
    handle_entry entries[1];
};
typedef LONG(WINAPI *query_system_information_function)(ULONG, void *, ULONG, ULONG *);
static const ULONG system_handle_information = 16;
static const LONG status_info_length_mismatch = (LONG)0xC0000004;

static long handle_count(DWORD process_id)
{
    query_system_information_function query = (query_system_information_function)(void *)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (query == NULL)
        return -1;
    ULONG size = 1 << 16;
    for (;;) {
        handle_table *table = (handle_table *)malloc(size);
        if (table == NULL)
            return -1;
        ULONG needed = 0;
        LONG status = query(system_handle_information, table, size, &needed);
        if (status == status_info_length_mismatch) {
            free(table);
            size *= 2;
            continue;
        }
        long count = -1;
        if (status == 0) {
            count = 0;
            for (ULONG i = 0; i < table->count; i++)
                if (table->entries[i].process_id == (USHORT)process_id)
                    count++;
        }
        free(table);
        return count;
    }
}

static bool wait_for_box(HWND *box, const char *caption)
{
    DWORD start = GetTickCount();
    while ((*box = FindWindowA("#32770", caption)) == NULL) {
        if (GetTickCount() - start >= wait_bound_ms)
            return false;
        Sleep(5);
    }
    return true;
}

static bool wait_until_closed(HWND box)
{
    DWORD start = GetTickCount();
    while (IsWindow(box)) {
        if (GetTickCount() - start >= wait_bound_ms)
            return false;
        Sleep(5);
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: relaunch <run.exe> <relaunches>\n");
        return 2;
    }
    const char *run_exe = argv[1];
    int relaunches = atoi(argv[2]);
    char directory[MAX_PATH];
    snprintf(directory, sizeof directory, "%s", run_exe);
    char *slash = strrchr(directory, '\\');
    if (slash != NULL)
        *slash = '\0';
    char command_line[MAX_PATH + 4];
    snprintf(command_line, sizeof command_line, "\"%s\"", run_exe);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION supervisor;
    if (!CreateProcessA(run_exe, command_line, NULL, NULL, FALSE, 0, NULL, directory, &startup, &supervisor)) {
        fprintf(stderr, "relaunch: cannot start %s: error %lu\n", run_exe, GetLastError());
        return 1;
    }
    CloseHandle(supervisor.hThread);

    int status = 0;
    for (int prompt = 1; prompt <= relaunches + 1; prompt++) {
        HWND box = NULL;
        if (!wait_for_box(&box, run_exe)) {
            fprintf(stderr, "relaunch: no crash prompt %d within %lu ms\n", prompt, wait_bound_ms);
            status = 1;
            break;
        }
        PROCESS_MEMORY_COUNTERS memory;
        ZeroMemory(&memory, sizeof memory);
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(supervisor.hProcess, &memory, sizeof memory);
        printf("prompt %d handles %ld private %lu\n", prompt, handle_count(supervisor.dwProcessId),
               (unsigned long)memory.PagefileUsage);
        fflush(stdout);
        HWND button = GetDlgItem(box, prompt <= relaunches ? IDYES : IDNO);
        if (button == NULL) {
            fprintf(stderr, "relaunch: prompt %d has no Yes or No button\n", prompt);
            status = 1;
            break;
        }
        SendMessageA(button, BM_CLICK, 0, 0);
        if (!wait_until_closed(box)) {
            fprintf(stderr, "relaunch: prompt %d stayed open for %lu ms\n", prompt, wait_bound_ms);
            status = 1;
            break;
        }
    }
    if (WaitForSingleObject(supervisor.hProcess, wait_bound_ms) != WAIT_OBJECT_0) {
        fprintf(stderr, "relaunch: the supervisor did not end within %lu ms\n", wait_bound_ms);
        TerminateProcess(supervisor.hProcess, 1);
        status = 1;
    }
    CloseHandle(supervisor.hProcess);
    return status;
}
