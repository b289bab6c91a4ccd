// The start-up of the Windows build: splits the command line into words as
// the DOS start-up splits its command tail, and calls the program's entry
// with the program file's path as arglist[0]. The words and the path are
// handed on as UTF-8.
#include <windows.h>

#include "platform.h"
#include "win32.h"

namespace {

// The longest command line, and the longest module path, in UTF-16
// characters with the terminator.
constexpr int WIDE_SIZE = 32768;

// Each UTF-16 character takes at most three bytes of UTF-8.
constexpr int TEXT_SIZE = 3 * WIDE_SIZE;

// Every word takes at least one character and ends at another one.
constexpr int MOST_WORDS = WIDE_SIZE / 2 + 1;

char program_path[TEXT_SIZE];
char tail[TEXT_SIZE];
char *arglist[MOST_WORDS + 2];

// The command line after the program's name, which runs to the first blank
// or tab outside double quotes.
const wchar_t *after_program_name(const wchar_t *line)
{
    bool quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line)
        if (*line == L'"')
            quoted = !quoted;
    return line;
}

// Splits text in place into words: blanks, tabs and carriage returns
// separate words; a double quote ends the word in progress and opens a
// quoted stretch, a word of its own, blanks included; a backslash before a
// double quote gives the quote itself; no word is empty. Stores where the
// words start and returns how many there are.
int split_words(char *text, char *words[])
{
    int count = 0;
    char *out = text;  // never ahead of in: the words only lose characters
    char *word = out;
    bool quoted = false;
    for (const char *in = text;; ++in) {
        const char c = *in;
        if (c == '\\' && in[1] == '"') {
            *out++ = '"';
            ++in;
            continue;
        }
        const bool separates = c == ' ' || c == '\t' || c == '\r';
        if (c != '\0' && c != '"' && (quoted || !separates)) {
            *out++ = c;
            continue;
        }
        if (out != word) {
            *out++ = '\0';
            words[count++] = word;
        }
        word = out;
        if (c == '\0')
            return count;
        if (c == '"')
            quoted = !quoted;
    }
}

// The program file's own path; empty when the system does not tell it,
// which puts the log in the current directory.
char *find_program()
{
    static wchar_t path[WIDE_SIZE];
    const DWORD length = GetModuleFileNameW(nullptr, path, WIDE_SIZE);
    if (length == 0 || length >= WIDE_SIZE || !platform::to_utf8(path, program_path, TEXT_SIZE))
        program_path[0] = '\0';
    return program_path;
}

}  // namespace

int main()
{
    arglist[0] = find_program();
    platform::to_utf8(after_program_name(GetCommandLineW()), tail, TEXT_SIZE);
    const int argc = 1 + split_words(tail, arglist + 1);
    arglist[argc] = nullptr;
    platform::exit_program(kesto::main(argc, arglist));
}
