// FREEMEM: prints how many bytes DOS could give a program started now: its
// largest free memory block, once this program has given back all the
// memory it does not use. Run by KESTO and without it, the difference is
// what KESTO holds while its command runs.
#include "dos.h"
#include "platform.h"

// The end of the program's image, its data and its stack; set by dos.ld.
extern "C" char bss_end[];

namespace {

// AH=4Ah resize the program's memory block (ES) to BX paragraphs.
// CF set: AX = error.
bool resize(unsigned short paragraphs)
{
    unsigned short ax = 0x4A00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry));
    return !carry;
}

// AH=48h allocate BX paragraphs. Asked for FFFFh, DOS fails and gives the
// size of the largest free block in BX.
unsigned short largest_free_block()
{
    unsigned short ax = 0x4800;
    unsigned short paragraphs = 0xFFFF;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs) : : "cc");
    return paragraphs;
}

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
    const unsigned long image_end = reinterpret_cast<unsigned long>(bss_end) & 0xFFFF;
    if (!resize(static_cast<unsigned short>((image_end + 15) / 16))) {
        platform::con_write("FREEMEM: cannot give back memory\n");
        return 1;
    }
    char digits[11];
    platform::con_write(decimal(largest_free_block() * 16UL, digits));
    platform::con_write(" bytes free\n");
    return 0;
}
