// End-of-image object of the stand-in runtime: terminates the unwind table list.
	.section .eh_frame,"a",%progbits
	.p2align 2
	.word 0
