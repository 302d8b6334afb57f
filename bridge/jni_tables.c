/* The JNIEnv and JavaVM that the bridge hands to Windows code. Each is an
 * object of the bridge whose table holds thunks in the Windows convention:
 * a thunk puts the Linux VM's own pointer in place of the first argument
 * and calls the VM's function of the same slot in the Linux convention.
 * - On i386 a stdcall thunk calls a cdecl function: both read one stack of
 *   arguments, so a thunk passes each argument on as the words it holds.
 * - On x86-64 the Windows convention passes the first four arguments in
 *   rcx, rdx, r8 and r9, or in xmm0 to xmm3 where they are floating-point,
 *   by position; the Linux (System V) one passes integers in six registers
 *   and floating-point values in eight others, each counted apart. So a
 *   thunk takes its slot's parameters with their types, and the compiler
 *   moves each where the other side reads it.
 * The variadic Call*Method family becomes thunks onto the ...V functions;
 * the Windows va_list is a pointer to the arguments in memory, as is the
 * i386 va_list of Linux, and on x86-64 it becomes a Linux va_list that
 * reads them from there (linux_va_list). Every slot without a row traps
 * with its number. */
#include "jni_tables.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Windows code keeps the stack aligned to 4 bytes on i386, Linux code
 * expects 16: Wine's __stdcall and __cdecl realign it on the way in, on
 * x86-64 too. */

static void *real_slot(void *real, int slot)
{
    return (*(void *const *const *)real)[slot];
}

/* ---- Argument kinds: as Windows code passes them, as the VM reads them ---- */

/* P: a pointer, a reference, an ID or an integer of up to 32 bits, one
 * word on both sides; J: a jlong; F and D: a jfloat and a jdouble;
 * V: a va_list. On i386 the floating-point values pass as the words that
 * hold them: no x87 load can change a NaN on the way. */
typedef uintptr_t word;
#define WINDOWS_P word
#define WINDOWS_J uint64_t
#define WINDOWS_V __ms_va_list
#define LINUX_P word
#define LINUX_J uint64_t
#define PASS_P(a) a
#define PASS_J(a) a
#define PASS_F(a) a
#define PASS_D(a) a
#ifdef __x86_64__
#define WINDOWS_F float
#define WINDOWS_D double
#define LINUX_F float
#define LINUX_D double
/* The Linux va_list of x86-64: the offsets of the next argument in the
 * register save area, for integers and for floating-point values, then the
 * arguments that were passed in memory, in 8-byte slots. With both offsets
 * at their end, va_arg reads every argument from memory: the layout in
 * which Windows code passes variadic arguments, each in an 8-byte slot,
 * the first four spilled to the slots reserved for them. A float there is
 * a double, as C promotes it; the VM reads it as one. */
struct linux_va_list {
    unsigned int gp_offset;
    unsigned int fp_offset;
    void *overflow_arg_area;
    void *reg_save_area;
};
#define INTEGER_REGISTERS_USED (6 * 8)
#define FLOAT_REGISTERS_USED (6 * 8 + 8 * 16)
#define LINUX_V struct linux_va_list *
#define PASS_V(a) ((struct linux_va_list[1]){ { INTEGER_REGISTERS_USED, FLOAT_REGISTERS_USED, (void *)(a), NULL } })
#else
#define WINDOWS_F uint32_t
#define WINDOWS_D uint64_t
#define LINUX_F uint32_t
#define LINUX_D uint64_t
#define LINUX_V va_list
#define PASS_V(a) a
#endif

