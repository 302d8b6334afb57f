// Java home probing: a directory, an environment variable, a registry hive
// or the system's search turned into a fixed series of start attempts, ended
// by the first start; each runtime judged by its release file first where
// the application needs a minimum Java version.
#include "java.h"
#include "tested.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "../app/app.h"

static const char java_registry_key[] = "Software\\JavaSoft\\Java Runtime Environment";
static const char client_jvm_suffix[] = "\\bin\\client\\jvm.dll";
static const char server_jvm_suffix[] = "\\bin\\server\\jvm.dll";
static const char jre_suffix[] = "\\jre";
static const char javaw_suffix[] = "\\bin\\javaw.exe";
static const char java_suffix[] = "\\bin\\java.exe";
// The longest suffix and its NUL.
static const size_t suffix_room = sizeof client_jvm_suffix;
static const char release_suffix[] = "\\release";
static const char java_version_key[] = "JAVA_VERSION";
// The head of a release file that is read: a runtime's whole file takes a
// KiB or two, and its JAVA_VERSION line stands among the first.
static const DWORD release_room = 8192;
// The largest number taken for a version: one with more digits names none.
static const int version_limit = 9999;
static const wchar_t old_system_folder[] = L"\\System";

// Room for the name of a variable or registry value in UTF-16, and its NUL.
static const size_t name_room = 256;

static bool started(DWORD result, const int *java_pending)
{
    return result == 0 && *java_pending == 0;
}

// The ANSI name of a variable or value in UTF-16, for the calls that keep
// every character of the value; false when it does not fit.
static bool wide_name_of(const char *name, wchar_t *wide_name)
{
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, (int)name_room) != 0;
}

// ---- The runtime's version ----

// The number whose digits begin at text[*at], or 0 for none or one past
// version_limit; *at moves past its digits.
static int number_at(const char *text, size_t length, size_t *at)
{
    int number = 0;
    bool digits = false;
    for (; *at < length && text[*at] >= '0' && text[*at] <= '9'; (*at)++) {
        digits = true;
        if (number <= version_limit)
            number = number * 10 + (text[*at] - '0');
    }
    return digits && number <= version_limit ? number : 0;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

DWORD java_version_of_release(const char *text, size_t length, int *version)
{
    const size_t key_length = sizeof java_version_key - 1;
    for (size_t line = 0; line < length;) {
        size_t line_end = line;
        while (line_end < length && text[line_end] != '\n')
            line_end++;
        size_t at = line;
        while (at < line_end && is_blank(text[at]))
            at++;
        // JAVA_VERSION_DATE and the like are other keys.
        if (line_end - at > key_length && memcmp(text + at, java_version_key, key_length) == 0) {
            at += key_length;
            while (at < line_end && is_blank(text[at]))
                at++;
            if (at < line_end && text[at] == '=') {
                at++;
                while (at < line_end && is_blank(text[at]))
                    at++;
                if (at < line_end && (text[at] == '"' || text[at] == '\''))
                    at++;
                // The first number is the feature version ("17.0.9"), but
                // in the old form "1.8.0_392" the one after "1.".
                int feature = number_at(text, line_end, &at);
                if (feature == 1 && at + 1 < line_end && text[at] == '.' && text[at + 1] >= '0' &&
                    text[at + 1] <= '9') {
                    at++;
                    feature = number_at(text, line_end, &at);
                }
                if (feature == 0)
                    return ERROR_INVALID_DATA;
                *version = feature;
                return 0;
            }
        }
        line = line_end + 1;
    }
    return ERROR_NOT_FOUND;
}

DWORD read_java_version(const char *java_home, int *version)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    char text[release_room];
    DWORD read = 0;
    DWORD result = 0;
    int units = 0;
    size_t length = strlen(java_home);
    // Every ANSI byte makes one UTF-16 unit at most.
    wchar_t *release_path = (wchar_t *)malloc((length + sizeof release_suffix) * sizeof(wchar_t));
    if (release_path == NULL)
        return ERROR_OUTOFMEMORY;
    // Opened in UTF-16 through the code page, as the ANSI calls open the
    // home's attempts: its name is its own or its short form, whole either way.
    units = MultiByteToWideChar(CP_ACP, 0, java_home, -1, release_path, (int)length + 1);
    if (units == 0) {
        result = GetLastError();
        goto cleanup;
    }
    for (size_t i = 0; i < sizeof release_suffix; i++)
        release_path[units - 1 + i] = (wchar_t)release_suffix[i];
    file = CreateFileW(release_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        result = GetLastError();
        goto cleanup;
    }
    if (!ReadFile(file, text, release_room, &read, NULL)) {
        result = GetLastError();
        goto cleanup;
    }
    // The line that the room cuts is left out: its value may be cut too.
    if (read == release_room)
        while (read > 0 && text[read - 1] != '\n')
            read--;
    result = java_version_of_release(text, read, version);

cleanup:
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    free(release_path);
    return result;
}

