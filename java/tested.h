// The steps of the launcher that the tests may call one by one, beside
// what the launcher's files call of each other (java.h): the product
// itself calls these only within the file that defines them. They keep
// external linkage, so that every description's run.exe holds the same
// code, whether or not its facts call them.
#ifndef RUN_JAVA_TESTED_H
#define RUN_JAVA_TESTED_H

#include "java.h"

// ---- Java home probing (probe.cpp) ----

// The feature version of the runtime in `java_home` (17 for "17.0.9", 8 for
// "1.8.0_392"), from the JAVA_VERSION line of its release file: the error
// of the file's open or read, or java_version_of_release's.
DWORD read_java_version(const char *java_home, int *version);

// The feature version on the JAVA_VERSION line of a release file's text:
// ERROR_NOT_FOUND without such a line, ERROR_INVALID_DATA for a value that
// names none. *version is set only on success.
DWORD java_version_of_release(const char *text, size_t length, int *version);

// The full path, in UTF-16, of the program that CreateProcess starts for a
// bare file name (see probe.cpp for the folders).
DWORD find_program_on_search_path(const char *file_name, wchar_t *found, DWORD found_size);

// One REG_SZ value as a new, always terminated heap string for the caller.
DWORD query_registry_string(HKEY key, const char *value_name, char **out_text);

// ---- JVM option block (options.cpp) ----

// The option block of build_jvm_options with another jar table.
DWORD build_jvm_options_with_jars(const char *const *jars, int reserve_before, char separator, int reserve_after,
                                  char **out_block, int *out_count);

#endif
