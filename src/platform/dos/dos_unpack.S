# The unpacker at the head of a DOS program file of this build (dos_exe.ld).
# DOS loads the file as it loads a .COM program: CS = DS = ES = SS = the
# segment of the program segment prefix, the file's data from 100h on, SP
# as the header sets it, at the top of the memory the program needs. The
# unpacker first checks the CPU, then moves the packed image and its own
# second half up to UNPACK_FROM, in the image's own place but far enough
# from its start (dos_exe.ld), unpacks the image to 100h from there, and
# jumps to the program's entry at 100h with SP and AX (the
# drive flags of the command tail's first two words) as DOS set them.
#
# The packed image is in the form dos_pack.h describes: flag bytes, each
# for eight items, bytes as they are, and repeats of 3 to 265 bytes from at
# most 8191 back.
        .code16
        .section .unpack_move, "ax"
        .globl  unpack
unpack:
        pushw   %ax

        # The program is 386 code: up to the end of this check only 8086
        # instructions, so that an older CPU gets a clear word (a test of
        # the build disassembles this part). FLAGS bits 12-15 read back set
        # on an 8086 or 186 whatever was put there, clear on a 286 in real
        # mode; a 386 can set NT (bit 14), even under a V86 monitor, where
        # POPF leaves IOPL alone.
        pushfw                          # FLAGS as they are, back after the check
        pushfw
        popw    %bx
        andb    $0x0F, %bh              # bits 12-15 clear
        pushw   %bx
        popfw
        pushfw
        popw    %bx
        andb    $0xF0, %bh
        cmpb    $0xF0, %bh
        je      old_cpu
        orb     $0xF0, %bh              # bits 12-15 set
        pushw   %bx
        popfw
        pushfw
        popw    %bx
        testb   $0x40, %bh
        jz      old_cpu
#ifdef ASSUME_OLD_CPU
        jmp     old_cpu                 # a build for the tests: the word, on a 386
#endif
        popfw

        std                             # from the last byte down: the places overlap
        movw    $unpack_load_last, %si
        movw    $unpack_last, %di
        movw    $unpack_size, %cx
        rep movsb
        cld
        jmp     unpack_image

# Says so on standard error, and ends with status 2, as the program's own
# complaints do.
old_cpu:
        movw    $0x4000, %ax
        movw    $2, %bx
        movw    $old_cpu_word_length, %cx
        movw    $old_cpu_word, %dx
        int     $0x21
        movw    $0x4C02, %ax
        int     $0x21
        .globl  old_cpu_word            # the end of the code that runs on any CPU
old_cpu_word:
        .ascii  "KESTO: needs an 80386 or later\r\n"
        .set    old_cpu_word_length, . - old_cpu_word

        .section .unpack_image, "ax"
unpack_image:
        movw    $packed_image, %si
        movw    $0x100, %di
        xorw    %bx, %bx                # the flags left, above a marker bit
next_item:
        shrw    %bx
        jnz     item
        lodsb                           # the next group's flags
        movb    %al, %bl
        movb    $1, %bh
        jmp     next_item
item:
        jc      literal
        lodsw                           # a repeat
        movw    %ax, %dx
        andw    $0x1FFF, %dx            # how far back
        jz      unpacked
        shrw    $13, %ax                # how many, less 3; 7: a byte follows with how many less 10
        cmpb    $7, %al
        jb      repeat
        lodsb                           # AH is still 0
        addw    $7, %ax
repeat:
        addw    $3, %ax
        movw    %ax, %cx
        pushw   %si
        movw    %di, %si
        subw    %dx, %si
        rep movsb                       # a byte at a time: the copy may overlap its source
        popw    %si
        jmp     next_item
literal:
        movsb
        jmp     next_item
unpacked:
        popw    %ax
        movw    $0x100, %bx
        jmp     *%bx

        .section .note.GNU-stack, "", @progbits
