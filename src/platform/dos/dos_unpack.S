# The unpacker at the head of a DOS program file of this build (dos_exe.ld).
# DOS loads the file as it loads a .COM program: CS = DS = ES = SS = the
# segment of the program segment prefix, the file's data from 100h on,
# SP at the top of the segment. The unpacker moves its second half and the
# packed image to UNPACK_FROM, above all memory the program uses, unpacks
# the image to 100h from there, and jumps to the program's entry at 100h
# with SP and AX (the drive flags of the command tail's first two words) as
# DOS set them.
#
# The packed image is in the form dos_pack.h describes: flag bytes, each
# for eight items, bytes as they are, and repeats of 3 to 265 bytes from at
# most 8191 back.
        .code16
        .section .unpack_move, "ax"
        .globl  unpack
unpack:
        pushw   %ax
        cld
        movw    $unpack_load, %si
        movw    $unpack_start, %di
        movw    $unpack_size, %cx
        rep movsb
        jmp     unpack_image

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
