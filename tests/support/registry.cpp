// Java runtime registrations in the real registry, removed after each test.
#include "support.h"

#include <winternl.h>

#include <gtest/gtest.h>

// Relative to a hive. The writing functions append a subkey to it, and an empty subkey means this
// key itself.
const char java_registry_path[] = "Software\\JavaSoft\\Java Runtime Environment";

using set_value_key_function = LONG(NTAPI *)(HANDLE, UNICODE_STRING *, ULONG, ULONG, void *, ULONG);

// A REG_SZ value stored exactly as given, with `nuls` NULs behind the text.
// The registry calls add a NUL that is missing (Wine's do), so the text
// goes in through the native call below them.
bool set_raw_registry_string(HKEY hive, const std::string &subkey, const wchar_t *name, const std::string &text,
                             int nuls)
{
    // Nothing in the registry is touched before the running case has shown that it holds the lock.
    if (!expect_registry_lock())
        return false;
    set_value_key_function set_value_key =
        (set_value_key_function)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetValueKey");
    if (set_value_key == nullptr)
        return false;
    std::string path = std::string(java_registry_path) + (subkey.empty() ? "" : "\\" + subkey);
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // With nuls at 0 the stored data ends at the last character of the text, without a terminator.
    std::wstring data = to_wide(text) + std::wstring((size_t)nuls, L'\0');
    UNICODE_STRING value_name;
    value_name.Buffer = const_cast<wchar_t *>(name);
    // The native string counts bytes, not characters, and leaves out the NUL: a name of 8
    // characters has length 16.
    value_name.Length = (USHORT)(wcslen(name) * sizeof(wchar_t));
    value_name.MaximumLength = value_name.Length;
    // The size is in bytes as well: "abc" with one NUL is 4 wide characters, so 8 bytes.
    LONG status = set_value_key(key, &value_name, 0, REG_SZ, &data[0], (ULONG)(data.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    // The native call returns a status, where 0 is success; it does not set the last error.
    return status == 0;
}

namespace {
struct registry_case {
    std::string suite;
    std::string name;
};

// Filled before main, as the declarations are made.
std::vector<registry_case> &declared_cases()
{
    // Being local to the function, the list is built at its first use, so declarations made during
    // static initialization find it ready whichever source file comes first.
    static std::vector<registry_case> cases;
    return cases;
}

// The running case is one of REGISTRY_TEST, REGISTRY_TEST_F or
// REGISTRY_TEST_P. A case of a parameterized suite runs as
// "<instances>/<suite>.<name>/<parameter>".
bool registry_case_declared()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return false;
    std::string suite = info->test_suite_name();
    // "Some/Suite" gives "Suite" and, below, "name/3" gives "name". Without a slash rfind gives
    // npos, and adding 1 wraps it to 0, which keeps the whole text.
    suite = suite.substr(suite.rfind('/') + 1);
    std::string name = info->name();
    name = name.substr(0, name.find('/'));
    for (const registry_case &declared : declared_cases())
        if (declared.suite == suite && declared.name == name)
            return true;
    return false;
}
} // namespace

bool declare_registry_case(const char *suite, const char *name)
{
    declared_cases().push_back({ suite, name });
    return true;
}

// Says quietly no for a case that was not declared, but adds a test failure when a declared case
// runs without the lock. Only the exact value "locked" counts as holding it.
bool registry_lock_held()
{
    if (!registry_case_declared())
        return false;
    bool is_set = false;
    std::string lock = get_env("RUN_TESTS_REGISTRY", &is_set);
    if (lock == "locked")
        return true;
    if (!is_set)
        ADD_FAILURE() << "RUN_TESTS_REGISTRY is not set: this case reads or changes the Java runtime registration, "
                         "which one case at a time may use, and ctest gives it the lock. To run it by hand, set "
                         "RUN_TESTS_REGISTRY=locked and run no other case of the registry meanwhile.";
    else if (lock == "unlocked")
        ADD_FAILURE() << "this case is declared as holding the registry lock, but ctest did not give it: the build "
                         "reads the declarations from the test sources at configure time (configure again; each "
                         "REGISTRY_TEST line starts its line and holds the whole declaration)";
    else
        ADD_FAILURE() << "RUN_TESTS_REGISTRY=" << lock << ": it is \"locked\" or \"unlocked\"";
    return false;
}

// The strict form, for code about to use the registration: an undeclared case fails here as well.
// It returns before registry_lock_held is asked, so a case gets one failure for each call, not
// two.
bool expect_registry_lock()
{
    if (!registry_case_declared()) {
        ADD_FAILURE() << "this case uses the Java runtime registration without the registry lock: declare it with "
                         "REGISTRY_TEST, REGISTRY_TEST_F or REGISTRY_TEST_P (support.h) in place of TEST, TEST_F or "
                         "TEST_P";
        return false;
    }
    return registry_lock_held();
}

// The registration with everything below it, in one view of the registry
// (0: the program's own), and the JavaSoft key should it be left empty.
static void delete_registration(HKEY hive, REGSAM view)
{
    HKEY java_soft = nullptr;
    if (RegOpenKeyExA(hive, "Software\\JavaSoft", 0, KEY_ALL_ACCESS | view, &java_soft) != ERROR_SUCCESS)
        return;
    // Deletes the key together with its subkeys and values; other keys under JavaSoft are not
    // touched.
    RegDeleteTreeA(java_soft, "Java Runtime Environment");
    RegCloseKey(java_soft);
    // This call deletes only a key without subkeys, so JavaSoft stays when something else is still
    // below it.
    RegDeleteKeyExA(hive, "Software\\JavaSoft", view, 0);
}

// Removes the registration for the user and the machine, whoever wrote it, so a case can begin
// with none. Without the lock it changes nothing.
void clear_java_registration()
{
    if (!expect_registry_lock())
        return;
    // The machine's key in both views: a case may have written the other one.
    delete_registration(HKEY_CURRENT_USER, 0);
    delete_registration(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
    delete_registration(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
}

// The view that a program of this bitness does not get by default: the 32-bit one for a 64-bit
// program, and the reverse.
REGSAM other_registry_view()
{
    return sizeof(void *) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// Creates whatever part of the path is missing, so callers need not make parent keys first. The
// caller closes the key; null means it could not be opened or made.
static HKEY open_for_writing(HKEY hive, REGSAM view, const std::string &subkey)
{
    std::string path = java_registry_path;
    if (!subkey.empty())
        path += "\\" + subkey;
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Replaces any registration in this hive and view with an empty key. The lock is asked for once,
// and the result in held decides for the object's whole life: without it, the setters and the
// destructor do nothing.
scoped_java_registry::scoped_java_registry(HKEY registry_hive, REGSAM registry_view)
    : hive(registry_hive), view(registry_view), held(expect_registry_lock())
{
    if (!held)
        return;
    delete_registration(hive, view);
    HKEY key = open_for_writing(hive, view, "");
    if (key != nullptr)
        RegCloseKey(key);
}

// Removes the whole registration in this hive and view, including what others wrote there
// meanwhile. What the constructor deleted is not put back.
scoped_java_registry::~scoped_java_registry()
{
    if (!held)
        return;
    delete_registration(hive, view);
}

void scoped_java_registry::create_subkey(const std::string &subkey)
{
    if (!held)
        return;
    HKEY key = open_for_writing(hive, view, subkey);
    if (key != nullptr)
        RegCloseKey(key);
}

// Stores the text under any value type, with or without its terminating NUL. Failures to open or
// write the key are not reported to the caller.
void scoped_java_registry::set_string(const std::string &subkey, const char *name, const std::string &value, DWORD type,
                                      bool with_nul)
{
    if (!held)
        return;
    // RegSetValueExA may add the missing NUL to a REG_SZ value, so that case takes the native way.
    if (!with_nul && type == REG_SZ) {
        set_raw_registry_string(hive, subkey, to_wide(name).c_str(), value, 0);
        return;
    }
    HKEY key = open_for_writing(hive, view, subkey);
    if (key == nullptr)
        return;
    // The size counts the NUL only when it is wanted: "abc" is stored as 4 bytes with it and 3
    // without.
    RegSetValueExA(key, name, 0, type, (const BYTE *)value.c_str(), (DWORD)value.size() + (with_nul ? 1 : 0));
    RegCloseKey(key);
}

// Creates the subkey if need be and replaces a value of the same name, whatever its type was.
void scoped_java_registry::set_dword(const std::string &subkey, const char *name, DWORD value)
{
    if (!held)
        return;
    HKEY key = open_for_writing(hive, view, subkey);
    if (key == nullptr)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
    RegCloseKey(key);
}
