// The driver's own option handler, the two callbacks of its handler set, and
// the driver-wide state that the options set.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "options/dispatch.h"

// -### count; -### also turns -v on.
extern int echo_only_level;
extern bool help_requested;
extern bool version_requested;
// 0 none, 1 --target-help, 2 --help=.
extern int subprocess_help_kind;
extern const char *completion_prefix;
extern const char *target_system_root;
extern bool system_root_changed;
extern bool preprocess_only_given;
// Set by process_command when -c, -S or -E is on the command line.
extern bool compile_only_given;
extern bool output_option_given;
extern const char *output_file_name;
// Owned heap copies (the last -dumpdir, -dumpbase, -dumpbase-ext), or null.
extern char *dump_directory;
extern char *dump_base;
extern char *dump_base_extension;
// 0 off, 1 "cwd", 2 keep intermediate files, 3 "obj".
extern int save_temps_mode;
extern bool save_temps_overrides_dumpdir;
extern int compare_debug_mode;
extern const char *compare_debug_option;
extern bool compare_debug_second_given;
// The -foffload= targets separated by ':', or null.
extern char *offload_target_list;
// ".plaf", ".zorid", ".mold", ".wild", or null.
extern const char *linker_name_suffix;
extern bool link_hardening_blocked;
extern bool static_link_given;

struct user_specs_file {
  user_specs_file *next;
  const char *file_name;
};
// The -specs= files in command-line order.
extern user_specs_file *user_specs_list;

// The -x language in force (null for none), and the input count when it was
// given (-1 until then).
extern const char *current_language;
extern int last_language_input_count;
extern FILE *report_times_file;
extern const char *truncate_file_name;

// Heap copies of the texts for the assembler (-Wa, -Xassembler), the
// preprocessor (-Wp, -Xpreprocessor) and the linker.
extern std::vector<char *> assembler_option_list;
extern std::vector<char *> preprocessor_option_list;
extern std::vector<char *> linker_option_list;
void append_assembler_option(const char *text, size_t length);
void append_preprocessor_option(const char *text, size_t length);
void append_linker_option(const char *text, size_t length);

// Whether -v (or -###) is in force.
bool verbose_requested();

// The handler of the driver option class and the two callbacks of the
// driver's handler set.

bool driver_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)());

// Unknown options: unknown -Wno- options and other unknown options become
// switches (the compilers proper or a specs file may know them); false when
// taken care of, true when the option is to be reported as unrecognised.
bool defer_unknown_option(const decoded_option *decoded);

// Options of another class become switches for the compilers proper, except
// those the driver must reject.
void defer_other_language_option(const decoded_option *decoded, uint32_t lang_mask);

// The handler set through which the command line and the self specs reach the
// driver's, the common and the target handler, with the two callbacks above.
extern const option_handler_set driver_option_handlers;

// True when NAME (LENGTH characters) is an acceptable -foffload= target;
// otherwise reports the error and the note with the valid names.
bool validate_offload_target_list(const char *name, size_t length);
