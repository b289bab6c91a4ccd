// FREEMEM: prints how many bytes DOS could give a program started now: its
// largest free memory block, once this program has given back all the
// memory it does not use. Run by KESTO and without it, the difference is
// what KESTO holds while its command runs.
#include "dos.h"
#include "memory_calls.h"
#include "platform.h"

// The end of the program's image, its data and its stack; set by dos.ld.
extern "C" char bss_end[];

namespace {

// The decimal digits of value, in buffer (at least 11 bytes).
const char *decimal(unsigned long value, char *buffer)
{
    char *p = buffer + 10;
    *p = '\0';
    do
        *--p = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    return p;
}

}  // namespace

int kesto::main(int, char *[])
{
    if (!resize_block(paragraphs_to(bss_end))) {
        platform::con_write("FREEMEM: cannot give back memory\n");
        return 1;
    }
    char digits[11];
    platform::con_write(decimal(largest_free_block() * 16UL, digits));
    platform::con_write(" bytes free\n");
    return 0;
}
