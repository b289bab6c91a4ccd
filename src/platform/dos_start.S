# The entry of KESTO.EXE. Its header (dos.ld) makes DOS load it as it loads a
# .COM program: CS = DS = ES = SS = the segment of the program segment
# prefix, IP = 100h. SP is the end of the data, which is not yet in use: the
# program's own stack still holds a part of the image, and DOS and the
# interrupts push onto the stack the program starts with.
        .code16
        .section .start, "ax"
        .globl  start
start:
        # The transient part, loaded right behind the resident part, goes
        # above the stack. The two places may overlap: copy from the end.
        movw    $transient_size, %cx
        movw    $resident_end - 1, %si
        addw    %cx, %si
        movw    $transient_end - 1, %di
        std
        rep movsb
        cld                             # g++ code expects string steps upwards

        movl    $stack_top, %esp        # the upper half too: g++ code addresses by ESP

        # DOS does not clear the memory behind the image.
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        movw    %cs, program_segment
        calll   dos_main                # never returns

        .section .note.GNU-stack, "", @progbits

        .data
        .globl  program_segment
        .balign 2
program_segment:
        .word   0
