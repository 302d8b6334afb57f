// Stands in for a Java runtime's java.exe / javaw.exe in the tests: it
// records how the launcher started it, then lives and ends as its settings
// say (see standin.h for where settings come from).
#include "standin.h" // brings windows.h, which tlhelp32.h needs first

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>

namespace {

DWORD parent_process_id()
{
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

const char *std_handle_type(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return "none";
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return "disk";
    case FILE_TYPE_CHAR:
        return "char";
    case FILE_TYPE_PIPE:
        return "pipe";
    default:
        return "unknown";
    }
}

void write_std(DWORD which, const std::string &text)
{
    DWORD written = 0;
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int main()
{
    using standin::line;
    const std::string exe = standin::module_path(nullptr);
    const standin::config settings(exe + ".cfg");
    const standin::log_writer log(settings.get("STANDIN_LOG"));

    const int argc = __argc > 0 ? __argc - 1 : 0;
    std::string record = "[process]\n";
    record += line("exe", exe);
    record += line("command_line", GetCommandLineA());
    record += line("argc", std::to_string(argc));
    for (int i = 1; i <= argc; ++i)
        record += line("arg" + std::to_string(i), __argv[i]);
    record += line("pid", std::to_string(GetCurrentProcessId()));
    record += line("ppid", std::to_string(parent_process_id()));
    record += line("cwd", standin::current_directory());
    record += standin::optional_line("path", standin::environment("PATH"));
    record += standin::optional_line("appdata", standin::environment("APPDATA"));
    // The same in UTF-16, as a runtime that reads them so sees them, in UTF-8.
    record += line("exe_utf8", standin::module_path_utf8(nullptr));
    record += line("command_line_utf8", standin::utf8(GetCommandLineW()));
    int wide_count = 0;
    if (wchar_t **wide_args = CommandLineToArgvW(GetCommandLineW(), &wide_count)) {
        for (int i = 1; i < wide_count; ++i)
            record += line("arg" + std::to_string(i) + "_utf8", standin::utf8(wide_args[i]));
        LocalFree(wide_args);
    }
    record += line("cwd_utf8", standin::current_directory_utf8());
    record += standin::optional_line("path_utf8", standin::environment_utf8(L"PATH"));
    record += standin::optional_line("appdata_utf8", standin::environment_utf8(L"APPDATA"));
    // Whether the process got a console window, and whether a handle that its
    // starter made inheritable arrived: a file mapping, named by its value,
    // that holds the text the starter put there.
    record += line("console_window", GetConsoleWindow() != nullptr ? "1" : "0");
    if (std::optional<long long> value = standin::number(settings.get("STANDIN_INHERITED_MAPPING"))) {
        HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(*value));
        const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        record += line("inherited_mapping", view != nullptr ? static_cast<const char *>(view) : "");
        if (view != nullptr)
            UnmapViewOfFile(view);
    }
    // What its standard error is: a file that run.exe made (disk), or what
    // it inherited.
    record += line("stderr_type", std_handle_type(GetStdHandle(STD_ERROR_HANDLE)));
    log.write(record);

    // The runtime's own words, as a runtime writes them where it fails: one
    // line on standard output, then STANDIN_STDERR_LINES lines on standard
    // error.
    if (std::optional<long long> lines = standin::number(settings.get("STANDIN_STDERR_LINES")); lines && *lines > 0) {
        write_std(STD_OUTPUT_HANDLE, "stand-in output\r\n");
        for (long long i = 1; i <= *lines; ++i)
            write_std(STD_ERROR_HANDLE, "stand-in error line " + std::to_string(i) + "\r\n");
    }

    const std::string lock = settings.get("STANDIN_LOCK");
    const std::string marker = settings.get("STANDIN_CRASH_ONCE");
    // The first run with a marker set acts out a crash: it leaves the lock
    // behind and ends with a crash code.
    const bool crash = !marker.empty() && !standin::file_exists(marker);
    if (crash)
        standin::create_file(marker);
    if (crash || lock == "keep" || lock == "orderly")
        standin::create_lock();

    const long long code = crash ? standin::number(settings.get("STANDIN_CRASH_CODE")).value_or(3)
                                 : standin::number(settings.get("STANDIN_EXIT_CODE")).value_or(0);

    const std::string wait_for = settings.get("STANDIN_WAIT_FOR");
    if (!wait_for.empty())
        standin::wait_for_file(wait_for);
    if (std::optional<long long> ms = standin::number(settings.get("STANDIN_SLEEP_MS")); ms && *ms > 0)
        Sleep(static_cast<DWORD>(*ms));

    if (!crash && lock == "orderly")
        standin::delete_lock();

    const UINT exit_code = static_cast<UINT>(code);
    log.write("[end]\n" + line("pid", std::to_string(GetCurrentProcessId())) + line("exit", std::to_string(exit_code)));
    ExitProcess(exit_code);
}
