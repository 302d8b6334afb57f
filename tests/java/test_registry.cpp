// The probe of a registered Java runtime, against the real registry of both
// hives and real files: the registration names stand-ins of jvm.dll and of
// java.exe / javaw.exe, whose log tells what was loaded and started. This
// program carries the allocator seam.
#include <gtest/gtest.h>

#include "allocator_seam.h"
#include "java/java.h"
#include "support.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The working directory of this process for the life of the object.
struct working_dir {
    working_dir()
    {
        DWORD length = GetCurrentDirectoryA(sizeof saved, saved);
        if (length == 0 || length >= sizeof saved)
            saved[0] = '\0';
    }
    ~working_dir()
    {
        if (saved[0] != '\0')
            SetCurrentDirectoryA(saved);
    }
    working_dir(const working_dir &) = delete;
    working_dir &operator=(const working_dir &) = delete;
    void enter(const std::string &directory) { ASSERT_TRUE(SetCurrentDirectoryA(directory.c_str())) << directory; }
    char saved[MAX_PATH];
};

// A path as the system compares it: either separator, any case.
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

// The handles of this process that are open on the Java runtime key or a
// key below it, found by the names the system gives them.
int java_key_handles()
{
    using query_object_function = LONG(NTAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    static const query_object_function query_object =
        (query_object_function)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject");
    if (query_object == nullptr)
        return -1;
    const int name_information = 1, type_information = 2;
    struct counted_text {
        USHORT length;
        USHORT maximum_length;
        wchar_t *text;
    };
    static const wchar_t wanted[] = L"\\javasoft\\java runtime environment";
    int found = 0;
    for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
        alignas(8) char buffer[2048];
        ULONG length = 0;
        if (query_object((HANDLE)value, type_information, buffer, sizeof buffer, &length) != 0)
            continue;
        const counted_text *type = (const counted_text *)buffer;
        if (type->text == nullptr || std::wstring(type->text, type->length / 2) != L"Key")
            continue;
        if (query_object((HANDLE)value, name_information, buffer, sizeof buffer, &length) != 0)
            continue;
        const counted_text *name = (const counted_text *)buffer;
        if (name->text == nullptr)
            continue;
        std::wstring lower(name->text, name->length / 2);
        for (wchar_t &c : lower)
            c = (wchar_t)towlower(c);
        if (lower.find(wanted) != std::wstring::npos)
            found++;
    }
    return found;
}

// What a probe did: the libraries loaded and the programs started, in order.
struct outcome {
    std::vector<std::string> loaded;
    std::vector<std::string> started;
};

std::string hive_name(HKEY hive)
{
    return hive == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

struct registry_probe : ::testing::TestWithParam<HKEY> {
    scratch_dir dir{ "registry" };
    std::string log = dir / "log.txt";
    // With this as working directory the main class is found.
    std::string app = dir / "app";
    // A library of its own, and a home with every candidate of its own.
    std::string library = dir / "lib\\jvm.dll";
    std::string home = dir / "home";
    std::string home_client = home + "\\bin\\client\\jvm.dll";
    std::string home_server = home + "\\bin\\server\\jvm.dll";
    std::string home_jre_client = home + "\\jre\\bin\\client\\jvm.dll";
    std::string home_javaw = home + "\\bin\\javaw.exe";
    scoped_env log_env{ "STANDIN_LOG", log.c_str() };
    // An in-process start appends the home's bin to PATH.
    scoped_env path_env{ "PATH", get_env("PATH").c_str() };
    std::string path_before = get_env("PATH");
    working_dir cwd;
    HKEY hive = GetParam();
    scoped_java_registry registry{ hive };
    long blocks_at_start = product_blocks_held();

    void SetUp() override
    {
        lay_out_application(app, false);
        // The programs started inherit the working directory, and so do the
        // console hosts of java.exe, which outlive it a little. This one
        // outlives the test and has no main class.
        cwd.enter(tests_dir());
    }

    void TearDown() override
    {
        fail_allocation_after(0);
        EXPECT_EQ(product_blocks_held(), blocks_at_start) << "blocks of the product left allocated";
        EXPECT_EQ(java_key_handles(), 0) << "registry keys left open";
    }

    // A jvm.dll stand-in; `creates` false makes it refuse the machine.
    void put_library(const std::string &path, bool creates)
    {
        make_dirs(path.substr(0, path.find_last_of('\\')));
        copy_file(double_path("jvm.dll"), path);
        write_file(path + ".cfg", creates ? "" : "STANDIN_JVM_CREATE_RESULT=-1\n");
    }

    // The home with failing libraries (loading them shows in the log) and
    // both programs.
    void lay_out_home()
    {
        put_library(home_client, false);
        put_library(home_server, false);
        put_library(home_jre_client, false);
        lay_out_runtime(home, true);
    }

    // Registers version 1.8 with the values given (null: absent).
    void register_runtime(const char *runtime_lib, const char *java_home)
    {
        registry.set_string("", "CurrentVersion", "1.8");
        registry.create_subkey("1.8");
        if (runtime_lib != nullptr)
            registry.set_string("1.8", "RuntimeLib", runtime_lib);
        if (java_home != nullptr)
            registry.set_string("1.8", "JavaHome", java_home);
    }

    // Waits (bounded) until the programs started have ended, each having
    // logged before its end, then reads the log.
    outcome settle()
    {
        for (int i = 0; i < 6000 && !processes_below(dir.path).empty(); i++)
            Sleep(10);
        outcome seen;
        for (const log_entry &record : records_of_kind(read_log(log), "jvm"))
            seen.loaded.push_back(comparable(record.get("dll")));
        for (const log_entry &record : records_of_kind(read_log(log), "process"))
            seen.started.push_back(comparable(record.get("exe")));
        return seen;
    }
};

INSTANTIATE_TEST_SUITE_P(hives, registry_probe, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY> &info) { return hive_name(info.param); });

