/* A DOS program file of this build: a 32-byte MZ header, which makes DOS
   load the file as it loads a .COM program, the unpacker (dos_unpack.S) and
   the packed image of the program (dos.ld, dos_pack.cpp). The header asks
   for the whole 64 KB segment, where the unpacker moves the packed image up
   to UNPACK_FROM and unpacks it to 100h.

   The linker writes the sections out as the .EXE file, in the order of
   their load addresses. */
OUTPUT_FORMAT(binary)
ENTRY(unpack)

HEADER_SIZE = 32;
SEGMENT_SIZE = 0x10000;

SECTIONS
{
    .header 0x100 - HEADER_SIZE : {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(FILE_SIZE % 512)                  /* bytes in the last page */
        SHORT((FILE_SIZE + 511) / 512)          /* pages of 512 bytes */
        SHORT(0)                                /* relocations */
        SHORT(HEADER_SIZE / 16)                 /* header size in paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                 /* memory needed beyond the file: the rest of the segment */
        SHORT(0xFFFF)                           /* memory wanted: all, until a command runs */
        SHORT(0xFFF0)                           /* SS, relative: the prefix's segment */
        SHORT(0xFFFE)                           /* SP: the top of the segment */
        SHORT(0)                                /* checksum */
        SHORT(0x100)                            /* IP */
        SHORT(0xFFF0)                           /* CS, relative: the prefix's segment */
        SHORT(HEADER_SIZE)                      /* relocation table: none */
        SHORT(0)                                /* overlay */
        LONG(0)
    }

    .unpack_move 0x100 : {
        *(.unpack_move)
    }
    /* Run from UNPACK_FROM, loaded right behind the part that moves it. */
    .unpack_image UNPACK_FROM : AT(0x100 + SIZEOF(.unpack_move)) {
        unpack_start = .;
        *(.unpack_image)
        packed_image = .;
        *(.data)
        unpack_end = .;
    }

    /DISCARD/ : { *(.note*) *(.text) *(.bss) }
}

unpack_load = LOADADDR(.unpack_image);
unpack_size = unpack_end - unpack_start;
FILE_SIZE = HEADER_SIZE + SIZEOF(.unpack_move) + unpack_size;
EXTRA_PARAGRAPHS = (SEGMENT_SIZE - 0x100 - (FILE_SIZE - HEADER_SIZE)) / 16;

ASSERT(unpack_load + unpack_size <= UNPACK_FROM, "the packed image must lie below where it is moved")
/* The stack, at the top of the segment, needs a little room. */
ASSERT(unpack_end <= SEGMENT_SIZE - 0x100, "the packed image must fit below the stack")
