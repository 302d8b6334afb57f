/* jvm.dll for Windows programs under Wine: creates the Linux Java VM of
 * the process's architecture in the calling process and hands out bridged JNIEnv and JavaVM
 * objects (jni_tables.c). What it changes on the way, and why:
 * - option strings go from the ANSI code page to UTF-8, the class path
 *   from Windows to Unix paths, and the Unix working directory follows the
 *   Windows one, which user.dir and relative class-path entries rest on;
 * - the VM's calls of pthread_getattr_np get the stack of the Windows
 *   thread, which the C library does not know about;
 * - the VM's signal handlers run on the alternate stack, as Wine's must;
 * - -Xrs, so that Wine's SIGQUIT at ExitProcess is no request for thread
 *   dumps, and an exit hook, so that System.exit(n) ends the process with n;
 * - a caller's vfprintf hook hears the VM on Windows threads only, through
 *   a hook of the bridge's own;
 * - the Unix descriptors 0 to 2 are those of the Windows standard handles. */
#include "jni_tables.h"
#include "../app/locked_append.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <winternl.h>

#define LIBJVM_PATH LINUX_JAVA_HOME "/lib/server/libjvm.so"
#define CLASS_PATH_PREFIX "-Djava.class.path="
/* In 32 bits the Java heap must fit beside Wine and the program, and the
 * VM's default does not; in 64 bits the VM's default stands. */
#ifndef __x86_64__
#define DEFAULT_MAX_HEAP "-Xmx512m"
#endif

typedef jint (*linux_create_java_vm_function)(void **vm, void **env, void *args);
typedef jint (*created_java_vms_function)(void **vms, jint length, jint *count);
typedef jint (*default_init_args_function)(void *args);

static void *libjvm;

/* ---- Trace ---- */

/* With JVM_BRIDGE_TRACE naming a file, the bridge appends one line per
 * event that Windows code cannot see: what the VM answered, which
 * exceptions were discarded. Under the lock that run.exe's trace takes,
 * so that the lines of processes that share the file do not mix. */