// The full path, in UTF-16, of the program that CreateProcess starts for a
// bare file name: the first of run.exe's own folder, the working folder,
// the system folder, the Windows folder's System, the Windows folder and
// the entries of PATH that holds it. The launcher's working folder is its
// own folder, searched first anyway: NoDefaultCurrentDirectoryInExePath,
// which takes the working folder out of CreateProcess's search, is not read.
DWORD find_program_on_search_path(const char *file_name, wchar_t *found, DWORD found_size)
{
    wchar_t name[name_room];
    wchar_t own[MAX_PATH + 1];
    wchar_t system[MAX_PATH + 1];
    wchar_t windows[MAX_PATH + 1];
    if (!wide_name_of(file_name, name))
        return ERROR_INVALID_PARAMETER;
    DWORD own_length = GetModuleFileNameW(NULL, own, MAX_PATH + 1);
    if (own_length == 0)
        return GetLastError();
    // A path that did not fit comes back cut, as long as the buffer.
    if (own_length > MAX_PATH)
        return ERROR_INSUFFICIENT_BUFFER;
    // The folder keeps its separator, so that a root stays one.
    while (own_length > 0 && own[own_length - 1] != L'\\' && own[own_length - 1] != L'/')
        own_length--;
    UINT system_length = GetSystemDirectoryW(system, MAX_PATH + 1);
    UINT windows_length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (system_length == 0 || windows_length == 0)
        return GetLastError();
    if (system_length > MAX_PATH || windows_length > MAX_PATH)
        return ERROR_INSUFFICIENT_BUFFER;
    // Both sizes count the NUL; an unset PATH gives 0.
    DWORD directory_size = GetCurrentDirectoryW(0, NULL);
    DWORD path_size = GetEnvironmentVariableW(L"PATH", NULL, 0);
    size_t size = own_length + 1 + directory_size + 1 + system_length + 1 + windows_length +
                  sizeof old_system_folder / sizeof(wchar_t) + windows_length + 1 + path_size + 1;
    wchar_t *folders = (wchar_t *)malloc(size * sizeof(wchar_t));
    if (folders == NULL)
        return ERROR_OUTOFMEMORY;

    size_t at = 0;
    wmemcpy(folders, own, own_length);
    at += own_length;
    folders[at++] = L';';
    DWORD directory_length = GetCurrentDirectoryW(directory_size, folders + at);
    if (directory_length < directory_size) {
        at += directory_length;
        folders[at++] = L';';
    }
    wmemcpy(folders + at, system, system_length);
    at += system_length;
    folders[at++] = L';';
    wmemcpy(folders + at, windows, windows_length);
    at += windows_length;
    wmemcpy(folders + at, old_system_folder, sizeof old_system_folder / sizeof(wchar_t) - 1);
    at += sizeof old_system_folder / sizeof(wchar_t) - 1;
    folders[at++] = L';';
    wmemcpy(folders + at, windows, windows_length);
    at += windows_length;
    folders[at] = L'\0';
    if (path_size > 1) {
        folders[at++] = L';';
        DWORD path_length = GetEnvironmentVariableW(L"PATH", folders + at, path_size);
        at += path_length < path_size ? path_length : 0;
        folders[at] = L'\0';
    }

    DWORD result = 0;
    DWORD found_length = SearchPathW(folders, name, NULL, found_size, found, NULL);
    if (found_length == 0)
        result = GetLastError();
    // A path that did not fit comes back as the size it would need.
    else if (found_length >= found_size)
        result = ERROR_INSUFFICIENT_BUFFER;
    free(folders);
    return result;
}

