// SHOWTAIL: a COMMAND.COM of the tests' own. Prints its command tail between
// brackets, as it came, carries out the one command it knows, REN OLD NEW,
// which renames a file or a directory, overwrites all the memory DOS gave
// it beyond its own image, as a real interpreter and its command would, and
// ends with the exit status that the tail's last word names when it is a
// number (0 otherwise). DOSBox's own COMMAND.COM reads its tail again,
// losing the quotes, ends with status 0 whatever the command did, and
// writes little of its memory; through this one a test sees what KESTO
// passed on, can give KESTO a command that fails, can take the run log away
// from under KESTO, and finds out when KESTO runs code or reads data that it
// gave back for the command: a KESTO that runs such code ends with status
// 255.
#include "dos.h"
#include "platform.h"
#include "status_word.h"

// The end of the program's image, its data and its stack; set by dos.ld.
extern "C" char bss_end[];

namespace {

// What the memory is overwritten with: an INT 3 instruction, at whatever
// byte a jump lands.
constexpr unsigned char POISON = 0xCC;

// Where the handler of INT 3 goes: the inter-application communication area
// of the BIOS data area, which outlives this program. It ends the program
// that runs it with TRAPPED_STATUS, so that a KESTO that runs code it gave
// back ends at once with that status.
constexpr unsigned short TRAP_AT = 0x4F0;
constexpr unsigned char TRAPPED_STATUS = 255;

// Puts the handler (MOV AX,4CFFh; INT 21h) at 0000:TRAP_AT and points the
// vector of INT 3 to it.
void set_trap()
{
    const unsigned char handler[] = {0xB8, TRAPPED_STATUS, 0x4C, 0xCD, 0x21};
    for (unsigned i = 0; i < sizeof handler; ++i)
        asm volatile("pushw %%es\n\t"
                     "xorw %%ax, %%ax\n\t"
                     "movw %%ax, %%es\n\t"
                     "movb %b1, %%es:(%w0)\n\t"
                     "popw %%es"
                     :
                     : "b"(TRAP_AT + i), "c"(handler[i])
                     : "ax", "memory");
    // AX=2503h set the vector of INT 3 to DS:DX.
    asm volatile("pushw %%ds\n\t"
                 "movw %%bx, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(0x2503), "b"(0), "d"(TRAP_AT)
                 : "memory");
}

// Fills the 16 bytes of the paragraph at segment with POISON.
void poison_paragraph(unsigned short segment)
{
    unsigned short count = 16, at = 0;
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "rep stosb\n\t"
                 "popw %%es"
                 : "+c"(count), "+D"(at)
                 : "r"(segment), "a"(POISON)
                 : "memory");
}

// Overwrites all memory of the program's block beyond its image.
void poison_free_memory()
{
    using platform::program_segment;
    const unsigned long image_end = reinterpret_cast<unsigned long>(bss_end) & 0xFFFF;
    const unsigned short first = static_cast<unsigned short>(program_segment + (image_end + 15) / 16);
    for (unsigned short segment = first; segment < platform::psp.memory_end; ++segment)
        poison_paragraph(segment);
}

// AH=56h rename. DS:DX = the old path, ES:DI = the new one (ES is the
// program's segment). CF set: AX = error.
bool rename(const char *from, const char *to)
{
    unsigned short ax = 0x5600;
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(carry)
                 : "d"(reinterpret_cast<unsigned long>(from) & 0xFFFF),
                   "D"(reinterpret_cast<unsigned long>(to) & 0xFFFF)
                 : "memory");
    return !carry;
}

bool same_word(const char *word, const char *other)
{
    for (; *word != '\0' && *word == *other; ++word, ++other) { }
    return *word == *other;
}

// Carries out REN OLD NEW when the words after /C are that command.
void run_command(int argc, char *arglist[])
{
    if (argc >= 5 && same_word(arglist[2], "REN") && !rename(arglist[3], arglist[4]))
        platform::con_write("SHOWTAIL: cannot rename\n");
}

}  // namespace

int kesto::main(int argc, char *arglist[])
{
    using platform::psp;
    char shown[1 + sizeof psp.tail + 2];
    int length = 0;
    shown[length++] = '[';
    for (unsigned i = 0; i < psp.tail_length && i < sizeof psp.tail; ++i)
        shown[length++] = psp.tail[i];
    shown[length++] = ']';
    shown[length] = '\0';
    platform::con_write(shown);
    platform::con_write("\n");
    run_command(argc, arglist);
    set_trap();
    poison_free_memory();
    return status_named(argc, arglist);
}
