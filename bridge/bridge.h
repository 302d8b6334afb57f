/* The bridge between Windows programs under Wine and the Linux Java VM:
 * what jvm_bridge.c (jvm.dll) and java_bridge.c (java.exe, javaw.exe)
 * share. Both are Winelib modules: Windows code that may call Linux. */
#ifndef BRIDGE_H
#define BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

/* Set by the build: the home of the Linux Java runtime of the module's
 * architecture. */
#ifndef LINUX_JAVA_HOME
#error "LINUX_JAVA_HOME must name the Linux Java home"
#endif

/* The Invocation API records and JNI types, as the launcher declares them. */
#include "../java/jni.h"

/* ---- Text and paths (host.c) ---- */

/* UTF-16 as a new UTF-8 string (malloc), or NULL. */
char *utf16_to_utf8(const WCHAR *text);
/* Text of the ANSI code page as a new UTF-16 string (malloc), or NULL. */
WCHAR *ansi_to_utf16(const char *text);
/* Text of the ANSI code page as a new UTF-8 string (malloc), or NULL. */
char *ansi_to_utf8(const char *text);

/* A Windows path as a new Unix path (malloc) without the drive links of the
 * prefix, whose colons a Java path list would split; NULL on failure.
 * A relative path stays relative, with slashes. */
char *unix_path_of(const WCHAR *path);
/* A Windows path list (';') as a Unix one (':'), each entry as above. */
char *unix_path_list_of(const WCHAR *list);
/* The Unix directory of this process's Windows working directory (malloc). */
char *unix_working_directory(void);

/* The Windows environment as an array of new UTF-8 "NAME=value" strings,
 * NULL-terminated, less Windows' own "=C:" entries; free_strings frees it. */
char **windows_environment(void);
void free_strings(char **strings);
/* Makes the Unix environment of this process the Windows one, which Wine
 * does not pass on in full; Wine's own variables stay. */
void adopt_windows_environment(void);

/* The Unix descriptors behind the Windows standard handles, -1 where there
 * is none; the caller closes them. Wine gives its children /dev/null on
 * their Unix descriptors 0 to 2, which is what Linux code writes to. */
void standard_handle_fds(int fds[3]);
/* Puts each descriptor of standard_handle_fds in place of 0, 1 and 2. */
void install_standard_fds(const int fds[3]);

#endif
