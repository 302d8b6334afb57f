/* Text, paths and standard descriptors between the Windows side of a
 * process under Wine and the Linux code that runs in it. */
#include "bridge.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* From Wine's ntdll; not in its public headers. */
extern LONG CDECL wine_server_handle_to_fd(HANDLE handle, unsigned int access, int *unix_fd, unsigned int *options);

/* Converts in two passes: the first call only measures, the second fills a buffer of exactly that
   size. The length -1 makes both count the terminating zero, so even an empty string measures 1
   and the result is already terminated. */
char *utf16_to_utf8(const WCHAR *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 0)
        return NULL;
    char *utf8 = malloc((size_t)size);
    if (utf8 == NULL)
        return NULL;
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL) != size) {
        free(utf8);
        return NULL;
    }
    return utf8;
}

WCHAR *ansi_to_utf16(const char *text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (size <= 0)
        return NULL;
    /* The measured size counts UTF-16 units, not bytes, hence the multiplication. */
    WCHAR *wide = malloc((size_t)size * sizeof(WCHAR));
    if (wide == NULL)
        return NULL;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, size) != size) {
        free(wide);
        return NULL;
    }
    return wide;
}

/* Goes through UTF-16, because the Windows conversion calls have UTF-16 on one side. The
   intermediate string is freed whether or not the second step succeeds. */
char *ansi_to_utf8(const char *text)
{
    WCHAR *wide = ansi_to_utf16(text);
    if (wide == NULL)
        return NULL;
    char *utf8 = utf16_to_utf8(wide);
    free(wide);
    return utf8;
}

/* A leading slash of either kind counts as rooted, which also covers \\server\share; a colon in
   second place covers C:\x and C:x alike. An empty path is relative. */
static int is_relative(const WCHAR *path)
{
    if (path[0] == L'\\' || path[0] == L'/')
        return 0;
    return !(path[0] != 0 && path[1] == L':');
}

/* Wine names C:\x as <prefix>/dosdevices/c:/x. The real path drops the
 * link; for a file that does not exist yet, its directory is resolved. */
static char *resolve_links(const char *unix_name)
{
    char resolved[PATH_MAX];
    if (realpath(unix_name, resolved) != NULL)
        return strdup(resolved);
    /* realpath fails when the last component is missing, so from here only the directory part is
       resolved. If c: links to /p/drive_c, /p/dosdevices/c:/new.txt splits into /p/dosdevices/c:
       and /new.txt and becomes /p/drive_c/new.txt. */
    const char *slash = strrchr(unix_name, '/');
    if (slash == NULL || slash == unix_name)
        return strdup(unix_name);
    char *directory = strndup(unix_name, (size_t)(slash - unix_name));
    if (directory == NULL)
        return NULL;
    char *result = NULL;
    if (realpath(directory, resolved) != NULL) {
        size_t length = strlen(resolved), tail = strlen(slash);
        result = malloc(length + tail + 1);
        if (result != NULL) {
            memcpy(result, resolved, length);
            /* The tail begins with its own slash, so no separator is added; the extra byte is the
               terminating zero. */
            memcpy(result + length, slash, tail + 1);
        }
    } else {
        /* With the directory missing too, the name is returned with its links unresolved rather
           than as a failure. */
        result = strdup(unix_name);
    }
    free(directory);
    return result;
}

char *unix_path_of(const WCHAR *path)
{
    if (is_relative(path)) {
        char *relative = utf16_to_utf8(path);
        /* Replacing single bytes is sound in UTF-8, where no byte of a multi-byte character equals
           a backslash. */
        if (relative != NULL)
            for (char *c = relative; *c != 0; c++)
                if (*c == '\\')
                    *c = '/';
        return relative;
    }
    char *unix_name = wine_get_unix_file_name(path);
    if (unix_name == NULL)
        return NULL;
    char *result = resolve_links(unix_name);
    /* Wine allocates this name on the process heap, so it needs HeapFree, while the result comes
       from malloc and is released with free. */
    HeapFree(GetProcessHeap(), 0, unix_name);
    return result;
}

