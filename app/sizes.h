// The sizes that run.exe's buffers and the system's calls set: the product
// uses them, and the description's checker (res/describe.cpp, built for
// the build machine) holds a description to them. Plain numbers, so that
// both can take them.
#ifndef RUN_SIZES_H
#define RUN_SIZES_H

// The longest command line CreateProcess takes, NUL included.
#define COMMAND_LINE_LIMIT 32767
// A path's buffer in the code page: MAX_PATH characters, each up to two
// bytes, and the NUL; a folder's ANSI or short form in the option block
// fits it.
#define ANSI_PATH_SIZE (2 * 260 + 1)
// The buffer that a string-table text is loaded into, NUL included.
#define MESSAGE_BUFFER_SIZE 1024

#endif
