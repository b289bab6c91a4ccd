// Small text helpers for the core and the platform layers.
#include "text.h"

namespace kesto {

int text_length(const char *text)
{
    int length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

bool same_text(const char *text, const char *word)
{
    // The end of word needs no test of its own: its zero differs from every character of text
    // still to compare, which ends the loop.
    for (; *text != '\0' && upcase(*text) == upcase(*word); ++text, ++word) { }
    return *text == *word;
}

char *copy_text(char *out, const char *text)
{
    while ((*out = *text++) != '\0')
        ++out;
    return out;
}

bool append_text(char *buffer, int size, int &length, const char *text)
{
    int end = length;
    for (; *text != '\0'; ++text) {
        // Keeps the last byte for the zero.
        if (end >= size - 1)
            return false;
        buffer[end++] = *text;
    }
    buffer[end] = '\0';
    length = end;
    return true;
}

const char *decimal(unsigned n, char (&buffer)[12])
{
    // Filled from the back, so the result starts inside buffer, seldom at its first byte.
    char *digits = buffer + sizeof buffer - 1;
    *digits = '\0';
    do
        *--digits = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    return digits;
}

void put_digits(char *text, int n, int digits)
{
    // Goes from right to left: 7 in two digits gives 07, 123 gives 23.
    while (digits-- > 0) {
        text[digits] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
}

}  // namespace kesto
