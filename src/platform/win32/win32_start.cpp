// The start-up of the Windows build: splits the command line into words as
// the DOS start-up splits its command tail, says how to quote a program path
// with blanks that lost its quotes, and calls the program's entry with the
// program file's path as arglist[0]. The words and the path are handed on
// as UTF-8.
#include <string.h>
#include <windows.h>

#include "dos_tail.h"
#include "platform.h"
#include "win32.h"

namespace {

// The longest command line, and the longest module path, in UTF-16
// characters with the terminator.
constexpr int WIDE_SIZE = 32768;

// Each UTF-16 character takes at most three bytes of UTF-8.
constexpr int TEXT_SIZE = 3 * WIDE_SIZE;

char program_path[TEXT_SIZE];
char tail[TEXT_SIZE];
char words[TEXT_SIZE];

// arglist[0], every word (each takes at least one character and ends at
// another one), and the null entry.
char *arglist[1 + TEXT_SIZE / 2 + 1];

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

// The command's first word, or null: the words before it that begin with
// "-" are the program's options, up to a "--".
const char *command_word(char *const *word)
{
    for (; *word != nullptr && (*word)[0] == '-'; ++word)
        if (lstrcmpA(*word, "--") == 0)
            return word[1];
    return *word;
}

// True when word holds a blank or a tab and names an existing file.
bool is_path_with_blanks(const char *word)
{
    static wchar_t wide_word[WIDE_SIZE];
    if (strpbrk(word, " \t") == nullptr || MultiByteToWideChar(CP_UTF8, 0, word, -1, wide_word, WIDE_SIZE) == 0)
        return false;
    const DWORD attributes = GetFileAttributesW(wide_word);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A program path with blanks, quoted as one word, reaches cmd.exe without
// its quotes, and cmd.exe takes its first blank as the end of the program's
// name. The user plainly meant the path: say how to hand the quotes on. The
// call goes on as it was typed.
void hint_at_program_quotes(char *const *word)
{
    const char *first = command_word(word);
    if (first == nullptr || !is_path_with_blanks(first))
        return;
    const char *const parts[] = {"KESTO: cannot keep the quotes around \"",
                                 first,
                                 "\" for ",
                                 platform::INTERPRETER_NAME,
                                 ": write \\\"",
                                 first,
                                 "\\\" to pass them on\n"};
    for (const char *part : parts)
        platform::err_write(part);
}

}  // namespace

int main()
{
    arglist[0] = find_program();
    platform::to_utf8(after_program_name(GetCommandLineW()), tail, TEXT_SIZE);
    const int argc = 1 + dos::split_tail(tail, lstrlenA(tail), words, arglist + 1);
    arglist[argc] = nullptr;
    hint_at_program_quotes(arglist + 1);
    platform::exit_program(kesto::main(argc, arglist));
}