char *unix_path_list_of(const WCHAR *list)
{
    size_t length = lstrlenW(list);
    /* As long as the whole list, so that whichever entry is copied into it fits. */
    WCHAR *entry = malloc((length + 1) * sizeof(WCHAR));
    char *result = malloc(1);
    size_t used = 0;
    if (entry == NULL || result == NULL)
        goto fail;
    result[0] = 0;
    for (const WCHAR *start = list;;) {
        const WCHAR *end = start;
        while (*end != 0 && *end != L';')
            end++;
        memcpy(entry, start, (size_t)(end - start) * sizeof(WCHAR));
        entry[end - start] = 0;
        /* Empty entries stay empty, so "a;;b" becomes "a::b"; one entry that cannot be converted
           fails the whole list. */
        char *unix_entry = entry[0] != 0 ? unix_path_of(entry) : strdup("");
        if (unix_entry == NULL)
            goto fail;
        size_t entry_length = strlen(unix_entry);
        char *grown = realloc(result, used + entry_length + 2);
        /* A failed realloc leaves the old block allocated and still in result, where the cleanup
           at fail frees it. */
        if (grown == NULL) {
            free(unix_entry);
            goto fail;
        }
        result = grown;
        /* Tests the position in the list, not the length used, so that ";a" keeps its empty first
           entry and becomes ":a". */
        if (start != list)
            result[used++] = ':';
        memcpy(result + used, unix_entry, entry_length + 1);
        used += entry_length;
        free(unix_entry);
        if (*end == 0)
            break;
        start = end + 1;
    }
    free(entry);
    return result;
fail:
    free(entry);
    free(result);
    return NULL;
}

char *unix_working_directory(void)
{
    WCHAR directory[MAX_PATH * 4];
    DWORD length = GetCurrentDirectoryW(ARRAYSIZE(directory), directory);
    /* When the buffer is too small, the call returns the size it needs and no usable path. */
    if (length == 0 || length >= ARRAYSIZE(directory))
        return NULL;
    return unix_path_of(directory);
}

char **windows_environment(void)
{
    WCHAR *block = GetEnvironmentStringsW();
    if (block == NULL)
        return NULL;
    size_t count = 0;
    for (const WCHAR *entry = block; *entry != 0; entry += lstrlenW(entry) + 1)
        count++;
    /* The count includes the "=C:" entries skipped below, so there may be spare slots; calloc's
       zeros supply the terminating NULL. */
    char **environment = calloc(count + 1, sizeof(char *));
    size_t used = 0;
    /* A failed calloc only skips this loop, so the block is still freed and NULL returned. */
    for (const WCHAR *entry = block; environment != NULL && *entry != 0; entry += lstrlenW(entry) + 1) {
        if (entry[0] == L'=')
            continue;
        char *variable = utf16_to_utf8(entry);
        if (variable != NULL)
            environment[used++] = variable;
    }
    FreeEnvironmentStringsW(block);
    return environment;
}

void free_strings(char **strings)
{
    if (strings == NULL)
        return;
    for (char **s = strings; *s != NULL; s++)
        free(*s);
    free(strings);
}

/* The name is the first name_length characters of variable and need not be terminated there.
   Checking for '=' after it keeps PATH from matching PATHEXT. Case matters. */
static int has_name(char **environment, const char *variable, size_t name_length)
{
    for (char **entry = environment; *entry != NULL; entry++)
        if (strncmp(*entry, variable, name_length) == 0 && (*entry)[name_length] == '=')
            return 1;
    return 0;
}

extern char **environ;

void adopt_windows_environment(void)
{
    char **windows = windows_environment();
    if (windows == NULL)
        return;
    /* What Windows code removed goes; the loop starts over after each
     * removal, which moves the entries behind it. */
    for (int removed = 1; removed;) {
        removed = 0;
        for (char **entry = environ; entry != NULL && *entry != NULL; entry++) {
            const char *equals = strchr(*entry, '=');
            if (equals == NULL || strncmp(*entry, "WINE", 4) == 0 ||
                has_name(windows, *entry, (size_t)(equals - *entry)))
                continue;
            char *name = strndup(*entry, (size_t)(equals - *entry));
            if (name != NULL) {
                unsetenv(name);
                free(name);
                removed = 1;
            }
            /* unsetenv has shifted the array under entry, so the scan cannot go on. If strndup
               failed, removed is still 0 and the outer loop ends too. */
            break;
        }
    }
    for (char **entry = windows; *entry != NULL; entry++) {
        /* Splits at the first '=', so "A=b=c" sets A to "b=c". setenv copies both parts, which
           lets the strings be freed afterwards. */
        char *equals = strchr(*entry, '=');
        if (equals == NULL)
            continue;
        *equals = 0;
        setenv(*entry, equals + 1, 1);
        *equals = '=';
    }
    free_strings(windows);
}

void standard_handle_fds(int fds[3])
{
    static const DWORD which[3] = { STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE };
    for (int i = 0; i < 3; i++) {
        fds[i] = -1;
        HANDLE handle = GetStdHandle(which[i]);
        if (handle == NULL || handle == INVALID_HANDLE_VALUE)
            continue;
        int fd = -1;
        if (wine_server_handle_to_fd(handle, 0, &fd, NULL) == 0)
            fds[i] = fd;
    }
}

/* A -1 leaves the existing descriptor in place. dup2 does not close its source, so the descriptors
   in fds still belong to the caller. */
void install_standard_fds(const int fds[3])
{
    for (int i = 0; i < 3; i++)
        if (fds[i] >= 0 && fds[i] != i)
            dup2(fds[i], i);
}
