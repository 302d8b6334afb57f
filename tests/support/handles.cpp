// How many handles this process holds, by asking about each handle value in
// turn: Wine's GetProcessHandleCount always reports 0, and reading the whole
// system's handle table asks the Wine server to walk every process's.
#include "handles.h"

// Handle values are multiples of 4 and given out lowest free first: a test
// program's stay far below this bound.
static const ULONG_PTR highest_handle_value = 0x4000;

long own_handle_count()
{
    long count = 0;
    for (ULONG_PTR value = 4; value < highest_handle_value; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation((HANDLE)value, &flags))
            count++;
    }
    return count;
}
