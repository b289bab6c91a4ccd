/* KESTO.EXE: a tiny-model image (code, data and stack in the one segment of
   the program segment prefix, linked at offset 100h) behind a 32-byte MZ
   header that makes DOS load it as it loads a .COM program.

   The image has two parts. The resident part (the entry, what runs after
   the command has ended, and the services it calls) starts at 100h and is
   followed by the stack; the program keeps only these while the command
   runs. The transient part (the usage screen, the key, the log path, the run
   log, the search for the interpreter, and their data) lies above the
   stack, and is given back to DOS before the command starts. The file holds
   the transient part right behind the resident one; the start-up code moves
   it above the stack.

   Input sections go to the first statement that names them: the transient
   part, named first, takes what it lists, and all else is resident. A
   pattern that stops matching makes the program hold more memory, never
   lose code it needs.

   The linker makes an ELF file of it, whose sections objcopy writes out
   as KESTO.EXE, in the order of their load addresses. */
ENTRY(start)

HEADER_SIZE = 32;
/* About 420 bytes at the deepest (g++ -fstack-usage); the rest is for DOS
   and the interrupt handlers, which use the program's stack too. */
STACK_SIZE = 0x300;

/* One region per part, each with its own location counter: the transient
   part is placed first (see above) at the higher addresses. */
MEMORY
{
    resident (rwx) : ORIGIN = 0, LENGTH = 0xFFF0
    transient (rwx) : ORIGIN = 0, LENGTH = 0xFFF0
}

SECTIONS
{
    psp = 0;

    /* The header comes first in the file, just before the image's start. */
    .header 0x100 - HEADER_SIZE : {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(FILE_SIZE % 512)                  /* bytes in the last page */
        SHORT((FILE_SIZE + 511) / 512)          /* pages of 512 bytes */
        SHORT(0)                                /* relocations */
        SHORT(HEADER_SIZE / 16)                 /* header size in paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                 /* memory needed beyond the image */
        SHORT(0xFFFF)                           /* memory wanted: all, until a command runs */
        SHORT(0xFFF0)                           /* SS, relative: the prefix's segment */
        SHORT(bss_end)                          /* SP, until the start-up sets it */
        SHORT(0)                                /* checksum */
        SHORT(0x100)                            /* IP */
        SHORT(0xFFF0)                           /* CS, relative: the prefix's segment */
        SHORT(HEADER_SIZE)                      /* relocation table: none */
        SHORT(0)                                /* overlay */
        LONG(0)
    } > resident

    .transient stack_top : AT(resident_end) {
        transient_start = .;
        *cmdline*(.text .text.* .rodata .rodata.*)
        *dos_tail*(.text .text.* .rodata .rodata.*)
        *(.text._ZN5kesto6syntax* .rodata._ZN5kesto6syntax*)
        *(.text._ZN5kesto*search_* .text._ZN5kesto*find_line_end* .text._ZN5kesto*same_line*)
        *(.text._ZN5kesto*feed_piece* .text._ZN5kesto*unrecordable*)
        *(.text._ZN5kesto*new_file* .rodata._ZN5kesto*new_file*)
        *(.text._ZN5kesto*append_file* .rodata._ZN5kesto*append_file*)
        *(.text._ZN5kesto*not_ran_today* .rodata._ZN5kesto*not_ran_today*)
        *(.text._ZN5kesto*data_length* .text._ZN5kesto*write_line*)
        *(.text._ZN5kesto*written_today* .text._ZN5kesto*dates_match*)
        *(.text._ZN8platform*log_lock* .text._ZN8platform*file_*)
        *(.text._ZN8platform*getftime* .text._ZN8platform*getdate* .text._ZN8platform*dos_date*)
        *(.text._ZN8platform*dos_open* .text._ZN8platform*dos_create* .text._ZN8platform*dos_close*)
        *(.text._ZN8platform*dos_read* .text._ZN8platform*dos_seek* .text._ZN8platform*dos_version*)
        *(.text._ZN8platform*program_path* .text._ZN8platform*find_interpreter*)
        *(.rodata._ZN8platform*find_interpreter* .text._ZN8platform*find_variable*)
        *(.text._ZN8platform*next_string* .text._ZN8platform*environment_byte*)
        *(.text._ZN8platform*peek_far* .text._ZN8platform*exists* .text._ZN8platform*open_or_create*)
        *(.text._ZN8platform*make_tail* .rodata._ZN8platform*make_tail*)
        transient_end = .;
    } > transient
    .transient_bss (NOLOAD) : {
        bss_start = .;
        *cmdline*(.bss .bss.*)
        *dos_start*(.bss .bss.*)
        *(.bss._ZN5kesto*block*)
        bss_end = .;
    } > transient

    .resident 0x100 : {
        *(.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        resident_end = .;
    } > resident

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.igot*) }
}

stack_top = resident_end + STACK_SIZE;
transient_size = transient_end - transient_start;
FILE_SIZE = HEADER_SIZE + resident_end - 0x100 + transient_size;
EXTRA_PARAGRAPHS = (bss_end - resident_end - transient_size + 15) / 16;

ASSERT(bss_end <= 0xFFF0, "KESTO.EXE: the program and its stack must fit one segment")
