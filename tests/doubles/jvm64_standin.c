/* A jvm.dll built for 64-bit Windows: a 32-bit launcher cannot load it and
   must go on to its next candidate. Were it ever called, it would refuse. */
#include <windows.h>

__declspec(dllexport) int JNI_CreateJavaVM(void **vm, void **env, void *args)
{
    (void)vm;
    (void)env;
    (void)args;
    return -1;
}
