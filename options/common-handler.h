// The handler of OPTF_COMMON options: the diagnostics settings, sanitizer
// lists, debug formats and levels, and the options that an option implies.
#pragma once

#include "options/dispatch.h"
#include "options/suggest.h"

// Debug formats: the bits of write_symbols.
enum debug_format : int {
  NO_DEBUG = 0,
  DWARF2_DEBUG = 2,
  VMS_DEBUG = 4,
  CTF_DEBUG = 8,
  BTF_DEBUG = 16,
  CODEVIEW_DEBUG = 32,
};

bool common_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)());

// Chooses the debug format FORMAT (NO_DEBUG for the plain "-g" forms) and
// the level given by LEVEL_TEXT ("" for the default level).
void set_debug_level(debug_format format, const char *level_text, options_struct *opts,
                     options_struct *opts_set, source_loc loc);

// Splits TEXT at commas (a backslash before a comma keeps the comma) and
// appends every piece, the last one only when it is not empty, as a use of
// OPTION_INDEX; creates the vector on first use.
void append_comma_separated_items(deferred_option_vec **vec, size_t option_index, const char *text);

// Parses the 1 to 4 colon-separated numbers of "-falign-NAME=" TEXT; true
// when they are valid.  The first number goes to *VALUE_OUT.
bool parse_align_values(source_loc loc, const char *text, const char *name, int *value_out);

// The base name of diagnostic output files.
const char *diagnostic_output_base_name(const options_struct *opts);

// The two diagnostics-output options; they lack the driver class, so the
// drivers pass them to the compilers proper and never call these.
void handle_OPT_fdiagnostics_add_output_(diagnostics::context *dc, const char *arg);
void handle_OPT_fdiagnostics_set_output_(diagnostics::context *dc, const char *arg);

// The generated implications: after OPTION_INDEX was handled, each option it
// implies that the user did not set is handled with the same value.
void common_handle_option_auto(options_struct *opts, options_struct *opts_set,
                               size_t option_index, int64_t value, uint32_t lang_mask,
                               diagnostics::message_kind kind, source_loc loc,
                               const option_handler_set *handlers, diagnostics::context *dc);

// The arguments of "--help=", in command-line order.
extern string_vec help_option_arguments;
// The directory of "-fprofile-generate=" and "-fprofile-use=", and the file
// of "-fauto-profile=", or none.
extern const char *profile_data_prefix;
extern const char *auto_profile_file;
