// What the Java side offers: the launcher role with its search order, the
// probes of Java homes, the option block and the two ways of starting the
// application, with the constants of the runtime and application interface.
#ifndef RUN_JAVA_H
#define RUN_JAVA_H

#include "../app/common.h"

// ---- Launcher role (launcher.cpp) ----

// The launcher's tail less the channel option: the application's arguments.
// Points into the process's command line; may be empty, null only without
// a command line.
extern const char *app_args;
// The same arguments in UTF-16 where app_args lost characters that the code
// page cannot write; null where app_args holds them whole.
extern const wchar_t *app_args_wide;

// The whole launcher role: working directory, search order, and the message
// that a Java runtime is needed when nothing started. Non-zero only when
// that message could not be shown.
DWORD launch_app(const char *own_path, const char *tail);

// ---- Java home probing (probe.cpp) ----
// Each probe returns 0 with *java_pending set to 0 once one of its
// attempts started the application; otherwise the search goes on.
//
// Where the application needs a minimum Java version (JAVA_MIN_VERSION,
// product.h, not 0), each runtime is judged first by the JAVA_VERSION line
// of its home's release file: a runtime older than that is passed by with
// ERROR_REVISION_MISMATCH, none of its attempts made; one whose version
// cannot be read is tried. With 0, no release file is read.

// The attempts below one directory. The directory loses one trailing
// separator in place, so it must be writable.
DWORD probe_java_dir(char *java_dir, int allow_jvm_dll, int *java_pending);

// The directory that one environment variable names.
DWORD probe_java_env(const char *variable, int *java_pending);

// The runtime registered under "Software\JavaSoft\Java Runtime Environment".
DWORD probe_java_registry(HKEY hive, int *java_pending);

// java.exe or javaw.exe as the system's search finds it (start_java_process
// with search_path), judged by the release file of the folder above the
// program's.
DWORD probe_java_search_path(const char *java_exe, int *java_pending);

// ---- JVM option block (options.cpp) ----

// The class path, in order, ended by a null entry.
extern const char *const class_path_jars[];
// With the trace on, a line for each jar of the class path that is not
// there, before the attempt starts the runtime.
void trace_missing_jars(const char *attempt);

// The class path and the described options in one new buffer, with
// `reserve_before` bytes free ahead and `reserve_after` behind. Separator
// NUL gives one string per option; any other byte one command-line text
// with the properties in quotes. *out_block may be set on failure too.
DWORD build_jvm_options(int reserve_before, char separator, int reserve_after, char **out_block, int *out_count);

// ---- In-process start (jvm.cpp, path_env.cpp, wide.cpp) ----

// Loads jvm_path, creates the virtual machine and runs main; returns once
// the application has ended. java_home may be null.
DWORD start_jvm_in_process(const char *jvm_path, const char *java_home, int *java_pending);

// Appends ";" and the directory to this process's PATH.
DWORD append_to_path_env(const char *directory);

// The ANSI text as a new UTF-16 heap string, or null.
wchar_t *to_wide_string(const char *text);

// ---- Separate process start (process.cpp) ----

// Creates java.exe or javaw.exe with the application's command line:
// `java_exe` is a bare file name found by the system's search when
// `search_path` is non-zero, else a full path.
DWORD start_java_process(const char *java_exe, int search_path, int *java_pending);

#endif
