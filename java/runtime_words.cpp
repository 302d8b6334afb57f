// The runtime's own words for the start trace, while it is on: what the
// runtime prints while it makes the VM (through the Invocation API's
// vfprintf hook, as run.exe's processes have no console), and the class and
// message of an exception that a failed step or main left pending, with
// those of its causes.
#include "runtime_words.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../app/app.h"

// What the runtime printed while the VM was made; more is cut. The lines
// up to `traced_length` are in the trace already: a runtime that cannot
// start may end the process before JNI_CreateJavaVM returns.
static char runtime_messages[4096];
static size_t runtime_messages_length = 0;
static size_t traced_length = 0;
// The thread that makes the VM, while it does; 0 otherwise. The runtime
// may print from threads of its own, whose words go where they would go
// without the hook.
static DWORD collecting_thread = 0;
// The causes an exception's line is followed by, at most.
static const int cause_depth = 4;

// Words from another thread, or after the VM was made, go to the standard
// error, as the runtime's own printing would send them.
static jint print_to_standard_error(const char *format, va_list arguments)
{
    char text[1024];
    int length = _vsnprintf(text, sizeof text, format, arguments);
    DWORD size = length < 0 || (size_t)length > sizeof text ? (DWORD)sizeof text : (DWORD)length;
    DWORD written = 0;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != NULL && error != INVALID_HANDLE_VALUE)
        WriteFile(error, text, size, &written, NULL);
    return (jint)written;
}

// The lines from `traced_length` on, a last one without its line break too
// where `all`; each once.
static void trace_runtime_lines(bool all)
{
    char *line = runtime_messages + traced_length;
    for (;;) {
        char *end = line;
        while (*end != '\0' && *end != '\r' && *end != '\n')
            end++;
        if (*end == '\0' && !all)
            break;
        char kept = *end;
        *end = '\0';
        if (end > line)
            TRACE("jvm.runtime-said", "the runtime: %s", line);
        *end = kept;
        while (*end == '\r' || *end == '\n')
            end++;
        line = end;
        traced_length = (size_t)(line - runtime_messages);
        if (*line == '\0')
            break;
    }
}

static jint JNICALL runtime_message(FILE *stream, const char *format, va_list arguments)
{
    (void)stream;
    if (collecting_thread == 0 || collecting_thread != GetCurrentThreadId())
        return print_to_standard_error(format, arguments);
    size_t room = sizeof runtime_messages - 1 - runtime_messages_length;
    if (room == 0)
        return 0;
    // A text that does not fit is cut to the room, without its NUL.
    int length = _vsnprintf(runtime_messages + runtime_messages_length, room, format, arguments);
    size_t taken = length < 0 || (size_t)length > room ? room : (size_t)length;
    runtime_messages_length += taken;
    runtime_messages[runtime_messages_length] = '\0';
    trace_runtime_lines(false);
    return (jint)taken;
}

void start_runtime_messages(JavaVMOption *hook_option)
{
    runtime_messages_length = 0;
    traced_length = 0;
    runtime_messages[0] = '\0';
    collecting_thread = GetCurrentThreadId();
    hook_option->optionString = (char *)"vfprintf";
    hook_option->extraInfo = (void *)runtime_message;
}

void trace_runtime_messages(bool created, const JavaVMOption *options, int count)
{
    collecting_thread = 0;
    trace_runtime_lines(true);
    if (created || runtime_messages_length == 0)
        return;
    // The option that the runtime's words quote; of several, the longest,
    // which the others are parts of.
    int refused = -1;
    size_t refused_length = 0;
    for (int i = 0; i < count; i++) {
        size_t length = strlen(options[i].optionString);
        if (length > refused_length && length >= 2 && strstr(runtime_messages, options[i].optionString) != NULL) {
            refused = i;
            refused_length = length;
        }
    }
    if (refused >= 0)
        TRACE("jvm.option-refused", "the runtime refused option %d of %d: %s", refused + 1, count,
              options[refused].optionString);
}

