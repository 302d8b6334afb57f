// The one place that includes windows.h, and the helpers both roles share.
#ifndef RUN_COMMON_H
#define RUN_COMMON_H

// Windows 7 is the oldest system run.exe supports.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef STRICT
#define STRICT
#endif
#include <windows.h>

#include "product.h"

// True when the path's attributes can be read and name a directory.
// Neither test sets an error code of its own.
bool is_directory(const char *path);

// True when the path's attributes can be read and do not name a directory.
bool is_regular_file(const char *path);

#endif
