// Java runtime registrations in the real registry, removed after each test.
#include "support.h"

const char java_registry_path[] = "Software\\JavaSoft\\Java Runtime Environment";

scoped_java_registry::scoped_java_registry(HKEY registry_hive) : hive(registry_hive)
{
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
