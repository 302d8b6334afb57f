// How many handles a process holds. Plain Windows code without the test
// framework: the benchmark's relaunch counter uses it too.
#ifndef RUN_TESTS_HANDLES_H
#define RUN_TESTS_HANDLES_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The handles that a process holds, from the system's handle table (Wine's
// GetProcessHandleCount always reports 0); -1 when the table cannot be read.
long handle_count(DWORD process_id);

#endif
