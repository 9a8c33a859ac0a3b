// The handler of OPTF_COMMON options.
#include "options/common-handler.h"

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "diagnostics/text-sink.h"
#include "options/help.h"
#include "options/option-table.h"
#include "options/sanitizers.h"
#include "support/alloc.h"

// Filled by the --help= case with heap copies of the arguments, one entry for each time the option
// is handled.
string_vec help_option_arguments;
// Holds the argument pointer of the latest -fprofile-generate= or -fprofile-use= option. The text
// is not copied here, so it must live as long as this variable is used.
const char *profile_data_prefix;
const char *auto_profile_file;

// ---- debug formats and levels ----------------------------------------------------

// Names of the debug formats by bit number.
static const char *const debug_format_names[] = {"none", "dwarf-2", "vms", "ctf", "btf", "codeview"};

// Gives the name for a conflict message. FORMAT must be NO_DEBUG or a single bit: format & (format
// - 1) is 0 for 4 (4 & 3), but 4 for 6 (6 & 5). NO_DEBUG has to leave early because __builtin_ctz
// is undefined for 0.
static const char *debug_format_name(int format) {
  if (format == NO_DEBUG)
    return debug_format_names[0];
  // A combination of formats has no single name.
  velk_assert((format & (format - 1)) == 0);
  int bit = __builtin_ctz(unsigned(format));
  velk_assert(bit < int(sizeof debug_format_names / sizeof debug_format_names[0]));
  return debug_format_names[bit];
}

// Merges one debug option into the formats chosen so far, then sets the level. write_symbols in
// opts holds the formats in force; its twin in opts_set holds those that were asked for by name,
// which the conflict test relies on. Apart from the plain -g path, formats combine only as DWARF
// with CTF or DWARF with BTF; any other new format replaces the earlier choice. The level step
// runs even after a conflict was reported.
void set_debug_level(debug_format format, const char *level_text, options_struct *opts,
                     options_struct *opts_set, source_loc loc) {
  int &symbols = opts->write_symbols;
  int &explicit_symbols = opts_set->write_symbols;
  if (format == NO_DEBUG) {
    if (symbols == NO_DEBUG) {
      // This default is not recorded as explicit, so a later option may replace it quietly: after
      // -g alone, -gvms finds explicit_symbols still NO_DEBUG and reports no conflict.
      symbols = DWARF2_DEBUG;
    } else if (symbols & (CTF_DEBUG | BTF_DEBUG | CODEVIEW_DEBUG)) {
      // -gctf followed by -g ends with both CTF and DWARF. When DWARF or VMS alone is already
      // chosen, neither branch applies and -g affects only the level.
      symbols |= DWARF2_DEBUG;
      explicit_symbols |= DWARF2_DEBUG;
    }
  } else if ((format == DWARF2_DEBUG || format == CTF_DEBUG) &&
             (symbols == DWARF2_DEBUG || symbols == CTF_DEBUG ||
              symbols == (DWARF2_DEBUG | CTF_DEBUG))) {
    // DWARF and CTF go together.
    symbols |= format;
    explicit_symbols |= format;
  } else if ((format == DWARF2_DEBUG || format == BTF_DEBUG) &&
             (symbols == DWARF2_DEBUG || symbols == BTF_DEBUG ||
              symbols == (DWARF2_DEBUG | BTF_DEBUG))) {
    // So do DWARF and BTF.
    symbols |= format;
    explicit_symbols |= format;
  } else {
    // Naming the same format twice is no conflict. -gdwarf followed by -gvms is one; the error is
    // reported and the new format still takes the place of the old.
    if (explicit_symbols != NO_DEBUG && symbols != NO_DEBUG && symbols != format)
      error_at(loc, "debug format %qs conflicts with prior selection", debug_format_name(format));
    symbols = format;
    explicit_symbols = format;
  }

  if (format == BTF_DEBUG) {
    // BTF has no levels.
    if (*level_text)
      error_at(loc, "unrecognized btf debug output level %qs", level_text);
    // The shared debug level is untouched at this point; the -gbtf case of common_handle_option
    // raises it afterwards.
    return;
  }
  // CTF has a level variable of its own. The other formats that get here, and plain -g, share
  // debug_info_level.
  int &level = format == CTF_DEBUG ? opts->ctf_debug_info_level : opts->debug_info_level;
  if (*level_text == '\0') {
    // Without a number, CTF goes to 2 whatever its level was, while the shared level is only ever
    // raised: -g1 -g gives 2, and -g3 -g keeps 3.
    if (format == CTF_DEBUG)
      level = 2;
    else if (level < 2)
      level = 2;
    return;
  }
  int err = 0;
  int64_t parsed = parse_integral_argument(level_text, &err, false);
  // A result of -1 means that the text was rejected. Levels 0 to 3 are stored; after either error
  // the previous level stays in force.
  if (parsed == -1)
    error_at(loc, "unrecognized debug output level %qs", level_text);
  else if (parsed > 3)
    error_at(loc, "debug output level %qs is too high", level_text);
  else
    level = int(parsed);
}

// The DWARF version in force before the current option: "-gdwarf-" stores its
// value before the handler runs, and a rejected version must leave the
// previous one in place.
static int accepted_dwarf_version = -1;

// Checks VALUE and keeps opts->dwarf_version and accepted_dwarf_version in step. With a default of
// 5, -gdwarf-4 makes both 4, and a following -gdwarf-9 is reported and puts 4 back into opts.
// DWARF output is requested in either case; the empty level text makes the shared level end at 2
// or higher.
static void handle_dwarf_version(options_struct *opts, options_struct *opts_set, int64_t value,
                                 source_loc loc) {
  // A negative value means that no version has been handled yet. The default is fetched on the
  // first call, and from then on the variable keeps its state for the whole process.
  if (accepted_dwarf_version < 0)
    accepted_dwarf_version = default_options_image.dwarf_version;
  if (value < 2 || value > 5) {
    error_at(loc, "dwarf version %wu is not supported", uint64_t(value));
    opts->dwarf_version = accepted_dwarf_version;
  } else {
    opts->dwarf_version = int(value);
    accepted_dwarf_version = int(value);
  }
  set_debug_level(DWARF2_DEBUG, "", opts, opts_set, loc);
}

