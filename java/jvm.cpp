// The in-process start: load a jvm.dll, create the virtual machine with the
// option block, run the main class's main(String[]) and destroy the machine.
#include "java.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "../app/app.h"
#include "jni.h"
#include "runtime_words.h"

static const char main_method_name[] = "main";
static const char main_method_signature[] = "([Ljava/lang/String;)V";
static const char string_class_name[] = "java/lang/String";

// The runtime's own DLLs lie in its bin directory; nothing else tells
// jvm.dll where to find them. Failures here are not reported.
static void add_java_bin_to_path(const char *java_home)
{
    if (java_home == NULL || !is_directory(java_home)) {
        TRACE("path.no-home", "no Java home directory: PATH stays as it is");
        return;
    }
    size_t length = strlen(java_home);
    // Every separator goes: probe_java_dir takes off only one, so that its
    // attempts are the names as given, but PATH gets a clean entry.
    while (length > 0 && (java_home[length - 1] == '\\' || java_home[length - 1] == '/'))
        length--;
    char *bin = (char *)malloc(length + sizeof "\\bin");
    if (bin == NULL)
        return;
    memcpy(bin, java_home, length);
    memcpy(bin + length, "\\bin", sizeof "\\bin");
    if (is_directory(bin)) {
        // Its outcome is in the trace; the start goes on either way.
        append_to_path_env(bin);
    } else {
        TRACE("path.no-bin", "no directory %s: PATH stays as it is", bin);
    }
    free(bin);
}

// The main class in the form FindClass wants: slashes for full stops.
static char *internal_class_name(const char *class_name)
{
    size_t size = strlen(class_name) + 1;
    char *name = (char *)malloc(size);
    if (name == NULL)
        return NULL;
    for (size_t i = 0; i < size; i++)
        name[i] = class_name[i] == '.' ? '/' : class_name[i];
    return name;
}

// The virtual machine with the option block, or ERROR_FUNCTION_FAILED when
// the runtime refused; the block and the option records live only across
// the call.
static DWORD create_java_vm(create_java_vm_function create, JavaVM **vm, JNIEnv **env)
{
    char *block = NULL;
    int count = 0;
    DWORD result = build_jvm_options(0, '\0', 0, &block, &count);
    if (result != 0) {
        free(block);
        return result;
    }
    // With the trace on, one option more: the hook that takes the
    // runtime's words, which would go to a console that is not there. It
    // comes first, as the runtime reads the options in order: its words on
    // any of them then reach the hook.
    int hook = trace_on ? 1 : 0;
    JavaVMOption *options = (JavaVMOption *)calloc((size_t)(count + hook), sizeof(JavaVMOption));
    if (options == NULL) {
        free(block);
        return ERROR_OUTOFMEMORY;
    }
    char *option = block;
    for (int i = 0; i < count; i++) {
        options[hook + i].optionString = option;
        option += strlen(option) + 1;
    }
    if (hook != 0)
        start_runtime_messages(&options[0]);

    JavaVMInitArgs init_args;
    memset(&init_args, 0, sizeof init_args);
    init_args.version = JNI_VERSION_1_2;
    init_args.nOptions = count + hook;
    init_args.options = options;
    init_args.ignoreUnrecognized = JNI_FALSE;
    TRACE("jvm.creating", "creating the JVM with %d option%s%s", count, count == 1 ? "" : "s",
          hook != 0 ? " and the trace's hook for the runtime's words" : "");
    jint created = create(vm, (void **)env, &init_args);
    if (created != JNI_OK)
        TRACE("jvm.create-failed", "no JVM created: JNI_CreateJavaVM returned %ld", (long)created);
    if (hook != 0)
        trace_runtime_messages(created == JNI_OK, options + hook, count);
    free(options);
    free(block);
    if (created != JNI_OK)
        return ERROR_FUNCTION_FAILED;
    TRACE("jvm.created", "JVM created");
    return 0;
}

