# The entry of KESTO.EXE. Its header (dos.ld) makes DOS load it as it loads a
# .COM program: CS = DS = ES = SS = the segment of the program segment
# prefix, IP = 100h. The memory after the image is not cleared by DOS.
        .code16
        .section .start, "ax"
        .globl  start
start:
        cld                             # g++ code expects string steps upwards
        movl    $stack_top, %esp        # the upper half too: g++ code addresses by ESP
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %cs, program_segment
        calll   dos_main                # never returns

        .section .bss
        .globl  program_segment
        .balign 2
program_segment:
        .skip   2