static void trace(const char *format, ...)
{
    WCHAR path[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(L"JVM_BRIDGE_TRACE", path, ARRAYSIZE(path));
    if (length == 0 || length >= ARRAYSIZE(path))
        return;
    char line[1024];
    va_list list;
    va_start(list, format);
    int used = vsnprintf(line, sizeof line - 1, format, list);
    va_end(list);
    if (used < 0)
        return;
    if (used > (int)sizeof line - 2)
        used = (int)sizeof line - 2;
    line[used++] = '\n';
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    locked_append(file, line, (DWORD)used);
    CloseHandle(file);
}

/* ---- Stacks of Windows threads ---- */

#define MAX_STACKS 64
static struct {
    pthread_t thread;
    char *low;
    size_t size;
} stacks[MAX_STACKS];
static int stack_count;
static pthread_mutex_t stacks_lock = PTHREAD_MUTEX_INITIALIZER;

/* Set on each thread that came from Windows code into the VM: only there
 * may Windows code be called. A thread of the VM starts with it clear, even
 * one that was given the id of an ended Windows thread. */
static __thread int windows_thread;

/* The calling Windows thread's stack, from its TEB, for the VM to find. */
static void register_current_stack(void)
{
    windows_thread = 1;
    NT_TIB *tib = &NtCurrentTeb()->Tib;
    char *low = (char *)tib->StackLimit, *high = (char *)tib->StackBase;
    pthread_t self = pthread_self();
    pthread_mutex_lock(&stacks_lock);
    int i = 0;
    while (i < stack_count && !pthread_equal(stacks[i].thread, self))
        i++;
    if (i < MAX_STACKS) {
        stacks[i].thread = self;
        stacks[i].low = low;
        stacks[i].size = (size_t)(high - low);
        if (i == stack_count)
            stack_count++;
    }
    pthread_mutex_unlock(&stacks_lock);
}

/* Put in libjvm's GOT in place of the C library's function. A registered
 * thread gets its Windows stack, but only while it runs on it: a thread id
 * may be reused by a thread of the VM's own. */
static int bridged_pthread_getattr_np(pthread_t thread, pthread_attr_t *attr)
{
    int result = pthread_getattr_np(thread, attr);
    if (result != 0)
        return result;
    char here;
    pthread_mutex_lock(&stacks_lock);
    for (int i = 0; i < stack_count; i++) {
        if (pthread_equal(stacks[i].thread, thread) && &here >= stacks[i].low &&
            &here < stacks[i].low + stacks[i].size) {
            pthread_attr_setstack(attr, stacks[i].low, stacks[i].size);
            pthread_attr_setguardsize(attr, 0);
            break;
        }
    }
    pthread_mutex_unlock(&stacks_lock);
    return 0;
}

/* The relocations that bind a library's calls of another's functions:
 * without addends on i386, with them on x86-64. */
#ifdef __x86_64__
typedef Elf64_Rela relocation;
#define RELOCATION_TYPE ELF64_R_TYPE
#define RELOCATION_SYMBOL ELF64_R_SYM
#define DT_RELOCATIONS DT_RELA
#define DT_RELOCATIONS_SIZE DT_RELASZ
#define R_JUMP_SLOT R_X86_64_JUMP_SLOT
#define R_GLOB_DAT R_X86_64_GLOB_DAT
#else
typedef Elf32_Rel relocation;
#define RELOCATION_TYPE ELF32_R_TYPE
#define RELOCATION_SYMBOL ELF32_R_SYM
#define DT_RELOCATIONS DT_REL
#define DT_RELOCATIONS_SIZE DT_RELSZ
#define R_JUMP_SLOT R_386_JMP_SLOT
#define R_GLOB_DAT R_386_GLOB_DAT
#endif

/* Points every relocation of `name` in the library at `function`. */
static int patch_got(void *library, const char *name, void *function)
{
    struct link_map *map = NULL;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == NULL)
        return 0;
    const ElfW(Sym) *symbols = NULL;
    const char *strings = NULL;
    const relocation *tables[2] = { NULL, NULL };
    size_t sizes[2] = { 0, 0 };
    for (const ElfW(Dyn) *entry = (const ElfW(Dyn) *)map->l_ld; entry->d_tag != DT_NULL; entry++) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = (const ElfW(Sym) *)entry->d_un.d_ptr;
            break;
        case DT_STRTAB:
            strings = (const char *)entry->d_un.d_ptr;
            break;
        case DT_JMPREL:
            tables[0] = (const relocation *)entry->d_un.d_ptr;
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELOCATIONS:
            tables[1] = (const relocation *)entry->d_un.d_ptr;
            break;
        case DT_RELOCATIONS_SIZE:
            sizes[1] = entry->d_un.d_val;
            break;
        }
    }
    if (symbols == NULL || strings == NULL)
        return 0;
    long page = sysconf(_SC_PAGESIZE);
    int patched = 0;
    for (int t = 0; t < 2; t++) {
        for (size_t i = 0; tables[t] != NULL && i < sizes[t] / sizeof(relocation); i++) {
            const relocation *rel = &tables[t][i];
            int type = (int)RELOCATION_TYPE(rel->r_info);
            if (type != R_JUMP_SLOT && type != R_GLOB_DAT)
                continue;
            if (strcmp(strings + symbols[RELOCATION_SYMBOL(rel->r_info)].st_name, name) != 0)
                continue;
            void **slot = (void **)(map->l_addr + rel->r_offset);
            /* The GOT may lie in the read-only part after relocation. */
            char *start = (char *)((uintptr_t)slot & ~(uintptr_t)(page - 1));
            if (mprotect(start, (size_t)page, PROT_READ | PROT_WRITE) != 0)
                continue;
            *slot = function;
            patched++;
        }
    }
    return patched;
}

/* ---- System.exit ---- */

/* The VM calls the exit hook on one of its own threads, which Wine does not
 * know: only a Windows thread can end the process with the code. */
static int exit_pipe[2] = { -1, -1 };

static DWORD WINAPI exit_thread(void *unused)
{
    (void)unused;
    jint code = 0;
    ssize_t got;
    do
        got = read(exit_pipe[0], &code, sizeof code);
    while (got < 0);
    ExitProcess((UINT)code);
}

