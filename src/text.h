// Small text helpers for the core and the platform layers: a-z folded to
// A-Z, the path separators, and the copies and appends that keep within a
// buffer. Plain text, no library.
#pragma once

namespace kesto {

// The letter a-z as A-Z; every other byte as it is.
constexpr char upcase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The path separators of DOS and Windows; POSIX paths use the slash alone.
constexpr bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// A decimal digit.
constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A drive letter, either case.
constexpr bool is_drive_letter(char c)
{
    return upcase(c) >= 'A' && upcase(c) <= 'Z';
}

// The number of characters of text.
int text_length(const char *text);

// True when text equals word, a-z compared as A-Z.
bool same_text(const char *text, const char *word);

// Copies text, with its terminating zero, to out. Returns where that zero
// stands, for the next text to follow.
char *copy_text(char *out, const char *text);

// Appends text to the string of the given length in buffer, which holds size
// bytes, and ends it with a zero. False, with the buffer unchanged past
// length, when it does not fit.
bool append_text(char *buffer, int size, int &length, const char *text);

// The decimal digits of n, in buffer.
const char *decimal(unsigned n, char (&buffer)[12]);

// Writes the last digits decimal digits of n, zeros in front, at text (no
// terminator): the fields of a date or a time.
void put_digits(char *text, int n, int digits);

}  // namespace kesto
