/* The JNIEnv and JavaVM that the bridge hands to Windows code. Each is an
 * object of the bridge whose table holds stdcall thunks: a thunk puts the
 * Linux VM's own pointer in place of the first argument and calls the
 * VM's cdecl function of the same slot, so both sides see one stack of
 * arguments. The variadic Call*Method family becomes cdecl thunks onto the
 * ...V functions, the i386 va_list being a pointer into the caller's
 * arguments on both sides. Every slot without a row traps with its number. */
#include "jni_tables.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint32_t word;

/* Windows code keeps the stack aligned to 4 bytes, Linux code expects 16:
 * Wine's __stdcall and __cdecl realign it on the way in. */

static void *real_slot(void *real, int slot)
{
    return (*(void *const *const *)real)[slot];
}

/* ---- Thunks: one parameter per 4-byte word of arguments ---- */

#define PARAMS_1 void *self
#define PARAMS_2 PARAMS_1, word a1
#define PARAMS_3 PARAMS_2, word a2
#define PARAMS_4 PARAMS_3, word a3
#define PARAMS_5 PARAMS_4, word a4
#define TYPES_1 void *
#define TYPES_2 TYPES_1, word
#define TYPES_3 TYPES_2, word
#define TYPES_4 TYPES_3, word
#define TYPES_5 TYPES_4, word
#define ARGS_1 real
#define ARGS_2 ARGS_1, a1
#define ARGS_3 ARGS_2, a2
#define ARGS_4 ARGS_3, a3
#define ARGS_5 ARGS_4, a4
#define LAST_3 a2
#define LAST_4 a3

/* Return kinds: none, a word in eax, a jlong in edx:eax, and float and
 * double in st(0), all alike in both conventions. */
#define RET_V void
#define RET_I word
#define RET_J uint64_t
#define RET_F float
#define RET_D double
#define BODY_V(call) call
#define BODY_I(call) return call
#define BODY_J(call) return call
#define BODY_F(call) return call
#define BODY_D(call) return call
/* clang-format off */
#define VA_BODY_V(call) call; va_end(list)
#define VA_BODY_I(call) RET_I result = call; va_end(list); return result
#define VA_BODY_J(call) RET_J result = call; va_end(list); return result
#define VA_BODY_F(call) RET_F result = call; va_end(list); return result
#define VA_BODY_D(call) RET_D result = call; va_end(list); return result
/* clang-format on */

#define THUNK(prefix, slot, kind, words)                                                                               \
    static RET_##kind __stdcall prefix##_##slot(PARAMS_##words)                                                        \
    {                                                                                                                  \
        void *real = ((struct bridged *)self)->real;                                                                   \
        RET_##kind (*call)(TYPES_##words) = (RET_##kind(*)(TYPES_##words))real_slot(real, slot);                       \
        BODY_##kind(call(ARGS_##words));                                                                               \
    }
