// The bridge's jvm.dll on its own, loaded into this test program: the real
// Linux VM answers through every kind of slot of the bridged tables (each
// return kind, arguments of two words, variadic calls), a second Windows
// thread attaches, and Windows code can still fault and recover once the
// VM's signal handlers are in place. A caller's vfprintf hook, given to a
// VM of a process of its own (hook_caller), hears what the VM says on the
// calling thread, and the VM's own threads write as without it.
#include <gtest/gtest.h>

#include "java/jni.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace {

// A JNIEnv or JavaVM: a pointer to a table of functions.
struct table_object {
    void *const *functions;
};
typedef table_object *env_t;
typedef table_object *vm_t;

// Slot `index` of the object's table as a function of type F.
template <typename F> F slot(table_object *object, int index)
{
    return (F)object->functions[index];
}

std::string bridge_jvm_dll()
{
    std::string tests = tests_dir();
    // A 64-bit runtime has no client VM.
    return tests.substr(0, tests.find_last_of('\\')) + "\\bridge\\jre\\bin\\" +
           (sizeof(void *) == 8 ? "server" : "client") + "\\jvm.dll";
}

// One VM for the whole program: a process holds one VM in its life.
struct java_vm {
    HMODULE library = nullptr;
    vm_t vm = nullptr;
    env_t env = nullptr;
    jint created = -100;
};

java_vm &the_vm()
{
    static java_vm vm;
    if (vm.library == nullptr) {
        vm.library = LoadLibraryA(bridge_jvm_dll().c_str());
        if (vm.library == nullptr)
            return vm;
        auto create =
            (jint(__stdcall *)(vm_t *, env_t *, JavaVMInitArgs *))GetProcAddress(vm.library, "JNI_CreateJavaVM");
        if (create == nullptr)
            return vm;
        char heap_limit[] = "-Xmx64m";
        JavaVMOption options[] = { { heap_limit, nullptr } };
        JavaVMInitArgs args = { JNI_VERSION_1_8, 1, options, 0 };
        vm.created = create(&vm.vm, &vm.env, &args);
    }
    return vm;
}

struct vm_teardown : ::testing::Environment {
    void TearDown() override
    {
        java_vm &vm = the_vm();
        if (vm.created != 0)
            return;
        auto destroy = slot<jint(__stdcall *)(vm_t)>(vm.vm, 3);
        EXPECT_EQ(destroy(vm.vm), 0);
        FreeLibrary(vm.library);
    }
};
::testing::Environment *const teardown = ::testing::AddGlobalTestEnvironment(new vm_teardown);

// The calls of the env table, by published slot number.
struct jni {
    env_t env;
    jobject find_class(const char *name) { return slot<jobject(__stdcall *)(env_t, const char *)>(env, 6)(env, name); }
    jboolean exception_check() { return slot<jboolean(__stdcall *)(env_t)>(env, 228)(env); }
    jmethodID static_method(jobject c, const char *name, const char *signature)
    {
        return slot<jmethodID(__stdcall *)(env_t, jobject, const char *, const char *)>(env, 113)(env, c, name,
                                                                                                  signature);
    }
    jmethodID method(jobject c, const char *name, const char *signature)
    {
        return slot<jmethodID(__stdcall *)(env_t, jobject, const char *, const char *)>(env, 33)(env, c, name,
                                                                                                 signature);
    }
    jfieldID static_field(jobject c, const char *name, const char *signature)
    {
        return slot<jfieldID(__stdcall *)(env_t, jobject, const char *, const char *)>(env, 144)(env, c, name,
                                                                                                 signature);
    }
};

