// hook_caller JVM_DLL RECORD_FILE [--gc] [--again] [--load CLASS] OPTION...:
// creates the VM of the jvm.dll with a vfprintf hook of its own, the first
// option, and then the options given. The hook appends a line to
// RECORD_FILE for each call: "hook", the thread ("creator" for the one that
// called JNI_CreateJavaVM, "attached" for the one of --load, else its id),
// the format, the text that the format and the arguments make, and the
// text of the first argument where the format is "%s", tab-separated, with
// tabs, line breaks and backslashes written out. It returns the length of
// the text as written out, the characters it wrote of the message, which
// the VM's log counts to pad its columns. Then the program appends
// "created=CODE". With a VM made: with --gc it calls System.gc(), which the
// VM's own thread carries out; with --again it asks for a second VM with
// another hook, whose calls are "other" lines, and appends
// "created again=CODE"; with --load a second Windows thread attaches,
// finds CLASS (the VM loads it on that thread) and detaches, and
// "loaded=1" follows where it found it; then it destroys the VM. Exit code
// 0 unless it could not do what it was asked. A process creates one VM in
// its life: each case gets a process of its own.
#include "java/jni.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE *records = nullptr;
DWORD creator = 0;
DWORD attached = 0;

std::string written_out(const char *text)
{
    std::string out;
    for (const char *c = text; *c != 0; c++) {
        switch (*c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += *c;
        }
    }
    return out;
}

jint record(bool other, const char *format, va_list args)
{
    // GetCurrentThreadId reads the thread's TEB: on a thread without a
    // Windows context it faults, and the program ends with the fault.
    DWORD thread = GetCurrentThreadId();
    va_list again;
    va_copy(again, args);
    std::vector<char> made(8192);
    vsnprintf(made.data(), made.size(), format, again);
    va_end(again);
    std::string message = written_out(made.data());
    std::string name = thread == creator    ? std::string("creator")
                       : thread == attached ? std::string("attached")
                                            : std::to_string(thread);
    std::string line = (other ? "other\t" : "hook\t") + name + "\t" + written_out(format) + "\t" + message + "\t";
    if (strcmp(format, "%s") == 0)
        line += written_out(va_arg(args, const char *));
    line += "\n";
    fwrite(line.data(), 1, line.size(), records);
    fflush(records);
    return (jint)message.size();
}

jint JNICALL hook(FILE *stream, const char *format, va_list args)
{
    (void)stream;
    return record(false, format, args);
}

jint JNICALL other_hook(FILE *stream, const char *format, va_list args)
{
    (void)stream;
    return record(true, format, args);
}

// The JavaVM's slots that java/jni.h leaves unnamed.
template <typename F> F vm_slot(JavaVM *vm, int index)
{
    return (F)(*(void *const *const *)vm)[index];
}

struct load {
    JavaVM *vm;
    const char *class_name;
    bool found;
};

DWORD WINAPI load_on_attached_thread(void *parameter)
{
    load *work = (load *)parameter;
    attached = GetCurrentThreadId();
    JNIEnv *env = nullptr;
    if (vm_slot<jint(JNICALL *)(JavaVM *, void **, void *)>(work->vm, 4)(work->vm, (void **)&env, nullptr) != JNI_OK)
        return 1;
    work->found = (*env)->FindClass(env, work->class_name) != nullptr;
    if ((*env)->ExceptionCheck(env))
        (*env)->ExceptionClear(env);
    return vm_slot<jint(JNICALL *)(JavaVM *)>(work->vm, 5)(work->vm) == JNI_OK ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: hook_caller JVM_DLL RECORD_FILE [--gc] OPTION...\n");
        return 2;
    }
    records = fopen(argv[2], "ab");
    if (records == nullptr) {
        fprintf(stderr, "hook_caller: cannot open %s\n", argv[2]);
        return 2;
    }
    int first = 3;
    bool collect = false, again = false;
    const char *load_class = nullptr;
    for (;; first++) {
        if (first < argc && strcmp(argv[first], "--gc") == 0)
            collect = true;
        else if (first < argc && strcmp(argv[first], "--again") == 0)
            again = true;
        else if (first + 1 < argc && strcmp(argv[first], "--load") == 0)
            load_class = argv[++first];
        else
            break;
    }
    std::vector<JavaVMOption> options;
    options.push_back({ (char *)"vfprintf", (void *)hook });
    for (int i = first; i < argc; i++)
        options.push_back({ argv[i], nullptr });

    HMODULE jvm = LoadLibraryA(argv[1]);
    if (jvm == nullptr) {
        fprintf(stderr, "hook_caller: cannot load %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    auto create = (create_java_vm_function)(void *)GetProcAddress(jvm, "JNI_CreateJavaVM");
    if (create == nullptr) {
        fprintf(stderr, "hook_caller: no JNI_CreateJavaVM in %s\n", argv[1]);
        return 2;
    }
    JavaVMInitArgs args = { JNI_VERSION_1_8, (jint)options.size(), options.data(), JNI_FALSE };
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    creator = GetCurrentThreadId();
    jint created = create(&vm, (void **)&env, &args);
    fprintf(records, "created=%d\n", (int)created);
    fflush(records);
    if (created != JNI_OK || (!collect && !again && load_class == nullptr))
        return 0;

    if (collect) {
        jclass system = (*env)->FindClass(env, "java/lang/System");
        jmethodID gc = system != nullptr ? (*env)->GetStaticMethodID(env, system, "gc", "()V") : nullptr;
        if (gc == nullptr) {
            fprintf(stderr, "hook_caller: no System.gc\n");
            return 1;
        }
        (*env)->CallStaticVoidMethod(env, system, gc);
        if ((*env)->ExceptionCheck(env)) {
            fprintf(stderr, "hook_caller: System.gc threw\n");
            return 1;
        }
    }
    if (again) {
        JavaVMOption other[] = { { (char *)"vfprintf", (void *)other_hook }, { (char *)"-Xmx64m", nullptr } };
        JavaVMInitArgs other_args = { JNI_VERSION_1_8, 2, other, JNI_FALSE };
        JavaVM *second_vm = nullptr;
        JNIEnv *second_env = nullptr;
        fprintf(records, "created again=%d\n", (int)create(&second_vm, (void **)&second_env, &other_args));
        fflush(records);
    }
    if (load_class != nullptr) {
        load work = { vm, load_class, false };
        HANDLE thread = CreateThread(nullptr, 0, load_on_attached_thread, &work, 0, nullptr);
        DWORD code = 1;
        if (thread == nullptr || WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeThread(thread, &code) || code != 0) {
            fprintf(stderr, "hook_caller: the attached thread did not attach, end or detach in time\n");
            return 1;
        }
        CloseHandle(thread);
        if (work.found)
            fprintf(records, "loaded=1\n");
    }
    jint destroyed = (*vm)->DestroyJavaVM(vm);
    fprintf(records, "destroyed=%d\n", (int)destroyed);
    fclose(records);
    return destroyed == JNI_OK ? 0 : 1;
}
