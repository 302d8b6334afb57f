// A program for the role tests, built from the product library:
//   role_probe report OUT [GO]  waits for the file GO when given, then writes
//                               what get_module_path and parent_is_same_module
//                               say about this process into OUT, and how
//                               many handles the check left open, with
//                               the check's lines in the start trace;
//   role_probe spawn EXE ARGS   starts EXE with ARGS and waits for it;
//   role_probe detach EXE ARGS  starts EXE with ARGS and ends at once;
//   role_probe entry ARGS       runs run.exe's start-up, without run.exe's
//                               string table.
// Built on the seam library as entry_probe, it also takes
//   entry_probe entry-without-short-names ARGS
//                               the same start-up on a volume that keeps
//                               no short names;
//   entry_probe entry-without-short-names-below ARGS
//                               the same where only the folder that
//                               ENTRY_PROBE_NO_SHORT_NAMES_BELOW names, and
//                               what lies below it, keep none (a volume of
//                               their own).
#include "app/app.h"
#include "support.h"
#ifdef ROLE_PROBE_SEAM
#include "fault_seam.h"
#endif

#include <cstdlib>
#include <cstring>

static std::string quoted_tail(int first, int argc, char **argv)
{
    std::string line;
    for (int i = first; i < argc; i++)
        line += std::string(" \"") + argv[i] + "\"";
    return line;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "report") == 0) {
        if (argc >= 4)
            wait_for_file(argv[3]);
        // The check's lines, where the trace variable names a file.
        start_trace();
        char *own_path = nullptr;
        DWORD path_result = get_module_path(&own_path);
        // 7 shows whether the check wrote the flag at all.
        int same_module = 7;
        long handles_before = own_handle_count();
        DWORD check_result = parent_is_same_module(own_path != nullptr ? own_path : "", &same_module);
        trace_role(same_module == 1 ? "launcher" : "supervisor");
        long handles_left = own_handle_count() - handles_before;
        std::string report =
            "path_result=" + std::to_string(path_result) + "\ncheck_result=" + std::to_string(check_result) +
            "\nflag=" + std::to_string(same_module) +
            "\nhandles_left=" + (handles_before < 0 ? std::string("unknown") : std::to_string(handles_left)) +
            "\npath=" + (own_path != nullptr ? own_path : "") + "\n";
        free(own_path);
        write_file(argv[2], report);
        return 0;
    }
    if (argc >= 3 && (strcmp(argv[1], "spawn") == 0 || strcmp(argv[1], "detach") == 0)) {
        PROCESS_INFORMATION child;
        std::string command_line = std::string("\"") + argv[2] + "\"" + quoted_tail(3, argc, argv);
        if (!start_program(argv[2], command_line, &child))
            return 2;
        if (strcmp(argv[1], "spawn") == 0)
            WaitForSingleObject(child.hProcess, 60000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "entry") == 0)
        return run_entry(command_line_tail(GetCommandLineA()));
#ifdef ROLE_PROBE_SEAM
    if (argc >= 2 && strcmp(argv[1], "entry-without-short-names") == 0) {
        keep_short_names(false);
        return run_entry(command_line_tail(GetCommandLineA()));
    }
    if (argc >= 2 && strcmp(argv[1], "entry-without-short-names-below") == 0) {
        wchar_t folder[MAX_PATH + 1];
        DWORD length = GetEnvironmentVariableW(L"ENTRY_PROBE_NO_SHORT_NAMES_BELOW", folder, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH)
            return 2;
        keep_no_short_names_below(folder);
        return run_entry(command_line_tail(GetCommandLineA()));
    }
#endif
    return 1;
}
