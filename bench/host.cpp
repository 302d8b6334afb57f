// The in-process floor's last link: a bare host of a jvm.dll. It does what
// run.exe's in-process start does with the runtime and nothing else: loads
// the library, creates the VM with the options it is given, finds the main
// class, calls its main with no arguments, destroys the VM and frees the
// library.
//
//   host <jvm.dll> <main class, with slashes> <option>...
#include <windows.h>

#include <stdlib.h>

#include "../java/jni.h"

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == NULL)
        return 3;
    create_java_vm_function create = (create_java_vm_function)(void *)GetProcAddress(library, "JNI_CreateJavaVM");
    if (create == NULL)
        return 4;

    int count = argc - 3;
    JavaVMOption *options = (JavaVMOption *)calloc((size_t)(count > 0 ? count : 1), sizeof(JavaVMOption));
    if (options == NULL)
        return 5;
    for (int i = 0; i < count; i++)
        options[i].optionString = argv[3 + i];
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
    jobjectArray arguments = string_class != NULL ? (*env)->NewObjectArray(env, 0, string_class, NULL) : NULL;
    if (main_method != NULL && arguments != NULL)
        (*env)->CallStaticVoidMethod(env, main_class, main_method, arguments);
    else
        code = 7;
    if ((*env)->ExceptionCheck(env) == JNI_TRUE)
        (*env)->ExceptionClear(env);
    (*vm)->DestroyJavaVM(vm);
    FreeLibrary(library);
    return code;
}
