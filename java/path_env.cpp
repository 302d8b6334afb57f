// Appends one directory to this process's PATH, for the runtime's DLLs,
// and says in the trace how that went.
#include "java.h"

#include "../app/app.h"

static const DWORD path_buffer_size = 4096;

// The append; *too_long tells a PATH that leaves no room for the directory
// from a failure of the system, as both give ERROR_NOT_ENOUGH_MEMORY.
static DWORD append_directory(const char *directory, DWORD *path_length, bool *too_long)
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
    *path_length = length;
    // An unset or empty PATH stays as it is.
    if (length == 0) {
        DWORD error = GetLastError();
        return error != 0 ? error : ERROR_ENVVAR_NOT_FOUND;
    }
    // A value that did not fit comes back as the size it would need.
    if (length > path_buffer_size - 1) {
        // The size it would need counts the NUL.
        *path_length = length - 1;
        *too_long = true;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The directory goes in right behind the semicolon; it fits with its NUL
    // (an exact fit is fine) or the conversion fails. Room 0 would only ask
    // for the size.
    int room = (int)(path_buffer_size - length - 1);
    if (room == 0 || MultiByteToWideChar(CP_ACP, 0, directory, -1, path + length + 1, room) == 0) {
        *too_long = true;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    path[length] = L';';
    if (!SetEnvironmentVariableW(L"PATH", path))
        return GetLastError();
    return 0;
}

DWORD append_to_path_env(const char *directory)
{
    DWORD path_length = 0;
    bool too_long = false;
    DWORD result = append_directory(directory, &path_length, &too_long);
    if (result == 0)
        TRACE("path.appended", "PATH appended with %s", directory);
    else if (too_long)
        TRACE("path.too-long",
              "PATH not appended with %s: PATH (%lu characters) and the directory take more than the %lu characters "
              "kept for it, so PATH stays as it is",
              directory, path_length, path_buffer_size - 1);
    else
        TRACE_FAILURE("path.append-failed", result, "PATH not appended with %s", directory);
    return result;
}
