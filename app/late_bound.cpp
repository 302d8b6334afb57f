// The few calls of user32 and shell32, bound when first needed. Most starts
// show no box and split no arguments, and loading those two libraries costs
// a process more than all the rest of run.exe's own work.
#include "app.h"

typedef int(WINAPI *load_string_function)(HINSTANCE, UINT, LPSTR, int);
typedef int(WINAPI *message_box_function)(HWND, LPCSTR, LPCSTR, UINT);
typedef LPWSTR *(WINAPI *command_line_to_argv_function)(LPCWSTR, int *);

// Both are known DLLs, which the system loads from its own directory only.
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

int late_message_box(const char *text, const char *caption, UINT style)
{
    message_box_function message_box = (message_box_function)(void *)bind("user32.dll", "MessageBoxA");
    return message_box != NULL ? message_box(NULL, text, caption, style) : 0;
}

wchar_t **late_command_line_to_argv(const wchar_t *command_line, int *count)
{
    command_line_to_argv_function split =
        (command_line_to_argv_function)(void *)bind("shell32.dll", "CommandLineToArgvW");
    return split != NULL ? split(command_line, count) : NULL;
}
