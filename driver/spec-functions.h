// Spec functions: a spec text calls a named function with "%:NAME(ARGS)".
// The arguments are spec text, expanded into an argument vector; the
// function computes a text or nothing, and a returned text is expanded in
// place of the call (in a conditional only whether a text came back counts).
#pragma once

// A function's handler: the argument count and texts; returns a text or
// null. A returned text may be a constant, one of the arguments or a new
// allocation; the caller never frees it.
using spec_function_handler = const char *(*)(int argc, const char **argv);

struct spec_function_entry {
  const char *name;
  spec_function_handler handler;
};

// The functions in lookup order, ending with a row whose name is null.
extern const spec_function_entry static_spec_functions[];

// Evaluates one call; P points just after "%:". A returned text is expanded
// in place of the call; a conditional passes RETURNED_TEXT instead, which
// only learns whether a text came back. Returns the position after the
// closing ')', or null when expanding the returned text failed.
const char *call_spec_function(const char *p, bool *returned_text, const char *soft_matched_part);

// A newline would run a command while a call is being evaluated: fatal,
// naming the innermost function.
[[noreturn]] void newline_in_spec_function();

// The position after the closing ')' of the call at P (just after "%:"),
// without calling it; malformed calls are fatal as in call_spec_function.
const char *skip_spec_function_call(const char *p);

// The handlers of the driver core.
const char *env_value_spec_function(int argc, const char **argv);
const char *file_exists_spec_function(int argc, const char **argv);
const char *file_exists_else_spec_function(int argc, const char **argv);
const char *file_exists_then_else_spec_function(int argc, const char **argv);
const char *sanitizer_enabled_spec_function(int argc, const char **argv);
const char *replace_outfile_spec_function(int argc, const char **argv);
const char *remove_outfile_spec_function(int argc, const char **argv);
const char *version_compare_spec_function(int argc, const char **argv);
const char *include_spec_function(int argc, const char **argv);
const char *find_file_spec_function(int argc, const char **argv);
const char *find_plugindir_spec_function(int argc, const char **argv);
const char *assembler_help_header_spec_function(int argc, const char **argv);
const char *compare_debug_dump_opt_spec_function(int argc, const char **argv);
const char *compare_debug_self_options_spec_function(int argc, const char **argv);
const char *plugin_pass_through_spec_function(int argc, const char **argv);
const char *dump_options_spec_function(int argc, const char **argv);
const char *greater_than_spec_func(int argc, const char **argv);
const char *debug_level_greater_than_spec_func(int argc, const char **argv);
const char *dwarf_version_greater_than_spec_func(int argc, const char **argv);
const char *fortran_preinclude_spec_function(int argc, const char **argv);
const char *join_arguments_spec_function(int argc, const char **argv);

// The two -fcompare-debug dump names set by "compare-debug-dump-opt": the
// first compile's and the second's (run_driver compares and frees them).
extern char *compare_debug_dump_names[2];
