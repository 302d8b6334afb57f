// The part of the Java Invocation API and of the JNI function table that the
// in-process start calls, declared from the published interface. On 32-bit
// Windows every entry is __stdcall but the variadic CallStaticVoidMethod,
// which is cdecl; 64-bit Windows has one calling convention, which both
// names stand for there (in a Winelib module too, where they mean the
// Microsoft convention, not the Linux one). A slot's place in its table is
// its published index.
// The one declaration of these types in the tree: the jvm.dll stand-in, the
// bridge (C, built by winegcc) and the bridge's tests include it too, and
// take the value types of the other slots from here.
#ifndef RUN_JNI_H
#define RUN_JNI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define JNI_STATIC_ASSERT static_assert
#else
#define JNI_STATIC_ASSERT _Static_assert
#endif

#ifndef JNICALL
#define JNICALL __stdcall
#endif

typedef int32_t jint;
typedef int64_t jlong;
typedef jint jsize;
typedef unsigned char jboolean;
typedef uint16_t jchar;
typedef float jfloat;
typedef double jdouble;
// Opaque to the caller; a stand-in runtime may complete them with its own.
typedef struct jobject_opaque *jobject;
typedef jobject jclass;
typedef jobject jstring;
typedef jobject jobjectArray;
typedef jobject jthrowable;
typedef struct jmethod_opaque *jmethodID;
typedef struct jfield_opaque *jfieldID;
typedef union jvalue {
    jboolean z;
    jint i;
    jlong j;
    jfloat f;
    jdouble d;
    jobject l;
} jvalue;

#define JNI_OK 0
#define JNI_ERR (-1)
#define JNI_EEXIST (-5)
#define JNI_FALSE 0
#define JNI_TRUE 1
#define JNI_VERSION_1_2 0x00010002
#define JNI_VERSION_1_8 0x00010008

typedef struct JNINativeInterface JNINativeInterface;
typedef struct JNIInvokeInterface JNIInvokeInterface;
typedef const JNINativeInterface *JNIEnv;
typedef const JNIInvokeInterface *JavaVM;

// clang-format off
struct JNINativeInterface {
    void *slots_0_to_5[6];
    jclass(JNICALL *FindClass)(JNIEnv *env, const char *name);                       // 6
    void *slots_7_to_14[8];
    jthrowable(JNICALL *ExceptionOccurred)(JNIEnv *env);                              // 15
    void *slot_16;
    void(JNICALL *ExceptionClear)(JNIEnv *env);                                       // 17
    void *slots_18_to_22[5];
    void(JNICALL *DeleteLocalRef)(JNIEnv *env, jobject object);                       // 23
    void *slots_24_to_32[9];
    jmethodID(JNICALL *GetMethodID)(JNIEnv *env, jclass clazz, const char *name, const char *signature); // 33
    void *slots_34_to_35[2];
    jobject(JNICALL *CallObjectMethodA)(JNIEnv *env, jobject object, jmethodID method, const jvalue *arguments); // 36
    void *slots_37_to_112[76];
    jmethodID(JNICALL *GetStaticMethodID)(JNIEnv *env, jclass clazz, const char *name, const char *signature); // 113
    void *slots_114_to_140[27];
    void(__cdecl *CallStaticVoidMethod)(JNIEnv *env, jclass clazz, jmethodID method, ...); // 141
    void *slots_142_to_162[21];
    jstring(JNICALL *NewString)(JNIEnv *env, const jchar *unicode, jsize length);    // 163
    void *slots_164_to_168[5];
    const char *(JNICALL *GetStringUTFChars)(JNIEnv *env, jstring string, jboolean *is_copy); // 169
    void(JNICALL *ReleaseStringUTFChars)(JNIEnv *env, jstring string, const char *chars); // 170
    void *slot_171;
    jobjectArray(JNICALL *NewObjectArray)(JNIEnv *env, jsize length, jclass element_class, jobject initial); // 172
    void *slot_173;
    void(JNICALL *SetObjectArrayElement)(JNIEnv *env, jobjectArray array, jsize index, jobject value); // 174
    void *slots_175_to_227[53];
    jboolean(JNICALL *ExceptionCheck)(JNIEnv *env);                                   // 228
};

struct JNIInvokeInterface {
    void *slots_0_to_2[3];
    jint(JNICALL *DestroyJavaVM)(JavaVM *vm);                                         // 3
};
// clang-format on

typedef struct JavaVMOption {
    char *optionString;
    void *extraInfo;
} JavaVMOption;

typedef struct JavaVMInitArgs {
    jint version;
    jint nOptions;
    JavaVMOption *options;
    jboolean ignoreUnrecognized;
} JavaVMInitArgs;

// The export of jvm.dll, looked up by its undecorated name.
typedef jint(JNICALL *create_java_vm_function)(JavaVM **vm, void **env, void *args);

#define JNI_SLOT_OFFSET(table, name) (offsetof(table, name) / sizeof(void *))
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, FindClass) == 6, "FindClass");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, ExceptionOccurred) == 15, "ExceptionOccurred");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, ExceptionClear) == 17, "ExceptionClear");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, DeleteLocalRef) == 23, "DeleteLocalRef");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, GetMethodID) == 33, "GetMethodID");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, CallObjectMethodA) == 36, "CallObjectMethodA");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, GetStaticMethodID) == 113, "GetStaticMethodID");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, CallStaticVoidMethod) == 141, "CallStaticVoidMethod");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, NewString) == 163, "NewString");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, GetStringUTFChars) == 169, "GetStringUTFChars");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, ReleaseStringUTFChars) == 170, "ReleaseStringUTFChars");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, NewObjectArray) == 172, "NewObjectArray");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, SetObjectArrayElement) == 174, "SetObjectArrayElement");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNINativeInterface, ExceptionCheck) == 228, "ExceptionCheck");
JNI_STATIC_ASSERT(JNI_SLOT_OFFSET(JNIInvokeInterface, DestroyJavaVM) == 3, "DestroyJavaVM");
// An option is two pointers; the arguments are the version and the count,
// the pointer, and the flag padded to a pointer's alignment.
JNI_STATIC_ASSERT(sizeof(JavaVMOption) == 2 * sizeof(void *) &&
                      sizeof(JavaVMInitArgs) == 2 * sizeof(jint) + 2 * sizeof(void *),
                  "Invocation API records");

#endif