// A home's attempts against JAVA_MIN_VERSION: not judged yet, judged by a
// release file that gave no version, or found new enough by one.
enum version_verdict { version_unread, version_unknown, version_enough };

// Judges a home by its release file and says in the trace what it found:
// ERROR_REVISION_MISMATCH for a runtime older than the one needed, else 0
// with the verdict.
static DWORD judge_java_version(const char *java_home, version_verdict *verdict)
{
    int version = 0;
    DWORD result = read_java_version(java_home, &version);
    if (result == 0 && version < JAVA_MIN_VERSION) {
        TRACE("version.too-old", "%s: Java %d by its release file; Java %d or later is needed: passed by", java_home,
              version, JAVA_MIN_VERSION);
        return ERROR_REVISION_MISMATCH;
    }
    if (result == 0) {
        TRACE("version.enough", "%s: Java %d by its release file; Java %d or later is needed: tried", java_home,
              version, JAVA_MIN_VERSION);
        *verdict = version_enough;
        return 0;
    }
    // A code only where the words do not say it all.
    DWORD code = result == ERROR_NOT_FOUND || result == ERROR_INVALID_DATA ? 0 : trace_unless_missing(result);
    TRACE_FAILURE("version.unknown", code, "%s: %s, so its version is unknown: tried", java_home,
                  result == ERROR_NOT_FOUND      ? "its release file has no JAVA_VERSION line"
                  : result == ERROR_INVALID_DATA ? "the JAVA_VERSION of its release file names no version"
                  : code == 0                    ? "no release file"
                                                 : "its release file not read");
    *verdict = version_unknown;
    return 0;
}

// Judges the runtime of a program that the system's search finds by the
// release file in the folder above the program's, as a runtime's home
// holds its bin; 0 where it may be tried, also where no version is found.
static DWORD judge_program_on_search_path(const char *java_exe)
{
    wchar_t found[MAX_PATH + 1];
    DWORD result = find_program_on_search_path(java_exe, found, MAX_PATH + 1);
    if (result != 0) {
        TRACE_FAILURE("version.program-unfound", trace_unless_missing(result),
                      "%s not found by the system's search, so its version is unknown: tried", java_exe);
        return 0;
    }
    TRACE("version.program-found", "%s found by the system's search: %ls", java_exe, found);
    size_t home_end = wcslen(found);
    int separators = 0;
    while (home_end > 0 && separators < 2)
        if (found[--home_end] == L'\\' || found[home_end] == L'/')
            separators++;
    char home[ANSI_PATH_SIZE];
    bool above = separators == 2;
    if (above) {
        found[home_end] = L'\0';
        result = ansi_path_of("the program's home", found, home, sizeof home);
    }
    if (!above || result != 0) {
        TRACE_FAILURE("version.home-unnamed", result, "%s: %s, so its version is unknown: tried", java_exe,
                      above ? "the folder above its own not named in the code page" : "no folder above its own");
        return 0;
    }
    version_verdict verdict = version_unread;
    return judge_java_version(home, &verdict);
}

// ---- The attempts ----

// A home named by its bin folder ("...\jdk-17\bin") holds the programs
// itself, and every attempt below it looks one bin too deep: the trace
// says which folder to name instead. The attempts go on as they are.
static void trace_bin_folder(const char *java_dir, size_t length)
{
    size_t end = length;
    while (end > 0 && (java_dir[end - 1] == '\\' || java_dir[end - 1] == '/'))
        end--;
    if (end < 4 || _strnicmp(java_dir + end - 4, "\\bin", 4) != 0)
        return;
    static const char *const programs[] = { "\\javaw.exe", "\\java.exe", "\\client\\jvm.dll", "\\server\\jvm.dll" };
    char *path = (char *)malloc(end + sizeof "\\server\\jvm.dll");
    if (path == NULL)
        return;
    bool holds_runtime = false;
    for (const char *program : programs) {
        memcpy(path, java_dir, end);
        memcpy(path + end, program, strlen(program) + 1);
        holds_runtime = holds_runtime || is_regular_file(path);
    }
    if (holds_runtime) {
        memcpy(path, java_dir, end - 4);
        path[end - 4] = '\0';
        TRACE("probe.bin-folder",
              "%s is a runtime's bin folder, and the attempts below it look in bin\\bin: name "
              "the folder above it, %s",
              java_dir, path);
    }
    free(path);
}

