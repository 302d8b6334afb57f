// The timing build's marks: each trace point of run.exe is kept in memory
// with its QueryPerformanceCounter time under its name, and all of them
// are appended, one line each, to the file that RUN_STEP_MARKS names when
// the process ends:
//
//   <process id> <counter> <counts per second> <name of the trace point>
//
// Writing once at the end keeps file work out of the steps being timed.
#include <windows.h>

#include "../app/locked_append.h"

#include <stdio.h>
#include <stdlib.h>

struct step_time {
    const char *name;
    LARGE_INTEGER counter;
};

static step_time marks[256];
static int mark_count = 0;

static void write_marks(void)
{
    char path[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA("RUN_STEP_MARKS", path, sizeof path);
    if (length == 0 || length > MAX_PATH)
        return;
    HANDLE file = open_for_locked_append(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // All lines in one write under the trace's lock, so that two
    // processes' lines never mix.
    static char text[sizeof marks / sizeof marks[0] * 192];
    size_t used = 0;
    for (int i = 0; i < mark_count; i++) {
        int written = _snprintf(text + used, sizeof text - used, "%lu %lld %lld %s\n", GetCurrentProcessId(),
                                marks[i].counter.QuadPart, frequency.QuadPart, marks[i].name);
        if (written < 0)
            break;
        used += (size_t)written;
    }
    locked_append(file, text, (DWORD)used);
    CloseHandle(file);
}

// The trace points call it with their name, a string literal.
void step_mark(const char *name)
{
    if (mark_count == 0)
        atexit(write_marks);
    if (mark_count >= (int)(sizeof marks / sizeof marks[0]))
        return;
    marks[mark_count].name = name;
    QueryPerformanceCounter(&marks[mark_count].counter);
    mark_count++;
}
