// The stand-in companion runtime libraries hold no code: programs that need
// nothing beyond the C library link against them unchanged.
	.text
