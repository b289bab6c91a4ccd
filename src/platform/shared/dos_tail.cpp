// The split of a DOS command tail into words.
#include "dos_tail.h"

namespace dos {

int split_tail(const char *tail, int length, char *words, char *word_list[])
{
    int count = 0;
    char *out = words;
    bool in_word = false;
    bool quoted = false;
    for (int i = 0; i < length && tail[i] != '\r' && tail[i] != '\0'; ++i) {
        char c = tail[i];
        // A backslash before anything else is kept as an ordinary character, so C:\dir passes
        // unchanged.
        if (c == '\\' && i + 1 < length && tail[i + 1] == '"') {
            c = '"';
            ++i;
        } else if (c == '"' || (!quoted && (c == ' ' || c == '\t'))) {
            if (in_word)
                *out++ = '\0';
            in_word = false;
            // Flips at a quote, stays at a blank: a"b c"d gives a, b c and d.
            quoted = quoted != (c == '"');
            continue;
        }
        // A word is listed only at its first character, so "" adds none.
        if (!in_word)
            word_list[count++] = out;
        in_word = true;
        *out++ = c;
    }
    if (in_word)
        *out = '\0';
    return count;
}

}  // namespace dos
