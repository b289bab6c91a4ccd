/* KESTO.EXE: a tiny-model image (code, data, stack in the one segment of the
   program segment prefix, linked at offset 100h) behind a 32-byte MZ header
   that makes DOS load it as it loads a .COM program. */
OUTPUT_FORMAT(binary)
ENTRY(start)

STACK_SIZE = 0x400;
HEADER_SIZE = 32;

SECTIONS
{
    psp = 0;

    /* The header comes first in the file, just before the image's start. */
    . = 0x100 - HEADER_SIZE;
    .header : {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(FILE_SIZE % 512)                  /* bytes in the last page */
        SHORT((FILE_SIZE + 511) / 512)          /* pages of 512 bytes */
        SHORT(0)                                /* relocations */
        SHORT(HEADER_SIZE / 16)                 /* header size in paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                 /* memory needed beyond the image */
        SHORT(0xFFFF)                           /* memory wanted: all; given back before an exec */
        SHORT(0xFFF0)                           /* SS, relative: the prefix's segment */
        SHORT(stack_top)                        /* SP */
        SHORT(0)                                /* checksum */
        SHORT(0x100)                            /* IP */
        SHORT(0xFFF0)                           /* CS, relative: the prefix's segment */
        SHORT(HEADER_SIZE)                      /* relocation table: none */
        SHORT(0)                                /* overlay */
        LONG(0)
    }

    .text 0x100 : { *(.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    image_end = .;

    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*) *(COMMON)
        bss_end = .;
    }
    . = ALIGN(16) + STACK_SIZE;
    stack_top = .;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.igot*) }
}

FILE_SIZE = HEADER_SIZE + image_end - 0x100;
EXTRA_PARAGRAPHS = (stack_top - image_end + 15) / 16;

ASSERT(stack_top <= 0xFFFE, "KESTO.EXE: the image and its stack must fit one segment")