// ---- sanitizers --------------------------------------------------------------------

// Sets the parameter PARAM to 0 unless the user set it.
#define CLEAR_PARAM_IF_UNSET(opts, opts_set, param)                                          \
  do {                                                                                       \
    if (!(opts_set)->param)                                                                  \
      (opts)->param = 0;                                                                     \
  } while (0)

// Merges the list ARG into the sanitizer flags already in force, so several options add up. The
// parameter changes below depend on the merged flags and not on this one list: they run again for
// each later option while a kernel sanitizer stays on, which just writes the same zeros. A
// parameter marked in opts_set keeps the user's value.
static void handle_fsanitize(options_struct *opts, options_struct *opts_set, const char *arg,
                             int64_t value, source_loc loc) {
  // Only a mark that the option was given; the mask itself is kept in opts.
  opts_set->flag_sanitize = 1;
  opts->flag_sanitize = parse_sanitizer_list(arg, loc, OPT_fsanitize_, opts->flag_sanitize, value);
  if (opts->flag_sanitize & SANITIZE_KERNEL_ADDRESS) {
    // Kernel address sanitizing has neither calls, globals, stack, allocas
    // nor use-after-return checks unless asked for.
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_asan_instrumentation_with_call_threshold);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_asan_globals);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_asan_stack);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_asan_instrument_allocas);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_asan_use_after_return);
  }
  if (opts->flag_sanitize & SANITIZE_KERNEL_HWADDRESS) {
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_hwasan_instrument_stack);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_hwasan_random_frame_tag);
    CLEAR_PARAM_IF_UNSET(opts, opts_set, param_hwasan_instrument_allocas);
  }
}

// ---- helpers of the cases outside the driver class ---------------------------------

void append_comma_separated_items(deferred_option_vec **vec, size_t option_index, const char *text) {
  // Splits TEXT at its commas and pushes each piece together with OPTION_INDEX: "a\,b,c" pushes
  // "a,b" and "c". The vector is created on first use, before any splitting, so even an empty text
  // leaves a vector that is not null but has no items.
  if (!*vec)
    *vec = static_cast<deferred_option_vec *>(checked_calloc(1, sizeof(deferred_option_vec)));
  size_t length = std::strlen(text);
  // One buffer serves all pieces in turn. No piece can be longer than the whole text, and an
  // escape makes it one character shorter, so length + 1 is enough.
  char *piece = static_cast<char *>(checked_malloc(length + 1));
  size_t used = 0;
  for (const char *p = text;; p++) {
    // This test has to come before the comma test, because it steps over the escaped comma that
    // would otherwise end the piece. A backslash in front of any other character is kept as it
    // stands.
    if (*p == '\\' && p[1] == ',') {
      piece[used++] = ',';
      p++;
      continue;
    }
    if (*p == ',' || *p == '\0') {
      bool last = *p == '\0';
      // An empty piece counts when a comma ends it but not when the text ends: "a,,b" pushes an
      // empty item between "a" and "b", while "a," pushes only "a".
      if (!last || used) {
        piece[used] = '\0';
        const char *item = options_concat(piece, nullptr);
        deferred_option_vec_push(*vec, {option_index, item, 1});
      }
      used = 0;
      if (last)
        break;
      continue;
    }
    piece[used++] = *p;
  }
  std::free(piece);
}

