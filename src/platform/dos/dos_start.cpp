// The start-up of the DOS build: splits the command tail into words and
// calls the program's entry with the program file's path as arglist[0].
#include "dos.h"
#include "dos_tail.h"
#include "platform.h"

namespace {

char program_file[128];  // longer than any DOS path, so a cut one is seen as too long
char words[dos::TAIL_SIZE + 1];
char *arglist[dos::MOST_WORDS + 2];

// Fills arglist: the program file's path, then the words of the command
// tail. Returns their number. Not inlined: it runs only before the command,
// so it goes back to DOS with the rest, while dos_main stays in memory to
// end the program (dos.ld).
[[gnu::noinline]] int read_arguments()
{
    using platform::psp;
    platform::program_path(program_file, sizeof program_file);
    arglist[0] = program_file;
    const int length = psp.tail_length < dos::TAIL_SIZE ? psp.tail_length : dos::TAIL_SIZE;
    const int argc = 1 + dos::split_tail(psp.tail, length, words, arglist + 1);
    arglist[argc] = nullptr;
    return argc;
}

}  // namespace

// Called by dos_start.S, with the stack set up and the data cleared.
extern "C" [[noreturn]] void dos_main()
{
    const int argc = read_arguments();
    platform::exit_program(kesto::main(argc, arglist));
}
