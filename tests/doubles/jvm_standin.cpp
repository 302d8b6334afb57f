// Stands in for a Java runtime's jvm.dll in the tests: the launcher loads
// it, creates a "virtual machine" and runs the main class through the JNI
// function tables. Every call is logged; what the calls return is decided
// by the settings (see standin.h) and by the files the process can see.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "standin.h"

#include "java/jni.h"

// Object references are opaque to the caller, so they point at this
// stand-in's own structs.
enum class object_kind { class_ref, string, array, throwable };
struct jobject_opaque {
    explicit jobject_opaque(object_kind k) : kind(k) {}
    object_kind kind;
    std::vector<jchar> units;               // String, as handed over
    std::string utf8;                       // String, for the log; Throwable: its toString()
    std::vector<jobject_opaque *> elements; // Array
    jobject_opaque *cause = nullptr;        // Throwable
};
struct jmethod_opaque {
    std::string name;
    std::string signature;
};

namespace {

using java_object = jobject_opaque;
using java_method = jmethod_opaque;

// Slots 0..232 are those of Java 8; later versions append a few, and the
// extra room turns a call to one of those into a bad_slot too.
constexpr int env_slots = 240;
constexpr int vm_slots = 8;

// The application's main class as FindClass takes it, and the jar that
// holds it: the first of the class path, relative to the working directory
// (the application directory, where run.exe starts the runtime).
std::string main_class_name()
{
    std::string name = MAIN_CLASS_NAME;
    for (char &c : name)
        if (c == '.')
            c = '/';
    return name;
}
const char *const class_path_jars[] = { CLASS_PATH_JARS };

struct standin_state {
    standin::log_writer log;
    bool created = false; // any earlier JNI_CreateJavaVM in this process
    bool pending = false; // an exception is pending
    std::string fail;
    // A last error that FindClass leaves behind, as a runtime's calls may.
    DWORD leave_error = 0;
    bool no_main = false;
    bool throw_in_main = false;
    std::optional<long long> exit_code;
    std::string lock;
    std::string wait_for;
    bool crash_at_create = false;
    // The pending exception's toString() and its cause's, in modified
    // UTF-8 (empty: no cause); STANDIN_JVM_EXCEPTION and
    // STANDIN_JVM_CAUSE replace what a failed step would give.
    std::string exception_text;
    std::string cause_text;
    std::string set_exception;
    std::string set_cause;
};
standin_state g;

// An exception becomes pending, as a real runtime's would read.
void raise(const std::string &text, const std::string &cause)
{
    g.pending = true;
    g.exception_text = g.set_exception.empty() ? text : g.set_exception;
    g.cause_text = g.set_exception.empty() ? cause : g.set_cause;
}

java_object main_class(object_kind::class_ref);
java_object string_class(object_kind::class_ref);
java_object throwable_class(object_kind::class_ref);
java_method to_string_method{ "toString", "()Ljava/lang/String;" };
java_method get_cause_method{ "getCause", "()Ljava/lang/Throwable;" };
java_method main_method{ "main", "([Ljava/lang/String;)V" };

void *env_table[env_slots];
void *vm_table[vm_slots];
// JNIEnv and JavaVM are each a pointer to a function table.
JNIEnv env = reinterpret_cast<const JNINativeInterface *>(env_table);
JavaVM vm = reinterpret_cast<const JNIInvokeInterface *>(vm_table);

void log_line(const std::string &text)
{
    g.log.write(text + "\n");
}

// Holds main until a test lets it go: "<file>.waiting" tells the test that
// main is running (it may look at the process meanwhile), and main goes on
// once <file> exists. A minute at most, so a broken test cannot leave the
// process running for ever.
void wait_for_file(const std::string &path)
{
    standin::create_file(path + ".waiting");
    standin::wait_for_file(path);
}

std::string text_or(const char *text)
{
    return text ? text : "";
}

// UTF-16 to UTF-8; a lone surrogate is kept as its own three bytes so the
// log shows what was received rather than a replacement.
std::string utf8(const std::vector<jchar> &units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A call through a slot the launcher has no business using ends the
// process with a code naming the slot, so it cannot pass unseen.
[[noreturn]] void bad_slot(const char *table, int index, UINT base)
{
    g.log.write(std::string("event=bad_slot\ntable=") + table + "\nindex=" + std::to_string(index) + "\n");
    ExitProcess(base + static_cast<UINT>(index));
}
template <int I> void JNICALL env_trap()
{
    bad_slot("env", I, 0x7A000000u);
}
template <int I> void JNICALL vm_trap()
{
    bad_slot("vm", I, 0x7B000000u);
}
template <int... I> void fill_env_traps(std::integer_sequence<int, I...>)
{
    ((env_table[I] = reinterpret_cast<void *>(&env_trap<I>)), ...);
}
template <int... I> void fill_vm_traps(std::integer_sequence<int, I...>)
{
    ((vm_table[I] = reinterpret_cast<void *>(&vm_trap<I>)), ...);
}

// --- JNIEnv functions -------------------------------------------------------

// Failed lookups and allocations leave an exception pending, as in a real
// runtime (NoClassDefFoundError, NoSuchMethodError, OutOfMemoryError).
jclass JNICALL FindClass(JNIEnv *, const char *name)
{
    const std::string wanted = text_or(name);
    jclass found = nullptr;
    // A real runtime finds the main class only on its class path.
    if (wanted == main_class_name() && standin::file_exists(class_path_jars[0]))
        found = &main_class;
    if (wanted == "java/lang/String" && g.fail != "FindString")
        found = &string_class;
    if (wanted == "java/lang/Throwable" && g.fail != "FindThrowable")
        found = &throwable_class;
    log_line("call=FindClass name=" + standin::escape(wanted) + " found=" + (found ? "1" : "0"));
    if (!found) {
        std::string dotted = wanted;
        for (char &c : dotted)
            if (c == '/')
                c = '.';
        raise("java.lang.NoClassDefFoundError: " + wanted, "java.lang.ClassNotFoundException: " + dotted);
    }
    if (g.leave_error != 0)
        SetLastError(g.leave_error);
    return found;
}

void JNICALL ExceptionClear(JNIEnv *)
{
    log_line("call=ExceptionClear");
    g.pending = false;
}

jmethodID JNICALL GetStaticMethodID(JNIEnv *, jclass cls, const char *name, const char *signature)
{
    const std::string n = text_or(name);
    const std::string s = text_or(signature);
    jmethodID found = nullptr;
    if (!g.no_main && cls == &main_class && n == main_method.name && s == main_method.signature)
        found = &main_method;
    log_line("call=GetStaticMethodID name=" + standin::escape(n) + " signature=" + standin::escape(s) +
             " found=" + (found ? "1" : "0"));
    if (!found)
        raise("java.lang.NoSuchMethodError: " + n, "");
    return found;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv *)
{
    log_line(std::string("call=ExceptionOccurred pending=") + (g.pending ? "1" : "0"));
    if (!g.pending)
        return nullptr;
    java_object *thrown = new java_object(object_kind::throwable);
    thrown->utf8 = g.exception_text;
    if (!g.cause_text.empty()) {
        thrown->cause = new java_object(object_kind::throwable);
        thrown->cause->utf8 = g.cause_text;
    }
    return thrown;
}

void JNICALL DeleteLocalRef(JNIEnv *, jobject object)
{
    log_line("call=DeleteLocalRef");
    (void)object; // the stand-in's objects live as long as the process
}

jmethodID JNICALL GetMethodID(JNIEnv *, jclass cls, const char *name, const char *signature)
{
    const std::string n = text_or(name);
    const std::string s = text_or(signature);
    jmethodID found = nullptr;
    for (java_method *method : { &to_string_method, &get_cause_method })
        if (cls == &throwable_class && n == method->name && s == method->signature)
            found = method;
    log_line("call=GetMethodID name=" + standin::escape(n) + " signature=" + standin::escape(s) +
             " found=" + (found ? "1" : "0"));
    if (!found)
        raise("java.lang.NoSuchMethodError: " + n, "");
    return found;
}

jobject JNICALL CallObjectMethodA(JNIEnv *, jobject object, jmethodID method, const jvalue *)
{
    const bool throwable = object != nullptr && object->kind == object_kind::throwable;
    log_line("call=CallObjectMethodA method=" + std::string(method ? method->name : "null"));
    if (throwable && method == &to_string_method) {
        java_object *text = new java_object(object_kind::string);
        text->utf8 = object->utf8;
        return text;
    }
    if (throwable && method == &get_cause_method)
        return object->cause;
    raise("java.lang.IllegalArgumentException: not a Throwable", "");
    return nullptr;
}

const char *JNICALL GetStringUTFChars(JNIEnv *, jstring text, jboolean *is_copy)
{
    log_line("call=GetStringUTFChars");
    if (is_copy != nullptr)
        *is_copy = JNI_FALSE;
    return text != nullptr && text->kind == object_kind::string ? text->utf8.c_str() : nullptr;
}

void JNICALL ReleaseStringUTFChars(JNIEnv *, jstring, const char *)
{
    log_line("call=ReleaseStringUTFChars");
}

void run_main(jobjectArray args)
{
    // Whether the launcher loaded shell32 into this process, for the cost of
    // its argument split.
    log_line(std::string("shell32=") + (GetModuleHandleA("shell32.dll") != nullptr ? "1" : "0"));
    if (!args || args->kind != object_kind::array) {
        log_line("call=main args!");
    } else {
        log_line("call=main argc=" + std::to_string(args->elements.size()));
        for (size_t i = 0; i < args->elements.size(); ++i) {
            const java_object *arg = args->elements[i];
            const std::string key = "main_arg" + std::to_string(i);
            if (!arg)
                log_line(key + "!");
            else if (arg->kind != object_kind::string)
                log_line(key + "?"); // not a string at all
            else
                log_line(key + "=" + standin::escape(arg->utf8));
        }
    }
    if (g.lock == "keep" || g.lock == "orderly")
        standin::create_lock();
    if (!g.wait_for.empty())
        wait_for_file(g.wait_for);
    if (g.exit_code) {
        // As System.exit: the application ends the whole process.
        if (g.lock == "orderly")
            standin::delete_lock();
        const UINT code = static_cast<UINT>(*g.exit_code);
        log_line("event=exit code=" + std::to_string(code));
        ExitProcess(code);
    }
    if (g.throw_in_main) {
        raise("java.lang.IllegalStateException: thrown by the stand-in's main", "");
        return;
    }
    if (g.lock == "orderly")
        standin::delete_lock();
}

// The one variadic slot, hence cdecl: its single argument is String[] args.
void CallStaticVoidMethod(JNIEnv *, jclass, jmethodID method, ...)
{
    va_list ap;
    va_start(ap, method);
    jobjectArray args = va_arg(ap, jobjectArray);
    va_end(ap);
    if (method != &main_method) {
        log_line("call=CallStaticVoidMethod method=unknown");
        return;
    }
    run_main(args);
}

jstring JNICALL NewString(JNIEnv *, const jchar *chars, jsize length)
{
    std::vector<jchar> units;
    if (chars && length > 0)
        units.assign(chars, chars + length);
    const std::string text = utf8(units);
    log_line("call=NewString length=" + std::to_string(length) + " text=" + standin::escape(text));
    if (g.fail == "NewString" || length < 0 || (!chars && length > 0)) {
        g.pending = true;
        return nullptr;
    }
    java_object *s = new java_object(object_kind::string);
    s->units = std::move(units);
    s->utf8 = text;
    return s;
}

jobjectArray JNICALL NewObjectArray(JNIEnv *, jsize length, jclass, jobject initial)
{
    log_line("call=NewObjectArray length=" + std::to_string(length));
    if (g.fail == "NewObjectArray" || length < 0) {
        g.pending = true;
        return nullptr;
    }
    java_object *array = new java_object(object_kind::array);
    array->elements.assign(static_cast<size_t>(length), initial);
    return array;
}

void JNICALL SetObjectArrayElement(JNIEnv *, jobjectArray array, jsize index, jobject value)
{
    log_line("call=SetObjectArrayElement index=" + std::to_string(index));
    // A failed store (ArrayStoreException, index out of bounds) stores nothing.
    if (g.fail == "StoreException" || !array || array->kind != object_kind::array || index < 0 ||
        static_cast<size_t>(index) >= array->elements.size()) {
        g.pending = true;
        return;
    }
    array->elements[static_cast<size_t>(index)] = value;
}

jboolean JNICALL ExceptionCheck(JNIEnv *)
{
    log_line(std::string("call=ExceptionCheck result=") + (g.pending ? "1" : "0"));
    return g.pending ? 1 : 0;
}

// --- JavaVM functions -------------------------------------------------------

jint JNICALL DestroyJavaVM(JavaVM *)
{
    log_line("call=DestroyJavaVM");
    return 0;
}

void build_tables()
{
    fill_env_traps(std::make_integer_sequence<int, env_slots>());
    fill_vm_traps(std::make_integer_sequence<int, vm_slots>());
    env_table[6] = reinterpret_cast<void *>(&FindClass);
    env_table[15] = reinterpret_cast<void *>(&ExceptionOccurred);
    env_table[17] = reinterpret_cast<void *>(&ExceptionClear);
    env_table[23] = reinterpret_cast<void *>(&DeleteLocalRef);
    env_table[33] = reinterpret_cast<void *>(&GetMethodID);
    env_table[36] = reinterpret_cast<void *>(&CallObjectMethodA);
    env_table[169] = reinterpret_cast<void *>(&GetStringUTFChars);
    env_table[170] = reinterpret_cast<void *>(&ReleaseStringUTFChars);
    env_table[113] = reinterpret_cast<void *>(&GetStaticMethodID);
    env_table[141] = reinterpret_cast<void *>(&CallStaticVoidMethod);
    env_table[163] = reinterpret_cast<void *>(&NewString);
    env_table[172] = reinterpret_cast<void *>(&NewObjectArray);
    env_table[174] = reinterpret_cast<void *>(&SetObjectArrayElement);
    env_table[228] = reinterpret_cast<void *>(&ExceptionCheck);
    vm_table[3] = reinterpret_cast<void *>(&DestroyJavaVM);
}

// The Invocation API's hook for what the runtime prints, called as a
// runtime calls it: with the stream, a format and its arguments.
using vfprintf_hook = jint(JNICALL *)(FILE *, const char *, va_list);
jint call_hook(vfprintf_hook hook, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    jint result = hook(stderr, format, arguments);
    va_end(arguments);
    return result;
}

std::string hex(jint value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

} // namespace

extern "C" __attribute__((dllexport)) jint JNICALL JNI_CreateJavaVM(JavaVM **pvm, void **penv, void *vargs)
{
    using standin::line;
    // Settings are read afresh at each creation, from this DLL's own .cfg.
    const std::string dll = standin::module_path_of(reinterpret_cast<const void *>(&JNI_CreateJavaVM));
    const standin::config settings(dll + ".cfg");
    g.log = standin::log_writer(settings.get("STANDIN_LOG"));
    g.fail = settings.get("STANDIN_JVM_FAIL");
    g.no_main = settings.get("STANDIN_JVM_NO_MAIN") == "1";
    g.throw_in_main = settings.get("STANDIN_JVM_THROW") == "1";
    g.exit_code = standin::number(settings.get("STANDIN_JVM_EXIT_CODE"));
    g.lock = settings.get("STANDIN_JVM_LOCK");
    g.wait_for = settings.get("STANDIN_JVM_WAIT_FOR");
    g.leave_error = static_cast<DWORD>(standin::number(settings.get("STANDIN_JVM_LAST_ERROR")).value_or(0));
    g.crash_at_create = settings.get("STANDIN_JVM_CRASH") == "create";
    g.set_exception = settings.get("STANDIN_JVM_EXCEPTION");
    g.set_cause = settings.get("STANDIN_JVM_CAUSE");
    // What the runtime prints while it makes the VM, "\n" a line break.
    std::string create_message = settings.get("STANDIN_JVM_CREATE_MESSAGE");
    for (size_t at; (at = create_message.find("\\n")) != std::string::npos;)
        create_message.replace(at, 2, "\n");
    const std::optional<long long> create_result = standin::number(settings.get("STANDIN_JVM_CREATE_RESULT"));

    g.log.write("[jvm]\n" + line("dll", dll) + line("pid", std::to_string(GetCurrentProcessId())));
    log_line("event=create");
    const auto *args = static_cast<const JavaVMInitArgs *>(vargs);
    if (!args) {
        log_line("args!");
    } else {
        log_line("version=" + hex(args->version));
        log_line("ignore_unrecognized=" + std::to_string(args->ignoreUnrecognized));
        log_line("options=" + std::to_string(args->nOptions));
        for (jint i = 0; i < args->nOptions && args->options; ++i) {
            const char *option = args->options[i].optionString;
            const std::string key = "option" + std::to_string(i);
            g.log.write(option ? line(key, std::string(option)) : key + "!\n");
            // The hook prints the runtime's words, a piece at a time.
            if (option != nullptr && std::string(option) == "vfprintf" && !create_message.empty()) {
                auto hook = reinterpret_cast<vfprintf_hook>(args->options[i].extraInfo);
                size_t half = create_message.size() / 2;
                call_hook(hook, "%s", create_message.substr(0, half).c_str());
                call_hook(hook, "%s%s", create_message.substr(half).c_str(), "");
            }
        }
    }
    g.log.write(standin::optional_line("path", standin::environment("PATH")));
    g.log.write(line("cwd", standin::current_directory()));
    HMODULE own = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&JNI_CreateJavaVM), &own);
    g.log.write(line("dll_utf8", standin::module_path_utf8(own)));
    g.log.write(standin::optional_line("path_utf8", standin::environment_utf8(L"PATH")));
    g.log.write(line("cwd_utf8", standin::current_directory_utf8()));

    // A real runtime refuses a second machine in one process.
    if (g.created) {
        log_line("result=" + std::to_string(JNI_EEXIST));
        return JNI_EEXIST;
    }
    g.created = true;
    if (g.crash_at_create) {
        // A runtime that dies while starting: a genuine access violation.
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (create_result && *create_result != 0) {
        log_line("result=" + std::to_string(static_cast<jint>(*create_result)));
        return static_cast<jint>(*create_result);
    }
    build_tables();
    g.pending = false;
    *pvm = &vm;
    *penv = &env;
    log_line("result=0");
    return 0;
}
