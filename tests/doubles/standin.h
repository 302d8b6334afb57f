// Shared by the stand-ins that take a Java runtime's place in the tests:
// settings read from "<own module path>.cfg" or else the environment, and an
// append-only log that several processes can write to at once.
#pragma once

#include <windows.h>

#include "app/product.h"
#include "app/locked_append.h"
#include "tests/support/lines.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

inline std::string module_path(HMODULE module)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(module, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The path of the module whose code holds `address`: a DLL's own.
inline std::string module_path_of(const void *address)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return module_path(module);
}

// The variable's value, or nothing when it is not set at all.
inline std::optional<std::string> environment(const char *name)
{
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::string value(size, '\0');
    DWORD n = GetEnvironmentVariableA(name, &value[0], size);
    value.resize(n < size ? n : 0);
    return value;
}

inline std::string current_directory()
{
    DWORD size = GetCurrentDirectoryA(0, nullptr);
    std::string dir(size, '\0');
    DWORD n = size ? GetCurrentDirectoryA(size, &dir[0]) : 0;
    dir.resize(n < size ? n : 0);
    return dir;
}

inline bool file_exists(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A test's gate: waits until the file exists, for a minute at most, so that
// a broken test cannot leave a stand-in waiting for ever.
inline bool wait_for_file(const std::string &path)
{
    const DWORD start = GetTickCount();
    while (!file_exists(path)) {
        if (GetTickCount() - start >= 60000)
            return false;
        Sleep(10);
    }
    return true;
}

inline void create_file(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// UTF-16 text as UTF-8, as the stand-ins log whatever the platform gave
// in UTF-16.
inline std::string utf8(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

// The module's path in UTF-8, which keeps every character.
inline std::string module_path_utf8(HMODULE module)
{
    wchar_t path[4 * MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, 4 * MAX_PATH);
    return n != 0 && n < 4 * MAX_PATH ? utf8(path) : std::string();
}

// The variable's value in UTF-16, which keeps every character, or nothing
// when it is not set at all.
inline std::optional<std::wstring> environment_wide(const wchar_t *name)
{
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD n = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(n < size ? n : 0);
    return value;
}

inline std::optional<std::string> environment_utf8(const wchar_t *name)
{
    std::optional<std::wstring> value = environment_wide(name);
    if (!value)
        return std::nullopt;
    return utf8(value->c_str());
}

inline std::string current_directory_utf8()
{
    wchar_t dir[4 * MAX_PATH];
    DWORD n = GetCurrentDirectoryW(4 * MAX_PATH, dir);
    return n != 0 && n < 4 * MAX_PATH ? utf8(dir) : std::string();
}

// The lock the Java application keeps while it runs:
// %APPDATA%\<home folder>\.lock, kept through the calls in UTF-16, as a
// Java runtime keeps it, so that a profile beyond the code page has one.
inline std::optional<std::wstring> lock_path()
{
    std::optional<std::wstring> appdata = environment_wide(L"APPDATA");
    if (!appdata || appdata->empty())
        return std::nullopt;
    return *appdata + L"\\" PRODUCT_HOME_FOLDER L"\\.lock";
}

inline void create_lock()
{
    std::optional<std::wstring> appdata = environment_wide(L"APPDATA");
    if (!appdata || appdata->empty())
        return;
    CreateDirectoryW((*appdata + L"\\" PRODUCT_HOME_FOLDER).c_str(), nullptr);
    HANDLE h = CreateFileW((*appdata + L"\\" PRODUCT_HOME_FOLDER L"\\.lock").c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

inline void delete_lock()
{
    if (std::optional<std::wstring> path = lock_path())
        DeleteFileW(path->c_str());
}

// A decimal number, possibly negative; nothing when the text is not one.
inline std::optional<long long> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// NAME=VALUE settings: the stand-in's own .cfg file first, then the
// environment, so two runtimes in one test can behave differently.
class config {
public:
    config() = default;
    explicit config(const std::string &cfg_path)
    {
        std::FILE *f = std::fopen(cfg_path.c_str(), "rb");
        if (!f)
            return;
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
        for (const std::string &line : text_lines(text)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos && eq > 0)
                lines_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }

    // A name present in the file wins even with an empty value, so a .cfg
    // can switch off what the environment sets. Empty means "not set".
    std::string get(const char *name) const
    {
        for (const auto &entry : lines_)
            if (entry.first == name)
                return entry.second;
        return environment(name).value_or(std::string());
    }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// One value per line: only %, CR and LF are escaped.
inline std::string escape(const std::string &value)
{
    std::string out;
    for (char c : value) {
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

inline std::string line(const std::string &key, const std::string &value)
{
    return key + "=" + escape(value) + "\n";
}

// "key=value", or "key!" when the value is absent.
inline std::string optional_line(const std::string &key, const std::optional<std::string> &value)
{
    return value ? line(key, *value) : key + "!\n";
}

class log_writer {
public:
    log_writer() = default;
    explicit log_writer(std::string path) : path_(std::move(path)) {}

    // Each call is one write at the end under the trace's lock
    // (app/locked_append.h), so records of several processes never
    // interleave inside one another.
    void write(const std::string &text) const
    {
        if (path_.empty())
            return;
        HANDLE h = open_for_locked_append(path_.c_str());
        if (h == INVALID_HANDLE_VALUE)
            return;
        locked_append(h, text.data(), static_cast<DWORD>(text.size()));
        CloseHandle(h);
    }

private:
    std::string path_;
};

} // namespace standin
