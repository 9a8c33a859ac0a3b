// The whole life of one driver process.
#pragma once

#include <cstdint>

int run_driver(int argc, char **argv);

// Set when response-file expansion changed the argument vector.
extern bool response_files_expanded;

struct queued_temp_file;

// What the compilation produces and must clean up, in one object (a test
// starts afresh with compilation = compilation_state{}).
struct compilation_state {
  // One slot per input: the name of input i once its spec runs (the spec
  // interpreter and the spec functions edit the slots).
  const char **output_files;
  // One byte per input: 1 for an input without a compiler row, which goes to
  // the linker as given.
  char *explicit_link_inputs;
  // Set in the combine pass when the inputs may be compiled together.
  bool inputs_combinable;
  // The input being processed; after the input loop the input count.
  int32_t current_input_index;
  // The deletion lists (temp-queues.h): temporary files, deleted whenever
  // the driver ends, and outputs of commands, deleted only when it fails.
  queued_temp_file *always_delete_queue;
  queued_temp_file *failure_delete_queue;
};
extern compilation_state compilation;

// The names the driver uses for the members.
extern const char **&output_files;
extern char *&explicit_link_inputs;
extern bool &inputs_combinable;
extern int32_t &current_input_index;

// Whether the two -fcompare-debug dump files FIRST and SECOND are equal;
// reports the difference, or why they cannot be compared, as an error about
// INPUT_NAME.
bool compare_debug_dump_files(const char *input_name, const char *first, const char *second);

struct decoded_option;

// The language hook of the program. The entry point fills the table before
// run_driver, so that the driver core refers to no hook of its own and its
// library links without one (as its unit tests do, where the table stays
// empty and no hook runs).
struct language_hook_table {
  void (*specific_driver)(decoded_option **options, unsigned int *count);
  int (*before_link)();
  int *added_libraries;
};
extern language_hook_table language_hook;
