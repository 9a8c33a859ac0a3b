// The link step after every input has been compiled: whether to link, the
// environment of the linker wrapper, and the warnings about linker inputs
// when nothing links.
#pragma once

// EXPLICIT_LINK_FILES has one byte per input, 1 for an input that goes to the
// linker as given; ARGV0 is the driver's program name as invoked.
void maybe_run_linker(const char *explicit_link_files, const char *argv0);

// Exports MAKEFLAGS again without its "--jobserver-auth=" word when the
// descriptors it names are not open (a job server that does not work must
// not reach the linker's children).
void drop_broken_jobserver();
