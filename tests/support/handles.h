// How many handles the own process holds.
#ifndef RUN_TESTS_HANDLES_H
#define RUN_TESTS_HANDLES_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The open handles of this process (Wine's GetProcessHandleCount always
// reports 0).
long own_handle_count();

#endif
