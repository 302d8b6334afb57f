/* A jvm.dll of the width that run.exe is not built for (64-bit beside a
   32-bit run.exe, 32-bit beside a 64-bit one): the launcher cannot load it
   and must go on to its next candidate. Were it ever called, it would refuse. */
#include <windows.h>

__declspec(dllexport) int JNI_CreateJavaVM(void **vm, void **env, void *args)
{
    (void)vm;
    (void)env;
    (void)args;
    return -1;
}