// Accepts one to four numbers from 0 to 65536 separated by colons, such as "16:8:32:4", and
// reports anything else. Only the first number goes to VALUE_OUT, which may be null when just the
// check is wanted; on failure it is not written.
bool parse_align_values(source_loc loc, const char *text, const char *name, int *value_out) {
  int values[4];
  int count = 0;
  const char *p = text;
  for (;;) {
    // Catches the empty text as well as a leading, doubled or trailing colon, since each of them
    // leaves p at something other than a digit.
    if (*p < '0' || *p > '9') {
      error_at(loc, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
      return false;
    }
    long long v = 0;
    // Once v is above 65536 further digits are skipped and not added, so a long number cannot
    // overflow. v is then at most 655369, which still fails the range check below.
    while (*p >= '0' && *p <= '9') {
      if (v <= 65536)
        v = v * 10 + (*p - '0');
      p++;
    }
    // Checked before the store, so a fifth number is refused and never written past the end of
    // values.
    if (count == 4) {
      error_at(loc, "invalid number of arguments for %<-falign-%s%> option: %qs", name, text);
      return false;
    }
    if (v > 65536) {
      error_at(loc, "%<-falign-%s%> is not between 0 and %d", name, 65536);
      return false;
    }
    values[count++] = int(v);
    if (*p == '\0')
      break;
    if (*p != ':') {
      error_at(loc, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
      return false;
    }
    p++;
  }
  if (value_out)
    *value_out = values[0];
  return true;
}

// Picks the base name for diagnostic output: dumpdir "out/" and dumpbase "a.c" give "out/a.c". The
// directory goes in front only when dumpbase is not marked as prefixed already and holds no slash.
// Without a dumpbase the base name of the main input is used.
const char *diagnostic_output_base_name(const options_struct *opts) {
  if (opts->opt_dumpbase && !opts->dump_base_name_prefixed && !std::strchr(opts->opt_dumpbase, '/') &&
      opts->opt_dumpdir)
    return options_concat(opts->opt_dumpdir, opts->opt_dumpbase, nullptr);
  if (opts->opt_dumpbase)
    return opts->opt_dumpbase;
  return opts->main_input_basename;
}

// These programs cannot build a sink from an output specification text; the
// two options that need one never reach their handlers in the drivers.
static void try_to_make_sink(diagnostics::context *, const char *) {
  internal_error("%s: no output sink can be built from an output specification here",
                 "try_to_make_sink");
}

// Writes "handling: OPTION ARG" to the call log when it is on and indents it.
static void log_output_option(diagnostics::context *dc, const char *option, const char *arg) {
  if (diagnostics::log_writer *log = dc->get_logger()) {
    log->log_line("handling: %s%s", option, arg);
    log->inc_depth();
  }
}

// Like its -set-output counterpart, this requires an argument that is not null, logs it and then
// ends in the internal error of try_to_make_sink.
void handle_OPT_fdiagnostics_add_output_(diagnostics::context *dc, const char *arg) {
  velk_assert(arg);
  log_output_option(dc, "-fdiagnostics-add-output=", arg);
  try_to_make_sink(dc, arg);
}

void handle_OPT_fdiagnostics_set_output_(diagnostics::context *dc, const char *arg) {
  velk_assert(arg);
  log_output_option(dc, "-fdiagnostics-set-output=", arg);
  try_to_make_sink(dc, arg);
}

// True when the user set option INDEX (its variable in the explicit options
// is nonzero).  Options without a variable count as unset.
static bool option_explicitly_set(const options_struct *opts_set, size_t index) {
  const void *var = option_variable(opts_set, index);
  if (!var)
    return false;
  const option_descriptor &option = option_table[index];
  // The variable has to be read with the width it was declared with. Reading a pointer or an
  // int64_t through an int could look at only a part of it and miss a value that is set.
  switch (option.var_kind) {
  case VAR_STRING:
    return *static_cast<const char *const *>(var) != nullptr;
  case VAR_DEFERRED:
    return *static_cast<deferred_option_vec *const *>(var) != nullptr;
  case VAR_SIZE:
    return *static_cast<const int64_t *>(var) != 0;
  default:
    if (option.option_attributes & OPTA_HOST_WIDE_INT)
      return *static_cast<const int64_t *>(var) != 0;
    return *static_cast<const int *>(var) != 0;
  }
}

// ---- implications ------------------------------------------------------------------

namespace {
// When CONDITION_INDEX is not none, the implication holds only while that
// option's variable is nonzero in the options in force.
struct implication {
  size_t option_index;
  size_t implied_index;
  size_t condition_index;
};
// The table size is one past the last valid index, so it cannot be mistaken for a real option.
constexpr size_t NO_CONDITION = option_table_size;

// Each row is one pair, so an option with several effects has several rows. -Wunused-parameter can
// be reached in two ways: -Wunused implies it without a condition, -Wextra only while -Wunused is
// on.
const implication implications[] = {
    {OPT_Wextra, OPT_Wabsolute_value, NO_CONDITION},
    {OPT_Wextra, OPT_Wcast_function_type, NO_CONDITION},
    {OPT_Wextra, OPT_Wclobbered, NO_CONDITION},
    {OPT_Wextra, OPT_Wempty_body, NO_CONDITION},
    {OPT_Wextra, OPT_Wexpansion_to_defined, NO_CONDITION},
    {OPT_Wextra, OPT_Wignored_qualifiers, NO_CONDITION},
    {OPT_Wextra, OPT_Wmaybe_musttail_local_addr, NO_CONDITION},
    {OPT_Wextra, OPT_Wmissing_field_initializers, NO_CONDITION},
    {OPT_Wextra, OPT_Wmissing_parameter_type, NO_CONDITION},
    {OPT_Wextra, OPT_Wmultiple_parameter_fwd_decl_lists, NO_CONDITION},
    {OPT_Wextra, OPT_Wold_style_declaration, NO_CONDITION},
    {OPT_Wextra, OPT_Woverride_init, NO_CONDITION},
    {OPT_Wextra, OPT_Wsign_compare, NO_CONDITION},
    {OPT_Wextra, OPT_Wsized_deallocation, NO_CONDITION},
    {OPT_Wextra, OPT_Wtemplate_names_tu_local, NO_CONDITION},
    {OPT_Wextra, OPT_Wtype_limits, NO_CONDITION},
    {OPT_Wextra, OPT_Wuninitialized, NO_CONDITION},
    {OPT_Wextra, OPT_Wunused_but_set_parameter_, OPT_Wunused},
    {OPT_Wextra, OPT_Wunused_parameter, OPT_Wunused},
    {OPT_Wpedantic, OPT_Wexpansion_to_defined, NO_CONDITION},
    {OPT_Wshadow, OPT_Wshadow_ivar, NO_CONDITION},
    {OPT_Wshadow, OPT_Wshadow_eq_local, NO_CONDITION},
    {OPT_Wshadow_eq_local, OPT_Wshadow_eq_compatible_local, NO_CONDITION},
    {OPT_Wuninitialized, OPT_Wmaybe_uninitialized, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_but_set_parameter_, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_but_set_variable_, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_function, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_label, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_local_typedefs, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_parameter, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_value, NO_CONDITION},
    {OPT_Wunused, OPT_Wunused_variable, NO_CONDITION},
    {OPT_fcondition_coverage, OPT_ftest_coverage, NO_CONDITION},
    {OPT_fpath_coverage, OPT_ftest_coverage, NO_CONDITION},
    {OPT_fnon_call_exceptions, OPT_fexceptions, NO_CONDITION},
    {OPT_ftree_vectorize, OPT_ftree_loop_vectorize, NO_CONDITION},
    {OPT_ftree_vectorize, OPT_ftree_slp_vectorize, NO_CONDITION},
    {OPT_funroll_all_loops, OPT_funroll_loops, NO_CONDITION},
    {OPT_funroll_loops, OPT_frename_registers, NO_CONDITION},
    {OPT_funroll_loops, OPT_fweb, NO_CONDITION},
    {OPT_fvar_tracking_uninit, OPT_fvar_tracking, NO_CONDITION},
};
} // namespace

// Reads the variable as an int, so INDEX must name an option whose variable has that type; the
// condition column uses only OPT_Wunused. An option without a variable counts as zero.
static bool option_value_nonzero(const options_struct *opts, size_t index) {
  const void *var = option_variable(opts, index);
  return var && *static_cast<const int *>(var) != 0;
}

// Hands VALUE on to the options that OPTION_INDEX implies, so -Wno-extra turns off what -Wextra
// turns on. An implied option that the user set is left alone in both directions: with
// -Wno-sign-compare given first, -Wextra does not bring that warning back.
void common_handle_option_auto(options_struct *opts, options_struct *opts_set,
                               size_t option_index, int64_t value, uint32_t lang_mask,
                               diagnostics::message_kind kind, source_loc loc,
                               const option_handler_set *handlers, diagnostics::context *dc) {
  for (const implication &i : implications) {
    if (i.option_index != option_index || option_explicitly_set(opts_set, i.implied_index))
      continue;
    // The condition is judged by the options handled so far. If -Wunused is still off when -Wextra
    // arrives, the row is skipped, and a later -Wunused brings the warning in through its own row.
    if (i.condition_index != NO_CONDITION && !option_value_nonzero(opts, i.condition_index))
      continue;
    apply_generated_option(opts, opts_set, i.implied_index, nullptr, value, lang_mask, kind, loc,
                           handlers, dc);
  }
}

// ---- the handler ---------------------------------------------------------------------

// Bits of flag_callgraph_info.
constexpr int CALLGRAPH_INFO_NAKED = 0x1;
constexpr int CALLGRAPH_INFO_STACK_USAGE = 0x2;
constexpr int CALLGRAPH_INFO_DYNAMIC_ALLOC = 0x4;

// The "-d" letters.
static void handle_dump_letters(options_struct *opts, const char *letters, source_loc loc,
                                diagnostics::context *dc) {
  // The letters act one by one, so "-dpH" does the work of -dp and -dH. An unknown letter only
  // draws a warning, and the letters after it are still handled.
  for (const char *p = letters; *p; p++) {
    switch (*p) {
    case 'A':
      opts->flag_debug_asm = 1;
      break;
    case 'p':
      opts->flag_print_asm_name = 1;
      break;
    case 'P':
      // P includes the effect of p.
      opts->flag_dump_rtl_in_asm = 1;
      opts->flag_print_asm_name = 1;
      break;
    case 'a':
      opts->flag_dump_all_passed = 1;
      break;
    case 'x':
      opts->rtl_dump_and_exit = 1;
      break;
    case 'D':
    case 'I':
    case 'M':
    case 'N':
    case 'U':
      // Accepted without any effect here, which keeps these letters out of the warning in the
      // default case.
      break;
    case 'H': {
      // Raises the soft core size limit to the hard one, which a process may do without
      // privileges. Together with aborting on errors this lets a failure leave a core file as
      // large as the hard limit allows.
      rlimit limit;
      if (getrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error(loc, "getting core file size maximum limit: %m");
      limit.rlim_cur = limit.rlim_max;
      if (setrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error(loc, "setting core file size limit to maximum: %m");
      dc->m_abort_on_error = true;
      break;
    }
    default:
      warning_at(loc, 0, "unrecognized velk debugging option: %c", *p);
      break;
    }
  }
}

// "-Werror=": the named warning becomes an error (VALUE 1) or a warning again.
static void handle_werror_equals(const char *arg, int64_t value, uint32_t lang_mask,
                                 source_loc loc, const option_handler_set *handlers,
                                 options_struct *opts, options_struct *opts_set,
                                 diagnostics::context *dc) {
  // Builds the option name to look up, "Wformat" from "format". This heap text has to live until
  // control_warning_option has returned, because joined may point into it.
  char *name = concat_strings("W", arg, nullptr);
  const char *negative = value ? "" : "no-";
  size_t index = lookup_option(name, lang_mask);
  if (index == OPTION_INDEX_UNKNOWN) {
    // The candidates are freed only after the error call, which still uses hint.
    option_suggester suggester;
    const char *hint = suggest_option(&suggester, name);
    if (hint)
      error_at(loc, "%<-W%serror=%s%>: no option %<-%s%>; did you mean %<-%s%>?", negative, arg,
               name, hint);
    else
      error_at(loc, "%<-W%serror=%s%>: no option %<-%s%>", negative, arg, name);
    string_vec_free(&suggester.candidates);
  } else if (!(option_table[index].flags & OPTF_WARNING)) {
    error_at(loc, "%<-Werror=%s%>: %<-%s%> is not an option that controls warnings", arg, name);
  } else {
    // A joined warning option takes the rest of the name as its argument
    // ("-Werror=format=2").
    const option_descriptor &option = option_table[index];
    const char *joined = (option.flags & OPTF_JOINED) ? name + option.text_length : nullptr;
    control_warning_option(index, value ? diagnostics::message_kind::error
                                        : diagnostics::message_kind::warning,
                           joined, value != 0, loc, lang_mask, handlers, opts, opts_set, dc);
  }
  std::free(name);
}

// "-fpatchable-function-entry=": N or N,M with M not above N, both at most
// 65535.
static void check_patchable_function_entry(const char *arg, source_loc loc) {
  // Checks the syntax only and stores nothing. "5,3" passes; "3,5" fails because M is above N, and
  // "5," fails because a digit has to follow the comma.
  const char *p = arg;
  long long numbers[2] = {0, 0};
  int count = 0;
  bool ok = true;
  while (ok) {
    if (*p < '0' || *p > '9') {
      ok = false;
      break;
    }
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
      // Digits past the limit are skipped and not added, so v cannot overflow. It stops at 655359
      // at most, which the final test still rejects.
      if (v <= 65535)
        v = v * 10 + (*p - '0');
      p++;
    }
    // count is at most 1 before this store: a comma after the second number clears ok and ends the
    // loop, so a third number never gets here.
    numbers[count++] = v;
    if (*p == '\0')
      break;
    if (*p != ',' || count == 2)
      ok = false;
    else
      p++;
  }
  if (!ok || numbers[0] > 65535 || numbers[1] > 65535 || (count == 2 && numbers[1] > numbers[0]))
    error_at(loc, "invalid arguments for %<-fpatchable-function-entry%>");
}

// Accepts none, jobserver, auto, or digits of which at least one is not zero: "8" and "08" pass,
// "0" and the empty text do not. No number is computed, so a long row of digits cannot overflow.
static bool valid_lto_argument(const char *arg) {
  if (std::strcmp(arg, "none") == 0 || std::strcmp(arg, "jobserver") == 0 ||
      std::strcmp(arg, "auto") == 0)
    return true;
  if (!*arg)
    return false;
  bool nonzero = false;
  for (const char *p = arg; *p; p++) {
    if (*p < '0' || *p > '9')
      return false;
    nonzero |= *p != '0';
  }
  return nonzero;
}

// "-fcallgraph-info=": the comma-separated words su and da.
static bool valid_callgraph_info(const char *arg) {
  // Takes one word at a time up to the next comma. "su,da", "su," and the empty text pass;
  // "su,,da" fails on the empty word in the middle. The -fcallgraph-info= case depends on this
  // strict check when it later searches the text with strstr.
  for (const char *p = arg; *p;) {
    size_t length = std::strcspn(p, ",");
    if (!((length == 2 && std::strncmp(p, "su", 2) == 0) ||
          (length == 2 && std::strncmp(p, "da", 2) == 0)))
      return false;
    p += length;
    if (*p == ',')
      p++;
  }
  return true;
}

// The names of "-fzero-call-used-regs=" with their bits: which registers
// are zeroed (used ones only, general ones only, argument ones only; leafy:
// used ones in leaf functions, all in others).
namespace {
// The bits are combined with or: used-gpr is 0x8 | 0x1 | 0x2 = 0xb, and leafy is 0x8 | 0x10 =
// 0x18. Each name except skip carries ZERO_REGS_ENABLED, so a value of 0 means that nothing is
// zeroed.
constexpr int ZERO_REGS_ONLY_USED = 0x1, ZERO_REGS_ONLY_GPR = 0x2, ZERO_REGS_ONLY_ARG = 0x4,
              ZERO_REGS_ENABLED = 0x8, ZERO_REGS_LEAFY = 0x10;
struct zero_regs_name {
  const char *name;
  int bits;
};
// The names are compared as a whole, so the order of the rows does not matter and "used" cannot
// hide "used-gpr".
const zero_regs_name zero_call_used_regs_names[] = {
    {"skip", 0},
    {"used-gpr-arg", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_USED | ZERO_REGS_ONLY_GPR | ZERO_REGS_ONLY_ARG},
    {"used-gpr", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_USED | ZERO_REGS_ONLY_GPR},
    {"used-arg", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_USED | ZERO_REGS_ONLY_ARG},
    {"used", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_USED},
    {"all-gpr-arg", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_GPR | ZERO_REGS_ONLY_ARG},
    {"all-gpr", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_GPR},
    {"all-arg", ZERO_REGS_ENABLED | ZERO_REGS_ONLY_ARG},
    {"all", ZERO_REGS_ENABLED},
    {"leafy-gpr-arg", ZERO_REGS_ENABLED | ZERO_REGS_LEAFY | ZERO_REGS_ONLY_GPR | ZERO_REGS_ONLY_ARG},
    {"leafy-gpr", ZERO_REGS_ENABLED | ZERO_REGS_LEAFY | ZERO_REGS_ONLY_GPR},
    {"leafy-arg", ZERO_REGS_ENABLED | ZERO_REGS_LEAFY | ZERO_REGS_ONLY_ARG},
    {"leafy", ZERO_REGS_ENABLED | ZERO_REGS_LEAFY},
};
} // namespace

// Sets VAR of OPTS to VALUE unless the user set it.
#define SET_IF_UNSET(opts, opts_set, var, value)                                             \
  do {                                                                                       \
    if (!(opts_set)->var)                                                                    \
      (opts)->var = (value);                                                                 \
  } while (0)

// The first two flags run against ON: turning unsafe math on drops trapping math and signed zeros,
// and turning it off restores both. Flags that the user set keep their values.
static void set_unsafe_math_optimizations_flags(options_struct *opts, options_struct *opts_set,
                                                bool on) {
  SET_IF_UNSET(opts, opts_set, flag_trapping_math, !on);
  SET_IF_UNSET(opts, opts_set, flag_signed_zeros, !on);
  SET_IF_UNSET(opts, opts_set, flag_associative_math, on);
  SET_IF_UNSET(opts, opts_set, flag_reciprocal_math, on);
}

static void set_fast_math_flags(options_struct *opts, options_struct *opts_set, bool on) {
  // An explicit choice for unsafe math is respected as a whole: then neither its own flag nor the
  // four flags that depend on it are touched.
  if (!opts_set->flag_unsafe_math_optimizations) {
    opts->flag_unsafe_math_optimizations = on;
    set_unsafe_math_optimizations_flags(opts, opts_set, on);
  }
  SET_IF_UNSET(opts, opts_set, flag_finite_math_only, on);
  // These two are cleared when fast math is turned on but are not set when it is turned off, so
  // -fno-fast-math leaves them as they are.
  if (on) {
    SET_IF_UNSET(opts, opts_set, flag_signaling_nans, 0);
    SET_IF_UNSET(opts, opts_set, flag_rounding_math, 0);
  }
}

// Every sink that follows the reference printer takes over its settings.
static void refresh_sink_printers(diagnostics::context *dc) {
  // Has to run after each change to the reference printer, or the sinks that follow it would go on
  // with the old settings. Sinks that do not follow it are skipped.
  for (unsigned i = 0; i < dc->num_sinks(); i++)
    if (dc->get_sink(i).is_following_reference_printer())
      dc->get_sink(i).refresh_printer();
}

// Changes text sinks only, since as_text_sink gives null for the others. The last branch takes any
// index not tested before it, so callers must pass one of the three nesting options.
static void set_text_sink_nesting(diagnostics::context *dc, size_t index, bool on) {
  for (unsigned i = 0; i < dc->num_sinks(); i++)
    if (diagnostics::text_sink *sink = dc->get_sink(i).as_text_sink()) {
      if (index == OPT_fdiagnostics_show_nesting)
        sink->m_show_nesting = on;
      else if (index == OPT_fdiagnostics_show_nesting_levels)
        sink->m_show_nesting_levels = on;
      else
        sink->m_show_locations_in_nesting = on;
    }
}

// --target-help: the target's options.  --help: the options of each
// language of the mask, then the language-independent ones.
static void print_help_groups(bool target_only, options_struct *opts, uint32_t lang_mask) {
  if (target_only) {
    print_specific_help(OPTF_TARGET, 0, 0, opts, lang_mask);
    return;
  }
  // Walks up from bit 0 and stops at the first bit outside OPTF_LANGUAGE_MASK. The language bits
  // therefore have to be contiguous from the lowest bit, or those after a gap would get no help
  // text.
  for (uint32_t bit = 1; bit & OPTF_LANGUAGE_MASK; bit <<= 1)
    if (lang_mask & bit)
      print_specific_help(bit, 0, 0, opts, lang_mask);
  print_specific_help(OPTF_COMMON, 0, 0, opts, lang_mask);
}

// Carries out one decoded option. The switch does what is special to it, and
// common_handle_option_auto then spreads its value to the options it implies. A break therefore
// still leads to the implications, even after a reported error, while returning false skips them.
// Results go to opts, to the diagnostics context or to the global variables at the top; opts_set
// tells which settings the user made and must not be overridden.
bool common_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)()) {
  velk_assert(decoded->canonical_count <= 2);
  size_t index = decoded->option_index;
  const char *arg = decoded->argument;
  int64_t value = decoded->value;

  switch (index) {
  // -- cases reached in the drivers --
  case OPT__help:
  case OPT__target_help:
    // The drivers print their own help; a handler for another language mask
    // prints the option groups.
    if (lang_mask != OPTF_DRIVER)
      print_help_groups(index == OPT__target_help, opts, lang_mask);
    break;
  case OPT__version:
  case OPT__completion_:
  case OPT_fmultiflags:
  case OPT_foffload_options_:
  case OPT_fuse_ld_plaf:
  case OPT_fuse_ld_zorid:
  case OPT_fuse_ld_lld:
  case OPT_fuse_ld_mold:
  case OPT_fuse_ld_wild:
  case OPT_gz:
    break;
  case OPT_gz_: {
    // The driver passes the choice to the assembler and the linker through
    // the specs, which know the values of the enumeration only; another
    // value would silently give uncompressed sections.
    const option_descriptor &option = option_table[index];
    int found;
    // A negative result means that the argument is none of the enumeration's values. Only this
    // outcome counts; the value placed in found is not used.
    if (enum_value_for_argument(option_enum_table[option.var_enum].values(), arg, 0, &found,
                                OPTF_DRIVER) < 0)
      report_option_error(loc, &option, decoded->command_line_text, arg, DECODE_ERR_BAD_ENUM,
                          lang_mask);
    break;
  }
  case OPT__help_:
    string_vec_push(&help_option_arguments, checked_strdup(arg));
    opts->exit_after_options = 1;
    break;
  case OPT_fdiagnostics_color_:
    colorize_init(*dc, int(value));
    break;
  case OPT_fdiagnostics_urls_:
    determine_url_format(*dc, int(value));
    break;
  case OPT_fdiagnostics_text_art_charset_:
    diagnostics::set_text_art_charset(*dc, int(value));
    break;
  case OPT_freport_bug:
    dc->m_report_bug = value != 0;
    break;
  case OPT_fsanitize_:
    handle_fsanitize(opts, opts_set, arg, value, loc);
    break;
  case OPT_fsanitize_trap_:
    opts->flag_sanitize_trap =
        parse_sanitizer_list(arg, loc, OPT_fsanitize_trap_, opts->flag_sanitize_trap, value);
    break;
  case OPT_fsanitize_trap:
    // Changes just the bits in SANITIZE_TRAP_ALL; any other bits of the mask stay as they were.
    if (value)
      opts->flag_sanitize_trap |= SANITIZE_TRAP_ALL;
    else
      opts->flag_sanitize_trap &= ~SANITIZE_TRAP_ALL;
    break;
  case OPT_fsanitize_address_use_after_scope:
    opts->flag_sanitize_address_use_after_scope = int(value);
    break;
  case OPT_g:
  case OPT_gyorndb:
    // Neither option names a format, so NO_DEBUG is passed and set_debug_level keeps the present
    // format or picks the default.
    set_debug_level(NO_DEBUG, arg, opts, opts_set, loc);
    break;
  case OPT_gbtf:
  case OPT_gcodeview:
    set_debug_level(index == OPT_gbtf ? BTF_DEBUG : CODEVIEW_DEBUG, arg, opts, opts_set, loc);
    // For BTF, set_debug_level did not touch the shared level, and for CodeView the argument may
    // have asked for less than 2. Both end at 2 or higher: -gcodeview1 becomes 2, and -gcodeview3
    // stays at 3.
    if (opts->debug_info_level <= 1)
      opts->debug_info_level = 2;
    break;
  case OPT_gctf:
    set_debug_level(CTF_DEBUG, arg, opts, opts_set, loc);
    // set_debug_level changed only the CTF level, so the shared one is raised here. -gctf0 is the
    // exception: its CTF level is 0 and the shared level stays as it was.
    if (opts->debug_info_level <= 1 && opts->ctf_debug_info_level > 0)
      opts->debug_info_level = 2;
    break;
  case OPT_gdwarf:
    // -gdwarf4 could mean version 4 or level 4, so it is refused before any debug setting changes.
    if (*arg) {
      error_at(loc,
               "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or %<-gdwarf%> "
               "%<-g%s%> for debug level",
               arg, arg, arg);
      break;
    }
    // No version was given, so the one in force goes through the same check and is accepted again;
    // the call is made for its other effect, the request for DWARF output.
    handle_dwarf_version(opts, opts_set, opts->dwarf_version, loc);
    break;
  case OPT_gdwarf_:
    handle_dwarf_version(opts, opts_set, value, loc);
    break;
  case OPT_gvms:
    set_debug_level(VMS_DEBUG, arg, opts, opts_set, loc);
    break;

  // -- cases of options outside the driver class --
  case OPT_O:
  case OPT_Ofast:
  case OPT_Og:
  case OPT_Os:
  case OPT_Oz:
    break;
  case OPT_Wattributes_:
    // A nonzero value is the positive form, which takes no list; only -Wno-attributes= reaches the
    // append below.
    if (value) {
      error_at(loc, "arguments ignored for %<-Wattributes=%>; use %<-Wno-attributes=%> instead");
    } else if (*arg && arg[std::strlen(arg) - 1] == ',') {
      error_at(loc, "trailing %<,%> in arguments for %<-Wno-attributes=%>");
    } else {
      append_comma_separated_items(&opts->flag_ignored_attributes, index, arg);
    }
    break;
  case OPT_Werror:
    dc->m_warning_as_error_requested = value != 0;
    break;
  case OPT_Werror_:
    handle_werror_equals(arg, value, lang_mask, loc, handlers, opts, opts_set, dc);
    break;
  case OPT_Wfatal_errors:
    dc->m_fatal_errors = value != 0;
    break;
  case OPT_Wsystem_headers:
    dc->m_warn_system_headers = value != 0;
    break;
  case OPT_fshow_column:
    dc->m_show_column = value != 0;
    break;
  case OPT_w:
    dc->m_inhibit_warnings = value != 0;
    break;
  case OPT_fdiagnostics_show_cwe:
    dc->m_show_cwe = value != 0;
    break;
  case OPT_fdiagnostics_show_rules:
    dc->m_show_rules = value != 0;
    break;
  case OPT_fdiagnostics_show_option:
    dc->m_show_option_requested = value != 0;
    break;
  case OPT_fdiagnostics_show_highlight_colors:
    dc->enable_highlight_colors(value != 0);
    break;
  case OPT_fdiagnostics_show_caret:
    dc->m_source_printing.enabled = value != 0;
    break;
  case OPT_fdiagnostics_show_labels:
    dc->m_source_printing.show_labels = value != 0;
    break;
  case OPT_fdiagnostics_show_line_numbers:
    dc->m_source_printing.show_line_numbers = value != 0;
    break;
  case OPT_fdiagnostics_show_event_links:
    dc->m_source_printing.show_event_links = value != 0;
    break;
  case OPT_fdiagnostics_minimum_margin_width_:
    dc->m_source_printing.min_margin_width = int(value);
    break;
  case OPT_fdiagnostics_escape_format_:
    dc->m_escape_format = int(value);
    break;
  case OPT_fdiagnostics_path_format_:
    dc->m_path_format = int(value);
    break;
  case OPT_fdiagnostics_show_path_depths:
    dc->m_show_path_depths = value != 0;
    break;
  case OPT_fdiagnostics_column_unit_:
    dc->m_column_unit = int(value);
    break;
  case OPT_fdiagnostics_column_origin_:
    dc->m_column_origin = int(value);
    break;
  case OPT_ftabstop_:
    // A width outside 1 to 100 is dropped without a message, and the previous tab stop stays.
    if (value >= 1 && value <= 100)
      dc->m_tabstop = int(value);
    break;
  case OPT_fmax_errors_:
    dc->m_max_errors = unsigned(value);
    break;
  case OPT_Wstack_usage_:
    // -1 is the one value that switches the collecting of stack usage off; a limit of 0 still
    // needs it.
    opts->flag_stack_usage_info = value != -1;
    break;
  // "-Wstrict-aliasing" and "-Wstrict-overflow" are aliases that supply
  // levels 3 and 2 (0 for their negative forms); the "=" forms' variables
  // hold the level already.
  case OPT_aux_info:
    opts->flag_gen_aux_info = 1;
    break;
  case OPT_d:
    handle_dump_letters(opts, arg, loc, dc);
    break;
  case OPT_falign_functions_:
  case OPT_falign_jumps_:
  case OPT_falign_labels_:
  case OPT_falign_loops_:
    // The name between "-falign-" and "=".
    {
      // Skips the 8 characters of "-falign-"; the length then leaves out the final "=".
      // "-falign-functions=" gives "functions=" and a length of 9, the longest of the four names,
      // which takes 10 of the 16 bytes with its terminator.
      const char *text = option_table[index].text() + 8;
      char name[16];
      size_t length = std::strlen(text) - 1;
      velk_assert(length < sizeof name);
      std::memcpy(name, text, length);
      name[length] = '\0';
      // The null pointer means that only the check and its messages are wanted; the parsed numbers
      // are dropped.
      parse_align_values(loc, arg, name, nullptr);
    }
    break;
  case OPT_flto_:
    if (!valid_lto_argument(arg))
      error_at(loc, "unrecognized argument to %<-flto=%> option: %qs", arg);
    break;
  case OPT_foffload_abi_:
  case OPT_foffload_abi_host_opts_:
    error_at(loc, "%qs option can be specified only for offload compiler",
             index == OPT_foffload_abi_ ? "-foffload-abi" : "-foffload-abi-host-opts");
    break;
  case OPT_fpack_struct_:
    // A power of two shares no bit with the number just below it: 8 & 7 is 0, while 12 & 11 is 8.
    // Zero passes the same test, so 0, 1, 2, 4, 8 and 16 are stored.
    if (value > 16 || (value & (value - 1)) != 0)
      error_at(loc, "structure alignment must be a small power of two, not %wu", uint64_t(value));
    else
      opts->flag_pack_struct = int(value);
    break;
  case OPT_fpatchable_function_entry_:
    check_patchable_function_entry(arg, loc);
    break;
  case OPT_fsanitize_recover_:
    opts->flag_sanitize_recover = parse_sanitizer_list(arg, loc, OPT_fsanitize_recover_,
                                                       opts->flag_sanitize_recover, value);
    break;
  case OPT_fstack_check_:
    // The words map to 0, 1 and 2. An unknown word only draws a warning, and the earlier setting
    // stays.
    if (std::strcmp(arg, "no") == 0)
      opts->flag_stack_check = 0;
    else if (std::strcmp(arg, "generic") == 0)
      opts->flag_stack_check = 1;
    else if (std::strcmp(arg, "specific") == 0)
      opts->flag_stack_check = 2;
    else
      warning_at(loc, 0, "unknown stack check parameter %qs", arg);
    break;
  case OPT_fstack_usage:
    opts->flag_stack_usage_info = value != 0;
    break;
  case OPT_pedantic_errors:
    dc->m_pedantic_errors = true;
    control_warning_option(OPT_Wpedantic, diagnostics::message_kind::error, nullptr, value != 0,
                           loc, lang_mask, handlers, opts, opts_set, dc);
    break;
  case OPT_fipa_icf:
    // Overwrites what the separate function and variable flags held, so among these options the
    // later one wins.
    opts->flag_ipa_icf_functions = int(value);
    opts->flag_ipa_icf_variables = int(value);
    break;
  case OPT_finline_limit_:
    // Each of the two parameters gets half the limit, rounded down for positive values: both 600
    // and 601 give 300. A parameter that the user set is left alone.
    if (!opts_set->param_max_inline_insns_single)
      opts->param_max_inline_insns_single = int(value / 2);
    if (!opts_set->param_max_inline_insns_auto)
      opts->param_max_inline_insns_auto = int(value / 2);
    break;
  case OPT_finstrument_functions_exclude_file_list_:
    append_comma_separated_items(&opts->flag_instrument_functions_exclude_files, index, arg);
    break;
  case OPT_finstrument_functions_exclude_function_list_:
    append_comma_separated_items(&opts->flag_instrument_functions_exclude_functions, index, arg);
    break;
  case OPT_fcallgraph_info_:
    // The only case that returns false. It leaves before any flag has changed and before the
    // implications run.
    if (!valid_callgraph_info(arg))
      return false;
    opts->flag_callgraph_info |= CALLGRAPH_INFO_NAKED;
    // A plain substring search is enough here, because the checked text holds nothing but the
    // words su and da and commas. The su word also turns on the collecting of stack usage.
    if (std::strstr(arg, "su")) {
      opts->flag_callgraph_info |= CALLGRAPH_INFO_STACK_USAGE;
      opts->flag_stack_usage_info = 1;
    }
    if (std::strstr(arg, "da"))
      opts->flag_callgraph_info |= CALLGRAPH_INFO_DYNAMIC_ALLOC;
    break;
  case OPT_fdiagnostics_add_output_:
    handle_OPT_fdiagnostics_add_output_(dc, arg);
    break;
  case OPT_fdiagnostics_set_output_:
    handle_OPT_fdiagnostics_set_output_(dc, arg);
    break;
  case OPT_fdiagnostics_format_:
    diagnostics::output_format_init(*dc, diagnostic_output_base_name(opts), int(value));
    break;
  case OPT_fdiagnostics_show_location_:
    // The reference printer has to change before the refresh; in the other order the sinks would
    // take over the old rule.
    dc->get_reference_printer()->m_prefixing_rule = prefixing_rule(value);
    refresh_sink_printers(dc);
    break;
  case OPT_fmessage_length_:
    dc->get_reference_printer()->m_line_cutoff = int(value);
    refresh_sink_printers(dc);
    break;
  case OPT_fdiagnostics_show_nesting:
  case OPT_fdiagnostics_show_nesting_levels:
  case OPT_fdiagnostics_show_nesting_locations:
    set_text_sink_nesting(dc, index, value != 0);
    break;
  case OPT_ffast_math:
    set_fast_math_flags(opts, opts_set, value != 0);
    break;
  case OPT_funsafe_math_optimizations:
    // Sets only the four dependent flags; the option's own flag is not written in this case.
    set_unsafe_math_optimizations_flags(opts, opts_set, value != 0);
    break;
  case OPT_fsched_stalled_insns_:
    // A count of 0 becomes -1, so the variable is nonzero after this option whatever its argument
    // was.
    if (opts->flag_sched_stalled_insns == 0)
      opts->flag_sched_stalled_insns = -1;
    break;
  case OPT_fsched_stalled_insns_dep_:
    opts->flag_sched_stalled_insns_dep = int(value);
    break;
  case OPT_fstrict_overflow:
    // -fno-strict-overflow makes integers and pointers wrap and so has to drop trapping as well.
    // -fstrict-overflow only ends the wrapping and leaves flag_trapv as it is.
    opts->flag_wrapv = !value;
    opts->flag_wrapv_pointer = !value;
    if (!value)
      opts->flag_trapv = 0;
    break;
  case OPT_ftrapv:
    // Trapping and wrapping exclude each other, so this case and the -fwrapv case each clear the
    // other's flag and the later option wins. The negative forms leave the other flag alone.
    if (value)
      opts->flag_wrapv = 0;
    break;
  case OPT_fwrapv:
    if (value)
      opts->flag_trapv = 0;
    break;
  case OPT_fzero_call_used_regs_: {
    // Success is told by the pointer and not by the bits, because the valid name skip has the bits
    // 0.
    const zero_regs_name *found = nullptr;
    for (const zero_regs_name &z : zero_call_used_regs_names)
      if (std::strcmp(z.name, arg) == 0)
        found = &z;
    if (found)
      opts->flag_zero_call_used_regs = found->bits;
    else
      error_at(loc, "unrecognized argument to %<-fzero-call-used-regs=%>: %qs", arg);
    break;
  }
  case OPT_fauto_profile_:
    // Keeps the argument pointer itself, without a copy. Naming a file also turns the auto profile
    // on, and profile correction with it unless the user decided that.
    auto_profile_file = arg;
    opts->flag_auto_profile = 1;
    SET_IF_UNSET(opts, opts_set, flag_profile_correction, 1);
    break;
  case OPT_fauto_profile:
    SET_IF_UNSET(opts, opts_set, flag_profile_correction, int(value));
    break;
  case OPT_fprofile_generate_:
  case OPT_fprofile_use_:
    // The directory of the profile data; the options the profile implies
    // are the compilers' concern.
    profile_data_prefix = arg;
    break;
  case OPT_fprofile_info_section:
    // The default section name is used only when no name is in place yet, so an earlier one
    // survives.
    if (value && !opts->flag_profile_info_section_string)
      opts->flag_profile_info_section_string = ".velkcov_info";
    break;

  default:
    // Options of the other cases of the compilers proper are deferred to
    // them; an option that reaches this handler with neither a case nor a
    // variable is a broken table.
    if (!option_table[index].has_variable() && (option_table[index].flags & OPTF_DRIVER))
      velk_unreachable();
    break;
  }

  // Runs after the switch, so a condition in the implication table is judged with this option's
  // own effects already in place.
  common_handle_option_auto(opts, opts_set, index, value, lang_mask, kind, loc, handlers, dc);
  return true;
}
