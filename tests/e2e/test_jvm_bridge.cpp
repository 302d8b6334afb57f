// The bridge's jvm.dll on its own, loaded into this test program: the real
// Linux VM answers through every kind of slot of the bridged tables (each
// return kind, arguments of two words, variadic calls), a second Windows
// thread attaches, and Windows code can still fault and recover once the
// VM's signal handlers are in place.
#include <gtest/gtest.h>

#include "java/jni.h"
#include "support.h"

#include <cstdint>
#include <cstring>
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

} // namespace
