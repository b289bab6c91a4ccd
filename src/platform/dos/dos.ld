/* The memory image of a DOS program of this build: a tiny-model image
   (code, data and stack in the one segment of the program segment prefix)
   linked at offset 100h. objcopy writes it out as it lies in memory, gaps
   and data of zeros included; dos_pack packs it, and dos_exe.ld puts it
   behind the unpacker, which puts it in place before the program starts.

   The image has three parts. The resident part (the entry, what runs after
   the command has ended, and the services it calls) starts at 100h and is
   followed by the stack; the program keeps only these while the command
   runs. The retry part above the stack (the take-out of a failed command's
   line, and the log services and data it uses) is kept too when the core
   asks for it (await_take_out). The transient part above them (the
   options, the usage screen, the key, the log path, the search of the run
   log, the search for the interpreter, and their data) is given back to DOS
   before the command starts.

   Input sections go to the first statement that names them: the resident
   part and then the retry part name what they take, and everything else is
   transient. What runs once the command has ended, and all it refers to,
   goes in the list of its part: the build fails, naming each such
   reference, when one leads to memory given back (tools/dos_kept/dos_kept_main.cpp).
   The ends of the parts are absolute symbols: the program uses them as
   numbers, and reads nothing there. */
ENTRY(start)

/* About 420 bytes at the deepest (g++ -fstack-usage); the rest is for DOS
   and the interrupt handlers, which use the program's stack too. */
STACK_SIZE = 0x300;

SECTIONS
{
    psp = 0;

    .resident 0x100 : {
        *(.start)
        *(.text.dos_main)
        *(.text.startup._ZN5kesto4main* .text._ZN5kesto4main* .rodata._ZN5kesto4main*)
        *(.text._ZN5kesto*complain* .rodata._ZN5kesto*complain*)
        /* g++ puts a string literal that several functions of a file use
           where it puts those of the first of them that it compiles, and
           the linker keeps one of equal ones: what the kept parts print
           lies in their own functions, or in named texts such as the
           parts that complain leaves out. The check of the build names
           any text that lands elsewhere. */
        *(.rodata._ZN5kesto7NO_TEXTE)
        /* Each file that uses INTERPRETER_NAME has a copy; main's names
           the interpreter that could not be started. */
        *kesto.cpp.o(.rodata._ZN8platformL16INTERPRETER_NAMEE)
        *(.text._ZN8platform*err_write* .text._ZN8platform*write_text* .rodata._ZN8platform*write_text*)
        *(.text._ZN8platform*failure_reason* .rodata._ZZN8platform14failure_reason*)
        *(.text._ZN8platform*spawn_interpreter* .text._ZN8platform*run_program* .text._ZN8platform*release_memory*)
        *(.text._ZN8platform*dos_write* .text._ZN8platform*dos_resize* .text._ZN8platform*dos_exec*)
        *(.text._ZN8platform*dos_return_code* .text._ZN8platform*exit_program* .text._ZN8platform*dos_exit*)
        *(.data .bss._ZN8platform*error* .data._ZN8platform*kept_end* .bss._ZN8platform*stack_at_exec*)
        . = ALIGN(4);
        resident_end = ABSOLUTE(.);
    }
    . += STACK_SIZE;
    stack_top = ABSOLUTE(.);

    .retry : {
        *(.text._ZN5kesto8take_out* .rodata._ZN5kesto8take_out* .text._ZN5kesto*take_line_out*)
        *(.text._ZN5kesto*wait_for_lock* .rodata._ZN5kesto*wait_for_lock* .text._ZN5kesto*close_log*)
        *(.text._ZN5kesto*log_failed* .rodata._ZN5kesto*log_failed* .rodata._ZZN5kesto*log_failed*)
        *(.text._ZN5kesto*written_on* .rodata._ZN5kesto*written_on* .text._ZN5kesto*dates_match*)
        *(.text._ZN5kesto*text_length*)
        /* The take-out's period test. */
        *(.text._ZN5kesto*period_today* .text._ZN5kesto*same_period* .text._ZN5kesto*day_at*)
        *(.text._ZN5kesto*day_number* .text._ZN5kesto*week_number*)
        /* The periods' facts: the texts of period.cpp are theirs alone. */
        *(.text._ZN5kesto*facts_of* .rodata._ZZN5kesto*facts_of*) *period.cpp.o(.rodata.str1.1)
        *(.rodata._ZN5kesto*LINE_END* .rodata._ZN5kesto*TAKEN_OUT*)
        *(.text._ZN8platform*log_lock* .text._ZN8platform*open_failure* .text._ZN8platform*pause*)
        *(.text._ZN8platform*file_* .rodata._ZN8platform*file_*)
        *(.text._ZN8platform*getftime* .text._ZN8platform*read_clock* .text._ZN8platform*local_time*)
        *(.text._ZN8platform*open_or_create*)
        *(.text._ZN8platform*dos_open* .text._ZN8platform*dos_create* .text._ZN8platform*dos_close*)
        *(.text._ZN8platform*dos_read* .text._ZN8platform*dos_seek* .text._ZN8platform*dos_file_date*)
        *(.text._ZN8platform*dos_date* .text._ZN8platform*dos_device_info* .text._ZN8platform*is_device*)
        *(.text._ZN8platform*fail_with*)
        *(.bss._ZN5kesto*block* .bss._ZZN5kesto8cmdl2str*key*)
        retry_end = ABSOLUTE(.);
    }

    .transient : {
        *(.text .text.* .rodata .rodata.* .data .data.*)
        transient_end = .;
    }
    .transient_bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*) *(COMMON)
        bss_end = .;
    }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.igot*) *(.iplt) *(.rel*) }
}

ASSERT(bss_end <= 0xFFF0, "the program and its stack must fit one segment")
