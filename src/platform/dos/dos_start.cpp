// The start-up of the DOS build: splits the command tail into words and
// calls the program's entry with the program file's path as arglist[0].
#include "dos.h"
#include "dos_tail.h"
#include "platform.h"

namespace {

char program_file[128];  // longer than any DOS path, so a cut one is seen as too long
char words[dos::TAIL_SIZE + 1];
char *arglist[dos::MOST_WORDS + 2];

}  // namespace

// Called by dos_start.S, with the stack set up and the data cleared.
extern "C" [[noreturn]] void dos_main()
{
    using platform::psp;
    platform::program_path(program_file, sizeof program_file);
    arglist[0] = program_file;
    const int length = psp.tail_length < dos::TAIL_SIZE ? psp.tail_length : dos::TAIL_SIZE;
    const int argc = 1 + dos::split_tail(psp.tail, length, words, arglist + 1);
    arglist[argc] = nullptr;
    platform::exit_program(kesto::main(argc, arglist));
}
