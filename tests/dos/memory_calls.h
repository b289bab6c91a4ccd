// The int 21h memory services that the tests' helpers call on their own.
#pragma once

// AH=4Ah resize the program's memory block (ES) to BX paragraphs.
// CF set: AX = error.
inline bool resize_block(unsigned short paragraphs)
{
    unsigned short ax = 0x4A00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry));
    return !carry;
}

// AH=48h allocate BX paragraphs. Asked for FFFFh, DOS fails and gives the
// size of the largest free block in BX.
inline unsigned short largest_free_block()
{
    unsigned short ax = 0x4800;
    unsigned short paragraphs = 0xFFFF;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs) : : "cc");
    return paragraphs;
}

// AH=48h allocate BX paragraphs, owned by this program until it ends.
// CF set: AX = error.
inline bool allocate_block(unsigned short paragraphs)
{
    unsigned short ax = 0x4800;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry));
    return !carry;
}

// The paragraphs from the program's prefix to the end at offset end.
inline unsigned short paragraphs_to(const char *end)
{
    return static_cast<unsigned short>(((reinterpret_cast<unsigned long>(end) & 0xFFFF) + 15) / 16);
}
