// The command tail of a tests' helper after its first words, as typed.
#pragma once

#include "dos.h"

inline bool is_tail_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Copies the command tail after its first words words into rest (at least
// 128 bytes), its leading blank included.
inline void tail_after(int words, char *rest)
{
    const char *p = platform::psp.tail;
    for (int word = 0; word < words; ++word) {
        while (is_tail_blank(*p))
            ++p;
        while (*p != '\r' && !is_tail_blank(*p))
            ++p;
    }
    while (*p != '\r')
        *rest++ = *p++;
    *rest = '\0';
}
