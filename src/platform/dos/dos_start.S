# The entry of a DOS program of this build, at 100h, where the unpacker
# (dos_unpack.S) has put the image (dos.ld) and jumps: CS = DS = ES = SS =
# the segment of the program segment prefix.
        .code16
        .section .start, "ax"
        .globl  start
        .type   start, @function
start:
        movl    $stack_top, %esp        # the upper half too: g++ code addresses by ESP

        # The image holds the zeros of all data but the transient part's,
        # which lies beyond it.
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        cld                             # g++ code expects string steps upwards
        rep stosb

        movw    %cs, program_segment
        calll   dos_main                # never returns
        .size   start, . - start

        .section .note.GNU-stack, "", @progbits

        .data
        .globl  program_segment
        .balign 2
program_segment:
        .word   0