TEST(JvmBridge, TheVmIsMadeAndFoundAgain)
{
    java_vm &vm = the_vm();
    ASSERT_NE(vm.library, nullptr) << bridge_jvm_dll() << ": error " << GetLastError();
    ASSERT_EQ(vm.created, 0);
    auto created_vms = (jint(__stdcall *)(vm_t *, jint, jint *))GetProcAddress(vm.library, "JNI_GetCreatedJavaVMs");
    ASSERT_NE(created_vms, nullptr);
    vm_t found = nullptr;
    jint count = 0;
    EXPECT_EQ(created_vms(&found, 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(found, vm.vm);
    // The env's VM and the VM's env of this thread are the bridge's own objects.
    vm_t from_env = nullptr;
    EXPECT_EQ((slot<jint(__stdcall *)(env_t, vm_t *)>(vm.env, 219)(vm.env, &from_env)), 0);
    EXPECT_EQ(from_env, vm.vm);
    env_t from_vm = nullptr;
    EXPECT_EQ((slot<jint(__stdcall *)(vm_t, env_t *, jint)>(vm.vm, 6)(vm.vm, &from_vm, JNI_VERSION_1_8)), 0);
    EXPECT_EQ(from_vm, vm.env);
    jni j{ vm.env };
    EXPECT_GE((slot<jint(__stdcall *)(env_t)>(vm.env, 4)(vm.env)), JNI_VERSION_1_8) << "GetVersion";
    EXPECT_EQ(j.find_class("no/such/Class"), nullptr);
    EXPECT_TRUE(j.exception_check());
    slot<void(__stdcall *)(env_t)>(vm.env, 17)(vm.env);
    EXPECT_FALSE(j.exception_check());
}

TEST(JvmBridge, EveryReturnKindAndArgumentSizeReachesTheVm)
{
    java_vm &vm = the_vm();
    ASSERT_EQ(vm.created, 0);
    env_t env = vm.env;
    jni j{ env };
    jobject math = j.find_class("java/lang/Math");
    jobject long_class = j.find_class("java/lang/Long");
    jobject integer = j.find_class("java/lang/Integer");
    jobject float_class = j.find_class("java/lang/Float");
    jobject string_class = j.find_class("java/lang/String");
    ASSERT_TRUE(math && long_class && integer && float_class && string_class);

    // double in st(0), a double argument through the variadic and the array form.
    jmethodID sqrt = j.static_method(math, "sqrt", "(D)D");
    ASSERT_NE(sqrt, nullptr);
    EXPECT_EQ((slot<jdouble(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 138)(env, math, sqrt, 2.25)), 1.5);
    jvalue quarter[1];
    quarter[0].d = 0.0625;
    EXPECT_EQ(
        (slot<jdouble(__stdcall *)(env_t, jobject, jmethodID, const jvalue *)>(env, 140)(env, math, sqrt, quarter)),
        0.25);
    // jlong in edx:eax, jlong arguments of two words each.
    jmethodID sum = j.static_method(long_class, "sum", "(JJ)J");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ((slot<jlong(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 132)(env, long_class, sum, (jlong)1 << 40,
                                                                                (jlong)-7)),
              ((jlong)1 << 40) - 7);
    jvalue terms[2];
    terms[0].j = (jlong)3 << 33;
    terms[1].j = 1;
    EXPECT_EQ(
        (slot<jlong(__stdcall *)(env_t, jobject, jmethodID, const jvalue *)>(env, 134)(env, long_class, sum, terms)),
        ((jlong)3 << 33) + 1);
    // float in st(0).
    jmethodID bits_to_float = j.static_method(float_class, "intBitsToFloat", "(I)F");
    ASSERT_NE(bits_to_float, nullptr);
    EXPECT_EQ((slot<jfloat(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 135)(env, float_class, bits_to_float,
                                                                                 0x40490fdb)),
              3.14159274f);
    // An object back, then instance calls on it: virtual and non-virtual.
    jmethodID value_of = j.static_method(integer, "valueOf", "(I)Ljava/lang/Integer;");
    jmethodID int_value = j.method(integer, "intValue", "()I");
    ASSERT_TRUE(value_of && int_value);
    jobject boxed = slot<jobject(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 114)(env, integer, value_of, -123456);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ((slot<jint(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 49)(env, boxed, int_value)), -123456);
    EXPECT_EQ((slot<jint(__cdecl *)(env_t, jobject, jobject, jmethodID, ...)>(env, 79)(env, boxed, integer, int_value)),
              -123456);
    // Static fields of every width.
    EXPECT_EQ((slot<jint(__stdcall *)(env_t, jobject, jfieldID)>(env, 150)(env, integer,
                                                                           j.static_field(integer, "MAX_VALUE", "I"))),
              INT32_MAX);
    EXPECT_EQ((slot<jlong(__stdcall *)(env_t, jobject, jfieldID)>(env, 151)(
                  env, long_class, j.static_field(long_class, "MIN_VALUE", "J"))),
              INT64_MIN);
    EXPECT_EQ(
        (slot<jdouble(__stdcall *)(env_t, jobject, jfieldID)>(env, 153)(env, math, j.static_field(math, "PI", "D"))),
        3.141592653589793);
    EXPECT_EQ((slot<jfloat(__stdcall *)(env_t, jobject, jfieldID)>(env, 152)(
                  env, float_class, j.static_field(float_class, "MIN_NORMAL", "F"))),
              1.17549435e-38f);
    // Strings: UTF-16 in, modified UTF-8 out, and a boolean back.
    const jchar units[] = { 'Z', 0xfc, 'r', 'i', 'c', 'h' };
    jobject text = slot<jobject(__stdcall *)(env_t, const jchar *, jint)>(env, 163)(env, units, 6);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ((slot<jint(__stdcall *)(env_t, jobject)>(env, 168)(env, text)), 7);
    const char *utf = slot<const char *(__stdcall *)(env_t, jobject, jboolean *)>(env, 169)(env, text, nullptr);
    ASSERT_NE(utf, nullptr);
    EXPECT_STREQ(utf, "Z\xc3\xbcrich");
    slot<void(__stdcall *)(env_t, jobject, const char *)>(env, 170)(env, text, utf);
    jmethodID starts_with = j.method(string_class, "startsWith", "(Ljava/lang/String;)Z");
    jobject prefix = slot<jobject(__stdcall *)(env_t, const char *)>(env, 167)(env, "Z\xc3\xbc");
    ASSERT_TRUE(starts_with && prefix);
    EXPECT_EQ((slot<jboolean(__cdecl *)(env_t, jobject, jmethodID, ...)>(env, 37)(env, text, starts_with, prefix)), 1);
    EXPECT_FALSE(j.exception_check());
}

TEST(JvmBridge, ASecondWindowsThreadAttachesWithItsOwnEnv)
{
    java_vm &vm = the_vm();
    ASSERT_EQ(vm.created, 0);
    jint attached = -100, detached = -100;
    env_t thread_env = nullptr;
    jdouble root = 0;
    // On its own Windows stack, which the VM must learn from the bridge.
    std::thread worker([&]() {
        attached = slot<jint(__stdcall *)(vm_t, env_t *, void *)>(vm.vm, 4)(vm.vm, &thread_env, nullptr);
        if (attached != 0)
            return;
        jni j{ thread_env };
        jobject math = j.find_class("java/lang/Math");
        jmethodID sqrt = math != nullptr ? j.static_method(math, "sqrt", "(D)D") : nullptr;
        if (sqrt != nullptr)
            root =
                slot<jdouble(__cdecl *)(env_t, jobject, jmethodID, ...)>(thread_env, 138)(thread_env, math, sqrt, 6.25);
        detached = slot<jint(__stdcall *)(vm_t)>(vm.vm, 5)(vm.vm);
    });
    worker.join();
    EXPECT_EQ(attached, 0);
    EXPECT_NE(thread_env, nullptr);
    EXPECT_NE(thread_env, vm.env);
    EXPECT_EQ(root, 2.5);
    EXPECT_EQ(detached, 0);
}

TEST(JvmBridge, WindowsCodeStillRecoversFromItsOwnFaults)
{
    java_vm &vm = the_vm();
    ASSERT_EQ(vm.created, 0);
    // The system probes the address by faulting and catching the fault:
    // the VM's handlers come first now and must pass it on to Wine's.
    EXPECT_TRUE(IsBadReadPtr(nullptr, 4));
    EXPECT_TRUE(IsBadWritePtr((void *)16, 4));
    int here = 0;
    EXPECT_FALSE(IsBadReadPtr(&here, sizeof here));
}

// ---- A caller's vfprintf hook ----

// What a run of hook_caller left: the hook's records, what the process
// wrote to its standard output and error, and the bridge's trace.
struct hook_run {
    bool started = false;
    DWORD error = 0; // why it did not start
    bool ended = false;
    DWORD exit_code = 0;
    std::vector<std::string> records;
    std::string output;
    std::vector<std::string> trace;

    // The hook's lines as their fields: thread, format, text made, first argument.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> calls;
        for (const std::string &line : records) {
            if (line.compare(0, 5, "hook\t") != 0)
                continue;
            std::vector<std::string> fields;
            for (size_t start = 5;;) {
                size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            calls.push_back(fields);
        }
        return calls;
    }
    // The value of the "name=" record, or "" where there is none.
    std::string value(const std::string &name) const
    {
        for (const std::string &line : records)
            if (line.compare(0, name.size() + 1, name + "=") == 0)
                return line.substr(name.size() + 1);
        return "";
    }
    std::string described() const
    {
        std::string text = "records:\n";
        for (const std::string &line : records)
            text += "  " + line + "\n";
        text += "output:\n" + output + "\ntrace:\n";
        for (const std::string &line : trace)
            text += "  " + line + "\n";
        return text;
    }
};

const DWORD hook_run_timeout_ms = 120000;

// Runs hook_caller on the bridge's jvm.dll in `dir`, its standard output and
// error into one file, the bridge's trace into another; waits (bounded) for it.
hook_run run_hook_caller(const scratch_dir &dir, const std::string &arguments)
{
    hook_run run;
    std::string records = dir / "records.txt", output = dir / "output.txt", trace = dir / "trace.txt";
    scoped_env tracing("JVM_BRIDGE_TRACE", trace.c_str());
    SECURITY_ATTRIBUTES inherited = { sizeof inherited, nullptr, TRUE };
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        run.error = GetLastError();
        return run;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string line = quoted_command_line(double_path("hook_caller.exe"),
                                           "\"" + bridge_jvm_dll() + "\" \"" + records + "\" " + arguments);
    std::vector<char> command(line.begin(), line.end());
    command.push_back(0);
    PROCESS_INFORMATION info = {};
    run.started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != FALSE;
    run.error = run.started ? 0 : GetLastError();
    CloseHandle(out);
    if (!run.started)
        return run;
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, hook_run_timeout_ms) == WAIT_OBJECT_0) {
        run.ended = true;
        GetExitCodeProcess(info.hProcess, &run.exit_code);
    } else {
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 10000);
    }
    CloseHandle(info.hProcess);
    run.records = lines_of(records);
    read_file(output, &run.output);
    run.trace = lines_of(trace);
    return run;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(JvmBridge, TheCallersVfprintfHookHearsWhyTheVmRefusedAnOption)
{
    scratch_dir dir("bridge-hook");
    const std::string bad = "-no-such-option-of-the-test";
    hook_run run = run_hook_caller(dir, "-Xmx64m " + bad);
    ASSERT_TRUE(run.started) << "hook_caller did not start: error " << run.error;
    ASSERT_TRUE(run.ended) << "hook_caller did not end within " << hook_run_timeout_ms << " ms\n" << run.described();
    ASSERT_EQ(run.exit_code, 0u) << run.described();
    std::string created = run.value("created");
    ASSERT_FALSE(created.empty()) << run.described();
    EXPECT_LT(atoi(created.c_str()), 0) << "the VM took " << bad;

    // The VM's own words, made on the Linux side and handed over as "%s"
    // with the text in a Windows va_list, on the thread that asked.
    const std::string words = "Unrecognized option: " + bad + "\\n";
    int heard = 0;
    for (const std::vector<std::string> &call : run.calls()) {
        ASSERT_EQ(call.size(), 4u) << run.described();
        EXPECT_EQ(call[0], "creator") << run.described();
        EXPECT_EQ(call[1], "%s");
        EXPECT_EQ(call[3], call[2]) << "the text of the argument is the text that the format makes";
        if (call[2] == words)
            heard++;
    }
    EXPECT_EQ(heard, 1) << run.described();
    EXPECT_FALSE(contains(run.output, "Unrecognized option")) << "the VM wrote past the hook:\n" << run.output;

    // The bridge traces each message it forwarded and what the hook gave
    // back: the length of the text as it wrote it out, its line break as two.
    const std::string forwarded = "vfprintf result=" + std::to_string(words.size()) + " text=" + words;
    int traced = 0;
    for (const std::string &line : run.trace)
        if (line == forwarded)
            traced++;
    EXPECT_EQ(traced, 1) << "no trace line \"" << forwarded << "\"\n" << run.described();
    EXPECT_NE(std::find(run.trace.begin(), run.trace.end(), "JNI_CreateJavaVM result=" + created), run.trace.end())
        << run.described();
}

