/* A DOS program file of this build: a 32-byte MZ header, which makes DOS
   load the file as it loads a .COM program, the unpacker (dos_unpack.S) and
   the packed image of the program (dos.ld, dos_pack.cpp). The unpacker
   moves the packed image and its own second half up to UNPACK_FROM, into
   the image's own place, as far from its start as the unpacking needs to
   read each packed byte before it writes over it (UNPACK_AHEAD, from the
   script that dos_pack writes), and unpacks the image to 100h. The symbols
   of the program's memory image (transient_end, bss_end) come from its
   linked ELF file, read for its symbols alone. The header asks for the memory the program
   needs at its most, the start-up's or its own, not for the whole segment,
   so that it loads where little memory is free.

   The linker writes the sections out as the .EXE file, in the order of
   their load addresses. */
OUTPUT_FORMAT(binary)
ENTRY(unpack)

HEADER_SIZE = 32;
/* The unpacker's stack, above the packed image, at the top of the memory
   the program needs: at least this much, for a few words of its own and
   for the interrupt handlers, which use it too. */
START_STACK_SIZE = 0x100;
UNPACK_FROM = 0x100 + UNPACK_AHEAD;

SECTIONS
{
    .header 0x100 - HEADER_SIZE : {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(FILE_SIZE % 512)                  /* bytes in the last page */
        SHORT((FILE_SIZE + 511) / 512)          /* pages of 512 bytes */
        SHORT(0)                                /* relocations */
        SHORT(HEADER_SIZE / 16)                 /* header size in paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                 /* memory needed beyond the file */
        SHORT(0xFFFF)                           /* memory wanted: all, until a command runs */
        SHORT(0xFFF0)                           /* SS, relative: the prefix's segment */
        SHORT(START_STACK_TOP)                  /* SP: the top of the memory needed */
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
    /* Run from UNPACK_FROM, loaded right behind the part that moves it;
       the unpacking code behind the packed image, which the image, as it
       is unpacked, never reaches. */
    .unpack_image UNPACK_FROM : AT(0x100 + SIZEOF(.unpack_move)) {
        unpack_start = .;
        packed_image = .;
        *(.data)
        unpack_code = .;
        *(.unpack_image)
        unpack_end = .;
    }

    /DISCARD/ : { *(.note*) *(.text) *(.bss) }
}

unpack_load = LOADADDR(.unpack_image);
unpack_size = unpack_end - unpack_start;
/* The move goes from the last byte down: its two places may overlap. */
unpack_load_last = unpack_load + unpack_size - 1;
unpack_last = unpack_end - 1;
FILE_SIZE = HEADER_SIZE + SIZEOF(.unpack_move) + unpack_size;
/* The prefix, the file's data and EXTRA_PARAGRAPHS: all that the program
   writes, the start-up's stack and the program's data beyond its image. */
MEMORY_NEEDED = MAX(ALIGN(unpack_end, 2) + START_STACK_SIZE, ALIGN(bss_end, 2));
START_STACK_TOP = MEMORY_NEEDED;
EXTRA_PARAGRAPHS = (MEMORY_NEEDED - 0x100 - (FILE_SIZE - HEADER_SIZE) + 15) / 16;

/* The move, downwards, must not overwrite what it has yet to move. */
ASSERT(unpack_load <= UNPACK_FROM, "the packed image must lie below where it is moved")
/* UNPACK_AHEAD keeps the unpacking code out of the image's place. */
ASSERT(unpack_code >= transient_end, "the image must end below the unpacking code")
ASSERT(MEMORY_NEEDED <= 0xFFF0, "the program must fit one segment")