TEST_P(registry_probe, WithoutTheKeyNothingHappens)
{
    lay_out_home();
    ASSERT_EQ(RegDeleteTreeA(hive, java_registry_path), ERROR_SUCCESS);
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pending, 1);
    EXPECT_FALSE(file_exists(log));
}

TEST_P(registry_probe, WithoutAUsableCurrentVersionNothingHappens)
{
    // The version 1.8 is registered in full; only CurrentVersion differs.
    lay_out_home();
    put_library(library, true);
    const struct {
        const char *label;
        DWORD type;          // 0: absent
        const char *value;
        bool with_nul;
        bool any_result;     // an empty name opens the key itself, which holds neither value
        DWORD result;
    } cases[] = {
        { "absent", 0, "", true, false, ERROR_FILE_NOT_FOUND },
        { "empty", REG_SZ, "", true, true, 0 },
        { "empty without its NUL", REG_SZ, "", false, false, ERROR_FILE_NOT_FOUND },
        { "a REG_DWORD", REG_DWORD, "", true, false, ERROR_FILE_NOT_FOUND },
        { "a REG_EXPAND_SZ", REG_EXPAND_SZ, "1.8", true, false, ERROR_FILE_NOT_FOUND },
        { "naming no subkey", REG_SZ, "1.7", true, false, ERROR_FILE_NOT_FOUND },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        register_runtime(library.c_str(), home.c_str());
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(hive, java_registry_path, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegDeleteValueA(key, "CurrentVersion");
        RegCloseKey(key);
        if (c.type == REG_DWORD)
            registry.set_dword("", "CurrentVersion", 8);
        else if (c.type != 0)
            registry.set_string("", "CurrentVersion", c.value, c.type, c.with_nul);
        int pending = 1;
        DWORD result = probe_java_registry(hive, &pending);
        if (!c.any_result) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(pending, 1);
        EXPECT_EQ(java_key_handles(), 0) << "registry keys left open";
    }
    EXPECT_FALSE(file_exists(log));
}

TEST_P(registry_probe, ARuntimeLibAloneIsTheOnlyAttempt)
{
    // The library lies in a home of its own, which is not probed either.
    lay_out_home();
    register_runtime(home_client.c_str(), nullptr);
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), (DWORD)ERROR_FUNCTION_FAILED);
    EXPECT_EQ(pending, 1);
    outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ home_client }));
    EXPECT_TRUE(seen.started.empty());
    // Without a home nothing joins PATH.
    std::vector<log_entry> vm = records_of_kind(read_log(log), "jvm");
    ASSERT_EQ(vm.size(), 1u);
    EXPECT_EQ(vm[0].get("path"), path_before);
}

TEST_P(registry_probe, AJavaHomeAloneIsProbedInFull)
{
    lay_out_home();
    register_runtime(nullptr, home.c_str());
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
    EXPECT_EQ(pending, 0);
    outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ home_client, home_server, home_jre_client }));
    EXPECT_EQ(seen.started, comparable_all({ home_javaw }));
}