static void exit_hook(jint code)
{
    while (write(exit_pipe[1], &code, sizeof code) < 0)
        ;
    for (;;)
        pause();
}

static int start_exit_thread(void)
{
    if (exit_pipe[0] >= 0)
        return 1;
    if (pipe(exit_pipe) != 0)
        return 0;
    HANDLE thread = CreateThread(NULL, 0, exit_thread, NULL, 0, NULL);
    if (thread == NULL) {
        close(exit_pipe[0]);
        close(exit_pipe[1]);
        exit_pipe[0] = exit_pipe[1] = -1;
        return 0;
    }
    CloseHandle(thread);
    return 1;
}

/* ---- The VM's messages ---- */

/* A caller's vfprintf hook: the Windows convention, a Windows va_list. */
typedef jint(JNICALL *windows_vfprintf_hook)(void *stream, const char *format, __ms_va_list args);
/* The hook of the last creation that the VM read; null: none. */
static windows_vfprintf_hook caller_vfprintf;

/* Only a variadic function of the Windows convention makes a va_list that
 * Windows code can read. */
static jint __cdecl call_windows_vfprintf(windows_vfprintf_hook hook, void *stream, const char *format, ...)
{
    __ms_va_list list;
    __ms_va_start(list, format);
    jint result = hook(stream, format, list);
    __ms_va_end(list);
    return result;
}

/* The forwarded text on one trace line, its line breaks written out. */
static void trace_forwarded(const char *text, jint result)
{
    char line[768];
    size_t used = 0;
    for (const char *c = text; *c != 0 && used + 3 < sizeof line; c++) {
        if (*c == '\n' || *c == '\r') {
            line[used++] = '\\';
            line[used++] = *c == '\n' ? 'n' : 'r';
        } else {
            line[used++] = *c;
        }
    }
    line[used] = 0;
    trace("vfprintf result=%d text=%s", (int)result, line);
}

#define VFPRINTF_TEXT_SIZE 4096

/* The VM's vfprintf hook, in the Linux convention. The VM prints through it
 * on its own threads too, where the caller's hook cannot run: there it
 * writes to the stream as it does without a hook. */
static jint bridged_vfprintf(FILE *stream, const char *format, va_list args)
{
    windows_vfprintf_hook hook = __atomic_load_n(&caller_vfprintf, __ATOMIC_ACQUIRE);
    if (hook == NULL || !windows_thread)
        return vfprintf(stream, format, args);
    /* The Windows side has a C library of its own: it gets the text made. */
    char small[VFPRINTF_TEXT_SIZE];
    char *text = small;
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    if (length >= (int)sizeof small) {
        char *large = malloc((size_t)length + 1);
        if (large != NULL) {
            vsnprintf(large, (size_t)length + 1, format, again);
            text = large;
        }
    }
    va_end(again);
    if (length < 0)
        return length;
    jint result = call_windows_vfprintf(hook, stream, "%s", text);
    trace_forwarded(text, result);
    if (text != small)
        free(text);
    return result;
}

/* ---- Signals ---- */

static struct sigaction handlers_before[NSIG];

static void save_handlers(void)
{
    for (int sig = 1; sig < NSIG; sig++)
        sigaction(sig, NULL, &handlers_before[sig]);
}

/* A fault in Windows code now reaches the VM's handler first, which must
 * run on the thread's alternate stack to get to Wine's. */
static void move_new_handlers_onstack(void)
{
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction now;
        if (sigaction(sig, NULL, &now) != 0)
            continue;
        if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN || now.sa_handler == handlers_before[sig].sa_handler)
            continue;
        if (now.sa_flags & SA_ONSTACK)
            continue;
        now.sa_flags |= SA_ONSTACK;
        sigaction(sig, &now, NULL);
    }
}

/* ---- Options ---- */

