// Start-of-image object of the stand-in runtime: the handle that at-exit
// registrations of this image refer to.
	.section .data.rel.local,"aw"
	.p2align 3
	.hidden __dso_handle
	.globl __dso_handle
__dso_handle:
	.xword 0
