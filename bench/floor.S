/* The least a program can do: exit(0) through the exit system call, with no
 * C library and no start-up code. Linked statically, it is the floor under
 * KESTO's skip path: what starting any process at all costs. (x86-64.) */
	.globl	_start
_start:
	mov	$60, %eax	/* exit */
	xor	%edi, %edi	/* status 0 */
	syscall
