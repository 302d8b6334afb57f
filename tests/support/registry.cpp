// Java runtime registrations in the real registry, removed after each test.
#include "support.h"

#include <winternl.h>

#include <gtest/gtest.h>

const char java_registry_path[] = "Software\\JavaSoft\\Java Runtime Environment";

using set_value_key_function = LONG(NTAPI *)(HANDLE, UNICODE_STRING *, ULONG, ULONG, void *, ULONG);

// A REG_SZ value stored exactly as given, with `nuls` NULs behind the text.
// The registry calls add a NUL that is missing (Wine's do), so the text
// goes in through the native call below them.
bool set_raw_registry_string(HKEY hive, const std::string &subkey, const wchar_t *name, const std::string &text, int nuls)
{
    set_value_key_function set_value_key =
        (set_value_key_function)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetValueKey");
    if (set_value_key == nullptr)
        return false;
    std::string path = std::string(java_registry_path) + (subkey.empty() ? "" : "\\" + subkey);
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    std::wstring data = to_wide(text) + std::wstring((size_t)nuls, L'\0');
    UNICODE_STRING value_name;
    value_name.Buffer = const_cast<wchar_t *>(name);
    value_name.Length = (USHORT)(wcslen(name) * sizeof(wchar_t));
    value_name.MaximumLength = value_name.Length;
    LONG status = set_value_key(key, &value_name, 0, REG_SZ, &data[0], (ULONG)(data.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == 0;
}


bool registry_lock_held()
{
    return get_env("RUN_TESTS_REGISTRY") != "unlocked";
}

void expect_registry_lock()
{
    if (!registry_lock_held())
        ADD_FAILURE() << "this case uses the Java runtime registration without the registry lock: "
                         "the lock goes to the suites whose names end in Registry or _registry";
}

void clear_java_registration()
{
    expect_registry_lock();
    RegDeleteTreeA(HKEY_CURRENT_USER, java_registry_path);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, java_registry_path);
}

scoped_java_registry::scoped_java_registry(HKEY registry_hive) : hive(registry_hive)
{
    expect_registry_lock();
    RegDeleteTreeA(hive, java_registry_path);
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, java_registry_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

scoped_java_registry::~scoped_java_registry()
{
    RegDeleteTreeA(hive, java_registry_path);
    // Leave no empty JavaSoft key behind either.
    RegDeleteKeyA(hive, "Software\\JavaSoft");
}

static HKEY open_for_writing(HKEY hive, const std::string &subkey)
{
    std::string path = java_registry_path;
    if (!subkey.empty())
        path += "\\" + subkey;
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void scoped_java_registry::create_subkey(const std::string &subkey)
{
    HKEY key = open_for_writing(hive, subkey);
    if (key != nullptr)
        RegCloseKey(key);
}

void scoped_java_registry::set_string(const std::string &subkey, const char *name, const std::string &value, DWORD type,
                                      bool with_nul)
{
    if (!with_nul && type == REG_SZ) {
        set_raw_registry_string(hive, subkey, to_wide(name).c_str(), value, 0);
        return;
    }
    HKEY key = open_for_writing(hive, subkey);
    if (key == nullptr)
        return;
    RegSetValueExA(key, name, 0, type, (const BYTE *)value.c_str(), (DWORD)value.size() + (with_nul ? 1 : 0));
    RegCloseKey(key);
}

void scoped_java_registry::set_dword(const std::string &subkey, const char *name, DWORD value)
{
    HKEY key = open_for_writing(hive, subkey);
    if (key == nullptr)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
    RegCloseKey(key);
}