TEST_P(registry_probe, ARuntimeLibThatStartsTheApplicationLeavesTheHomeAlone)
{
    lay_out_home();
    put_library(library, true);
    register_runtime(library.c_str(), home.c_str());
    cwd.enter(app);
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
    EXPECT_EQ(pending, 0);
    outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ library }));
    EXPECT_TRUE(seen.started.empty());
    // The library ran with the registered home's bin on PATH.
    std::vector<log_entry> vm = records_of_kind(read_log(log), "jvm");
    ASSERT_EQ(vm.size(), 1u);
    EXPECT_EQ(comparable(vm[0].get("path")), comparable(path_before + ";" + home + "\\bin"));
}

TEST_P(registry_probe, AfterARuntimeLibThatFailedTheHomeIsProbedWithoutLibraries)
{
    const struct {
        const char *label;
        bool library_there;
        std::vector<std::string> loaded;
    } cases[] = {
        { "the library refuses the machine", true, { library } },
        { "no library at the named path", false, {} },
    };
    lay_out_home();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        remove_tree(library);
        if (c.library_there)
            put_library(library, false);
        register_runtime(library.c_str(), home.c_str());
        int pending = 1;
        EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
        EXPECT_EQ(pending, 0);
        outcome seen = settle();
        EXPECT_EQ(seen.loaded, comparable_all(c.loaded));
        EXPECT_EQ(seen.started, comparable_all({ home_javaw }));
    }
}

TEST_P(registry_probe, ValuesOfAnotherTypeCountAsAbsent)
{
    lay_out_home();
    put_library(library, false);
    const struct {
        const char *label;
        DWORD lib_type;
        DWORD home_type;
        std::vector<std::string> loaded;
        std::vector<std::string> started;
    } cases[] = {
        // Absent RuntimeLib: the home with its own libraries.
        { "RuntimeLib REG_EXPAND_SZ", REG_EXPAND_SZ, REG_SZ, { home_client, home_server, home_jre_client }, { home_javaw } },
        { "RuntimeLib REG_MULTI_SZ", REG_MULTI_SZ, REG_SZ, { home_client, home_server, home_jre_client }, { home_javaw } },
        { "JavaHome REG_EXPAND_SZ", REG_SZ, REG_EXPAND_SZ, { library }, {} },
        { "JavaHome REG_BINARY", REG_SZ, REG_BINARY, { library }, {} },
        { "both REG_EXPAND_SZ", REG_EXPAND_SZ, REG_EXPAND_SZ, {}, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        registry.set_string("", "CurrentVersion", "1.8");
        registry.set_string("1.8", "RuntimeLib", library, c.lib_type);
        registry.set_string("1.8", "JavaHome", home, c.home_type);
        int pending = 1;
        DWORD result = probe_java_registry(hive, &pending);
        outcome seen = settle();
        EXPECT_EQ(pending, c.started.empty() ? 1 : 0);
        if (!c.started.empty()) {
            EXPECT_EQ(result, 0u);
        } else if (c.loaded.empty()) {
            EXPECT_EQ(result, 0u) << "neither value: nothing to try";
        } else {
            EXPECT_EQ(result, (DWORD)ERROR_FUNCTION_FAILED);
        }
        EXPECT_EQ(seen.loaded, comparable_all(c.loaded));
        EXPECT_EQ(seen.started, comparable_all(c.started));
    }
}

TEST_P(registry_probe, ValuesStoredWithoutTheirNulStillWork)
{
    lay_out_home();
    put_library(library, false);
    registry.set_string("", "CurrentVersion", "1.8", REG_SZ, false);
    registry.set_string("1.8", "RuntimeLib", library, REG_SZ, false);
    registry.set_string("1.8", "JavaHome", home, REG_SZ, false);
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
    EXPECT_EQ(pending, 0);
    outcome seen = settle();
    EXPECT_EQ(seen.loaded, comparable_all({ library }));
    EXPECT_EQ(seen.started, comparable_all({ home_javaw }));
}

TEST_P(registry_probe, BothKeysAreClosedBeforeTheRuntimeStarts)
{
    // The detector sees a key of that name held open.
    HKEY held = nullptr;
    ASSERT_EQ(RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &held), ERROR_SUCCESS);
    ASSERT_EQ(java_key_handles(), 1);
    RegCloseKey(held);
    ASSERT_EQ(java_key_handles(), 0);

    // The application's main runs a while in this process: a watcher looks
    // at the handles while the library is loaded before and after the look.
    make_dirs(dir / "lib");
    copy_file(double_path("jvm.dll"), library);
    write_file(library + ".cfg", "STANDIN_JVM_SLEEP_MS=3000\n");
    register_runtime(library.c_str(), nullptr);
    cwd.enter(app);
    std::atomic<bool> probed{ false };
    std::atomic<int> open_during_start{ -1 };
    std::thread watcher([&]() {
        while (!probed) {
            HMODULE module = nullptr;
            if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, library.c_str(), &module)) {
                Sleep(1);
                continue;
            }
            int open = java_key_handles();
            if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, library.c_str(), &module)) {
                open_during_start = open;
                return;
            }
        }
    });
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
    probed = true;
    watcher.join();
    EXPECT_EQ(pending, 0);
    ASSERT_NE(open_during_start, -1) << "the watcher never saw the runtime running";
    EXPECT_EQ(open_during_start, 0);
    ASSERT_EQ(settle().loaded, comparable_all({ library }));
}

