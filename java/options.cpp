// The JVM option block: the class path and the system properties, measured
// first and then written in one pass into one buffer of exact size.
#include "java.h"

#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

const char *const class_path_jars[] = {
    "lib\\felix.jar",
    "lib\\jdic-all.jar",
    "lib\\jdic_stub.jar",
    "lib\\bcprovider.jar",
    "lumenta-bundles\\lumenta-launcher.jar",
    "lumenta-bundles\\util.jar",
    NULL,
};

static const char class_path_option[] = "-Djava.class.path=";

struct jvm_property {
    const char *name;
    const char *value;
};

// The full path of "native", or "native" itself when that cannot be had,
// also where the code page cannot name the full path.
static char *resolve_native_directory(void)
{
    wchar_t full_path[MAX_PATH + 1];
    char ansi_path[ANSI_PATH_SIZE];
    const char *source = "native";
    DWORD length = GetFullPathNameW(L"native", MAX_PATH + 1, full_path, NULL);
    if (length >= 1 && length <= MAX_PATH) {
        full_path[length] = L'\0';
        if (ansi_path_of("the native directory", full_path, ansi_path, sizeof ansi_path) == 0)
            source = ansi_path;
    }
    size_t size = strlen(source) + 1;
    char *native = (char *)malloc(size);
    if (native != NULL)
        memcpy(native, source, size);
    return native;
}

static char *append(char *cursor, const char *text)
{
    size_t length = strlen(text);
    memcpy(cursor, text, length);
    return cursor + length;
}

DWORD build_jvm_options_with_jars(const char *const *jars, int reserve_before, char separator, int reserve_after,
                                  char **out_block, int *out_count)
{
    char *native = resolve_native_directory();
    if (native == NULL)
        return ERROR_OUTOFMEMORY;

    const jvm_property jvm_properties[] = {
        { "felix.config.properties", "file:./lib/felix.client.run.properties" },
        { "java.util.logging.config.file", "lib/logging.properties" },
        { "java.library.path", native },
        { "jna.library.path", native },
        { "lumenta.LUMENTA_HOME_DIR_NAME", PRODUCT_NAME },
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
    for (int i = 0; jvm_properties[i].name != NULL; i++)
        property_length += strlen(jvm_properties[i].name) + strlen(jvm_properties[i].value) + (command_line_form ? 6 : 4);

    char *block = (char *)malloc(reserve_before + reserve_after + class_path_length + property_length + 1);
    *out_block = block;
    if (block == NULL) {
        free(native);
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
        // Quotes keep a native directory with blanks one argument.
        if (command_line_form)
            *cursor++ = '"';
        cursor = append(cursor, "-D");
        cursor = append(cursor, jvm_properties[i].name);
        *cursor++ = '=';
        cursor = append(cursor, jvm_properties[i].value);
        if (command_line_form)
            *cursor++ = '"';
        *cursor++ = separator;
        count++;
    }
    *cursor = '\0';

    if (out_count != NULL)
        *out_count = count;
    free(native);
    return 0;
}

DWORD build_jvm_options(int reserve_before, char separator, int reserve_after, char **out_block, int *out_count)
{
    return build_jvm_options_with_jars(class_path_jars, reserve_before, separator, reserve_after, out_block, out_count);
}
