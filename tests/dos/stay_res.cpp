// STAYRES: a COMMAND.COM of the tests' own that stays resident, as a
// driver or a pop-up program started through KESTO does: prints that it
// does, and ends with int 21h 31h, keeping its image, with the exit status
// that its tail's last word names when it is a number (0 otherwise). KESTO
// must take that status as a program's that ended by itself.
#include "dos.h"
#include "platform.h"
#include "status_word.h"

// The end of the program's image, its data and its stack; set by dos.ld.
extern "C" char bss_end[];

namespace {

// AH=31h terminate and stay resident. AL = exit code, DX = paragraphs of
// the program's memory block to keep, from its prefix on.
[[noreturn]] void stay_resident(unsigned char status)
{
    const unsigned long image_end = reinterpret_cast<unsigned long>(bss_end) & 0xFFFF;
    asm volatile("int $0x21" : : "a"(0x3100 | status), "d"((image_end + 15) / 16));
    __builtin_unreachable();
}

}  // namespace

int kesto::main(int argc, char *arglist[])
{
    platform::con_write("STAYRES: staying resident\n");
    stay_resident(static_cast<unsigned char>(status_named(argc, arglist)));
}