TEST(JvmBridge, AMessageLongerThanTheBridgesBufferReachesTheHookWhole)
{
    scratch_dir dir("bridge-hook");
    const std::string bad = "-" + std::string(6000, 'x');
    hook_run run = run_hook_caller(dir, bad);
    ASSERT_TRUE(run.started) << "hook_caller did not start: error " << run.error;
    ASSERT_TRUE(run.ended) << "hook_caller did not end within " << hook_run_timeout_ms << " ms";
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    const std::string words = "Unrecognized option: " + bad + "\\n";
    int heard = 0;
    for (const std::vector<std::string> &call : run.calls())
        if (call.size() == 4 && call[2] == words && call[3] == words)
            heard++;
    EXPECT_EQ(heard, 1) << "the hook did not hear the whole message";
    // The trace line holds what fits.
    const std::string forwarded = "vfprintf result=" + std::to_string(words.size()) + " text=Unrecognized option: -xxx";
    int traced = 0;
    for (const std::string &line : run.trace)
        if (line.compare(0, forwarded.size(), forwarded) == 0 && line.size() < 1024)
            traced++;
    EXPECT_EQ(traced, 1) << "no trace line that begins \"" << forwarded << "\"";
}

TEST(JvmBridge, TheVmsOwnThreadsWriteAsWithoutTheCallersHook)
{
    scratch_dir dir("bridge-hook");
    // The collection that System.gc() asks for runs on the VM's own thread,
    // which logs it; the log's first line comes from the calling thread.
    hook_run run = run_hook_caller(dir, "--gc -Xmx64m -Xlog:gc");
    ASSERT_TRUE(run.started) << "hook_caller did not start: error " << run.error;
    ASSERT_TRUE(run.ended) << "hook_caller did not end within " << hook_run_timeout_ms << " ms\n" << run.described();
    // A call of the hook on the VM's thread would have ended it with a fault.
    ASSERT_EQ(run.exit_code, 0u) << run.described();
    EXPECT_EQ(run.value("created"), "0") << run.described();
    EXPECT_EQ(run.value("destroyed"), "0") << run.described();

    // The log writes a line in pieces: its columns, then its text.
    std::string heard;
    for (const std::vector<std::string> &call : run.calls()) {
        ASSERT_EQ(call.size(), 4u) << run.described();
        EXPECT_EQ(call[0], "creator") << run.described();
        heard += call[2];
    }
    EXPECT_TRUE(contains(heard, "[gc] Using ")) << run.described();
    EXPECT_FALSE(contains(heard, "Pause")) << "the VM's thread reached the hook\n" << run.described();
    EXPECT_TRUE(contains(run.output, "GC(0) Pause Full (System.gc())")) << run.described();
    EXPECT_FALSE(contains(run.output, "[gc] Using ")) << "the calling thread's line went past the hook\n"
                                                      << run.described();
}

