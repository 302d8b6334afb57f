// The application's arguments in UTF-16, as Java strings are made from.
#include "java.h"

#include <stdlib.h>

wchar_t *to_wide_string(const char *text)
{
    int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, NULL, 0);
    if (size == 0)
        return NULL;
    wchar_t *wide = (wchar_t *)malloc((size_t)size * sizeof(wchar_t));
    if (wide == NULL)
        return NULL;
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, size) == 0) {
        free(wide);
        return NULL;
    }
    return wide;
}
