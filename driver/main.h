// The whole life of one driver process.
#pragma once

#include <cstdint>

int run_driver(int argc, char **argv);

// Set when response-file expansion changed the argument vector.
extern bool response_files_expanded;
// One slot per input: the name of input i once its spec runs (the spec
// interpreter and the spec functions edit the slots).
extern const char **output_files;
// One byte per input: 1 for an input without a compiler row, which goes to
// the linker as given.
extern char *explicit_link_inputs;
// Set in the combine pass when the inputs may be compiled together.
extern bool inputs_combinable;
// The input being processed; after the input loop the input count.
extern int32_t current_input_index;
