// Appends one directory to this process's PATH, for the runtime's DLLs.
#include "java.h"

#include <string.h>

static const DWORD path_buffer_size = 4096;

DWORD append_to_path_env(const char *directory)
{
    char path[path_buffer_size];
    // An empty PATH sets no error of its own; it must not read as success.
    SetLastError(0);
    DWORD length = GetEnvironmentVariableA("PATH", path, path_buffer_size);
    // An unset or empty PATH stays as it is.
    if (length == 0) {
        DWORD error = GetLastError();
        return error != 0 ? error : ERROR_ENVVAR_NOT_FOUND;
    }
    // A value that did not fit comes back as the size it would need.
    if (length > path_buffer_size - 1)
        return ERROR_NOT_ENOUGH_MEMORY;
    size_t directory_length = strlen(directory);
    // The old value, the semicolon, the directory and the NUL; an exact fit is fine.
    if (length + directory_length + 2 > path_buffer_size)
        return ERROR_NOT_ENOUGH_MEMORY;
    path[length] = ';';
    memcpy(path + length + 1, directory, directory_length + 1);
    if (!SetEnvironmentVariableA("PATH", path))
        return GetLastError();
    return 0;
}
