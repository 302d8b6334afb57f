// The executable's entry: cut the tail off the process's own command line
// and hand it to the start-up. The tail the runtime passes is not used: its
// rule for the first item differs from ours.
#include "app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR runtime_tail, int show_state)
{
    (void)instance;
    (void)previous_instance;
    (void)runtime_tail;
    (void)show_state;
    return run_entry(command_line_tail(GetCommandLineA()));
}
