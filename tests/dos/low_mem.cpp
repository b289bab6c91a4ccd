// LOWMEM BYTES PROGRAM [ARGUMENTS]: runs the program file PROGRAM (its
// path, extension included) with the rest of this program's command tail
// as it was typed, when the largest free memory block holds BYTES (in
// whole paragraphs) and no more: the memory beyond is held by this program
// until the program has ended. Ends with the program's exit code, or 255,
// with a word why, when it cannot.
#include "dos.h"
#include "memory_calls.h"
#include "platform.h"
#include "tail_rest.h"

// The end of what this program keeps while the program runs; set by dos.ld.
extern "C" char stack_top[];

namespace {

constexpr int EXIT_TROUBLE = 255;

// The value of the decimal number text, or 0.
unsigned long decimal_value(const char *text)
{
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    return *text == '\0' ? value : 0;
}

// Inlined, as leave_free is: main, which stays in memory (dos.ld), calls
// them once the program has given back the rest.
[[gnu::always_inline]] inline int trouble(const char *what)
{
    platform::con_write("LOWMEM: ");
    platform::con_write(what);
    platform::con_write("\n");
    return EXIT_TROUBLE;
}

// Leaves paragraphs as the largest free block: gives back all this program
// does not keep, then holds all of the largest free block but those and the
// header of the block that remains.
[[gnu::always_inline]] inline bool leave_free(unsigned short paragraphs)
{
    if (!resize_block(paragraphs_to(stack_top)))
        return false;
    const unsigned short largest = largest_free_block();
    return largest > paragraphs && allocate_block(static_cast<unsigned short>(largest - paragraphs - 1)) &&
           largest_free_block() == paragraphs;
}

}  // namespace

int kesto::main(int argc, char *arglist[])
{
    using namespace platform;
    const unsigned long bytes = argc < 3 ? 0 : decimal_value(arglist[1]);
    if (bytes == 0 || bytes > 0xFFFF0)
        return trouble("usage: LOWMEM BYTES PROGRAM [ARGUMENTS]");
    // The path and the tail go on the stack, which this program keeps.
    char path[LOG_PATH_SIZE] = {};
    for (int i = 0; arglist[2][i] != '\0' && i < LOG_PATH_SIZE - 1; ++i)
        path[i] = arglist[2][i];
    char rest[128];
    tail_after(2, rest);
    command_tail tail;
    if (!make_tail(tail, rest, ""))
        return trouble("the arguments are too long");
    if (!leave_free(static_cast<unsigned short>(bytes / 16)))
        return trouble("cannot leave that much free");
    const int status = run_program(path, tail);
    return status < 0 ? trouble("cannot start the program") : status;
}
