// Several processes appending to one file at once, as run.exe's processes
// and the stand-ins do with the trace, the stand-ins' log and the
// benchmark's marks:
//
//   append_writer race plain|locked FILE WRITERS LINES
//       starts WRITERS writers, lets them go at once, waits for them and
//       checks FILE: prints "lines L whole W mixed X missing Y" and ends
//       with 0 when every line arrived whole, else 1 (2: could not race)
//   append_writer write plain|locked FILE ID LINES GATE
//       one writer: waits for the event GATE, then appends LINES lines
//
// "plain" is one WriteFile on a FILE_APPEND_DATA handle; "locked" is the
// lock past the end of app/locked_append.h.
#include <windows.h>

#include "app/locked_append.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each line names its writer and number, and its length varies with both,
// so that a line cut, overwritten or run into another shows.
std::string line_of(int writer, int number)
{
    size_t length = 1 + (size_t)(number * 37 + writer * 11) % 300;
    return "w" + std::to_string(writer) + " n" + std::to_string(number) + " " +
           std::string(length, (char)('A' + writer % 26)) + "\n";
}

int write_lines(bool locked, const char *path, int writer, int lines, const char *gate)
{
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, gate);
    if (go == NULL || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
        return 2;
    CloseHandle(go);
    HANDLE file = locked ? open_for_locked_append(path)
                         : CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    int failed = 0;
    for (int number = 0; number < lines; number++) {
        std::string text = line_of(writer, number);
        DWORD written = 0;
        bool done = locked ? locked_append(file, text.data(), (DWORD)text.size())
                           : WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) != FALSE;
        failed += done ? 0 : 1;
    }
    CloseHandle(file);
    return failed == 0 ? 0 : 1;
}

std::string own_path()
{
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

int race(const char *mode, const char *path, int writers, int lines)
{
    DeleteFileA(path);
    std::string gate = "append_writer_gate_" + std::to_string(GetCurrentProcessId());
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, gate.c_str());
    if (go == NULL)
        return 2;
    std::vector<HANDLE> started;
    std::string self = own_path();
    for (int writer = 0; writer < writers; writer++) {
        std::string command = "\"" + self + "\" write " + mode + " \"" + path + "\" " + std::to_string(writer) + " " +
                              std::to_string(lines) + " " + gate;
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        if (!CreateProcessA(self.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info))
            break;
        CloseHandle(info.hThread);
        started.push_back(info.hProcess);
    }
    SetEvent(go);
    bool all_ended = started.size() == (size_t)writers;
    for (HANDLE process : started) {
        DWORD code = 1;
        all_ended = all_ended && WaitForSingleObject(process, 120000) == WAIT_OBJECT_0 &&
                    GetExitCodeProcess(process, &code) && code == 0;
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        CloseHandle(process);
    }
    CloseHandle(go);
    if (!all_ended) {
        std::printf("the writers did not all end well\n");
        return 2;
    }

    std::string content;
    if (std::FILE *f = std::fopen(path, "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            content.append(buffer, n);
        std::fclose(f);
    }
    std::vector<std::vector<bool>> seen((size_t)writers, std::vector<bool>((size_t)lines, false));
    long total = 0, whole = 0, mixed = 0;
    for (size_t begin = 0; begin < content.size();) {
        size_t end = content.find('\n', begin);
        std::string line = content.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
        begin = end == std::string::npos ? content.size() : end + 1;
        total++;
        int writer = -1, number = -1, consumed = 0;
        bool ok = std::sscanf(line.c_str(), "w%d n%d %n", &writer, &number, &consumed) == 2 && writer >= 0 &&
                  writer < writers && number >= 0 && number < lines && line == line_of(writer, number) &&
                  !seen[(size_t)writer][(size_t)number];
        if (ok) {
            seen[(size_t)writer][(size_t)number] = true;
            whole++;
        } else {
            mixed++;
        }
    }
    long missing = (long)writers * lines - whole;
    std::printf("%s: lines %ld whole %ld mixed %ld missing %ld bytes %lu\n", mode, total, whole, mixed, missing,
                (unsigned long)content.size());
    return mixed == 0 && missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || (std::strcmp(argv[2], "plain") != 0 && std::strcmp(argv[2], "locked") != 0))
        return 2;
    bool locked = std::strcmp(argv[2], "locked") == 0;
    if (std::strcmp(argv[1], "write") == 0 && argc == 7)
        return write_lines(locked, argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    if (std::strcmp(argv[1], "race") == 0 && argc == 6)
        return race(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    return 2;
}