TEST(JvmBridge, AWindowsThreadThatAttachedHearsTheVmToo)
{
    scratch_dir dir("bridge-hook");
    // The VM logs a class as it loads it, on the thread that asked for it.
    const std::string loaded = "java/util/zip/Adler32";
    hook_run run = run_hook_caller(dir, "--load " + loaded + " -Xmx64m -Xlog:class+load");
    ASSERT_TRUE(run.started) << "hook_caller did not start: error " << run.error;
    ASSERT_TRUE(run.ended) << "hook_caller did not end within " << hook_run_timeout_ms << " ms\n" << run.described();
    ASSERT_EQ(run.exit_code, 0u) << run.described();
    EXPECT_EQ(run.value("created"), "0") << run.described();
    EXPECT_EQ(run.value("loaded"), "1") << run.described();
    EXPECT_EQ(run.value("destroyed"), "0") << run.described();

    std::map<std::string, std::string> heard;
    for (const std::vector<std::string> &call : run.calls()) {
        ASSERT_EQ(call.size(), 4u) << run.described();
        EXPECT_TRUE(call[0] == "creator" || call[0] == "attached") << "the hook was called on thread " << call[0];
        heard[call[0]] += call[2];
    }
    EXPECT_TRUE(contains(heard["creator"], "java.lang.Object source:")) << run.described();
    EXPECT_TRUE(contains(heard["attached"], "java.util.zip.Adler32 source:")) << run.described();
    EXPECT_FALSE(contains(run.output, "java.util.zip.Adler32")) << run.described();
}

