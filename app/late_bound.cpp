// The few calls of user32, shell32 (or shcore) and the registry, bound when
// first needed.
// Most starts show no box, split no arguments and, in the supervisor, read
// no registry, and loading those libraries costs a process more than all
// the rest of run.exe's own work.
#include "app.h"

typedef int(WINAPI *load_string_function)(HINSTANCE, UINT, LPSTR, int);
typedef int(WINAPI *load_string_wide_function)(HINSTANCE, UINT, LPWSTR, int);
typedef int(WINAPI *message_box_function)(HWND, LPCSTR, LPCSTR, UINT);
typedef int(WINAPI *message_box_wide_function)(HWND, LPCWSTR, LPCWSTR, UINT);
typedef LPWSTR *(WINAPI *command_line_to_argv_function)(LPCWSTR, int *);
typedef LONG(WINAPI *reg_open_key_function)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI *reg_query_value_wide_function)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI *reg_close_key_function)(HKEY);

// All three are known DLLs, which the system loads from its own directory only.
// The library stays loaded for the rest of the process: a box's window
// classes live in it.
static FARPROC bind(const char *library, const char *function)
{
    HMODULE module = GetModuleHandleA(library);
    if (module == NULL)
        module = LoadLibraryA(library);
    if (module == NULL)
        return NULL;
    return GetProcAddress(module, function);
}

int late_load_string(HINSTANCE instance, UINT id, char *buffer, int size)
{
    load_string_function load_string = (load_string_function)(void *)bind("user32.dll", "LoadStringA");
    return load_string != NULL ? load_string(instance, id, buffer, size) : 0;
}

int late_load_string_wide(HINSTANCE instance, UINT id, wchar_t *buffer, int size)
{
    load_string_wide_function load_string = (load_string_wide_function)(void *)bind("user32.dll", "LoadStringW");
    return load_string != NULL ? load_string(instance, id, buffer, size) : 0;
}

int late_message_box(const char *text, const char *caption, UINT style)
{
    message_box_function message_box = (message_box_function)(void *)bind("user32.dll", "MessageBoxA");
    return message_box != NULL ? message_box(NULL, text, caption, style) : 0;
}

int late_message_box_wide(const wchar_t *text, const wchar_t *caption, UINT style)
{
    message_box_wide_function message_box = (message_box_wide_function)(void *)bind("user32.dll", "MessageBoxW");
    return message_box != NULL ? message_box(NULL, text, caption, style) : 0;
}

// The split's rules are shell32's, but shell32 brings user32 and gdi32
// with it: under Wine its load costs a start 18 to 26 ms, where shcore,
// which exports the same call since Windows 8.1, takes 3 to 4 ms. shcore is
// no known DLL everywhere, so it is loaded from the system's directory
// alone; where it is not there (or the flag is unknown), shell32 serves.
static FARPROC bind_split(void)
{
    HMODULE shcore = GetModuleHandleA("shcore.dll");
    if (shcore == NULL)
        shcore = LoadLibraryExA("shcore.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC bound = shcore != NULL ? GetProcAddress(shcore, "CommandLineToArgvW") : NULL;
    return bound != NULL ? bound : bind("shell32.dll", "CommandLineToArgvW");
}

wchar_t **late_command_line_to_argv(const wchar_t *command_line, int *count)
{
    command_line_to_argv_function split = (command_line_to_argv_function)(void *)bind_split();
    if (split == NULL)
        return NULL;
    // The caller reads the last error when the split fails: what the binding
    // left there (a failed GetModuleHandleA, say) is not the split's.
    SetLastError(0);
    return split(command_line, count);
}

// Where kernelbase is loaded and exports the registry calls, advapi32's
// own are forwarders to them: binding them there spares the process the
// load of advapi32. Elsewhere they come from advapi32. kernelbase is only
// looked up, never loaded.
static FARPROC bind_registry(const char *function)
{
    HMODULE kernel_base = GetModuleHandleA("kernelbase.dll");
    FARPROC bound = kernel_base != NULL ? GetProcAddress(kernel_base, function) : NULL;
    return bound != NULL ? bound : bind("advapi32.dll", function);
}

// The registry calls answer with their status, as the platform's do.
static LONG unbound_status(void)
{
    DWORD error = GetLastError();
    return error != 0 ? (LONG)error : ERROR_PROC_NOT_FOUND;
}

LONG late_reg_open_key(HKEY parent, const char *name, REGSAM access, HKEY *out_key)
{
    reg_open_key_function open_key = (reg_open_key_function)(void *)bind_registry("RegOpenKeyExA");
    return open_key != NULL ? open_key(parent, name, 0, access, out_key) : unbound_status();
}

LONG late_reg_query_value_wide(HKEY key, const wchar_t *name, DWORD *type, BYTE *data, DWORD *size)
{
    reg_query_value_wide_function query_value =
        (reg_query_value_wide_function)(void *)bind_registry("RegQueryValueExW");
    return query_value != NULL ? query_value(key, name, NULL, type, data, size) : unbound_status();
}

LONG late_reg_close_key(HKEY key)
{
    reg_close_key_function close_key = (reg_close_key_function)(void *)bind_registry("RegCloseKey");
    return close_key != NULL ? close_key(key) : unbound_status();
}
