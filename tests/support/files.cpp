// Scratch directories and files for the tests.
#include "support.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>

// Paths past MAX_PATH work only in the "\\?\" form of the wide calls.
static std::wstring long_form(const std::string &path)
{
    // The text is widened first because only the wide calls take the prefix. 240 keeps below the
    // 248 characters at which CreateDirectoryW gives up, which is sooner than MAX_PATH. The prefix
    // turns off path normalising, so a path this long must come in full and with backslashes.
    std::wstring wide = to_wide(path);
    if (wide.size() < 240 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    return L"\\\\?\\" + wide;
}

// Reads the text in the ANSI code page, up to its first NUL.
std::wstring to_wide(const std::string &text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    // The size counts the terminating NUL: "abc" gives 4 and a string of 3. The second call writes
    // that NUL onto the string's own terminator. Empty text gives 1 and needs no second call.
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size);
    return wide;
}

// The length is passed, so no terminator is counted and a NUL inside the text is kept. Empty text
// makes the call return 0, which ends as an empty string.
std::string utf8_of(const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? (size_t)size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring from_utf8(const std::string &text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring out(size > 0 ? (size_t)size : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size);
    return out;
}

// Gives an empty string when the path does not exist or its short form still holds a character
// beyond ASCII, as it can where no short name is kept.
std::string short_form_of(const std::wstring &path)
{
    wchar_t short_path[MAX_PATH * 2];
    DWORD length = GetShortPathNameW(path.c_str(), short_path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
        return std::string();
    for (DWORD i = 0; i < length; i++)
        if (short_path[i] >= 0x80)
            return std::string();
    return std::string(short_path, short_path + length);
}

std::string long_form_utf8(const std::string &ansi_path)
{
    std::wstring path = to_wide(ansi_path);
    wchar_t long_path[MAX_PATH * 4];
    DWORD length = GetLongPathNameW(path.c_str(), long_path, MAX_PATH * 4);
    // On success the length leaves out the NUL; for a buffer too small it is the size needed. A
    // path that cannot be looked up comes back as it was given.
    if (length == 0 || length >= MAX_PATH * 4)
        return utf8_of(path);
    return utf8_of(std::wstring(long_path, length));
}

// Folds case and slashes only: short names, "." and ".." are not resolved. The cast matters
// because tolower is undefined for negative char values.
std::string comparable(const std::string &path)
{
    std::string out;
    for (char c : path)
        out += c == '/' ? '\\' : (char)std::tolower((unsigned char)c);
    return out;
}

std::vector<std::string> comparable_all(std::vector<std::string> paths)
{
    for (std::string &path : paths)
        path = comparable(path);
    return paths;
}

bool same_path(const std::string &a, const std::string &b)
{
    return comparable(a) == comparable(b);
}

scoped_working_dir::scoped_working_dir()
{
    char current[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    // A directory too long for the buffer returns the size needed, so saved stays empty and the
    // destructor leaves the directory alone.
    if (length != 0 && length < sizeof current)
        saved.assign(current, length);
}

scoped_working_dir::~scoped_working_dir()
{
    if (!saved.empty())
        SetCurrentDirectoryA(saved.c_str());
}

bool scoped_working_dir::enter(const std::string &directory)
{
    return SetCurrentDirectoryA(directory.c_str()) != FALSE;
}

std::string tests_dir()
{
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string own(path, length);
    return own.substr(0, own.find_last_of('\\'));
}

std::string built_run_exe()
{
    std::string dir = tests_dir();
    // The program sits one folder above the tests: from C:\b\tests this gives C:\b\run.exe.
    return dir.substr(0, dir.find_last_of('\\')) + "\\run.exe";
}

std::string double_path(const char *file_name)
{
    return tests_dir() + "\\doubles\\" + file_name;
}

std::string join_path(const std::string &directory, const std::string &name)
{
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/'))
        return directory + name;
    return directory + "\\" + name;
}

void write_file(const std::string &path, const std::string &content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, content.data(), (DWORD)content.size(), &written, nullptr);
    CloseHandle(file);
}

bool file_exists(const std::string &path)
{
    // True for a folder as well as a file.
    return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool read_file(const std::string &path, std::string *content)
{
    // Shares everything, so that a file another process still has open for writing can be read.
    // When the open fails, content keeps its old value.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    content->clear();
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        content->append(buffer, count);
    CloseHandle(file);
    return true;
}

void make_dirs(const std::string &path)
{
    // Starts past the drive's "C:\". For C:\a\b it creates C:\a at i = 4 and C:\a\b at i = 6, the
    // end. A folder that is already there just makes its call fail, which is ignored.
    for (size_t i = 3; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/')
            CreateDirectoryW(long_form(path.substr(0, i)).c_str(), nullptr);
    }
}

void copy_file(const std::string &from, const std::string &to)
{
    // A scene without the file would test something else.
    if (!CopyFileW(long_form(from).c_str(), long_form(to).c_str(), FALSE))
        ADD_FAILURE() << "cannot copy " << from << " to " << to << ": error " << GetLastError();
}

static void remove_wide_tree(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                remove_wide_tree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        // Closed before the removal below, since an open search can keep the folder in use. The
        // folder must also be empty by then, hence the children first.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void remove_tree(const std::string &path)
{
    remove_wide_tree(long_form(path));
}

bool wait_for_file(const std::string &path, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!file_exists(path)) {
        // The unsigned difference stays right when the tick count wraps round to 0.
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
    return true;
}

scratch_dir::scratch_dir(const std::string &label)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    static int counter = 0;
    // The process id keeps test programs running side by side apart, the counter the directories
    // within one. An id can come round again, so leftovers are removed before use.
    path = join_path(temp, "run-tests\\" + label + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(counter++));
    remove_tree(path);
    make_dirs(path);
}

scratch_dir::~scratch_dir()
{
    // What the test started ends with it, console hosts included, which
    // outlive a console program that was killed.
    end_started_processes();
    // Must come before the removal: Windows does not delete the file of a running program.
    kill_processes_below(path);
    remove_tree(path);
}

void lay_out_application(const std::string &app_dir, bool with_run_exe)
{
    make_dirs(app_dir);
    for (const std::string &jar : application_jars()) {
        std::string path = join_path(app_dir, jar);
        // A jar may lie in a subfolder, which has to exist before the file can be created.
        make_dirs(path.substr(0, path.find_last_of("\\/")));
        write_file(path, "");
    }
    if (!application_folder_name().empty())
        make_dirs(application_folder_in(app_dir));
    if (with_run_exe)
        copy_file(built_run_exe(), join_path(app_dir, "run.exe"));
}

// jvm_kind names the folder below bin: "server" gives bin\server\jvm.dll, and null leaves the
// library out.
void lay_out_runtime(const std::string &home, bool with_exes, const char *jvm_kind)
{
    make_dirs(join_path(home, "bin"));
    if (with_exes) {
        copy_file(double_path("java.exe"), join_path(home, "bin\\java.exe"));
        copy_file(double_path("javaw.exe"), join_path(home, "bin\\javaw.exe"));
    }
    if (jvm_kind != nullptr) {
        std::string vm_dir = join_path(home, std::string("bin\\") + jvm_kind);
        make_dirs(vm_dir);
        copy_file(double_path("jvm.dll"), join_path(vm_dir, "jvm.dll"));
    }
}

scoped_env::scoped_env(const char *variable, const char *value) : name(variable)
{
    // Read before the change. Null as the new value removes the variable, and had_value lets the
    // destructor tell one that was unset from one that was empty.
    old_value = get_env(variable, &had_value);
    SetEnvironmentVariableA(variable, value);
}

scoped_env::~scoped_env()
{
    SetEnvironmentVariableA(name.c_str(), had_value ? old_value.c_str() : nullptr);
}

std::string get_env(const char *name, bool *is_set)
{
    std::vector<char> value(40000);
    // An empty variable also returns length 0, so only the last error tells it from a missing one;
    // clearing it keeps an older error from being taken for this call's.
    SetLastError(0);
    DWORD length = GetEnvironmentVariableA(name, value.data(), (DWORD)value.size());
    bool set = length != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (is_set != nullptr)
        *is_set = set;
    return std::string(value.data(), length < value.size() ? length : 0);
}