/* One option for the Linux VM (malloc): UTF-8, the class path in Unix form. */
static char *linux_option(const char *option)
{
    if (strncmp(option, CLASS_PATH_PREFIX, sizeof CLASS_PATH_PREFIX - 1) != 0)
        return ansi_to_utf8(option);
    WCHAR *list = ansi_to_utf16(option + sizeof CLASS_PATH_PREFIX - 1);
    if (list == NULL)
        return NULL;
    char *unix_list = unix_path_list_of(list);
    free(list);
    if (unix_list == NULL)
        return NULL;
    char *result = malloc(sizeof CLASS_PATH_PREFIX + strlen(unix_list));
    if (result != NULL) {
        memcpy(result, CLASS_PATH_PREFIX, sizeof CLASS_PATH_PREFIX - 1);
        strcpy(result + sizeof CLASS_PATH_PREFIX - 1, unix_list);
    }
    free(unix_list);
    return result;
}

/* The hooks that take functions would be called on the VM's threads with
 * the Linux convention: Windows code cannot be called there. The vfprintf
 * hook is the bridge's own instead. */
static int is_hook_option(const char *option)
{
    return strcmp(option, "exit") == 0 || strcmp(option, "abort") == 0;
}

struct linux_args {
    JavaVMInitArgs args;
    JavaVMOption *options;
    int count;
    /* The caller's vfprintf hook, null where it names none. */
    windows_vfprintf_hook vfprintf;
};

static void free_linux_args(struct linux_args *linux_args)
{
    for (int i = 0; i < linux_args->count; i++)
        if (linux_args->options[i].extraInfo == NULL)
            free(linux_args->options[i].optionString);
    free(linux_args->options);
    linux_args->options = NULL;
    linux_args->count = 0;
}

static int make_linux_args(const JavaVMInitArgs *windows_args, struct linux_args *linux_args)
{
    int given = windows_args->nOptions > 0 ? windows_args->nOptions : 0;
    int has_max_heap = 0;
    memset(linux_args, 0, sizeof *linux_args);
    linux_args->options = calloc((size_t)given + 3, sizeof(JavaVMOption));
    if (linux_args->options == NULL)
        return 0;
    for (int i = 0; i < given; i++) {
        const char *option = windows_args->options[i].optionString;
        if (option == NULL || is_hook_option(option))
            continue;
        /* In the caller's place, which the VM reads in order: a message
         * about an option before it goes where it would without it. Of
         * several, the last one is the VM's in the end. */
        if (strcmp(option, "vfprintf") == 0) {
            linux_args->vfprintf = (windows_vfprintf_hook)windows_args->options[i].extraInfo;
            linux_args->options[linux_args->count].optionString = (char *)"vfprintf";
            linux_args->options[linux_args->count++].extraInfo = (void *)bridged_vfprintf;
            continue;
        }
        if (strncmp(option, "-Xmx", 4) == 0)
            has_max_heap = 1;
        char *converted = linux_option(option);
        if (converted == NULL)
            goto fail;
        linux_args->options[linux_args->count++].optionString = converted;
    }
    char *reduced_signals = strdup("-Xrs");
    if (reduced_signals == NULL)
        goto fail;
    linux_args->options[linux_args->count++].optionString = reduced_signals;
#ifdef DEFAULT_MAX_HEAP
    if (!has_max_heap) {
        char *heap = strdup(DEFAULT_MAX_HEAP);
        if (heap == NULL)
            goto fail;
        linux_args->options[linux_args->count++].optionString = heap;
    }
#else
    (void)has_max_heap;
#endif
    /* Not allocated: free_linux_args tells it by its extraInfo. */
    linux_args->options[linux_args->count].optionString = (char *)"exit";
    linux_args->options[linux_args->count++].extraInfo = (void *)exit_hook;
    linux_args->args.version = windows_args->version;
    linux_args->args.nOptions = linux_args->count;
    linux_args->args.options = linux_args->options;
    linux_args->args.ignoreUnrecognized = windows_args->ignoreUnrecognized;
    return 1;
fail:
    free_linux_args(linux_args);
    return 0;
}

/* ---- The process's side ---- */

