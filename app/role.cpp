// The own path, and the look at the parent process that picks the role.
#include "app.h"

#include <psapi.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

// 260 characters and the NUL; a longer path comes back cut to this size.
static const DWORD path_buffer_size = MAX_PATH + 1;

DWORD get_module_path(char **out_path)
{
    char buffer[path_buffer_size];
    DWORD length = GetModuleFileNameA(NULL, buffer, path_buffer_size);
    if (length == 0)
        return GetLastError();
    // A full buffer means the path was cut (and older systems leave no NUL).
    if (length == path_buffer_size)
        length = MAX_PATH;

    char *path = (char *)malloc(length + 1);
    if (path == NULL)
        return ERROR_OUTOFMEMORY;
    memcpy(path, buffer, length);
    path[length] = '\0';
    *out_path = path;
    return 0;
}

// Compares only the letters A to Z regardless of case; every other byte,
// those of 0x80 and above included, must match exactly.
static bool same_ascii_ignoring_case(const char *left, const char *right, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        char a = left[i];
        char b = right[i];
        if (a >= 'a' && a <= 'z')
            a = (char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = (char)(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

static DWORD find_parent_process_id(DWORD *out_parent_id)
{
    DWORD result = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return GetLastError();

    DWORD own_id = GetCurrentProcessId();
    PROCESSENTRY32 entry;
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (!Process32First(snapshot, &entry)) {
        result = GetLastError();
        goto cleanup;
    }
    while (entry.th32ProcessID != own_id) {
        // The end of the list without the own process gives ERROR_NO_MORE_FILES.
        if (!Process32Next(snapshot, &entry)) {
            result = GetLastError();
            goto cleanup;
        }
    }
    *out_parent_id = entry.th32ParentProcessID;

cleanup:
    CloseHandle(snapshot);
    return result;
}

// A failed check leaves the role to the supervisor.
static DWORD parent_check_failed(DWORD error, const char *step, DWORD parent_id)
{
    trace_role("supervisor");
    TRACE_FAILURE(error, "parent check failed at %s (parent %lu), so this is the supervisor", step, parent_id);
    return error;
}

DWORD parent_is_same_module(const char *own_path, int *same_module)
{
    DWORD parent_id = 0;
    DWORD result = find_parent_process_id(&parent_id);
    if (result != 0)
        return parent_check_failed(result, "the process snapshot", parent_id);
    TRACE("parent %lu found in the process snapshot", parent_id);

    HANDLE parent = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent_id);
    if (parent == NULL)
        return parent_check_failed(GetLastError(), "opening the parent", parent_id);

    char parent_path[path_buffer_size];
    DWORD length = GetModuleFileNameExA(parent, NULL, parent_path, path_buffer_size);
    if (length == 0) {
        result = parent_check_failed(GetLastError(), "the parent's path", parent_id);
    } else {
        // The own path matches when it begins with the parent's path; a
        // shorter own path stops at its NUL, which differs from the parent's byte.
        size_t own_length = strlen(own_path);
        *same_module = (own_length >= length && same_ascii_ignoring_case(parent_path, own_path, length)) ? 1 : 0;
        trace_role(*same_module != 0 ? "launcher" : "supervisor");
        TRACE("parent %lu runs %.*s: %s", parent_id, (int)length, parent_path,
              *same_module != 0 ? "the same program, so this is the launcher"
                                : "another program, so this is the supervisor");
    }
    CloseHandle(parent);
    return result;
}
