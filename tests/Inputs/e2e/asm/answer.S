/* Assembly that needs the preprocessor: a macro from the command line. */
#ifndef ANSWER
#define ANSWER 42
#endif
	.text
	.globl	answer
	.type	answer, %function
answer:
	mov	w0, #ANSWER
	ret
	.size	answer, . - answer
