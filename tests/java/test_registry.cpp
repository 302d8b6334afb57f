// The probe of a registered Java runtime, against the real registry of both
// hives and real files: the registration names stand-ins of jvm.dll and of
// java.exe / javaw.exe, whose log tells what was loaded and started. This
// program carries the fault seam.
#include <gtest/gtest.h>

#include "fault_seam.h"
#include "java/java.h"
#include "java/tested.h"
#include "support.h"

#include <atomic>
#include <cwctype>
#include <thread>

// The seam's free, for a block the product allocated and the test releases.
extern "C" void seam_free(void *block);

namespace {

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

std::string hive_name(HKEY hive)
{
    return hive == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// How the file that a registration names as RuntimeLib behaves.
enum class library_kind {
    absent,  // no file at that path
    refuses, // a jvm.dll stand-in whose machine cannot be created
    starts,  // a jvm.dll stand-in that runs main (from the application directory)
};

// One registry value; type 0 leaves it out.
struct stored {
    DWORD type;
    std::string text;
    bool with_nul;
};

stored sz(const std::string &text, bool with_nul = true)
{
    return { REG_SZ, text, with_nul };
}

const stored no_value = { 0, "", true };

struct runtime_in_the_registry : ::testing::TestWithParam<HKEY> {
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
    scoped_working_dir cwd;
    HKEY hive = GetParam();
    scoped_java_registry registry{ hive };
    long blocks_at_start = product_blocks_held();

    void SetUp() override
    {
        lay_out_application(app, false);
        // The programs started inherit the working directory, and so do the
        // console hosts of java.exe, which outlive it a little. This one
        // outlives the test and has no main class.
        ASSERT_TRUE(cwd.enter(tests_dir())) << tests_dir();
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

    void store(const std::string &subkey, const char *name, const stored &value)
    {
        if (value.type == REG_DWORD)
            registry.set_dword(subkey, name, 8);
        else if (value.type != 0)
            registry.set_string(subkey, name, value.text, value.type, value.with_nul);
    }

    // Once every process the probe started has ended, each having logged
    // before its end: what the stand-ins did.
    runtime_outcome settle()
    {
        EXPECT_TRUE(started_processes_end());
        return outcome_in(log);
    }
};

INSTANTIATE_TEST_SUITE_P(hives, runtime_in_the_registry, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY> &info) { return hive_name(info.param); });

REGISTRY_TEST_P(runtime_in_the_registry, EachRegistrationLeadsToItsAttempts)
{
    // The home holds failing libraries and both programs; the registration
    // and the library it names as RuntimeLib vary.
    lay_out_home();
    const struct {
        const char *label;
        bool key;               // false: no Java runtime key at all
        stored current_version; // the 1.8 subkey exists whenever the key does
        stored runtime_lib;     // in the 1.8 subkey
        stored java_home;
        library_kind library; // the file at dir\lib\jvm.dll
        bool also_on_key;     // RuntimeLib and JavaHome stand on the key of all runtimes too
        DWORD result;
        int pending;
        std::vector<std::string> loaded;
        std::vector<std::string> started;
        std::string added_to_path; // what the first library loaded found appended to PATH
    } cases[] = {
        // clang-format off
        // Without the key, or without a usable CurrentVersion, nothing
        // happens: version 1.8 is registered in full all the same, with a
        // library that would start.
        { "no key", false, no_value, no_value, no_value, library_kind::starts, false, ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        { "CurrentVersion absent", true, no_value, sz(library), sz(home), library_kind::starts, false,
          ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        // An empty name names no version, not the key of all runtimes.
        { "CurrentVersion empty", true, sz(""), sz(library), sz(home), library_kind::starts, true, ERROR_FILE_NOT_FOUND, 1,
          {}, {}, "" },
        { "CurrentVersion empty without its NUL", true, sz("", false), sz(library), sz(home), library_kind::starts, false,
          ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        { "CurrentVersion a REG_DWORD", true, { REG_DWORD, "", true }, sz(library), sz(home), library_kind::starts, false,
          ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        { "CurrentVersion a REG_EXPAND_SZ", true, { REG_EXPAND_SZ, "1.8", true }, sz(library), sz(home),
          library_kind::starts, false, ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        { "CurrentVersion naming no subkey", true, sz("1.7"), sz(library), sz(home), library_kind::starts, false,
          ERROR_FILE_NOT_FOUND, 1, {}, {}, "" },
        // A RuntimeLib alone is the only attempt: the library lies in a home
        // of its own, which is not probed either, and without a home nothing
        // joins PATH.
        { "RuntimeLib alone", true, sz("1.8"), sz(home_client), no_value, library_kind::absent, false,
          ERROR_FUNCTION_FAILED, 1, { home_client }, {}, "" },
        // A JavaHome alone is probed in full.
        { "JavaHome alone", true, sz("1.8"), no_value, sz(home), library_kind::absent, false, 0, 0,
          { home_client, home_server, home_jre_client }, { home_javaw }, home + "\\bin" },
        // A RuntimeLib that starts the application leaves the home alone; it
        // ran with the registered home's bin on PATH.
        { "RuntimeLib starts", true, sz("1.8"), sz(library), sz(home), library_kind::starts, false, 0, 0, { library }, {},
          home + "\\bin" },
        // After a RuntimeLib that failed the home is probed without its libraries.
        { "RuntimeLib refuses the machine", true, sz("1.8"), sz(library), sz(home), library_kind::refuses, false, 0, 0,
          { library }, { home_javaw }, home + "\\bin" },
        { "no library at the RuntimeLib path", true, sz("1.8"), sz(library), sz(home), library_kind::absent, false, 0, 0,
          {}, { home_javaw }, "" },
        // Values of another type count as absent: without RuntimeLib the home
        // is probed with its own libraries, without JavaHome the library is
        // all, without both there is nothing to try.
        { "RuntimeLib REG_EXPAND_SZ", true, sz("1.8"), { REG_EXPAND_SZ, library, true }, sz(home), library_kind::refuses,
          false, 0, 0, { home_client, home_server, home_jre_client }, { home_javaw }, home + "\\bin" },
        { "RuntimeLib REG_MULTI_SZ", true, sz("1.8"), { REG_MULTI_SZ, library, true }, sz(home), library_kind::refuses,
          false, 0, 0, { home_client, home_server, home_jre_client }, { home_javaw }, home + "\\bin" },
        { "JavaHome REG_EXPAND_SZ", true, sz("1.8"), sz(library), { REG_EXPAND_SZ, home, true }, library_kind::refuses,
          false, ERROR_FUNCTION_FAILED, 1, { library }, {}, "" },
        { "JavaHome REG_BINARY", true, sz("1.8"), sz(library), { REG_BINARY, home, true }, library_kind::refuses, false,
          ERROR_FUNCTION_FAILED, 1, { library }, {}, "" },
        { "both REG_EXPAND_SZ", true, sz("1.8"), { REG_EXPAND_SZ, library, true }, { REG_EXPAND_SZ, home, true },
          library_kind::refuses, false, 0, 1, {}, {}, "" },
        // Values stored without their NUL still work.
        { "every value without its NUL", true, sz("1.8", false), sz(library, false), sz(home, false),
          library_kind::refuses, false, 0, 0, { library }, { home_javaw }, home + "\\bin" },
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(log);
        remove_tree(library);
        remove_tree(library + ".cfg");
        if (c.library != library_kind::absent)
            put_library(library, c.library == library_kind::starts);
        RegDeleteTreeA(hive, java_registry_path);
        if (c.key) {
            registry.create_subkey("");
            registry.create_subkey("1.8");
            store("", "CurrentVersion", c.current_version);
            store("1.8", "RuntimeLib", c.runtime_lib);
            store("1.8", "JavaHome", c.java_home);
            if (c.also_on_key) {
                store("", "RuntimeLib", c.runtime_lib);
                store("", "JavaHome", c.java_home);
            }
        } else {
            HKEY key = nullptr;
            LONG opened = RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &key);
            if (opened == ERROR_SUCCESS)
                RegCloseKey(key);
            ASSERT_EQ(opened, ERROR_FILE_NOT_FOUND) << "the key is still there";
        }
        ASSERT_TRUE(SetEnvironmentVariableA("PATH", path_before.c_str()));
        std::string working = c.library == library_kind::starts ? app : tests_dir();
        ASSERT_TRUE(cwd.enter(working)) << working;

        int pending = 1;
        DWORD result = probe_java_registry(hive, &pending);
        runtime_outcome seen = settle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(seen.loaded, comparable_all(c.loaded));
        EXPECT_EQ(seen.started, comparable_all(c.started));
        if (c.loaded.empty() && c.started.empty()) {
            EXPECT_FALSE(file_exists(log)) << "a stand-in ran";
        }
        std::vector<log_entry> vm = records_of_kind(read_log(log), "jvm");
        if (vm.empty()) {
            EXPECT_EQ(get_env("PATH"), path_before) << "PATH changed without a library loaded";
        } else if (c.added_to_path.empty()) {
            EXPECT_EQ(vm[0].get("path"), path_before);
        } else {
            EXPECT_EQ(comparable(vm[0].get("path")), comparable(path_before + ";" + c.added_to_path));
        }
        EXPECT_EQ(java_key_handles(), 0) << "registry keys left open";
    }
}

// Where kernelbase is loaded but lacks the registry calls (as on systems
// older than Wine's), advapi32's own serve the probe.
REGISTRY_TEST_P(runtime_in_the_registry, WhereKernelbaseLacksTheRegistryCallsAdvapi32sStartTheRegisteredRuntime)
{
    HMODULE kernel_base = GetModuleHandleA("kernelbase.dll");
    ASSERT_NE(kernel_base, nullptr) << "without kernelbase the calls always come from advapi32";
    ASSERT_NE(GetProcAddress(kernel_base, "RegOpenKeyExA"), nullptr) << "this kernelbase lacks the calls already";
    put_library(library, true);
    register_runtime(library.c_str(), home.c_str());
    ASSERT_TRUE(cwd.enter(app)) << app;
    int pending = 1;
    DWORD result;
    {
        replaced_procedure open_key("kernelbase.dll", "RegOpenKeyExA", nullptr);
        replaced_procedure query_value("kernelbase.dll", "RegQueryValueExA", nullptr);
        replaced_procedure query_value_wide("kernelbase.dll", "RegQueryValueExW", nullptr);
        replaced_procedure close_key("kernelbase.dll", "RegCloseKey", nullptr);
        result = probe_java_registry(hive, &pending);
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(settle().loaded, comparable_all({ library }));
    EXPECT_EQ(java_key_handles(), 0) << "registry keys left open";
}

// True once a [jvm] record of the log shows main running: the stand-in logs
// that call as main begins.
bool main_entered(const std::string &log)
{
    for (const log_entry &record : records_of_kind(read_log(log), "jvm"))
        for (const std::string &call : calls_of(record))
            if (call.rfind("main ", 0) == 0)
                return true;
    return false;
}

// True once the launcher has called the runtime again after main: main
// has returned.
bool main_left(const std::string &log)
{
    for (const log_entry &record : records_of_kind(read_log(log), "jvm")) {
        bool in_main = false;
        for (const std::string &call : calls_of(record)) {
            if (call.rfind("main ", 0) == 0)
                in_main = true;
            else if (in_main &&
                     (call.rfind("ExceptionCheck", 0) == 0 || call == "ExceptionClear" || call == "DestroyJavaVM"))
                return true;
        }
    }
    return false;
}

REGISTRY_TEST_P(runtime_in_the_registry, BothKeysAreClosedBeforeTheRuntimeStarts)
{
    // The detector sees a key of that name held open.
    HKEY held = nullptr;
    ASSERT_EQ(RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &held), ERROR_SUCCESS);
    ASSERT_EQ(java_key_handles(), 1);
    RegCloseKey(held);
    ASSERT_EQ(java_key_handles(), 0);

    // The application's main runs in this process and waits there until the
    // release file exists: a watcher looks at the handles while it waits,
    // then releases it.
    std::string release = dir / "release";
    make_dirs(dir / "lib");
    copy_file(double_path("jvm.dll"), library);
    write_file(library + ".cfg", "STANDIN_JVM_WAIT_FOR=" + release + "\n");
    register_runtime(library.c_str(), nullptr);
    ASSERT_TRUE(cwd.enter(app)) << app;
    std::atomic<bool> probed{ false };
    ::testing::AssertionResult entered = ::testing::AssertionFailure();
    bool saw_main = false;
    bool in_main_throughout = false;
    bool loaded_during_look = false;
    int open_in_main = -1;
    std::thread watcher([&]() {
        entered = wait_until([&]() { return probed || main_entered(log); }, "the runtime to enter main");
        saw_main = main_entered(log);
        if (saw_main) {
            HMODULE module = nullptr;
            open_in_main = java_key_handles();
            loaded_during_look =
                GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, library.c_str(), &module) != FALSE;
            // Asked after the count: main, entered before it, had not
            // returned yet when it ended.
            in_main_throughout = !probed && !main_left(log);
        }
        write_file(release, "");
    });
    int pending = 1;
    EXPECT_EQ(probe_java_registry(hive, &pending), 0u);
    probed = true;
    watcher.join();
    EXPECT_EQ(pending, 0);
    ASSERT_TRUE(entered);
    ASSERT_TRUE(saw_main) << "the probe returned before the runtime ran main";
    ASSERT_TRUE(in_main_throughout) << "main returned before the handles had been counted: the runtime did not wait in "
                                       "main for "
                                    << release;
    EXPECT_TRUE(loaded_during_look);
    EXPECT_EQ(open_in_main, 0);
    EXPECT_TRUE(main_left(log)) << "the runtime was not called again after main";
    ASSERT_EQ(settle().loaded, comparable_all({ library }));
}

// ---- One value of a key ----

struct value_in_the_registry : runtime_in_the_registry {
    HKEY key = nullptr;
    void SetUp() override
    {
        runtime_in_the_registry::SetUp();
        ASSERT_EQ(RegOpenKeyExA(hive, java_registry_path, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        if (key != nullptr)
            RegCloseKey(key);
        runtime_in_the_registry::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(hives, value_in_the_registry, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY> &info) { return hive_name(info.param); });

REGISTRY_TEST_P(value_in_the_registry, AStringComesBackTerminatedInABlockOfItsOwn)
{
    struct stored_text {
        std::string text;
        bool with_nul;
    };
    std::vector<stored_text> cases = { { "C:\\Java\\jre", true }, { "", true } };
    // Without its NUL at many lengths: the seam fills each new block with
    // 0xCD, so a copy left without its terminator shows in the text.
    for (size_t length : { 1, 2, 3, 7, 8, 11, 15, 16, 17, 31, 32, 33, 64, 100, 200, 255, 256, 257, 1000 })
        cases.push_back({ std::string(length, (char)('a' + length % 26)), false });
    for (const stored_text &c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + (c.with_nul ? " characters with NUL" : " characters without NUL"));
        registry.set_string("", "Value", c.text, REG_SZ, c.with_nul);
        long held = product_blocks_held();
        char *text = nullptr;
        EXPECT_EQ(query_registry_string(key, "Value", &text), 0u);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(product_blocks_held(), held + 1);
        // The block is the caller's, and goes back through the product's free.
        seam_free(text);
        EXPECT_EQ(product_blocks_held(), held);
    }
}

REGISTRY_TEST_P(value_in_the_registry, AnythingButANonEmptyRegSzLeavesTheOutputAlone)
{
    const struct {
        const char *label;
        DWORD type; // 0: absent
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
        long held = product_blocks_held();
        fail_allocation_after(c.fail_allocation);
        EXPECT_EQ(query_registry_string(key, "Value", &text), c.result);
        fail_allocation_after(0);
        EXPECT_EQ(text, &sentinel);
        EXPECT_EQ(product_blocks_held(), held);
    }
}

} // namespace
