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
    // Read in UTF-16: the ANSI call turns a character beyond the code page
    // into "?", a path of no file.
    wchar_t buffer[path_buffer_size];
    DWORD length = GetModuleFileNameW(NULL, buffer, path_buffer_size);
    if (length == 0)
        return GetLastError();
    // A full buffer means the path was cut (and older systems leave no NUL).
    if (length == path_buffer_size)
        length = MAX_PATH;
    buffer[length] = L'\0';

    char ansi_path[ANSI_PATH_SIZE];
    DWORD result = ansi_path_of("own path", buffer, ansi_path, sizeof ansi_path);
    if (result != 0)
        return result;
    size_t ansi_length = strlen(ansi_path);
    char *path = (char *)malloc(ansi_length + 1);
    if (path == NULL)
        return ERROR_OUTOFMEMORY;
    memcpy(path, ansi_path, ansi_length + 1);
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

// A parent path beyond the code page and the own path may name one program
// in two forms: the parent's as it was started, the own path as the short
// form that the supervisor started. Their long forms are compared, with
// letter case as the file system takes it, and the own path must begin
// with the parent's, as in the ANSI comparison.
static bool same_program_beyond_code_page(const wchar_t *parent_path, const char *own_path)
{
    wchar_t *own = wide_form_of(own_path);
    if (own == NULL)
        return false;
    wchar_t own_long[path_buffer_size];
    wchar_t parent_long[path_buffer_size];
    DWORD own_length = GetLongPathNameW(own, own_long, path_buffer_size);
    DWORD parent_length = GetLongPathNameW(parent_path, parent_long, path_buffer_size);
    free(own);
    if (own_length == 0 || own_length > MAX_PATH || parent_length == 0 || parent_length > MAX_PATH)
        return false;
    return own_length >= parent_length &&
           CompareStringOrdinal(parent_long, (int)parent_length, own_long, (int)parent_length, TRUE) == CSTR_EQUAL;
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

static DWORD parent_check_failed(DWORD error, const char *step, DWORD parent_id)
{
    TRACE_FAILURE("role.check-failed", error, "parent check failed at %s (parent %lu), so this is the supervisor", step,
                  parent_id);
    return error;
}

DWORD parent_is_same_module(const char *own_path, int *same_module)
{
    DWORD parent_id = 0;
    DWORD result = find_parent_process_id(&parent_id);
    if (result != 0)
        return parent_check_failed(result, "the process snapshot", parent_id);
    TRACE("role.parent-found", "parent %lu found in the process snapshot", parent_id);

    HANDLE parent = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent_id);
    if (parent == NULL) {
        DWORD error = GetLastError();
        // The ordinary start of the supervisor: the program that started it
        // has ended already, or it has no parent at all (id 0). The system
        // then knows no process of that id, and says 87.
        if (error == ERROR_INVALID_PARAMETER) {
            if (parent_id == 0)
                TRACE("role.no-parent", "no parent process (id 0), so this is the supervisor");
            else
                TRACE("role.parent-gone", "parent %lu no longer runs, so this is the supervisor", parent_id);
            return error;
        }
        return parent_check_failed(error, "opening the parent", parent_id);
    }

    wchar_t parent_path[path_buffer_size];
    DWORD length = GetModuleFileNameExW(parent, NULL, parent_path, path_buffer_size);
    // A path that was cut need not be terminated.
    if (length >= path_buffer_size)
        length = MAX_PATH;
    parent_path[length] = L'\0';
    char parent_ansi[ANSI_PATH_SIZE];
    DWORD parent_exit_code = 0;
    if (length == 0) {
        DWORD error = GetLastError();
        // A parent that has just ended may still be opened, but its path is
        // gone: the same ordinary start as above.
        if (GetExitCodeProcess(parent, &parent_exit_code) && parent_exit_code != STILL_ACTIVE) {
            TRACE("role.parent-ended", "parent %lu has ended, so this is the supervisor", parent_id);
            result = error;
        } else {
            result = parent_check_failed(error, "the parent's path", parent_id);
        }
    } else if (ansi_form_of(parent_path, parent_ansi, sizeof parent_ansi) == 0) {
        // The own path matches when it begins with the parent's path; a
        // shorter own path stops at its NUL, which differs from the parent's byte.
        size_t parent_length = strlen(parent_ansi);
        size_t own_length = strlen(own_path);
        *same_module =
            (own_length >= parent_length && same_ascii_ignoring_case(parent_ansi, own_path, parent_length)) ? 1 : 0;
        TRACE("role.parent-runs", "parent %lu runs %s: %s", parent_id, parent_ansi,
              *same_module != 0 ? "the same program, so this is the launcher"
                                : "another program, so this is the supervisor");
    } else {
        *same_module = same_program_beyond_code_page(parent_path, own_path) ? 1 : 0;
        TRACE("role.parent-runs-wide", "parent %lu runs %ls%s", parent_id, parent_path,
              *same_module != 0 ? ": the same program, so this is the launcher"
                                : ": another program, so this is the supervisor");
    }
    CloseHandle(parent);
    return result;
}
