// The start-up of the Windows build: splits the command line into words as
// the DOS start-up splits its command tail, and calls the program's entry
// with the program file's path as arglist[0]. The words and the path are
// handed on as UTF-8.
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

}  // namespace

int main()
{
    arglist[0] = find_program();
    platform::to_utf8(after_program_name(GetCommandLineW()), tail, TEXT_SIZE);
    const int argc = 1 + dos::split_tail(tail, lstrlenA(tail), words, arglist + 1);
    arglist[argc] = nullptr;
    platform::exit_program(kesto::main(argc, arglist));
}