TEST(JvmBridge, ASecondCreationThatTheVmRefusesLeavesTheFirstCallersHook)
{
    scratch_dir dir("bridge-hook");
    const std::string loaded = "java/util/zip/Adler32";
    hook_run run = run_hook_caller(dir, "--again --load " + loaded + " -Xmx64m -Xlog:class+load");
    ASSERT_TRUE(run.started) << "hook_caller did not start: error " << run.error;
    ASSERT_TRUE(run.ended) << "hook_caller did not end within " << hook_run_timeout_ms << " ms\n" << run.described();
    ASSERT_EQ(run.exit_code, 0u) << run.described();
    EXPECT_EQ(run.value("created"), "0") << run.described();
    EXPECT_EQ(run.value("created again"), std::to_string(JNI_EEXIST)) << run.described();
    EXPECT_EQ(run.value("loaded"), "1") << run.described();
    // The VM that runs keeps the hook it was made with.
    std::string heard;
    for (const std::vector<std::string> &call : run.calls())
        if (call.size() == 4 && call[0] == "attached")
            heard += call[2];
    EXPECT_TRUE(contains(heard, "java.util.zip.Adler32 source:")) << run.described();
    for (const std::string &line : run.records)
        EXPECT_NE(line.compare(0, 6, "other\t"), 0) << "the second caller's hook heard the first's VM: " << line;
}

} // namespace
