// The JVM option block: the class path and the system properties, measured
// first and then written in one pass into one buffer of exact size.
#include "java.h"
#include "tested.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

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

struct jvm_property {
    const char *name;
    const char *value;
};

#ifdef APP_FOLDER_NAME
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
#endif

static char *append(char *cursor, const char *text)
{
    size_t length = strlen(text);
    memcpy(cursor, text, length);
    return cursor + length;
}

DWORD build_jvm_options_with_jars(const char *const *jars, int reserve_before, char separator, int reserve_after,
                                  char **out_block, int *out_count)
{
#ifdef APP_FOLDER_NAME
    char *folder = resolve_app_folder();
    if (folder == NULL)
        return ERROR_OUTOFMEMORY;
#else
    char *folder = NULL;
#endif

    const jvm_property jvm_properties[] = {
        JVM_OPTION_TABLE(folder)
        // The table's end.
        { NULL, NULL },
    };
    bool command_line_form = separator != '\0';

    size_t class_path_length = 0;
    if (jars[0] != NULL) {
        class_path_length = sizeof class_path_option - 1;
        for (int i = 0; jars[i] != NULL; i++)
            class_path_length += strlen(jars[i]) + 1;
    }
    size_t property_length = 0;
    for (int i = 0; jvm_properties[i].name != NULL; i++) {
#ifdef JVM_PLAIN_OPTIONS
        if (jvm_properties[i].value == NULL) {
            property_length += strlen(jvm_properties[i].name) + (command_line_form ? 3 : 1);
            continue;
        }
#endif
        property_length +=
            strlen(jvm_properties[i].name) + strlen(jvm_properties[i].value) + (command_line_form ? 6 : 4);
    }

    char *block = (char *)malloc(reserve_before + reserve_after + class_path_length + property_length + 1);
    *out_block = block;
    if (block == NULL) {
        free(folder);
        return ERROR_OUTOFMEMORY;
    }

    char *cursor = block + reserve_before;
    int count = 0;
    if (class_path_length != 0) {
        cursor = append(cursor, class_path_option);
        for (int i = 0; jars[i] != NULL; i++) {
            cursor = append(cursor, jars[i]);
            *cursor++ = ';';
        }
        // The class path is never quoted: no jar path holds a blank.
        cursor[-1] = separator;
        count++;
    }
    for (int i = 0; jvm_properties[i].name != NULL; i++) {
        // Quotes keep a folder path with blanks one argument.
        if (command_line_form)
            *cursor++ = '"';
#ifdef JVM_PLAIN_OPTIONS
        if (jvm_properties[i].value == NULL) {
            cursor = append(cursor, jvm_properties[i].name);
        } else
#endif
        {
            cursor = append(cursor, "-D");
            cursor = append(cursor, jvm_properties[i].name);
            *cursor++ = '=';
            cursor = append(cursor, jvm_properties[i].value);
        }
        if (command_line_form)
            *cursor++ = '"';
        *cursor++ = separator;
        count++;
    }
    *cursor = '\0';

    if (out_count != NULL)
        *out_count = count;
    free(folder);
    return 0;
}

DWORD build_jvm_options(int reserve_before, char separator, int reserve_after, char **out_block, int *out_count)
{
    return build_jvm_options_with_jars(class_path_jars, reserve_before, separator, reserve_after, out_block, out_count);
}