// ---- One value of a key ----

struct registry_string : registry_probe {
    HKEY key = nullptr;
    void SetUp() override
    {
        registry_probe::SetUp();
        ASSERT_EQ(RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        if (key != nullptr)
            RegCloseKey(key);
        registry_probe::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(hives, registry_string, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY> &info) { return hive_name(info.param); });

TEST_P(registry_string, AStringComesBackTerminatedInABlockOfItsOwn)
{
    struct stored {
        std::string text;
        bool with_nul;
    };
    std::vector<stored> cases = { { "C:\\Java\\jre", true }, { "", true } };
    // Without its NUL at many lengths: whatever byte follows the copy in its
    // block, a missing terminator cannot hide at all of them.
    for (size_t length : { 1, 2, 3, 7, 8, 11, 15, 16, 17, 31, 32, 33, 64, 100, 200, 255, 256, 257, 1000 })
        cases.push_back({ std::string(length, (char)('a' + length % 26)), false });
    for (const stored &c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + (c.with_nul ? " characters with NUL" : " characters without NUL"));
        registry.set_string("", "Value", c.text, REG_SZ, c.with_nul);
        // Blocks of the sizes the copy may take, left full of other bytes.
        for (size_t size = c.text.size(); size <= c.text.size() + 2; size++) {
            char *dirty = (char *)std::malloc(size + 1);
            std::memset(dirty, 'X', size + 1);
            std::free(dirty);
        }
        long held = product_blocks_held();
        char *text = nullptr;
        EXPECT_EQ(query_registry_string(key, "Value", &text), 0u);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(product_blocks_held(), held + 1);
        // The block is the caller's. Freed here, past the seam, it still
        // counts as held: the end check is moved on by one.
        std::free(text);
        blocks_at_start++;
    }
}

TEST_P(registry_string, AnythingButANonEmptyRegSzLeavesTheOutputAlone)
{
    const struct {
        const char *label;
        DWORD type;       // 0: absent
        bool with_nul;
        int fail_allocation;
        DWORD result;
    } cases[] = {
        { "absent", 0, true, 0, ERROR_FILE_NOT_FOUND },
        { "no bytes at all", REG_SZ, false, 0, ERROR_FILE_NOT_FOUND },
        { "REG_EXPAND_SZ", REG_EXPAND_SZ, true, 0, ERROR_FILE_NOT_FOUND },
        { "REG_MULTI_SZ", REG_MULTI_SZ, true, 0, ERROR_FILE_NOT_FOUND },
        { "REG_BINARY", REG_BINARY, true, 0, ERROR_FILE_NOT_FOUND },
        { "REG_DWORD", REG_DWORD, true, 0, ERROR_FILE_NOT_FOUND },
        { "no memory", REG_SZ, true, 1, ERROR_OUTOFMEMORY },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RegDeleteKeyValueA(hive, java_registry_path, "Value");
        if (c.type == REG_DWORD)
            registry.set_dword("", "Value", 1);
        else if (c.type != 0)
            registry.set_string("", "Value", c.with_nul ? "1.8" : "", c.type, c.with_nul);
        char sentinel = 0;
        char *text = &sentinel;
        fail_allocation_after(c.fail_allocation);
        EXPECT_EQ(query_registry_string(key, "Value", &text), c.result);
        fail_allocation_after(0);
        EXPECT_EQ(text, &sentinel);
        EXPECT_EQ(product_blocks_held(), blocks_at_start);
    }
}

} // namespace