// True when the directory's last four characters are "\jre" in any case:
// such a directory is itself a development kit's runtime.
static bool ends_with_jre(const char *java_dir, size_t length)
{
    return length > 3 && _stricmp(java_dir + length - 4, jre_suffix) == 0;
}

// The attempts below one directory, once its version allows them. Where
// the application needs a minimum version, a directory not judged yet is
// judged by its release file. A JDK 8 keeps that file in the kit and none
// in its jre, so the kit's verdict holds for its jre; only below a
// directory whose version is unknown (an application directory with a
// runtime of its own in jre\) is the jre judged by its own file.
static DWORD probe_judged_dir(char *java_dir, int allow_jvm_dll, version_verdict verdict, int *java_pending)
{
    size_t length = strlen(java_dir);
    if (!is_directory(java_dir)) {
        // A value set in quotes keeps them: say so when they are all that is wrong.
        // A lone quote is its own last character: cut, the rest is empty.
        bool quoted = java_dir[0] == '"' && java_dir[length - 1] == '"';
        if (quoted) {
            java_dir[length - 1] = '\0';
            quoted = is_directory(java_dir + 1);
            java_dir[length - 1] = '"';
        }
        TRACE("probe.not-a-directory", "%s is not a directory%s", java_dir,
              quoted ? ": the value is in quotes, and without them it names a directory: remove them" : "");
        return ERROR_FILE_NOT_FOUND;
    }
    if (trace_on)
        trace_bin_folder(java_dir, length);
    char *candidate = (char *)malloc(length + suffix_room);
    if (candidate == NULL)
        return ERROR_OUTOFMEMORY;

    // One separator goes; a second one before it stays, and the attempts
    // name it as given (the PATH entry of jvm.cpp loses all of them).
    if (length > 0 && (java_dir[length - 1] == '\\' || java_dir[length - 1] == '/'))
        java_dir[--length] = '\0';
    memcpy(candidate, java_dir, length + 1);
    char *suffix = candidate + length;

    DWORD result = ERROR_CALL_NOT_IMPLEMENTED;
    if (JAVA_MIN_VERSION != 0 && verdict == version_unread) {
        DWORD judged = judge_java_version(java_dir, &verdict);
        if (judged != 0) {
            result = judged;
            goto cleanup;
        }
    }
    if (allow_jvm_dll != 0) {
        memcpy(suffix, client_jvm_suffix, sizeof client_jvm_suffix);
        result = start_jvm_in_process(candidate, java_dir, java_pending);
        if (started(result, java_pending))
            goto cleanup;
        memcpy(suffix, server_jvm_suffix, sizeof server_jvm_suffix);
        result = start_jvm_in_process(candidate, java_dir, java_pending);
        if (started(result, java_pending))
            goto cleanup;
    }
    // A root such as "C:" has no jre of its own to look into.
    if (length > 3 && !ends_with_jre(java_dir, length)) {
        memcpy(suffix, jre_suffix, sizeof jre_suffix);
        result = probe_judged_dir(candidate, allow_jvm_dll, verdict == version_enough ? version_enough : version_unread,
                                  java_pending);
        if (started(result, java_pending))
            goto cleanup;
    }
    memcpy(suffix, javaw_suffix, sizeof javaw_suffix);
    result = start_java_process(candidate, 0, java_pending);
    if (started(result, java_pending))
        goto cleanup;
    memcpy(suffix, java_suffix, sizeof java_suffix);
    result = start_java_process(candidate, 0, java_pending);

cleanup:
    free(candidate);
    return result;
}

DWORD probe_java_dir(char *java_dir, int allow_jvm_dll, int *java_pending)
{
    return probe_judged_dir(java_dir, allow_jvm_dll, version_unread, java_pending);
}

