// The runtime's own words for the start trace (runtime_words.cpp).
#ifndef RUN_RUNTIME_WORDS_H
#define RUN_RUNTIME_WORDS_H

#include "java.h"
#include "jni.h"

// Before JNI_CreateJavaVM, with the trace on: makes `hook_option` the
// vfprintf option that collects what the runtime prints on this thread.
void start_runtime_messages(JavaVMOption *hook_option);
// After it: the rest of the runtime's words (each line goes into the trace
// as it comes), and the option of the `count` that they quote, where the VM
// was not made.
void trace_runtime_messages(bool created, const JavaVMOption *options, int count);
// Takes the pending exception and clears it, then traces its class and
// message and those of its causes.
void take_pending_exception(JNIEnv *env);

#endif