// Runs main with app_args; every failure before the call leaves
// java_pending and the channel as they were.
static DWORD run_main_class(JNIEnv *env, const char *jvm_path, int *java_pending)
{
    DWORD result = 0;
    wchar_t **arguments = NULL;
    int argument_count = 0;
    jclass main_class = NULL;
    jmethodID main_method = NULL;
    jclass string_class = NULL;
    jobjectArray argument_array = NULL;

    char *class_name = internal_class_name(MAIN_CLASS_NAME);
    if (class_name == NULL)
        return ERROR_CLASS_DOES_NOT_EXIST;
    main_class = (*env)->FindClass(env, class_name);
    free(class_name);
    if (main_class == NULL) {
        TRACE("jvm.main-class-missing", "main class %s not found", MAIN_CLASS_NAME);
        return ERROR_CLASS_DOES_NOT_EXIST;
    }
    main_method = (*env)->GetStaticMethodID(env, main_class, main_method_name, main_method_signature);
    if (main_method == NULL) {
        TRACE("jvm.main-method-missing", "no static main(String[]) in %s", MAIN_CLASS_NAME);
        return ERROR_INVALID_FUNCTION;
    }
    string_class = (*env)->FindClass(env, string_class_name);
    if (string_class == NULL) {
        TRACE("jvm.string-class-missing", "class %s not found", string_class_name);
        return ERROR_CLASS_DOES_NOT_EXIST;
    }

    if (app_args != NULL && app_args[0] != '\0') {
        // Arguments beyond the code page come from the command line in
        // UTF-16: their ANSI form has lost characters.
        wchar_t *wide_args = app_args_wide != NULL ? NULL : to_wide_string(app_args);
        if (app_args_wide == NULL && wide_args == NULL)
            return ERROR_NOT_ENOUGH_MEMORY;
        // Every item is an argument: the string holds no program name.
        arguments = late_command_line_to_argv(app_args_wide != NULL ? app_args_wide : wide_args, &argument_count);
        DWORD split_error = arguments == NULL ? GetLastError() : 0;
        free(wide_args);
        // A failed split with no error of its own starts main without arguments.
        if (arguments == NULL) {
            argument_count = 0;
            if (split_error != 0) {
                TRACE_FAILURE("jvm.arguments-unsplit", split_error, "the arguments not split");
                return split_error;
            }
        }
    }

    argument_array = (*env)->NewObjectArray(env, argument_count, string_class, NULL);
    if (argument_array == NULL) {
        result = ERROR_NOT_ENOUGH_MEMORY;
        goto cleanup;
    }
    for (int i = 0; i < argument_count; i++) {
        jstring argument = (*env)->NewString(env, (const jchar *)arguments[i], (jsize)wcslen(arguments[i]));
        if (argument == NULL) {
            result = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        (*env)->SetObjectArrayElement(env, argument_array, i, argument);
        if ((*env)->ExceptionCheck(env) == JNI_TRUE) {
            result = ERROR_FUNCTION_FAILED;
            break;
        }
    }

cleanup:
    // The Java strings hold their own copies.
    if (arguments != NULL)
        LocalFree(arguments);
    if (result != 0) {
        TRACE_FAILURE("jvm.arguments-unconverted", result, "the arguments not made into Java strings");
        return result;
    }

    // From here the launcher hosts the application: the supervisor's read
    // ends without a record and it watches this process.
    *java_pending = 0;
    close_launch_channel();
    TRACE("attempt.started-in-process", "attempt %s: started, main of %s runs in this process with %d argument%s",
          jvm_path, MAIN_CLASS_NAME, argument_count, argument_count == 1 ? "" : "s");
    (*env)->CallStaticVoidMethod(env, main_class, main_method, argument_array);
    TRACE("jvm.main-returned", "main returned");
    return 0;
}

// What the system's "bad format" (193) leaves open: a library of the other
// width (its PE header's machine), one for another processor, or no valid
// library at all. A 64-bit run.exe loads x86-64 libraries alone; a 32-bit
// one x86 libraries alone.
static const char *bad_format_cause(const char *path)
{
    const char *cause = ", not a valid library";
    unsigned char header[1024];
    FILE *file = fopen(path, "rb");
    if (file != NULL) {
        size_t read = fread(header, 1, sizeof header, file);
        fclose(file);
        // The PE header's offset at 0x3C; its machine behind "PE\0\0".
        // A file shorter than the header's offset has no machine: tested
        // first, as read - 6 wraps around for a file of a few bytes.
        DWORD at = read >= 0x40 ? *(DWORD *)(header + 0x3C) : MAXDWORD;
        WORD machine = read >= 0x40 && at < read - 6 ? *(WORD *)(header + at + 4) : 0;
        bool own_64_bit = sizeof(void *) == 8;
        if (own_64_bit && machine == IMAGE_FILE_MACHINE_I386)
            cause = ", a 32-bit library: run.exe is 64-bit and loads only 64-bit ones";
        else if (own_64_bit && machine == IMAGE_FILE_MACHINE_ARM64)
            cause = ", an ARM64 library: run.exe is for x86-64 and loads only x86-64 ones";
        else if (!own_64_bit && (machine == IMAGE_FILE_MACHINE_AMD64 || machine == IMAGE_FILE_MACHINE_ARM64))
            cause = ", a 64-bit library: run.exe is 32-bit and loads only 32-bit ones";
    }
    return cause;
}

DWORD start_jvm_in_process(const char *jvm_path, const char *java_home, int *java_pending)
{
    // A directory passes the attribute test without an error of its own:
    // start clean, so that neither 0 nor an older error comes back for it.
    SetLastError(0);
    if (!is_regular_file(jvm_path)) {
        DWORD error = GetLastError();
        TRACE_FAILURE("attempt.jvm-absent", trace_unless_missing(error), "attempt %s: not there", jvm_path);
        return error != 0 ? error : ERROR_FILE_NOT_FOUND;
    }
    TRACE("attempt.jvm-loading", "attempt %s: loading it", jvm_path);
    add_java_bin_to_path(java_home);

    HMODULE library = LoadLibraryA(jvm_path);
    if (library == NULL) {
        DWORD error = GetLastError();
        TRACE_FAILURE("attempt.jvm-load-failed", error, "attempt %s: failed%s", jvm_path,
                      error == ERROR_BAD_EXE_FORMAT ? bad_format_cause(jvm_path) : "");
        return error;
    }

    JavaVM *vm = NULL;
    JNIEnv *env = NULL;
    DWORD result;
    create_java_vm_function create = (create_java_vm_function)(void *)GetProcAddress(library, "JNI_CreateJavaVM");
    if (create == NULL) {
        result = GetLastError();
        TRACE("jvm.no-create-function", "no JNI_CreateJavaVM in %s", jvm_path);
        goto release;
    }
    trace_missing_jars(jvm_path);
    result = create_java_vm(create, &vm, &env);
    if (result != 0)
        goto release;

    result = run_main_class(env, jvm_path, java_pending);
    // An exception out of main, or left by a failed step, goes unprinted.
    if ((*env)->ExceptionCheck(env) == JNI_TRUE) {
        TRACE("jvm.exception-cleared", "%s an exception pending, cleared unprinted",
              result == 0 ? "main ended with" : "the failed step left");
        // With the trace on, its class and message are read once it is cleared.
        if (trace_on)
            take_pending_exception(env);
        else
            (*env)->ExceptionClear(env);
    }
    // Returns once the application's last non-daemon thread has ended.
    (*vm)->DestroyJavaVM(vm);
    TRACE("jvm.destroyed", "JVM destroyed");

release:
    FreeLibrary(library);
    if (result != 0)
        TRACE_FAILURE("attempt.jvm-failed", result, "attempt %s: failed", jvm_path);
    return result;
}