#define VA_THUNK(prefix, slot, kind, fixed, v_slot)                                                                    \
    static RET_##kind __cdecl prefix##_##slot(PARAMS_##fixed, ...)                                                     \
    {                                                                                                                  \
        void *real = ((struct bridged *)self)->real;                                                                   \
        RET_##kind (*call)(TYPES_##fixed, va_list) = (RET_##kind(*)(TYPES_##fixed, va_list))real_slot(real, v_slot);   \
        va_list list;                                                                                                  \
        va_start(list, LAST_##fixed);                                                                                  \
        VA_BODY_##kind(call(ARGS_##fixed, list));                                                                      \
    }

/* ---- The JNIEnv table: slot, return kind, argument words ---- */

/* clang-format off */
#define ENV_ROWS(X, VA) \
    X(  4, I, 1) /* GetVersion */ \
    X(  5, I, 5) /* DefineClass */ \
    X(  6, I, 2) /* FindClass */ \
    X(  7, I, 2) /* FromReflectedMethod */ \
    X(  8, I, 2) /* FromReflectedField */ \
    X(  9, I, 4) /* ToReflectedMethod */ \
    X( 10, I, 2) /* GetSuperclass */ \
    X( 11, I, 3) /* IsAssignableFrom */ \
    X( 12, I, 4) /* ToReflectedField */ \
    X( 13, I, 2) /* Throw */ \
    X( 14, I, 3) /* ThrowNew */ \
    X( 15, I, 1) /* ExceptionOccurred */ \
    X( 16, V, 1) /* ExceptionDescribe */ \
    X( 18, V, 2) /* FatalError */ \
    X( 19, I, 2) /* PushLocalFrame */ \
    X( 20, I, 2) /* PopLocalFrame */ \
    X( 21, I, 2) /* NewGlobalRef */ \
    X( 22, V, 2) /* DeleteGlobalRef */ \
    X( 23, V, 2) /* DeleteLocalRef */ \
    X( 24, I, 3) /* IsSameObject */ \
    X( 25, I, 2) /* NewLocalRef */ \
    X( 26, I, 2) /* EnsureLocalCapacity */ \
    X( 27, I, 2) /* AllocObject */ \
    VA( 28, I, 3,  29) /* NewObject */ \
    X( 29, I, 4) /* NewObjectV */ \
    X( 30, I, 4) /* NewObjectA */ \
    X( 31, I, 2) /* GetObjectClass */ \
    X( 32, I, 3) /* IsInstanceOf */ \
    X( 33, I, 4) /* GetMethodID */ \
    VA( 34, I, 3,  35) /* CallObjectMethod */ \
    X( 35, I, 4) /* CallObjectMethodV */ \
    X( 36, I, 4) /* CallObjectMethodA */ \
    VA( 37, I, 3,  38) /* CallBooleanMethod */ \
    X( 38, I, 4) /* CallBooleanMethodV */ \
    X( 39, I, 4) /* CallBooleanMethodA */ \
    VA( 40, I, 3,  41) /* CallByteMethod */ \
    X( 41, I, 4) /* CallByteMethodV */ \
    X( 42, I, 4) /* CallByteMethodA */ \
    VA( 43, I, 3,  44) /* CallCharMethod */ \
    X( 44, I, 4) /* CallCharMethodV */ \
    X( 45, I, 4) /* CallCharMethodA */ \
    VA( 46, I, 3,  47) /* CallShortMethod */ \
    X( 47, I, 4) /* CallShortMethodV */ \
    X( 48, I, 4) /* CallShortMethodA */ \
    VA( 49, I, 3,  50) /* CallIntMethod */ \
    X( 50, I, 4) /* CallIntMethodV */ \
    X( 51, I, 4) /* CallIntMethodA */ \
    VA( 52, J, 3,  53) /* CallLongMethod */ \
    X( 53, J, 4) /* CallLongMethodV */ \
    X( 54, J, 4) /* CallLongMethodA */ \
    VA( 55, F, 3,  56) /* CallFloatMethod */ \
    X( 56, F, 4) /* CallFloatMethodV */ \
    X( 57, F, 4) /* CallFloatMethodA */ \
    VA( 58, D, 3,  59) /* CallDoubleMethod */ \
    X( 59, D, 4) /* CallDoubleMethodV */ \
    X( 60, D, 4) /* CallDoubleMethodA */ \
    VA( 61, V, 3,  62) /* CallVoidMethod */ \
    X( 62, V, 4) /* CallVoidMethodV */ \
    X( 63, V, 4) /* CallVoidMethodA */ \
    VA( 64, I, 4,  65) /* CallNonvirtualObjectMethod */ \
    X( 65, I, 5) /* CallNonvirtualObjectMethodV */ \
    X( 66, I, 5) /* CallNonvirtualObjectMethodA */ \
    VA( 67, I, 4,  68) /* CallNonvirtualBooleanMethod */ \
    X( 68, I, 5) /* CallNonvirtualBooleanMethodV */ \
    X( 69, I, 5) /* CallNonvirtualBooleanMethodA */ \
    VA( 70, I, 4,  71) /* CallNonvirtualByteMethod */ \
    X( 71, I, 5) /* CallNonvirtualByteMethodV */ \
    X( 72, I, 5) /* CallNonvirtualByteMethodA */ \
    VA( 73, I, 4,  74) /* CallNonvirtualCharMethod */ \
    X( 74, I, 5) /* CallNonvirtualCharMethodV */ \
    X( 75, I, 5) /* CallNonvirtualCharMethodA */ \
    VA( 76, I, 4,  77) /* CallNonvirtualShortMethod */ \
    X( 77, I, 5) /* CallNonvirtualShortMethodV */ \
    X( 78, I, 5) /* CallNonvirtualShortMethodA */ \
    VA( 79, I, 4,  80) /* CallNonvirtualIntMethod */ \
    X( 80, I, 5) /* CallNonvirtualIntMethodV */ \
    X( 81, I, 5) /* CallNonvirtualIntMethodA */ \
    VA( 82, J, 4,  83) /* CallNonvirtualLongMethod */ \
    X( 83, J, 5) /* CallNonvirtualLongMethodV */ \
    X( 84, J, 5) /* CallNonvirtualLongMethodA */ \
    VA( 85, F, 4,  86) /* CallNonvirtualFloatMethod */ \
    X( 86, F, 5) /* CallNonvirtualFloatMethodV */ \
    X( 87, F, 5) /* CallNonvirtualFloatMethodA */ \
    VA( 88, D, 4,  89) /* CallNonvirtualDoubleMethod */ \
    X( 89, D, 5) /* CallNonvirtualDoubleMethodV */ \
    X( 90, D, 5) /* CallNonvirtualDoubleMethodA */ \
    VA( 91, V, 4,  92) /* CallNonvirtualVoidMethod */ \
    X( 92, V, 5) /* CallNonvirtualVoidMethodV */ \
    X( 93, V, 5) /* CallNonvirtualVoidMethodA */ \
    X( 94, I, 4) /* GetFieldID */ \
    X( 95, I, 3) /* GetObjectField */ \
    X( 96, I, 3) /* GetBooleanField */ \
    X( 97, I, 3) /* GetByteField */ \
    X( 98, I, 3) /* GetCharField */ \
    X( 99, I, 3) /* GetShortField */ \
    X(100, I, 3) /* GetIntField */ \
    X(101, J, 3) /* GetLongField */ \
    X(102, F, 3) /* GetFloatField */ \
    X(103, D, 3) /* GetDoubleField */ \
    X(104, V, 4) /* SetObjectField */ \
    X(105, V, 4) /* SetBooleanField */ \
    X(106, V, 4) /* SetByteField */ \
    X(107, V, 4) /* SetCharField */ \
    X(108, V, 4) /* SetShortField */ \
    X(109, V, 4) /* SetIntField */ \
    X(110, V, 5) /* SetLongField */ \
    X(111, V, 4) /* SetFloatField */ \
    X(112, V, 5) /* SetDoubleField */ \
    X(113, I, 4) /* GetStaticMethodID */ \
    VA(114, I, 3, 115) /* CallStaticObjectMethod */ \
    X(115, I, 4) /* CallStaticObjectMethodV */ \
    X(116, I, 4) /* CallStaticObjectMethodA */ \
    VA(117, I, 3, 118) /* CallStaticBooleanMethod */ \
    X(118, I, 4) /* CallStaticBooleanMethodV */ \
    X(119, I, 4) /* CallStaticBooleanMethodA */ \
    VA(120, I, 3, 121) /* CallStaticByteMethod */ \
    X(121, I, 4) /* CallStaticByteMethodV */ \
    X(122, I, 4) /* CallStaticByteMethodA */ \
    VA(123, I, 3, 124) /* CallStaticCharMethod */ \
    X(124, I, 4) /* CallStaticCharMethodV */ \
    X(125, I, 4) /* CallStaticCharMethodA */ \
    VA(126, I, 3, 127) /* CallStaticShortMethod */ \
    X(127, I, 4) /* CallStaticShortMethodV */ \
    X(128, I, 4) /* CallStaticShortMethodA */ \
    VA(129, I, 3, 130) /* CallStaticIntMethod */ \
    X(130, I, 4) /* CallStaticIntMethodV */ \
    X(131, I, 4) /* CallStaticIntMethodA */ \
    VA(132, J, 3, 133) /* CallStaticLongMethod */ \
    X(133, J, 4) /* CallStaticLongMethodV */ \
    X(134, J, 4) /* CallStaticLongMethodA */ \
    VA(135, F, 3, 136) /* CallStaticFloatMethod */ \
    X(136, F, 4) /* CallStaticFloatMethodV */ \
    X(137, F, 4) /* CallStaticFloatMethodA */ \
    VA(138, D, 3, 139) /* CallStaticDoubleMethod */ \
    X(139, D, 4) /* CallStaticDoubleMethodV */ \
    X(140, D, 4) /* CallStaticDoubleMethodA */ \
    VA(141, V, 3, 142) /* CallStaticVoidMethod */ \
    X(142, V, 4) /* CallStaticVoidMethodV */ \
    X(143, V, 4) /* CallStaticVoidMethodA */ \
    X(144, I, 4) /* GetStaticFieldID */ \
    X(145, I, 3) /* GetStaticObjectField */ \
    X(146, I, 3) /* GetStaticBooleanField */ \
    X(147, I, 3) /* GetStaticByteField */ \
    X(148, I, 3) /* GetStaticCharField */ \
    X(149, I, 3) /* GetStaticShortField */ \
    X(150, I, 3) /* GetStaticIntField */ \
    X(151, J, 3) /* GetStaticLongField */ \
    X(152, F, 3) /* GetStaticFloatField */ \
    X(153, D, 3) /* GetStaticDoubleField */ \
    X(154, V, 4) /* SetStaticObjectField */ \
    X(155, V, 4) /* SetStaticBooleanField */ \
    X(156, V, 4) /* SetStaticByteField */ \
    X(157, V, 4) /* SetStaticCharField */ \
    X(158, V, 4) /* SetStaticShortField */ \
    X(159, V, 4) /* SetStaticIntField */ \
    X(160, V, 5) /* SetStaticLongField */ \
    X(161, V, 4) /* SetStaticFloatField */ \
    X(162, V, 5) /* SetStaticDoubleField */ \
    X(163, I, 3) /* NewString */ \
    X(164, I, 2) /* GetStringLength */ \
    X(165, I, 3) /* GetStringChars */ \
    X(166, V, 3) /* ReleaseStringChars */ \
    X(167, I, 2) /* NewStringUTF */ \
    X(168, I, 2) /* GetStringUTFLength */ \
    X(169, I, 3) /* GetStringUTFChars */ \
    X(170, V, 3) /* ReleaseStringUTFChars */ \
    X(171, I, 2) /* GetArrayLength */ \
    X(172, I, 4) /* NewObjectArray */ \
    X(173, I, 3) /* GetObjectArrayElement */ \
    X(174, V, 4) /* SetObjectArrayElement */ \
    X(175, I, 2) /* NewBooleanArray */ \
    X(176, I, 2) /* NewByteArray */ \
    X(177, I, 2) /* NewCharArray */ \
    X(178, I, 2) /* NewShortArray */ \
    X(179, I, 2) /* NewIntArray */ \
    X(180, I, 2) /* NewLongArray */ \
    X(181, I, 2) /* NewFloatArray */ \
    X(182, I, 2) /* NewDoubleArray */ \
    X(183, I, 3) /* GetBooleanArrayElements */ \
    X(184, I, 3) /* GetByteArrayElements */ \
    X(185, I, 3) /* GetCharArrayElements */ \
    X(186, I, 3) /* GetShortArrayElements */ \
    X(187, I, 3) /* GetIntArrayElements */ \
    X(188, I, 3) /* GetLongArrayElements */ \
    X(189, I, 3) /* GetFloatArrayElements */ \
    X(190, I, 3) /* GetDoubleArrayElements */ \
    X(191, V, 4) /* ReleaseBooleanArrayElements */ \
    X(192, V, 4) /* ReleaseByteArrayElements */ \
    X(193, V, 4) /* ReleaseCharArrayElements */ \
    X(194, V, 4) /* ReleaseShortArrayElements */ \
    X(195, V, 4) /* ReleaseIntArrayElements */ \
    X(196, V, 4) /* ReleaseLongArrayElements */ \
    X(197, V, 4) /* ReleaseFloatArrayElements */ \
    X(198, V, 4) /* ReleaseDoubleArrayElements */ \
    X(199, V, 5) /* GetBooleanArrayRegion */ \
    X(200, V, 5) /* GetByteArrayRegion */ \
    X(201, V, 5) /* GetCharArrayRegion */ \
    X(202, V, 5) /* GetShortArrayRegion */ \
    X(203, V, 5) /* GetIntArrayRegion */ \
    X(204, V, 5) /* GetLongArrayRegion */ \
    X(205, V, 5) /* GetFloatArrayRegion */ \
    X(206, V, 5) /* GetDoubleArrayRegion */ \
    X(207, V, 5) /* SetBooleanArrayRegion */ \
    X(208, V, 5) /* SetByteArrayRegion */ \
    X(209, V, 5) /* SetCharArrayRegion */ \
    X(210, V, 5) /* SetShortArrayRegion */ \
    X(211, V, 5) /* SetIntArrayRegion */ \
    X(212, V, 5) /* SetLongArrayRegion */ \
    X(213, V, 5) /* SetFloatArrayRegion */ \
    X(214, V, 5) /* SetDoubleArrayRegion */ \
    X(216, I, 2) /* UnregisterNatives */ \
    X(217, I, 2) /* MonitorEnter */ \
    X(218, I, 2) /* MonitorExit */ \
    X(220, V, 5) /* GetStringRegion */ \
    X(221, V, 5) /* GetStringUTFRegion */ \
    X(222, I, 3) /* GetPrimitiveArrayCritical */ \
    X(223, V, 4) /* ReleasePrimitiveArrayCritical */ \
    X(224, I, 3) /* GetStringCritical */ \
    X(225, V, 3) /* ReleaseStringCritical */ \
    X(226, I, 2) /* NewWeakGlobalRef */ \
    X(227, V, 2) /* DeleteWeakGlobalRef */ \
    X(228, I, 1) /* ExceptionCheck */ \
    X(229, I, 4) /* NewDirectByteBuffer */ \
    X(230, I, 2) /* GetDirectBufferAddress */ \
    X(231, J, 2) /* GetDirectBufferCapacity */ \
    X(232, I, 2) /* GetObjectRefType */ \
    X(233, I, 2) /* GetModule */
/* clang-format on */

/* VA rows: slot, return kind, fixed words, slot of the ...V function. */
#define ENV_THUNK(slot, kind, words) THUNK(env, slot, kind, words)
#define ENV_VA_THUNK(slot, kind, fixed, v_slot) VA_THUNK(env, slot, kind, fixed, v_slot)
ENV_ROWS(ENV_THUNK, ENV_VA_THUNK)

/* ---- The JavaVM table ---- */

#define VM_ROWS(X) X(5, I, 1) /* DetachCurrentThread */

#define VM_THUNK(slot, kind, words) THUNK(vm, slot, kind, words)
VM_ROWS(VM_THUNK)

/* ---- Traps ---- */

static void unbridged_slot(const char *table, int slot)
{
    fprintf(stderr, "jvm bridge: %s function %d is not bridged\n", table, slot);
    fflush(stderr);
    abort();
}

#define DIGITS(M, d) M(d##0) M(d##1) M(d##2) M(d##3) M(d##4) M(d##5) M(d##6) M(d##7) M(d##8) M(d##9)
/* clang-format off */
#define ALL_SLOTS(M) \
    DIGITS(M, ) DIGITS(M, 1) DIGITS(M, 2) DIGITS(M, 3) DIGITS(M, 4) DIGITS(M, 5) DIGITS(M, 6) DIGITS(M, 7) \
    DIGITS(M, 8) DIGITS(M, 9) DIGITS(M, 10) DIGITS(M, 11) DIGITS(M, 12) DIGITS(M, 13) DIGITS(M, 14) \
    DIGITS(M, 15) DIGITS(M, 16) DIGITS(M, 17) DIGITS(M, 18) DIGITS(M, 19) DIGITS(M, 20) DIGITS(M, 21) \
    DIGITS(M, 22) DIGITS(M, 23)
/* clang-format on */
#define TRAP(slot)                                                                                                     \
    static void __cdecl env_trap_##slot(void)                                                                          \
    {                                                                                                                  \
        unbridged_slot("JNIEnv", slot);                                                                                \
    }                                                                                                                  \
    static void __cdecl vm_trap_##slot(void)                                                                           \
    {                                                                                                                  \
        unbridged_slot("JavaVM", slot);                                                                                \
    }
ALL_SLOTS(TRAP)

/* ---- Filling the tables ---- */

static void *env_table[JNI_ENV_SLOTS];
static void *vm_table[JNI_VM_SLOTS];

#define PUT_ENV_TRAP(slot)                                                                                             \
    if (slot < JNI_ENV_SLOTS)                                                                                          \
        env_table[slot] = (void *)env_trap_##slot;
#define PUT_VM_TRAP(slot)                                                                                              \
    if (slot < JNI_VM_SLOTS)                                                                                           \
        vm_table[slot] = (void *)vm_trap_##slot;
#define PUT_ENV(slot, ...) env_table[slot] = (void *)env_##slot;
#define PUT_VM(slot, ...) vm_table[slot] = (void *)vm_##slot;

static pthread_once_t tables_filled = PTHREAD_ONCE_INIT;

static void fill_tables(void)
{
    ALL_SLOTS(PUT_ENV_TRAP)
    ALL_SLOTS(PUT_VM_TRAP)
    ENV_ROWS(PUT_ENV, PUT_ENV)
    VM_ROWS(PUT_VM)
    env_table[JNI_SLOT_EXCEPTION_CLEAR] = (void *)bridge_exception_clear;
    env_table[JNI_SLOT_GET_JAVA_VM] = (void *)bridge_get_java_vm;
    vm_table[JNI_SLOT_DESTROY_JAVA_VM] = (void *)bridge_destroy_java_vm;
    vm_table[JNI_SLOT_ATTACH_CURRENT_THREAD] = (void *)bridge_attach_current_thread;
    vm_table[JNI_SLOT_GET_ENV] = (void *)bridge_get_env;
    vm_table[JNI_SLOT_ATTACH_CURRENT_THREAD_AS_DAEMON] = (void *)bridge_attach_current_thread_as_daemon;
}

/* ---- The bridged objects ---- */

/* One JNIEnv per thread of the VM that Windows code has seen. */
#define MAX_ENVS 256
static struct bridged envs[MAX_ENVS];
static int env_count;
static pthread_mutex_t envs_lock = PTHREAD_MUTEX_INITIALIZER;
static struct bridged vm;

struct bridged *bridged_vm(void *real_vm)
{
    pthread_once(&tables_filled, fill_tables);
    vm.functions = (void *const *)vm_table;
    vm.real = real_vm;
    return &vm;
}

struct bridged *bridged_env(void *real_env)
{
    struct bridged *found = NULL;
    pthread_once(&tables_filled, fill_tables);
    pthread_mutex_lock(&envs_lock);
    for (int i = 0; i < env_count && found == NULL; i++)
        if (envs[i].real == real_env)
            found = &envs[i];
    if (found == NULL && env_count < MAX_ENVS) {
        found = &envs[env_count++];
        found->functions = (void *const *)env_table;
        found->real = real_env;
    }
    pthread_mutex_unlock(&envs_lock);
    return found;
}

void *real_function(void *real, int slot)
{
    return real_slot(real, slot);
}