static int load_libjvm(void)
{
    if (libjvm != NULL)
        return 1;
    void *library = dlopen(LIBJVM_PATH, RTLD_NOW | RTLD_GLOBAL);
    if (library == NULL) {
        trace("dlopen %s: %s", LIBJVM_PATH, dlerror());
        return 0;
    }
    if (patch_got(library, "pthread_getattr_np", (void *)bridged_pthread_getattr_np) == 0)
        trace("pthread_getattr_np not found in libjvm");
    /* The VM keeps pointers into this module (its exit hook, the GOT entry)
     * after a FreeLibrary: neither Windows nor the C library may unload it.
     * A later jvm.dll of another runtime then meets this module, and the VM
     * in it, again. */
    HMODULE self_module = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCWSTR)(void *)exit_hook, &self_module);
    Dl_info self;
    if (dladdr((void *)exit_hook, &self) != 0 && self.dli_fname != NULL)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD);
    libjvm = library;
    return 1;
}

static void follow_windows_process(void)
{
    adopt_windows_environment();
    char *directory = unix_working_directory();
    if (directory != NULL) {
        if (chdir(directory) != 0)
            trace("chdir %s failed", directory);
        free(directory);
    }
    int fds[3];
    standard_handle_fds(fds);
    install_standard_fds(fds);
    for (int i = 0; i < 3; i++)
        if (fds[i] > 2)
            close(fds[i]);
}

/* ---- Exports ---- */

jint WINAPI bridge_create_java_vm(void **vm_out, void **env_out, void *windows_args)
{
    struct linux_args linux_args;
    void *real_vm = NULL, *real_env = NULL;
    if (vm_out == NULL || env_out == NULL || windows_args == NULL)
        return JNI_ERR;
    if (!load_libjvm() || !start_exit_thread())
        return JNI_ERR;
    linux_create_java_vm_function create = (linux_create_java_vm_function)dlsym(libjvm, "JNI_CreateJavaVM");
    if (create == NULL)
        return JNI_ERR;
    if (!make_linux_args((const JavaVMInitArgs *)windows_args, &linux_args))
        return JNI_ERR;
    follow_windows_process();
    register_current_stack();

    /* A VM that read an earlier creation's hook keeps the bridge's, which
     * must then write as without one. A VM that is already there reads no
     * options: its caller's hook stays. */
    windows_vfprintf_hook vfprintf_before = __atomic_load_n(&caller_vfprintf, __ATOMIC_ACQUIRE);
    __atomic_store_n(&caller_vfprintf, linux_args.vfprintf, __ATOMIC_RELEASE);
    save_handlers();
    jint result = create(&real_vm, &real_env, &linux_args.args);
    if (result == JNI_EEXIST)
        __atomic_store_n(&caller_vfprintf, vfprintf_before, __ATOMIC_RELEASE);
    move_new_handlers_onstack();
    free_linux_args(&linux_args);
    trace("JNI_CreateJavaVM result=%d", (int)result);
    if (result != JNI_OK)
        return result;
    *vm_out = bridged_vm(real_vm);
    *env_out = bridged_env(real_env);
    return JNI_OK;
}

jint WINAPI bridge_get_default_init_args(void *args)
{
    if (!load_libjvm())
        return JNI_ERR;
    default_init_args_function get = (default_init_args_function)dlsym(libjvm, "JNI_GetDefaultJavaVMInitArgs");
    return get != NULL ? get(args) : JNI_ERR;
}

jint WINAPI bridge_get_created_java_vms(void **vms, jint length, jint *count)
{
    if (!load_libjvm())
        return JNI_ERR;
    created_java_vms_function get = (created_java_vms_function)dlsym(libjvm, "JNI_GetCreatedJavaVMs");
    if (get == NULL)
        return JNI_ERR;
    void *real_vm = NULL;
    jint found = 0;
    jint result = get(&real_vm, 1, &found);
    if (result != JNI_OK)
        return result;
    if (count != NULL)
        *count = found;
    if (found > 0 && length > 0 && vms != NULL)
        vms[0] = bridged_vm(real_vm);
    return JNI_OK;
}

/* ---- Slots of the tables with work of their own ---- */

/* The exception as its toString() reads, for the trace, taken after it was
 * cleared; anything thrown on the way is cleared too. */