// Java's modified UTF-8 (a supplementary character as its two surrogates,
// three bytes each) as a new UTF-16 string; null where memory is short.
static wchar_t *utf16_of_java_utf8(const char *text)
{
    size_t length = strlen(text);
    wchar_t *wide = (wchar_t *)malloc((length + 1) * sizeof(wchar_t));
    if (wide == NULL)
        return NULL;
    size_t out = 0;
    for (size_t i = 0; i < length;) {
        unsigned char lead = (unsigned char)text[i];
        unsigned unit = lead;
        size_t size = 1;
        if ((lead & 0xE0) == 0xC0 && i + 1 < length) {
            unit = ((lead & 0x1Fu) << 6) | ((unsigned char)text[i + 1] & 0x3Fu);
            size = 2;
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < length) {
            unit = ((lead & 0x0Fu) << 12) | (((unsigned char)text[i + 1] & 0x3Fu) << 6) |
                   ((unsigned char)text[i + 2] & 0x3Fu);
            size = 3;
        }
        wide[out++] = (wchar_t)unit;
        i += size;
    }
    wide[out] = L'\0';
    return wide;
}

// The exception's toString(), the class and message, into the trace.
static void trace_throwable(JNIEnv *env, jobject throwable, jmethodID to_string, int depth)
{
    jstring text = (jstring)(*env)->CallObjectMethodA(env, throwable, to_string, NULL);
    if ((*env)->ExceptionCheck(env) == JNI_TRUE) {
        (*env)->ExceptionClear(env);
        text = NULL;
    }
    const char *chars = text != NULL ? (*env)->GetStringUTFChars(env, text, NULL) : NULL;
    wchar_t *wide = chars != NULL ? utf16_of_java_utf8(chars) : NULL;
    if (wide == NULL)
        TRACE("jvm.exception-unread", "%s that could not be read", depth == 0 ? "an exception" : "a cause");
    else if (depth == 0)
        TRACE("jvm.exception", "the exception: %ls", wide);
    else
        TRACE("jvm.exception-cause", "caused by: %ls", wide);
    free(wide);
    if (chars != NULL)
        (*env)->ReleaseStringUTFChars(env, text, chars);
    if (text != NULL)
        (*env)->DeleteLocalRef(env, text);
}

void take_pending_exception(JNIEnv *env)
{
    jthrowable thrown = (*env)->ExceptionOccurred(env);
    (*env)->ExceptionClear(env);
    if (thrown == NULL)
        return;
    jclass throwable_class = (*env)->FindClass(env, "java/lang/Throwable");
    jmethodID to_string = NULL;
    jmethodID get_cause = NULL;
    if (throwable_class != NULL) {
        to_string = (*env)->GetMethodID(env, throwable_class, "toString", "()Ljava/lang/String;");
        get_cause = (*env)->GetMethodID(env, throwable_class, "getCause", "()Ljava/lang/Throwable;");
    }
    // A failed lookup leaves an exception of its own.
    if ((*env)->ExceptionCheck(env) == JNI_TRUE)
        (*env)->ExceptionClear(env);
    if (to_string == NULL || get_cause == NULL) {
        TRACE("jvm.exception-undescribed", "an exception that could not be described: no Throwable.toString");
    } else {
        jobject current = thrown;
        for (int depth = 0; current != NULL && depth <= cause_depth; depth++) {
            trace_throwable(env, current, to_string, depth);
            jobject cause = (*env)->CallObjectMethodA(env, current, get_cause, NULL);
            if ((*env)->ExceptionCheck(env) == JNI_TRUE) {
                (*env)->ExceptionClear(env);
                cause = NULL;
            }
            if (current != thrown)
                (*env)->DeleteLocalRef(env, current);
            current = cause;
        }
        if (current != NULL && current != thrown)
            (*env)->DeleteLocalRef(env, current);
    }
    if (throwable_class != NULL)
        (*env)->DeleteLocalRef(env, throwable_class);
    (*env)->DeleteLocalRef(env, thrown);
}