/* A slot's arguments after the JNIEnv or JavaVM, one letter each. */
#define SIGNATURE_NONE(M)
#define SIGNATURE_P(M) M(P, 1)
#define SIGNATURE_PP(M) M(P, 1) M(P, 2)
#define SIGNATURE_PPP(M) M(P, 1) M(P, 2) M(P, 3)
#define SIGNATURE_PPPP(M) M(P, 1) M(P, 2) M(P, 3) M(P, 4)
#define SIGNATURE_PJ(M) M(P, 1) M(J, 2)
#define SIGNATURE_PPJ(M) M(P, 1) M(P, 2) M(J, 3)
#define SIGNATURE_PPF(M) M(P, 1) M(P, 2) M(F, 3)
#define SIGNATURE_PPD(M) M(P, 1) M(P, 2) M(D, 3)
#define SIGNATURE_PPV(M) M(P, 1) M(P, 2) M(V, 3)
#define SIGNATURE_PPPV(M) M(P, 1) M(P, 2) M(P, 3) M(V, 4)
/* The last fixed argument of a variadic slot. */
#define LAST_PP a2
#define LAST_PPP a3

#define PARAMETER(kind, n) , WINDOWS_##kind a##n
#define LINUX_TYPE(kind, n) , LINUX_##kind
#define ARGUMENT(kind, n) , PASS_##kind(a##n)

/* ---- Return kinds ---- */

/* None, a word in eax or rax, a jlong (edx:eax on i386), and float and
 * double (st(0) on i386, xmm0 on x86-64), each alike in both conventions. */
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
#define VA_BODY_V(call) call; __ms_va_end(list)
#define VA_BODY_I(call) RET_I result = call; __ms_va_end(list); return result
#define VA_BODY_J(call) RET_J result = call; __ms_va_end(list); return result
#define VA_BODY_F(call) RET_F result = call; __ms_va_end(list); return result
#define VA_BODY_D(call) RET_D result = call; __ms_va_end(list); return result
/* clang-format on */

/* ---- Thunks ---- */