DWORD probe_java_search_path(const char *java_exe, int *java_pending)
{
    if (JAVA_MIN_VERSION != 0) {
        DWORD judged = judge_program_on_search_path(java_exe);
        if (judged != 0)
            return judged;
    }
    return start_java_process(java_exe, 1, java_pending);
}

DWORD probe_java_env(const char *variable, int *java_pending)
{
    // Read in UTF-16: the ANSI call turns a character beyond the code page
    // into "?", a directory of no runtime.
    wchar_t name[name_room];
    if (!wide_name_of(variable, name))
        return ERROR_INVALID_PARAMETER;
    wchar_t value[MAX_PATH + 1];
    // An empty value sets no error of its own; it must not read as success.
    SetLastError(0);
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    if (length == 0) {
        DWORD error = GetLastError();
        if (error != 0)
            TRACE_FAILURE("variable.unset", error, "%s not set", variable);
        else
            TRACE("variable.empty", "%s is empty", variable);
        return error != 0 ? error : ERROR_ENVVAR_NOT_FOUND;
    }
    // A value that did not fit comes back as the size it would need.
    if (length > MAX_PATH) {
        TRACE("variable.too-long", "%s is %lu characters long, more than the 260 of a path", variable, length - 1);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // A directory that the code page cannot name is passed by, as a missing one is.
    char directory[ANSI_PATH_SIZE];
    DWORD result = ansi_path_of(variable, value, directory, sizeof directory);
    if (result != 0)
        return result == ERROR_NO_UNICODE_TRANSLATION ? result : ERROR_FILE_NOT_FOUND;
    TRACE("variable.value", "%s=%s", variable, directory);
    return probe_java_dir(directory, 1, java_pending);
}

// One REG_SZ value in UTF-16, which keeps every character, as a new
// always terminated heap string; the same steps and codes as the ANSI read.
static DWORD query_registry_wide(HKEY key, const char *value_name, wchar_t **out_text)
{
    wchar_t name[name_room];
    if (!wide_name_of(value_name, name))
        return ERROR_INVALID_PARAMETER;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = late_reg_query_value_wide(key, name, &type, NULL, &size);
    if (status != ERROR_SUCCESS)
        return (DWORD)status;
    // REG_EXPAND_SZ and every other type count as missing.
    if (type != REG_SZ || size == 0)
        return ERROR_FILE_NOT_FOUND;

    // The character past the reported size holds a NUL for a value stored without one.
    wchar_t *text = (wchar_t *)malloc(size + sizeof(wchar_t));
    if (text == NULL)
        return ERROR_OUTOFMEMORY;
    status = late_reg_query_value_wide(key, name, &type, (BYTE *)text, &size);
    if (status != ERROR_SUCCESS) {
        free(text);
        return (DWORD)status;
    }
    if (type != REG_SZ || size == 0) {
        free(text);
        return ERROR_FILE_NOT_FOUND;
    }
    text[size / sizeof(wchar_t)] = L'\0';
    *out_text = text;
    return 0;
}

// The value's ANSI form as a new heap string: the text itself where the
// code page writes it; for a path (`what` not null) else its short form.
static DWORD query_registry_ansi(HKEY key, const char *value_name, const char *what, char **out_text)
{
    wchar_t *wide = NULL;
    DWORD result = query_registry_wide(key, value_name, &wide);
    if (result != 0)
        return result;
    size_t length = 0;
    char *text = NULL;
    if (is_plain_ascii(wide, &length)) {
        // Every code page writes ASCII as itself, of any length, as the
        // registry holds it.
        text = (char *)malloc(length + 1);
        if (text == NULL) {
            result = ERROR_OUTOFMEMORY;
        } else {
            for (size_t i = 0; i <= length; i++)
                text[i] = (char)wide[i];
        }
    } else {
        // Room for the form in any code page, three bytes a UTF-16 unit at
        // most, or for a short form, whose names may be longer.
        int size = (int)length * 3 + 1 > ANSI_PATH_SIZE ? (int)length * 3 + 1 : ANSI_PATH_SIZE;
        text = (char *)malloc((size_t)size);
        if (text == NULL)
            result = ERROR_OUTOFMEMORY;
        else
            result = what != NULL ? ansi_path_of(what, wide, text, size) : ansi_form_of(wide, text, size);
    }
    if (result != 0)
        free(text);
    free(wide);
    if (result == 0)
        *out_text = text;
    return result;
}

DWORD query_registry_string(HKEY key, const char *value_name, char **out_text)
{
    return query_registry_ansi(key, value_name, NULL, out_text);
}

// Reads RuntimeLib and JavaHome of the registered current version; both keys
// are closed again before anything is started.
static DWORD read_registered_runtime(HKEY hive, char **runtime_lib, char **java_home)
{
    HKEY runtimes = NULL;
    LONG status = late_reg_open_key(hive, java_registry_key, KEY_QUERY_VALUE, &runtimes);
    if (status != ERROR_SUCCESS) {
        TRACE_FAILURE("registry.key-unopened", (DWORD)status, "key %s not opened", java_registry_key);
        return (DWORD)status;
    }

    char *version = NULL;
    DWORD result = query_registry_string(runtimes, "CurrentVersion", &version);
    // An empty name would open the key of all runtimes itself, not a version.
    if (result == 0 && version[0] == '\0') {
        free(version);
        result = ERROR_FILE_NOT_FOUND;
        TRACE("registry.version-empty", "CurrentVersion is empty");
    } else if (result != 0) {
        TRACE_FAILURE("registry.version-unread", result, "CurrentVersion not read as a string");
    }
    if (result == 0) {
        TRACE("registry.version", "CurrentVersion=%s", version);
        HKEY current = NULL;
        status = late_reg_open_key(runtimes, version, KEY_QUERY_VALUE, &current);
        if (status != ERROR_SUCCESS) {
            result = (DWORD)status;
            TRACE_FAILURE("registry.subkey-unopened", result, "subkey %s not opened", version);
        }
        free(version);
        if (result == 0) {
            // A value that cannot be read is absent.
            DWORD value_result = query_registry_ansi(current, "RuntimeLib", "RuntimeLib", runtime_lib);
            if (value_result != 0) {
                *runtime_lib = NULL;
                TRACE_FAILURE("registry.runtime-lib-unread", value_result, "RuntimeLib not read as a string");
            } else {
                TRACE("registry.runtime-lib", "RuntimeLib=%s", *runtime_lib);
            }
            value_result = query_registry_ansi(current, "JavaHome", "JavaHome", java_home);
            if (value_result != 0) {
                *java_home = NULL;
                TRACE_FAILURE("registry.java-home-unread", value_result, "JavaHome not read as a string");
            } else {
                TRACE("registry.java-home", "JavaHome=%s", *java_home);
            }
            late_reg_close_key(current);
        }
    }
    late_reg_close_key(runtimes);
    return result;
}

DWORD probe_java_registry(HKEY hive, int *java_pending)
{
    char *runtime_lib = NULL;
    char *java_home = NULL;
    DWORD result = read_registered_runtime(hive, &runtime_lib, &java_home);
    if (result != 0)
        return result;

    // The registered home's release file judges its RuntimeLib too.
    version_verdict verdict = version_unread;
    if (JAVA_MIN_VERSION != 0 && java_home != NULL)
        result = judge_java_version(java_home, &verdict);
    else if (JAVA_MIN_VERSION != 0 && runtime_lib != NULL)
        TRACE("version.no-java-home", "no JavaHome, whose release file gives the version, so the version of "
                                      "RuntimeLib is unknown: tried");
    if (result != 0) {
        free(runtime_lib);
        free(java_home);
        return result;
    }
    bool had_runtime_lib = runtime_lib != NULL;
    if (had_runtime_lib) {
        result = start_jvm_in_process(runtime_lib, java_home, java_pending);
        free(runtime_lib);
    }
    // A registered library that failed is not tried again through the
    // home's client and server libraries; its executables are.
    if (java_home != NULL) {
        if (!started(result, java_pending))
            result = probe_judged_dir(java_home, had_runtime_lib ? 0 : 1, verdict, java_pending);
        free(java_home);
    }
    return result;
}
