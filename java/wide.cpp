// The application's arguments in UTF-16, as Java strings are made from.
#include "java.h"

#include "../app/app.h"

wchar_t *to_wide_string(const char *text)
{
    return wide_text_in(CP_THREAD_ACP, text);
}
