// Appends one directory to this process's PATH, for the runtime's DLLs.
#include "java.h"

static const DWORD path_buffer_size = 4096;

DWORD append_to_path_env(const char *directory)
{
    // Read and written in UTF-16: through the ANSI calls every entry that
    // holds a character beyond the code page would come back with "?", in
    // this process and in all that it starts.
    wchar_t path[path_buffer_size];
    // The rule of probe_java_env's read, in a buffer for a PATH rather than
    // a path. An empty PATH sets no error of its own; it must not read as
    // success.
    SetLastError(0);
    DWORD length = GetEnvironmentVariableW(L"PATH", path, path_buffer_size);
    // An unset or empty PATH stays as it is.
    if (length == 0) {
        DWORD error = GetLastError();
        return error != 0 ? error : ERROR_ENVVAR_NOT_FOUND;
    }
    // A value that did not fit comes back as the size it would need.
    if (length > path_buffer_size - 1)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The directory goes in right behind the semicolon; it fits with its NUL
    // (an exact fit is fine) or the conversion fails. Room 0 would only ask
    // for the size.
    int room = (int)(path_buffer_size - length - 1);
    if (room == 0 || MultiByteToWideChar(CP_ACP, 0, directory, -1, path + length + 1, room) == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    path[length] = L';';
    if (!SetEnvironmentVariableW(L"PATH", path))
        return GetLastError();
    return 0;
}
