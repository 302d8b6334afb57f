// The launcher role: the application directory as working directory, then
// the search order, then the message that a Java runtime is needed.
#include "java.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

const char *app_args = NULL;

// The relative paths of the option block resolve against the application
// directory. Nothing here is reported: the search runs wherever it can.
static void enter_application_directory(const char *own_path)
{
    char directory[MAX_PATH];
    char *file_part = NULL;
    if (strlen(own_path) > MAX_PATH)
        return;
    DWORD length = GetFullPathNameA(own_path, MAX_PATH, directory, &file_part);
    if (length == 0 || length > MAX_PATH - 1)
        return;
    if (file_part != NULL && *file_part != '\0')
        *file_part = '\0';
    SetCurrentDirectoryA(directory);
}

// Candidate 1: the working directory, which is the application directory
// unless it could not be entered. A size or buffer that cannot be had skips
// the candidate without a code.
static DWORD probe_working_directory(int *java_pending)
{
    DWORD size = GetCurrentDirectoryA(0, NULL);
    if (size == 0)
        return 0;
    char *directory = (char *)malloc(size);
    if (directory == NULL)
        return 0;
    DWORD result;
    if (GetCurrentDirectoryA(size, directory) == 0)
        result = GetLastError();
    else
        result = probe_java_dir(directory, 1, java_pending);
    free(directory);
    return result;
}

static bool started(DWORD result, int java_pending)
{
    return result == 0 && java_pending == 0;
}

DWORD launch_app(const char *own_path, const char *tail)
{
    const char *rest = parse_channel_option(tail);
    enter_application_directory(own_path);

    int java_pending = 1;
    app_args = rest;

    if (started(probe_working_directory(&java_pending), java_pending))
        return 0;
    static const char *const java_variables[] = { "JAVA_HOME", "JRE_HOME", "JDK_HOME" };
    for (const char *variable : java_variables)
        if (started(probe_java_env(variable, &java_pending), java_pending))
            return 0;
    if (started(probe_java_registry(HKEY_CURRENT_USER, &java_pending), java_pending))
        return 0;
    if (started(probe_java_registry(HKEY_LOCAL_MACHINE, &java_pending), java_pending))
        return 0;
    if (started(start_java_process("javaw.exe", 1, &java_pending), java_pending))
        return 0;
    if (started(start_java_process("java.exe", 1, &java_pending), java_pending))
        return 0;

    static const DWORD_PTR inserts[] = { (DWORD_PTR)PRODUCT_NAME };
    if (show_resource_message(IDS_JAVA_NEEDED, inserts, own_path, ERROR_BOX_STYLE) != 0)
        return 0;
    return GetLastError();
}
