// The compilers table: for every kind of input, the spec that turns it into
// commands; the choice of a row for one input; and the per-input state that
// the escapes %i, %b, %B, %. and the temporary-name escapes read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

struct compiler_entry {
  // A file-name suffix with its dot (".c"), "-" (standard input), or '@' and
  // a language name ("@c++").
  const char *suffix;
  // The spec to run; or '@' and a language name (use that language's row);
  // or '#' and a language's display name (its compiler is not installed).
  const char *spec;
  // Used by %C for this row in place of the cpp spec; mostly null.
  const char *cpp_spec;
  // Nonzero when the compiler proper can take several inputs in one run.
  int32_t combinable;
  // 1 on the ".c" and "@c" rows.
  int32_t needs_preprocessing;
};

// The built-in rows and the all-null end row.
constexpr int32_t builtin_compiler_count = 128;
extern const compiler_entry default_compilers[builtin_compiler_count + 1];

// The table in use: a heap copy of the built-in rows made by prepare_specs,
// extended by specs files; always ends with an all-null row that
// n_compilers does not count.
extern compiler_entry *compilers;
extern int32_t n_compilers;

// Copies the built-in rows (and the end row) to the heap.
void copy_default_compilers();

// Appends a row with SUFFIX and SPEC (no cpp spec, not combinable, no forced
// preprocessing); the table keeps its end row.
void append_compiler_row(const char *suffix, const char *spec);

// The row for one input: by the suffix of NAME (the last matching row wins;
// a '@' spec redirects to that language's row), or by LANGUAGE (the -x
// language) when it is not null. Null for linker inputs and unknown
// languages ("language %s not recognized").
compiler_entry *find_compiler_for_suffix(const char *name, size_t length, const char *language);

// True for "-" and "/dev/null", output names that are no real files.
bool is_pseudo_file_name(const char *name);

// Per-input state, filled by set_current_input and read by the interpreter.
// The current input's name and its length.
extern const char *input_filename;
extern size_t input_filename_length;
// The part of the name after its last '/'.
extern const char *input_basename;
// The base name's length up to its last '.' (a dot at its first position does
// not count), and its whole length.
extern size_t basename_length;
extern size_t suffixed_basename_length;
// The text after that dot, or "".
extern const char *input_suffix;
// The input's file status, taken once per input by whoever needs it first
// (input_stat_set tells whether it was taken).
extern struct stat input_stat;
extern bool input_stat_set;
// The row chosen for the current input (run_driver sets it from
// find_compiler_for_suffix); %C, %i and the ",LANG" test read it.
extern const compiler_entry *current_input_compiler;

// Makes NAME the current input: name, base name, suffix and lengths; the
// file status is marked as not yet taken.
void set_current_input(const char *name);