#define THUNK(prefix, slot, kind, signature)                                                                           \
    static RET_##kind __stdcall prefix##_##slot(void *self SIGNATURE_##signature(PARAMETER))                           \
    {                                                                                                                  \
        void *real = ((struct bridged *)self)->real;                                                                   \
        RET_##kind (*call)(void *SIGNATURE_##signature(LINUX_TYPE)) =                                                  \
            (RET_##kind(*)(void *SIGNATURE_##signature(LINUX_TYPE)))real_slot(real, slot);                             \
        BODY_##kind(call(real SIGNATURE_##signature(ARGUMENT)));                                                       \
    }
/* A variadic slot of the Windows side: __cdecl, which is the one x86-64
 * convention there too. */
#define VA_THUNK(prefix, slot, kind, fixed, v_slot)                                                                    \
    static RET_##kind __cdecl prefix##_##slot(void *self SIGNATURE_##fixed(PARAMETER), ...)                            \
    {                                                                                                                  \
        void *real = ((struct bridged *)self)->real;                                                                   \
        RET_##kind (*call)(void *SIGNATURE_##fixed(LINUX_TYPE), LINUX_V) =                                             \
            (RET_##kind(*)(void *SIGNATURE_##fixed(LINUX_TYPE), LINUX_V))real_slot(real, v_slot);                      \
        __ms_va_list list;                                                                                             \
        __ms_va_start(list, LAST_##fixed);                                                                             \
        VA_BODY_##kind(call(real SIGNATURE_##fixed(ARGUMENT), PASS_V(list)));                                          \
    }

/* ---- The JNIEnv table: slot, return kind, arguments ---- */

/* clang-format off */
#define ENV_ROWS(X, VA) \
    X(  4, I, NONE) /* GetVersion */ \
    X(  5, I, PPPP) /* DefineClass */ \
    X(  6, I, P) /* FindClass */ \
    X(  7, I, P) /* FromReflectedMethod */ \
    X(  8, I, P) /* FromReflectedField */ \
    X(  9, I, PPP) /* ToReflectedMethod */ \
    X( 10, I, P) /* GetSuperclass */ \
    X( 11, I, PP) /* IsAssignableFrom */ \
    X( 12, I, PPP) /* ToReflectedField */ \
    X( 13, I, P) /* Throw */ \
    X( 14, I, PP) /* ThrowNew */ \
    X( 15, I, NONE) /* ExceptionOccurred */ \
    X( 16, V, NONE) /* ExceptionDescribe */ \
    X( 18, V, P) /* FatalError */ \
    X( 19, I, P) /* PushLocalFrame */ \
    X( 20, I, P) /* PopLocalFrame */ \
    X( 21, I, P) /* NewGlobalRef */ \
    X( 22, V, P) /* DeleteGlobalRef */ \
    X( 23, V, P) /* DeleteLocalRef */ \
    X( 24, I, PP) /* IsSameObject */ \
    X( 25, I, P) /* NewLocalRef */ \
    X( 26, I, P) /* EnsureLocalCapacity */ \
    X( 27, I, P) /* AllocObject */ \
    VA( 28, I, PP,  29) /* NewObject */ \
    X( 29, I, PPV) /* NewObjectV */ \
    X( 30, I, PPP) /* NewObjectA */ \
    X( 31, I, P) /* GetObjectClass */ \
    X( 32, I, PP) /* IsInstanceOf */ \
    X( 33, I, PPP) /* GetMethodID */ \
    VA( 34, I, PP,  35) /* CallObjectMethod */ \
    X( 35, I, PPV) /* CallObjectMethodV */ \
    X( 36, I, PPP) /* CallObjectMethodA */ \
    VA( 37, I, PP,  38) /* CallBooleanMethod */ \
    X( 38, I, PPV) /* CallBooleanMethodV */ \
    X( 39, I, PPP) /* CallBooleanMethodA */ \
    VA( 40, I, PP,  41) /* CallByteMethod */ \
    X( 41, I, PPV) /* CallByteMethodV */ \
    X( 42, I, PPP) /* CallByteMethodA */ \
    VA( 43, I, PP,  44) /* CallCharMethod */ \
    X( 44, I, PPV) /* CallCharMethodV */ \
    X( 45, I, PPP) /* CallCharMethodA */ \
    VA( 46, I, PP,  47) /* CallShortMethod */ \
    X( 47, I, PPV) /* CallShortMethodV */ \
    X( 48, I, PPP) /* CallShortMethodA */ \
    VA( 49, I, PP,  50) /* CallIntMethod */ \
    X( 50, I, PPV) /* CallIntMethodV */ \
    X( 51, I, PPP) /* CallIntMethodA */ \
    VA( 52, J, PP,  53) /* CallLongMethod */ \
    X( 53, J, PPV) /* CallLongMethodV */ \
    X( 54, J, PPP) /* CallLongMethodA */ \
    VA( 55, F, PP,  56) /* CallFloatMethod */ \
    X( 56, F, PPV) /* CallFloatMethodV */ \
    X( 57, F, PPP) /* CallFloatMethodA */ \
    VA( 58, D, PP,  59) /* CallDoubleMethod */ \
    X( 59, D, PPV) /* CallDoubleMethodV */ \
    X( 60, D, PPP) /* CallDoubleMethodA */ \
    VA( 61, V, PP,  62) /* CallVoidMethod */ \
    X( 62, V, PPV) /* CallVoidMethodV */ \
    X( 63, V, PPP) /* CallVoidMethodA */ \
    VA( 64, I, PPP,  65) /* CallNonvirtualObjectMethod */ \
    X( 65, I, PPPV) /* CallNonvirtualObjectMethodV */ \
    X( 66, I, PPPP) /* CallNonvirtualObjectMethodA */ \
    VA( 67, I, PPP,  68) /* CallNonvirtualBooleanMethod */ \
    X( 68, I, PPPV) /* CallNonvirtualBooleanMethodV */ \
    X( 69, I, PPPP) /* CallNonvirtualBooleanMethodA */ \
    VA( 70, I, PPP,  71) /* CallNonvirtualByteMethod */ \
    X( 71, I, PPPV) /* CallNonvirtualByteMethodV */ \
    X( 72, I, PPPP) /* CallNonvirtualByteMethodA */ \
    VA( 73, I, PPP,  74) /* CallNonvirtualCharMethod */ \
    X( 74, I, PPPV) /* CallNonvirtualCharMethodV */ \
    X( 75, I, PPPP) /* CallNonvirtualCharMethodA */ \
    VA( 76, I, PPP,  77) /* CallNonvirtualShortMethod */ \
    X( 77, I, PPPV) /* CallNonvirtualShortMethodV */ \
    X( 78, I, PPPP) /* CallNonvirtualShortMethodA */ \
    VA( 79, I, PPP,  80) /* CallNonvirtualIntMethod */ \
    X( 80, I, PPPV) /* CallNonvirtualIntMethodV */ \
    X( 81, I, PPPP) /* CallNonvirtualIntMethodA */ \
    VA( 82, J, PPP,  83) /* CallNonvirtualLongMethod */ \
    X( 83, J, PPPV) /* CallNonvirtualLongMethodV */ \
    X( 84, J, PPPP) /* CallNonvirtualLongMethodA */ \
    VA( 85, F, PPP,  86) /* CallNonvirtualFloatMethod */ \
    X( 86, F, PPPV) /* CallNonvirtualFloatMethodV */ \
    X( 87, F, PPPP) /* CallNonvirtualFloatMethodA */ \
    VA( 88, D, PPP,  89) /* CallNonvirtualDoubleMethod */ \
    X( 89, D, PPPV) /* CallNonvirtualDoubleMethodV */ \
    X( 90, D, PPPP) /* CallNonvirtualDoubleMethodA */ \
    VA( 91, V, PPP,  92) /* CallNonvirtualVoidMethod */ \
    X( 92, V, PPPV) /* CallNonvirtualVoidMethodV */ \
    X( 93, V, PPPP) /* CallNonvirtualVoidMethodA */ \
    X( 94, I, PPP) /* GetFieldID */ \
    X( 95, I, PP) /* GetObjectField */ \
    X( 96, I, PP) /* GetBooleanField */ \
    X( 97, I, PP) /* GetByteField */ \
    X( 98, I, PP) /* GetCharField */ \
    X( 99, I, PP) /* GetShortField */ \
    X(100, I, PP) /* GetIntField */ \
    X(101, J, PP) /* GetLongField */ \
    X(102, F, PP) /* GetFloatField */ \
    X(103, D, PP) /* GetDoubleField */ \
    X(104, V, PPP) /* SetObjectField */ \
    X(105, V, PPP) /* SetBooleanField */ \
    X(106, V, PPP) /* SetByteField */ \
    X(107, V, PPP) /* SetCharField */ \
    X(108, V, PPP) /* SetShortField */ \
    X(109, V, PPP) /* SetIntField */ \
    X(110, V, PPJ) /* SetLongField */ \
    X(111, V, PPF) /* SetFloatField */ \
    X(112, V, PPD) /* SetDoubleField */ \
    X(113, I, PPP) /* GetStaticMethodID */ \
    VA(114, I, PP, 115) /* CallStaticObjectMethod */ \
    X(115, I, PPV) /* CallStaticObjectMethodV */ \
    X(116, I, PPP) /* CallStaticObjectMethodA */ \
    VA(117, I, PP, 118) /* CallStaticBooleanMethod */ \
    X(118, I, PPV) /* CallStaticBooleanMethodV */ \
    X(119, I, PPP) /* CallStaticBooleanMethodA */ \
    VA(120, I, PP, 121) /* CallStaticByteMethod */ \
    X(121, I, PPV) /* CallStaticByteMethodV */ \
    X(122, I, PPP) /* CallStaticByteMethodA */ \
    VA(123, I, PP, 124) /* CallStaticCharMethod */ \
    X(124, I, PPV) /* CallStaticCharMethodV */ \
    X(125, I, PPP) /* CallStaticCharMethodA */ \
    VA(126, I, PP, 127) /* CallStaticShortMethod */ \
    X(127, I, PPV) /* CallStaticShortMethodV */ \
    X(128, I, PPP) /* CallStaticShortMethodA */ \
    VA(129, I, PP, 130) /* CallStaticIntMethod */ \
    X(130, I, PPV) /* CallStaticIntMethodV */ \
    X(131, I, PPP) /* CallStaticIntMethodA */ \
    VA(132, J, PP, 133) /* CallStaticLongMethod */ \
    X(133, J, PPV) /* CallStaticLongMethodV */ \
    X(134, J, PPP) /* CallStaticLongMethodA */ \
    VA(135, F, PP, 136) /* CallStaticFloatMethod */ \
    X(136, F, PPV) /* CallStaticFloatMethodV */ \
    X(137, F, PPP) /* CallStaticFloatMethodA */ \
    VA(138, D, PP, 139) /* CallStaticDoubleMethod */ \
    X(139, D, PPV) /* CallStaticDoubleMethodV */ \
    X(140, D, PPP) /* CallStaticDoubleMethodA */ \
    VA(141, V, PP, 142) /* CallStaticVoidMethod */ \
    X(142, V, PPV) /* CallStaticVoidMethodV */ \
    X(143, V, PPP) /* CallStaticVoidMethodA */ \
    X(144, I, PPP) /* GetStaticFieldID */ \
    X(145, I, PP) /* GetStaticObjectField */ \
    X(146, I, PP) /* GetStaticBooleanField */ \
    X(147, I, PP) /* GetStaticByteField */ \
    X(148, I, PP) /* GetStaticCharField */ \
    X(149, I, PP) /* GetStaticShortField */ \
    X(150, I, PP) /* GetStaticIntField */ \
    X(151, J, PP) /* GetStaticLongField */ \
    X(152, F, PP) /* GetStaticFloatField */ \
    X(153, D, PP) /* GetStaticDoubleField */ \
    X(154, V, PPP) /* SetStaticObjectField */ \
    X(155, V, PPP) /* SetStaticBooleanField */ \
    X(156, V, PPP) /* SetStaticByteField */ \
    X(157, V, PPP) /* SetStaticCharField */ \
    X(158, V, PPP) /* SetStaticShortField */ \
    X(159, V, PPP) /* SetStaticIntField */ \
    X(160, V, PPJ) /* SetStaticLongField */ \
    X(161, V, PPF) /* SetStaticFloatField */ \
    X(162, V, PPD) /* SetStaticDoubleField */ \
    X(163, I, PP) /* NewString */ \
    X(164, I, P) /* GetStringLength */ \
    X(165, I, PP) /* GetStringChars */ \
    X(166, V, PP) /* ReleaseStringChars */ \
    X(167, I, P) /* NewStringUTF */ \
    X(168, I, P) /* GetStringUTFLength */ \
    X(169, I, PP) /* GetStringUTFChars */ \
    X(170, V, PP) /* ReleaseStringUTFChars */ \
    X(171, I, P) /* GetArrayLength */ \
    X(172, I, PPP) /* NewObjectArray */ \
    X(173, I, PP) /* GetObjectArrayElement */ \
    X(174, V, PPP) /* SetObjectArrayElement */ \
    X(175, I, P) /* NewBooleanArray */ \
    X(176, I, P) /* NewByteArray */ \
    X(177, I, P) /* NewCharArray */ \
    X(178, I, P) /* NewShortArray */ \
    X(179, I, P) /* NewIntArray */ \
    X(180, I, P) /* NewLongArray */ \
    X(181, I, P) /* NewFloatArray */ \
    X(182, I, P) /* NewDoubleArray */ \
    X(183, I, PP) /* GetBooleanArrayElements */ \
    X(184, I, PP) /* GetByteArrayElements */ \
    X(185, I, PP) /* GetCharArrayElements */ \
    X(186, I, PP) /* GetShortArrayElements */ \
    X(187, I, PP) /* GetIntArrayElements */ \
    X(188, I, PP) /* GetLongArrayElements */ \
    X(189, I, PP) /* GetFloatArrayElements */ \
    X(190, I, PP) /* GetDoubleArrayElements */ \
    X(191, V, PPP) /* ReleaseBooleanArrayElements */ \
    X(192, V, PPP) /* ReleaseByteArrayElements */ \
    X(193, V, PPP) /* ReleaseCharArrayElements */ \
    X(194, V, PPP) /* ReleaseShortArrayElements */ \
    X(195, V, PPP) /* ReleaseIntArrayElements */ \
    X(196, V, PPP) /* ReleaseLongArrayElements */ \
    X(197, V, PPP) /* ReleaseFloatArrayElements */ \
    X(198, V, PPP) /* ReleaseDoubleArrayElements */ \
    X(199, V, PPPP) /* GetBooleanArrayRegion */ \
    X(200, V, PPPP) /* GetByteArrayRegion */ \
    X(201, V, PPPP) /* GetCharArrayRegion */ \
    X(202, V, PPPP) /* GetShortArrayRegion */ \
    X(203, V, PPPP) /* GetIntArrayRegion */ \
    X(204, V, PPPP) /* GetLongArrayRegion */ \
    X(205, V, PPPP) /* GetFloatArrayRegion */ \
    X(206, V, PPPP) /* GetDoubleArrayRegion */ \
    X(207, V, PPPP) /* SetBooleanArrayRegion */ \
    X(208, V, PPPP) /* SetByteArrayRegion */ \
    X(209, V, PPPP) /* SetCharArrayRegion */ \
    X(210, V, PPPP) /* SetShortArrayRegion */ \
    X(211, V, PPPP) /* SetIntArrayRegion */ \
    X(212, V, PPPP) /* SetLongArrayRegion */ \
    X(213, V, PPPP) /* SetFloatArrayRegion */ \
    X(214, V, PPPP) /* SetDoubleArrayRegion */ \
    X(216, I, P) /* UnregisterNatives */ \
    X(217, I, P) /* MonitorEnter */ \
    X(218, I, P) /* MonitorExit */ \
    X(220, V, PPPP) /* GetStringRegion */ \
    X(221, V, PPPP) /* GetStringUTFRegion */ \
    X(222, I, PP) /* GetPrimitiveArrayCritical */ \
    X(223, V, PPP) /* ReleasePrimitiveArrayCritical */ \
    X(224, I, PP) /* GetStringCritical */ \
    X(225, V, PP) /* ReleaseStringCritical */ \
    X(226, I, P) /* NewWeakGlobalRef */ \
    X(227, V, P) /* DeleteWeakGlobalRef */ \
    X(228, I, NONE) /* ExceptionCheck */ \
    X(229, I, PJ) /* NewDirectByteBuffer */ \
    X(230, I, P) /* GetDirectBufferAddress */ \
    X(231, J, P) /* GetDirectBufferCapacity */ \
    X(232, I, P) /* GetObjectRefType */ \
    X(233, I, P) /* GetModule */
/* clang-format on */

/* VA rows: slot, return kind, fixed arguments, slot of the ...V function. */
#define ENV_THUNK(slot, kind, signature) THUNK(env, slot, kind, signature)
#define ENV_VA_THUNK(slot, kind, fixed, v_slot) VA_THUNK(env, slot, kind, fixed, v_slot)
ENV_ROWS(ENV_THUNK, ENV_VA_THUNK)

/* ---- The JavaVM table ---- */

#define VM_ROWS(X) X(5, I, NONE) /* DetachCurrentThread */

#define VM_THUNK(slot, kind, signature) THUNK(vm, slot, kind, signature)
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
