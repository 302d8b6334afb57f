// Java home probing: a directory, an environment variable or a registry hive
// turned into a fixed series of start attempts, ended by the first start.
#include "java.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

static const char java_registry_key[] = "Software\\JavaSoft\\Java Runtime Environment";
static const char client_jvm_suffix[] = "\\bin\\client\\jvm.dll";
static const char server_jvm_suffix[] = "\\bin\\server\\jvm.dll";
static const char jre_suffix[] = "\\jre";
static const char javaw_suffix[] = "\\bin\\javaw.exe";
static const char java_suffix[] = "\\bin\\java.exe";
// The longest suffix and its NUL.
static const size_t suffix_room = sizeof client_jvm_suffix;

static bool started(DWORD result, const int *java_pending)
{
    return result == 0 && *java_pending == 0;
}

// True when the directory's last four characters are "\jre" in any case:
// such a directory is itself a development kit's runtime.
static bool ends_with_jre(const char *java_dir, size_t length)
{
    return length > 3 && _stricmp(java_dir + length - 4, jre_suffix) == 0;
}

DWORD probe_java_dir(char *java_dir, int allow_jvm_dll, int *java_pending)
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
        result = probe_java_dir(candidate, allow_jvm_dll, java_pending);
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

// Room for the name of a variable or registry value in UTF-16, and its NUL.
static const size_t name_room = 256;

// The ANSI name of a variable or value in UTF-16, for the calls that keep
// every character of the value; false when it does not fit.
static bool wide_name_of(const char *name, wchar_t *wide_name)
{
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, (int)name_room) != 0;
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
    size_t length = wcslen(wide);
    bool ascii = true;
    for (size_t i = 0; i < length; i++)
        ascii = ascii && wide[i] < 0x80;
    char *text = NULL;
    if (ascii) {
        // Every code page writes ASCII as itself: the text narrowed in its
        // own block, of any length, as the registry holds it.
        text = (char *)wide;
        for (size_t i = 0; i <= length; i++)
            text[i] = (char)wide[i];
        *out_text = text;
        return 0;
    }
    // Room for the form in any code page, three bytes a UTF-16 unit at
    // most, or for a short form, whose names may be longer.
    int size = (int)length * 3 + 1 > ANSI_PATH_SIZE ? (int)length * 3 + 1 : ANSI_PATH_SIZE;
    text = (char *)malloc((size_t)size);
    if (text == NULL)
        result = ERROR_OUTOFMEMORY;
    else
        result = what != NULL ? ansi_path_of(what, wide, text, size) : ansi_form_of(wide, text, size);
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

    bool had_runtime_lib = runtime_lib != NULL;
    if (had_runtime_lib) {
        result = start_jvm_in_process(runtime_lib, java_home, java_pending);
        free(runtime_lib);
    }
    // A registered library that failed is not tried again through the
    // home's client and server libraries; its executables are.
    if (java_home != NULL) {
        if (!started(result, java_pending))
            result = probe_java_dir(java_home, had_runtime_lib ? 0 : 1, java_pending);
        free(java_home);
    }
    return result;
}
