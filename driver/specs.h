// Where spec texts live and how they get there: the list of named specs with
// its built-in entries, the link command, the rules for replacing and
// appending texts, the reading of specs files, and the start-up sequence
// prepare_specs that loads the specs after the command line is processed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/switches.h"

struct decoded_option;

struct spec_entry {
  // For built-in entries a constant text; for entries created at run time an
  // owned copy.
  const char *name;
  // The entry's own text field; used by entries created at run time (their
  // text slot points here).
  const char *text;
  // The place that holds the current text: a program-wide variable below for
  // a built-in entry, the text field above for any other.
  const char **text_slot;
  spec_entry *next;
  // Compared before the characters in every lookup.
  int32_t name_length;
  // The current text came from a -specs= file (or a %rename inside one):
  // switches it names are accepted even when no option knows them.
  bool from_user;
  // The current text was allocated by define_spec and is freed on
  // replacement.
  bool owns_text;
  // The text the built-in entry had at program start; never changes.
  const char *default_text;
};

// Head of the spec list: empty until the first define_spec or
// load_builtin_specs links the built-in entries; run-time entries go in
// front of them.
extern spec_entry *spec_list;

// The current texts of the built-in entries, in list order. The interpreter
// reads some of them directly (%a asm, %A asm_final, %C cpp, %1 trelc, %2
// trelcxx, %E endfile, %G libvelk, %l link, %L lib, %S startfile). Texts the
// driver sets while it starts are empty until then.
extern const char *asm_spec;
extern const char *asm_debug_spec;
extern const char *asm_debug_option_spec;
extern const char *asm_final_spec;
extern const char *asm_options_spec;
extern const char *invoke_as_spec;
extern const char *cpp_spec;
extern const char *cpp_options_spec;
extern const char *cpp_debug_options_spec;
extern const char *cpp_unique_options_spec;
extern const char *trad_capable_cpp_spec;
extern const char *trelc_spec;
extern const char *trelc_options_spec;
extern const char *trelcxx_spec;
extern const char *link_velk_c_sequence_spec;
extern const char *link_ssp_spec;
extern const char *endfile_spec;
extern const char *link_spec;
extern const char *lib_spec;
extern const char *link_yornomp_spec;
extern const char *libvelk_spec;
extern const char *startfile_spec;
extern const char *cross_compile_spec;
// Set by process_command, with compiler_version_number, before any option is
// handled (so that -dumpspecs shows it).
extern const char *version_spec;
// The multilib strings are set by assemble_multilib_strings at start-up.
extern const char *multilib_spec;
extern const char *multilib_defaults_spec;
extern const char *multilib_extra_spec;
extern const char *multilib_matches_spec;
extern const char *multilib_exclusions_spec;
extern const char *multilib_options_spec;
extern const char *multilib_reuse_spec;
extern const char *linker_spec;
extern const char *linker_plugin_file_spec;
// Set with set_static_spec by run_driver when the LTO wrapper program is
// found.
extern const char *lto_run_spec;
extern const char *lto_velk_spec;
extern const char *post_link_spec;
extern const char *link_libvelk_spec;
extern const char *md_exec_prefix_spec;
extern const char *md_startfile_prefix_spec;
extern const char *md_startfile_prefix_1_spec;
extern const char *startfile_prefix_spec;
extern const char *sysroot_spec;
extern const char *sysroot_suffix_spec;
extern const char *sysroot_hdrs_suffix_spec;
extern const char *self_spec;

// Number of built-in list entries (the extra entry asm_cpu_spec not counted).
constexpr int builtin_spec_count = 45;

// The link command: not a list entry. Holds the built-in command from the
// start; a specs file may replace it with "*link_command:" (or with a row of
// an empty name).
extern const char *link_command_spec;

// The sysroot suffixes computed from sysroot_suffix_spec and
// sysroot_hdrs_suffix_spec, or null.
extern const char *target_sysroot_suffix;
extern const char *target_sysroot_hdrs_suffix;

// Sets the named spec, creating an entry at the head of the list when none
// has the name. A text starting with '+' and a whitespace character is
// appended to the old text (without the '+'); any other text replaces it.
void define_spec(const char *name, const char *text, bool from_user);

// Replaces the text of the built-in entry whose text slot is VARIABLE (the
// address of one of the variables above); an unknown variable is an internal
// error.
void set_static_spec(const char **variable, const char *text, bool owns_text);

// Makes the built-in specs current (does nothing when the list is linked).
void load_builtin_specs();

// The entry with exactly this name, or null.
spec_entry *lookup_spec(const char *name, size_t length);

// Reads one specs file. IS_MAIN disables the '%' directives; FROM_USER is
// passed to every define_spec of the file. Every error is fatal.
void read_specs_file(const char *path, bool is_main, bool from_user);

// One entry of a specs file, as the reader meets it.
struct specs_file_item {
  enum kind_type { include, include_noerr, rename, definition } kind;
  // The file name of an include, the old name of a rename, the name of a
  // definition ("*NAME", a suffix, '@' and a language, or empty); a heap
  // text.
  char *name;
  // The new name of a rename, the text of a definition (backslash-newline
  // pairs and "#" comments removed); a heap text, or null.
  char *value;
};

// A malformed entry: the message (taking the offset as %td) and the offset
// of the fault in the file's text.
struct specs_file_error {
  const char *format;
  ptrdiff_t offset;
};

// Parses the entry at or after *POSITION of BUFFER (LENGTH characters with
// carriage returns resolved, and a null character after them) and advances
// *POSITION past it. False at the end of the text, and for a malformed
// entry (ERROR->format is then set). IS_MAIN: a '%' line is a definition,
// not a directive.
bool next_specs_file_item(const char *buffer, size_t length, const char **position, bool is_main,
                          specs_file_item *item, specs_file_error *error);

// The first position at or after TEXT that is not a blank and not inside a
// comment line; stops at the second of three newlines in a row.
const char *skip_spec_blanks(const char *text);

// The installation's "specs" file along the start-file search path, as a
// heap text, or null. Relative directories of the path are not searched.
char *find_installation_specs_file();

// For NAME "arch": every "%(VALUE)" of TEMPLATE becomes the configured
// default and the result is applied as a self spec. Other names: nothing.
void apply_option_default_spec(const char *name, const char *templ);

// Expands TEXT and decodes the words it produced as options of the command
// line.
void apply_self_spec(const char *text);

// The start-up sequence: process_command, then the specs, the self specs,
// the search directories from the specs, switch validation and multilib
// selection.
void prepare_specs(unsigned int decoded_options_count, decoded_option *decoded_options);

// Under -fcompare-debug, the switch tables of the first and of the second
// compilation, set aside by prepare_specs (the first is current after it).
extern switch_table compare_debug_first_switches;
extern switch_table compare_debug_second_switches;

// -dumpspecs: installs the built-in specs and prints every list entry as
// "*NAME:\nTEXT\n\n", then the link command, on OUT.
void print_dumpspecs(FILE *out);