static void trace_cleared_exception(void *env, void *exception)
{
    void *(*find_class)(void *, const char *) = real_function(env, JNI_SLOT_FIND_CLASS);
    void *(*get_method)(void *, void *, const char *, const char *) = real_function(env, JNI_SLOT_GET_METHOD_ID);
    void *(*call_object)(void *, void *, void *, const void *) = real_function(env, JNI_SLOT_CALL_OBJECT_METHOD_A);
    const char *(*utf_chars)(void *, void *, jboolean *) = real_function(env, JNI_SLOT_GET_STRING_UTF_CHARS);
    void (*release_utf)(void *, void *, const char *) = real_function(env, JNI_SLOT_RELEASE_STRING_UTF_CHARS);
    void (*delete_ref)(void *, void *) = real_function(env, JNI_SLOT_DELETE_LOCAL_REF);
    void (*clear)(void *) = real_function(env, JNI_SLOT_EXCEPTION_CLEAR);
    jboolean (*check)(void *) = real_function(env, JNI_SLOT_EXCEPTION_CHECK);

    void *object_class = find_class(env, "java/lang/Object");
    void *to_string = object_class != NULL ? get_method(env, object_class, "toString", "()Ljava/lang/String;") : NULL;
    void *text_object = to_string != NULL ? call_object(env, exception, to_string, NULL) : NULL;
    const char *text = text_object != NULL ? utf_chars(env, text_object, NULL) : NULL;
    trace("ExceptionClear exception=%s", text != NULL ? text : "?");
    if (text != NULL)
        release_utf(env, text_object, text);
    if (check(env))
        clear(env);
    if (text_object != NULL)
        delete_ref(env, text_object);
    if (object_class != NULL)
        delete_ref(env, object_class);
}

void WINAPI bridge_exception_clear(struct bridged *env)
{
    void *real = env->real;
    void *(*occurred)(void *) = real_function(real, JNI_SLOT_EXCEPTION_OCCURRED);
    void (*clear)(void *) = real_function(real, JNI_SLOT_EXCEPTION_CLEAR);
    void (*delete_ref)(void *, void *) = real_function(real, JNI_SLOT_DELETE_LOCAL_REF);
    void *exception = occurred(real);
    clear(real);
    if (exception == NULL)
        return;
    trace_cleared_exception(real, exception);
    delete_ref(real, exception);
}

jint WINAPI bridge_get_java_vm(struct bridged *env, struct bridged **vm_out)
{
    void *real_vm = NULL;
    jint (*get)(void *, void **) = real_function(env->real, JNI_SLOT_GET_JAVA_VM);
    jint result = get(env->real, &real_vm);
    if (result == JNI_OK && vm_out != NULL)
        *vm_out = bridged_vm(real_vm);
    return result;
}

jint WINAPI bridge_destroy_java_vm(struct bridged *vm)
{
    jint (*destroy)(void *) = real_function(vm->real, JNI_SLOT_DESTROY_JAVA_VM);
    jint result = destroy(vm->real);
    trace("DestroyJavaVM result=%d", (int)result);
    return result;
}

static jint attach(struct bridged *vm, int slot, void **env_out, void *args)
{
    void *real_env = NULL;
    jint (*attach_thread)(void *, void **, void *) = real_function(vm->real, slot);
    register_current_stack();
    jint result = attach_thread(vm->real, &real_env, args);
    if (result == JNI_OK && env_out != NULL) {
        struct bridged *env = bridged_env(real_env);
        if (env == NULL)
            return JNI_ERR;
        *env_out = env;
    }
    return result;
}

jint WINAPI bridge_attach_current_thread(struct bridged *vm, void **env_out, void *args)
{
    return attach(vm, JNI_SLOT_ATTACH_CURRENT_THREAD, env_out, args);
}

jint WINAPI bridge_attach_current_thread_as_daemon(struct bridged *vm, void **env_out, void *args)
{
    return attach(vm, JNI_SLOT_ATTACH_CURRENT_THREAD_AS_DAEMON, env_out, args);
}

jint WINAPI bridge_get_env(struct bridged *vm, void **env_out, jint version)
{
    void *real_env = NULL;
    jint (*get)(void *, void **, jint) = real_function(vm->real, JNI_SLOT_GET_ENV);
    jint result = get(vm->real, &real_env, version);
    if (result == JNI_OK && env_out != NULL) {
        struct bridged *env = bridged_env(real_env);
        if (env == NULL)
            return JNI_ERR;
        *env_out = env;
    }
    return result;
}
