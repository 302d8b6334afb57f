// The in-process floor's last link: a bare host of a jvm.dll. It does what
// run.exe's in-process start does with the runtime and nothing else: loads
// the library, creates the VM with the options it is given, finds the main
// class, splits the application's arguments as run.exe does (in UTF-16,
// through run.exe's own late binding of CommandLineToArgvW), calls main
// with them, destroys the VM and frees the library.
//
//   host <jvm.dll> <main class, with slashes> <arguments> <option>...
//
// <arguments> is one word: the application's arguments as run.exe finds
// them after its own command line's program name, empty for none (then
// nothing is split, as run.exe splits nothing).
#include "../app/app.h"

#include <stdlib.h>
#include <wchar.h>

#include "../java/jni.h"

// The arguments in UTF-16 through the thread's code page, as run.exe
// reads its ANSI tail; null when they cannot be had.
static wchar_t *wide_arguments(const char *text)
{
    int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, NULL, 0);
    if (size <= 0)
        return NULL;
    wchar_t *wide = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
    if (wide != NULL && MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, size) == 0) {
        free(wide);
        wide = NULL;
    }
    return wide;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == NULL)
        return 3;
    create_java_vm_function create = (create_java_vm_function)(void *)GetProcAddress(library, "JNI_CreateJavaVM");
    if (create == NULL)
        return 4;

    int count = argc - 4;
    JavaVMOption *options = (JavaVMOption *)calloc((size_t)(count > 0 ? count : 1), sizeof(JavaVMOption));
    if (options == NULL)
        return 5;
    for (int i = 0; i < count; i++)
        options[i].optionString = argv[4 + i];
    JavaVMInitArgs init_args = {};
    init_args.version = JNI_VERSION_1_2;
    init_args.nOptions = count;
    init_args.options = options;
    init_args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = NULL;
    JNIEnv *env = NULL;
    jint created = create(&vm, (void **)&env, &init_args);
    free(options);
    if (created != JNI_OK)
        return 6;

    int code = 0;
    jclass main_class = (*env)->FindClass(env, argv[2]);
    jmethodID main_method =
        main_class != NULL ? (*env)->GetStaticMethodID(env, main_class, "main", "([Ljava/lang/String;)V") : NULL;
    jclass string_class = (*env)->FindClass(env, "java/lang/String");
    // In the order of run.exe's steps: the split after the classes, before
    // the array.
    wchar_t **arguments = NULL;
    int argument_count = 0;
    if (argv[3][0] != '\0') {
        wchar_t *wide = wide_arguments(argv[3]);
        arguments = wide != NULL ? late_command_line_to_argv(wide, &argument_count) : NULL;
        free(wide);
        if (arguments == NULL) {
            argument_count = 0;
            code = 8;
        }
    }
    jobjectArray argument_array =
        string_class != NULL && code == 0 ? (*env)->NewObjectArray(env, argument_count, string_class, NULL) : NULL;
    for (int i = 0; argument_array != NULL && i < argument_count; i++) {
        jstring argument = (*env)->NewString(env, (const jchar *)arguments[i], (jsize)wcslen(arguments[i]));
        if (argument == NULL) {
            code = 9;
            break;
        }
        (*env)->SetObjectArrayElement(env, argument_array, i, argument);
        if ((*env)->ExceptionCheck(env) == JNI_TRUE) {
            code = 9;
            break;
        }
    }
    if (arguments != NULL)
        LocalFree(arguments);
    if (main_method != NULL && argument_array != NULL && code == 0)
        (*env)->CallStaticVoidMethod(env, main_class, main_method, argument_array);
    else if (code == 0)
        code = 7;
    if ((*env)->ExceptionCheck(env) == JNI_TRUE)
        (*env)->ExceptionClear(env);
    (*vm)->DestroyJavaVM(vm);
    FreeLibrary(library);
    return code;
}
