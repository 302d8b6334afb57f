// The launcher role: the application directory as working directory, then
// the search order, then the message that a Java runtime is needed.
#include "java.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

const char *app_args = NULL;
const wchar_t *app_args_wide = NULL;

// The relative paths of the option block resolve against the application
// directory. Nothing here stops the start: the search runs wherever it can.
static void enter_application_directory(const char *own_path)
{
    char directory[MAX_PATH];
    char *file_part = NULL;
    if (strlen(own_path) > MAX_PATH) {
        TRACE("workdir.path-too-long", "own path longer than 260 characters: the working directory stays as it is");
        return;
    }
    DWORD length = GetFullPathNameA(own_path, MAX_PATH, directory, &file_part);
    if (length == 0 || length > MAX_PATH - 1) {
        TRACE_FAILURE("workdir.not-found", length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW,
                      "the application directory not found: the working directory stays as it is");
        return;
    }
    if (file_part != NULL && *file_part != '\0')
        *file_part = '\0';
    if (SetCurrentDirectoryA(directory))
        TRACE("workdir.entered", "working directory %s", directory);
    else
        TRACE_FAILURE("workdir.not-entered", GetLastError(), "working directory %s not entered", directory);
}

// Candidate 1: the working directory, which is the application directory
// unless it could not be entered. A size or buffer that cannot be had skips
// the candidate without a code.
static DWORD probe_working_directory(int *java_pending)
{
    // Read in UTF-16: the working directory may hold a name beyond the code
    // page, which the probe then takes in its short form.
    DWORD size = GetCurrentDirectoryW(0, NULL);
    if (size == 0) {
        TRACE_FAILURE("place.app-dir-no-size", GetLastError(),
                      "place 1, the application directory: the working directory not read");
        return 0;
    }
    wchar_t *directory = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
    if (directory == NULL) {
        TRACE_FAILURE("place.app-dir-no-memory", ERROR_OUTOFMEMORY,
                      "place 1, the application directory: the working directory not read");
        return 0;
    }
    DWORD result;
    char ansi_directory[ANSI_PATH_SIZE];
    if (GetCurrentDirectoryW(size, directory) == 0) {
        result = GetLastError();
        TRACE_FAILURE("place.app-dir-unread", result,
                      "place 1, the application directory: the working directory not read");
    } else if ((result = ansi_path_of("the working directory", directory, ansi_directory, sizeof ansi_directory)) !=
               0) {
        TRACE_FAILURE("place.app-dir-unnamed", result,
                      "place 1, the application directory: not named in the code page");
    } else {
        TRACE("place.app-dir", "place 1, the application directory: %s", ansi_directory);
        result = probe_java_dir(ansi_directory, 1, java_pending);
    }
    free(directory);
    return result;
}

// The stop test after each candidate. It takes the flag by address: read
// only once the candidate has returned.
static bool started(DWORD result, const int *java_pending)
{
    return result == 0 && *java_pending == 0;
}

DWORD launch_app(const char *own_path, const char *tail)
{
    const char *rest = parse_channel_option(tail);
    enter_application_directory(own_path);

    int java_pending = 1;
    app_args = rest;
    // The arguments in UTF-16 where the ANSI tail lost characters: the
    // channel option off the UTF-16 tail by the rule that took it off the
    // ANSI one. A look-alike of white space (an ideographic space, say) is
    // no white space there: the arguments begin with it.
    app_args_wide = skip_channel_option_wide(whole_tail_beyond_code_page());

    DWORD result = probe_working_directory(&java_pending);
    if (started(result, &java_pending))
        return 0;
    static const char *const java_variables[] = { "JAVA_HOME", "JRE_HOME", "JDK_HOME" };
    // The trace numbers the places 1 to 8 in the search order.
    int place = 1;
    for (const char *variable : java_variables) {
        place++;
        TRACE("place.variable", "place %d, %s", place, variable);
        result = probe_java_env(variable, &java_pending);
        if (started(result, &java_pending))
            return 0;
    }
    // The machine's key is read in the registry's view of run.exe's own
    // width, as the system gives it: a runtime of the other width registers
    // in the other view, unseen. The current user's key is one for both.
    static const HKEY hives[] = { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
    const char *machine_view = sizeof(void *) == 8
                                   ? "in the registry's 64-bit view; a 32-bit runtime registers in the other, unseen"
                                   : "in the registry's 32-bit view; a 64-bit runtime registers in the other, unseen";
    for (HKEY hive : hives) {
        place++;
        TRACE("place.registry", "place %d, the %s registration, %s", place,
              hive == HKEY_CURRENT_USER ? "current user's" : "machine's",
              hive == HKEY_CURRENT_USER ? "one key for 32-bit and 64-bit programs" : machine_view);
        result = probe_java_registry(hive, &java_pending);
        if (started(result, &java_pending))
            return 0;
    }
    static const char *const java_executables[] = { "javaw.exe", "java.exe" };
    for (const char *java_exe : java_executables) {
        place++;
        TRACE("place.search-path", "place %d, %s on the search path", place, java_exe);
        result = probe_java_search_path(java_exe, &java_pending);
        if (started(result, &java_pending))
            return 0;
    }

    TRACE("search.java-needed", "no place started the application: the Java needed box");
    static const DWORD_PTR inserts[] = { (DWORD_PTR)PRODUCT_NAME };
    if (show_resource_message(IDS_JAVA_NEEDED, inserts, own_path, ERROR_BOX_STYLE) != 0)
        return 0;
    return GetLastError();
}
