/* The bridged JNIEnv and JavaVM tables (jni_tables.c) and the few slots
 * that the bridge itself implements (jvm_bridge.c). */
#ifndef BRIDGE_JNI_TABLES_H
#define BRIDGE_JNI_TABLES_H

#include "bridge.h"

/* The Java 17 tables: JNIEnv slots 0 to 233, JavaVM slots 0 to 7. */
#define JNI_ENV_SLOTS 234
#define JNI_VM_SLOTS 8

#define JNI_SLOT_FIND_CLASS 6
#define JNI_SLOT_EXCEPTION_OCCURRED 15
#define JNI_SLOT_EXCEPTION_CLEAR 17
#define JNI_SLOT_DELETE_LOCAL_REF 23
#define JNI_SLOT_GET_METHOD_ID 33
#define JNI_SLOT_CALL_OBJECT_METHOD_A 36
#define JNI_SLOT_GET_STRING_UTF_CHARS 169
#define JNI_SLOT_RELEASE_STRING_UTF_CHARS 170
#define JNI_SLOT_GET_JAVA_VM 219
#define JNI_SLOT_EXCEPTION_CHECK 228
#define JNI_SLOT_DESTROY_JAVA_VM 3
#define JNI_SLOT_ATTACH_CURRENT_THREAD 4
#define JNI_SLOT_DETACH_CURRENT_THREAD 5
#define JNI_SLOT_GET_ENV 6
#define JNI_SLOT_ATTACH_CURRENT_THREAD_AS_DAEMON 7

/* A JNIEnv or JavaVM of the bridge: its table, then the VM's own pointer. */
struct bridged {
    void *const *functions;
    void *real;
};

/* The bridge's object for a pointer of the Linux VM. */
struct bridged *bridged_vm(void *real_vm);
struct bridged *bridged_env(void *real_env);
/* The Linux VM's function in a slot of its table. */
void *real_function(void *real, int slot);

/* Slots with work of their own. */
void WINAPI bridge_exception_clear(struct bridged *env);
jint WINAPI bridge_get_java_vm(struct bridged *env, struct bridged **vm_out);
jint WINAPI bridge_destroy_java_vm(struct bridged *vm);
jint WINAPI bridge_attach_current_thread(struct bridged *vm, void **env_out, void *args);
jint WINAPI bridge_get_env(struct bridged *vm, void **env_out, jint version);
jint WINAPI bridge_attach_current_thread_as_daemon(struct bridged *vm, void **env_out, void *args);

#endif
