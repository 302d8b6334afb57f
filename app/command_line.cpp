// The command line's tail: the command line without its first item and
// the blanks behind it, in the ANSI form that the roles work with, and in
// UTF-16 where the ANSI form lost a character.
#include "app.h"

#include <stdlib.h>
#include <wchar.h>

// Only space and tab end the first item and come before the tail.
template <typename character> static const character *skip_blanks(const character *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

// The one rule for both forms of the command line.
template <typename character> static const character *tail_of(const character *command_line)
{
    if (command_line == NULL)
        return NULL;
    const character *cursor = skip_blanks(command_line);
    if (*cursor == '"') {
        // A quoted first item ends at the next quote; no blank has to follow it.
        cursor++;
        while (*cursor != '\0' && *cursor != '"')
            cursor++;
        if (*cursor == '"')
            cursor++;
    } else {
        while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t')
            cursor++;
    }
    return skip_blanks(cursor);
}

const char *command_line_tail(const char *command_line)
{
    return tail_of(command_line);
}

const wchar_t *whole_tail_beyond_code_page(void)
{
    // Asked once: the command line does not change.
    static bool asked = false;
    static const wchar_t *whole_tail = NULL;
    if (!asked) {
        asked = true;
        // The system made the ANSI command line of the UTF-16 one: where it
        // lost a character, the ANSI tail does not read back as the tail.
        const wchar_t *tail = tail_of(GetCommandLineW());
        size_t length = 0;
        wchar_t *ansi_tail =
            tail != NULL && !is_plain_ascii(tail, &length) ? wide_form_of(tail_of(GetCommandLineA())) : NULL;
        if (ansi_tail != NULL && wcscmp(ansi_tail, tail) != 0)
            whole_tail = tail;
        free(ansi_tail);
    }
    return whole_tail;
}
