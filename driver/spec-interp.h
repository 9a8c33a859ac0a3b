// The spec interpreter: turns spec texts into argument vectors and runs them.
// Ordinary characters build the current argument, blanks end it, a newline
// runs the command collected so far, and '%' escapes insert file names,
// search directories, switches of the command line and other specs. The
// interpreter is re-entered for named specs, conditional bodies and spec
// functions.
#pragma once

#include <cstddef>
#include <vector>

struct search_path;

// The argument state: one global set. A spec-function call saves and restores
// all of it (spec_function_call_scope below).
struct spec_arg_state {
  // The arguments of the command being built; execute consumes them.
  std::vector<const char *> argv;
  // While response_file_open is set, finished arguments go to response_argv;
  // write_response_file turns them into one "@file" argument.
  std::vector<const char *> response_argv;
  bool response_file_open;
  // An argument has been started (even an empty one).
  bool arg_started;
  // Nonzero: the file named by the argument is deleted when the driver ends
  // (%d stores 2, the temporary-name escapes store 1).
  int delete_mark;
  // %w: the argument names the current input's output file.
  bool output_file_mark;
  // %s: the argument is looked up on the start-file path.
  bool library_file_mark;
  // %T: the argument is a linker script.
  bool linker_script_mark;
  // %.SUF: ".SUF" replaces the suffix of switch arguments, or null.
  const char *suffix_subst;
};

extern spec_arg_state spec_args;

// Spec-function evaluations in progress. While above 0 the interpreter ends
// the pending argument at the end of every text, and no command may run.
extern int spec_function_depth;

// Interprets one spec text; SOFT_MATCHED_PART is the text %* inserts (or
// null). Returns 0, or -1 when a command, an %e, a nested expansion, a
// conditional or a spec function failed.
int do_spec_1(const char *spec, const char *soft_matched_part);

// Whether a spec text is being interpreted (do_spec_1 is running).
bool spec_expansion_in_progress();

// Appends TEXT to the argument being built, blanks and '%' included, and
// marks an argument as started; inside a spec function it ends the argument.
void append_literal_to_arg(const char *text);

// Appends LENGTH bytes of TEXT to the argument being built and marks an
// argument as started (never ends it).
void append_to_current_arg(const char *text, size_t length);

// Ends the argument being built (lookups for %s and %T, %w bookkeeping).
void finish_current_arg();

// Appends a finished argument to the response-file vector while it is open,
// else to the argument vector, queueing it for deletion when asked.
void push_arg(const char *text, bool delete_always, bool delete_on_failure);

// Empties both vectors, resets the argument state, interprets SPEC and ends
// the last argument.
int expand_spec(const char *spec, const char *soft_matched_part);

// expand_spec, then runs the collected command (when there is one).
int run_spec(const char *spec);

// Each text of LIST as one argument.
void output_option_list(const std::vector<char *> &list);

// What walk_search_path_for_spec emits for each existing directory.
struct search_dir_emission {
  const char *option;          // "-L", "-rpath", "-isystem"
  const char *append;          // subdirectory appended to each candidate, or null
  int append_length;
  bool omit_relative;          // skip candidates not starting with '/'
  bool separate_option;        // option and directory as two arguments
  bool realpaths;              // emit the resolved real path
};

// Emits one option per existing directory of PATH (multilib-aware when
// asked).
void walk_search_path_for_spec(const search_path *path, bool do_multi, int extra_space,
                               const search_dir_emission &emission);

// TEXT unchanged when no character satisfies PREDICATE; otherwise a new text
// with a backslash before each such character (the old text is freed).
char *backslash_quote(char *text, bool (*predicate)(char));
bool is_blank_char(char c);
bool is_spec_special_char(char c);
// "" becomes the empty-argument escape %"; anything else is quoted with
// is_spec_special_char.
char *quote_for_spec(char *text);

// Saves the whole argument state (and any partly built argument) for the
// duration of a spec-function call and restores it afterwards.
class spec_function_call_scope {
public:
  spec_function_call_scope();
  ~spec_function_call_scope();
  spec_function_call_scope(const spec_function_call_scope &) = delete;
  spec_function_call_scope &operator=(const spec_function_call_scope &) = delete;

private:
  spec_arg_state saved_;
  char *saved_partial_;
  int saved_partial_length_;
};
