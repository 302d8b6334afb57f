// The JVM option block: the class path and the system properties, measured
// first and then written in one pass into one buffer of exact size.
#include "java.h"
#include "tested.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"
#include "jvm_option.h"

const char *const class_path_jars[] = {
    CLASS_PATH_JARS,
    NULL,
};

static const char class_path_option[] = "-Djava.class.path=";

void trace_missing_jars(const char *attempt)
{
    if (!trace_on)
        return;
    // The usual cause of a main class that is not found. The launcher works
    // in the application directory, which the paths are relative to.
    for (const char *const *jar = class_path_jars; *jar != NULL; jar++)
        if (!is_regular_file(*jar))
            TRACE("classpath.jar-missing", "attempt %s: class path entry %s is not there", attempt, *jar);
}

static const jvm_option jvm_options[] = {
    JVM_OPTION_TABLE
    // The table's end.
    { jvm_option_plain, NULL, NULL },
};

// The full path of the application's folder, or its name itself when that
// cannot be had, also where the code page cannot name the full path.
static char *resolve_app_folder(void)
{
    wchar_t full_path[MAX_PATH + 1];
    char ansi_path[ANSI_PATH_SIZE];
    const char *source = APP_FOLDER_NAME;
    DWORD length = GetFullPathNameW(L"" APP_FOLDER_NAME, MAX_PATH + 1, full_path, NULL);
    if (length >= 1 && length <= MAX_PATH) {
        full_path[length] = L'\0';
        if (ansi_path_of("the " APP_FOLDER_NAME " directory", full_path, ansi_path, sizeof ansi_path) == 0)
            source = ansi_path;
    }
    size_t size = strlen(source) + 1;
    char *folder = (char *)malloc(size);
    if (folder != NULL)
        memcpy(folder, source, size);
    return folder;
}

// The text behind *cursor, which moves past it; a null cursor only counts.
static size_t put_text(char **cursor, const char *text)
{
    size_t length = strlen(text);
    if (*cursor != NULL) {
        memcpy(*cursor, text, length);
        *cursor += length;
    }
    return length;
}

static size_t put_byte(char **cursor, char byte)
{
    if (*cursor != NULL)
        *(*cursor)++ = byte;
    return 1;
}

// The options of the block behind `cursor`, or with a null cursor their
// length alone: one writer measures and writes, so the two cannot differ.
// The bytes they take, and their number in *count.
static size_t write_options(char *cursor, const char *const *jars, const char *folder, char separator, int *count)
{
    bool command_line_form = separator != '\0';
    size_t size = 0;
    *count = 0;
    if (jars[0] != NULL) {
        // The class path is never quoted: no jar path holds a blank.
        size += put_text(&cursor, class_path_option);
        for (int i = 0; jars[i] != NULL; i++) {
            size += put_text(&cursor, jars[i]);
            size += put_byte(&cursor, jars[i + 1] != NULL ? ';' : separator);
        }
        (*count)++;
    }
    for (const jvm_option *option = jvm_options; option->name != NULL; option++) {
        // Quotes keep a folder path with blanks one argument.
        if (command_line_form)
            size += put_byte(&cursor, '"');
        if (option->kind == jvm_option_plain) {
            size += put_text(&cursor, option->name);
        } else {
            size += put_text(&cursor, "-D");
            size += put_text(&cursor, option->name);
            size += put_byte(&cursor, '=');
            size += put_text(&cursor, option->kind == jvm_option_folder ? folder : option->value);
        }
        if (command_line_form)
            size += put_byte(&cursor, '"');
        size += put_byte(&cursor, separator);
        (*count)++;
    }
    return size;
}

DWORD build_jvm_options_with_jars(const char *const *jars, int reserve_before, char separator, int reserve_after,
                                  char **out_block, int *out_count)
{
    // The folder's path is found where an option names it, at each start.
    char *folder = NULL;
    for (const jvm_option *option = jvm_options; option->name != NULL; option++) {
        if (option->kind == jvm_option_folder && folder == NULL) {
            folder = resolve_app_folder();
            if (folder == NULL)
                return ERROR_OUTOFMEMORY;
        }
    }

    int count = 0;
    size_t length = write_options(NULL, jars, folder, separator, &count);
    char *block = (char *)malloc(reserve_before + reserve_after + length + 1);
    *out_block = block;
    if (block == NULL) {
        free(folder);
        return ERROR_OUTOFMEMORY;
    }
    write_options(block + reserve_before, jars, folder, separator, &count);
    block[reserve_before + length] = '\0';

    if (out_count != NULL)
        *out_count = count;
    free(folder);
    return 0;
}

DWORD build_jvm_options(int reserve_before, char separator, int reserve_after, char **out_block, int *out_count)
{
    return build_jvm_options_with_jars(class_path_jars, reserve_before, separator, reserve_after, out_block, out_count);
}
