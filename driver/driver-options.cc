/*
 * Turns decoded command-line options into driver-wide state, recorded switches and linker inputs.
 * driver_handle_option picks a case by option index: a case that breaks reaches the common tail,
 * which records the option in its canonical spelling, while a case that returns has recorded
 * another spelling or keeps the option out of the switch list. The two defer callbacks deal with
 * options that no handler claims, and driver_option_handlers joins them to the driver, common and
 * target handlers. The state is global and outlives a run, so where options conflict their order
 * on the command line matters.
 */
#include "driver/driver-options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/common-handler.h"
#include "options/option-table.h"
#include "options/options.h"
#include "options/suggest.h"
#include "support/alloc.h"

int echo_only_level;
bool help_requested;
bool version_requested;
int subprocess_help_kind;
const char *completion_prefix;
const char *target_system_root;
bool system_root_changed;
bool preprocess_only_given;
bool compile_only_given;
bool output_option_given;
const char *output_file_name;
char *dump_directory;
char *dump_base;
char *dump_base_extension;
int save_temps_mode;
// The later of -save-temps= and -dumpdir decides this: the first sets it, the second clears it.
bool save_temps_overrides_dumpdir;
// 0 while no -fcompare-debug form was seen, 1 when the second compilation has options to use, -1
// when the form given carries none.
int compare_debug_mode;
const char *compare_debug_option;
bool compare_debug_second_given;
char *offload_target_list;
const char *linker_name_suffix;
// Only ever set in the handler, so one blocking option is enough wherever it stands on the command
// line.
bool link_hardening_blocked;
bool static_link_given;
user_specs_file *user_specs_list;
const char *current_language;
int last_language_input_count = -1;
FILE *report_times_file;
const char *truncate_file_name;

std::vector<char *> assembler_option_list;
std::vector<char *> preprocessor_option_list;
std::vector<char *> linker_option_list;

void append_assembler_option(const char *text, size_t length) {
  assembler_option_list.push_back(copy_counted_string(text, length));
}

void append_preprocessor_option(const char *text, size_t length) {
  preprocessor_option_list.push_back(copy_counted_string(text, length));
}

void append_linker_option(const char *text, size_t length) {
  linker_option_list.push_back(copy_counted_string(text, length));
}

bool verbose_requested() { return current_options.opt_v != 0; }

namespace {

// Records the switch of DECODED as its canonical parts spell it.
void record_decoded_switch(const decoded_option *decoded, bool validated, bool known) {
  // canonical_parts[0] is the option itself and the rest are its separate arguments. With the
  // parts "-z" and "lazy" the count is 2, so the switch is "-z" with one argument.
  record_switch(decoded->canonical_parts[0], static_cast<int>(decoded->canonical_count) - 1,
                decoded->canonical_parts + 1, validated, known);
}

// Calls APPEND with every ','-separated piece of TEXT (empty pieces too).
template <typename Append> void for_each_comma_piece(const char *text, Append append) {
  // The pieces are not null-terminated, so APPEND gets a length with each. "-a,,-b" yields "-a"
  // with length 2, an empty piece with length 0, then "-b" with length 2; a text without a comma
  // yields itself.
  for (;;) {
    const char *comma = strchr(text, ',');
    size_t length = comma ? static_cast<size_t>(comma - text) : strlen(text);
    append(text, length);
    if (!comma)
      break;
    text = comma + 1;
  }
}

// Linker texts from -Wl go into the input list and not into linker_option_list, because their
// position among the object files and libraries has to be kept.
void append_linker_input(const char *text, size_t length) {
  append_input(copy_counted_string(text, length), "*", false);
}

void replace_owned_text(char *&slot, const char *argument) {
  // The old copy is freed first, so ARGUMENT must not point into SLOT. A null slot is fine, since
  // free accepts it.
  free(slot);
  slot = checked_strdup(argument);
}

// SOURCE_DATE_EPOCH, so that both -fcompare-debug compilations see one time.
void set_source_date_epoch() {
  errno = 0;
  time_t now = time(nullptr);
  // A clock that fails or reads before the epoch gives 0, which keeps the conversion to unsigned
  // from producing a huge number.
  unsigned long long seconds = (now < 0 || errno != 0) ? 0 : static_cast<unsigned long long>(now);
  // The largest 64-bit unsigned value has 20 digits, and one more byte holds the terminator.
  char buffer[21];
  snprintf(buffer, sizeof buffer, "%llu", seconds);
  // The final 0 forbids overwriting, so a value already in the environment wins over the current
  // time.
  setenv("SOURCE_DATE_EPOCH", buffer, 0);
}

// REPLACEMENT is the spelling recorded as the switch, whatever the user typed. ARGUMENT is kept by
// pointer when it is not empty, so it must outlive the option handling.
bool handle_compare_debug(const decoded_option *decoded, const char *replacement,
                          const char *argument) {
  if (*argument) {
    compare_debug_mode = 1;
    compare_debug_option = argument;
  } else {
    compare_debug_mode = -1;
    compare_debug_option = nullptr;
  }
  record_switch(replacement, 0, nullptr, false, true);
  set_source_date_epoch();
  return true;
}

void handle_offload(const char *argument) {
  // An argument such as "-O2" names no target: it is passed on whole as options and the target
  // list stays as it was.
  if (argument[0] == '-') {
    record_switch(concat_strings("-foffload-options=", argument, nullptr), 0, nullptr, false,
                  true);
    return;
  }
  // Target names end at the first '='; what follows are options for them. In "a,b=-Wl,c" only "a"
  // and "b" are names, because the comma search below is bounded by END.
  const char *equals = strchr(argument, '=');
  const char *end = equals ? equals : argument + strlen(argument);
  const char *name = argument;
  while (name <= end) {
    const char *comma = static_cast<const char *>(memchr(name, ',', static_cast<size_t>(end - name)));
    const char *name_end = comma ? comma : end;
    size_t length = static_cast<size_t>(name_end - name);
    // "default" drops what was collected so far and goes on with the next name, so it also undoes
    // an earlier -foffload=disable.
    if (length == 7 && strncmp(name, "default", 7) == 0) {
      free(offload_target_list);
      offload_target_list = nullptr;
    } else if ((length == 7 && strncmp(name, "disable", 7) == 0) ||
               !validate_offload_target_list(name, length)) {
      free(offload_target_list);
      // "disable" or a refused name leaves an empty list, which differs from the null of the
      // default, and ends the loop: names after it are not looked at.
      offload_target_list = checked_strdup("");
      break;
    } else if (!offload_target_list) {
      offload_target_list = checked_strndup(name, length);
    } else {
      bool present = false;
      for (const char *entry = offload_target_list; *entry;) {
        const char *colon = strchr(entry, ':');
        size_t entry_length = colon ? static_cast<size_t>(colon - entry) : strlen(entry);
        // Lengths are compared as well as characters, so a name that is only a prefix of a listed
        // entry does not count as a duplicate.
        if (entry_length == length && strncmp(entry, name, length) == 0)
          present = true;
        entry += entry_length + (colon ? 1 : 0);
      }
      if (!present) {
        char *piece = checked_strndup(name, length);
        char *joined = concat_strings(offload_target_list, ":", piece, nullptr);
        free(piece);
        free(offload_target_list);
        offload_target_list = joined;
      }
    }
    if (!comma)
      break;
    name = comma + 1;
  }
  // The whole argument is recorded, names included, so "a=-O2" becomes "-foffload-options=a=-O2".
  if (equals)
    record_switch(concat_strings("-foffload-options=", argument, nullptr), 0, nullptr, false,
                  true);
}

// Only checks and reports; the target list is not touched. The caller records the switch
// afterwards, also when an error was reported here.
void handle_offload_options(const char *argument) {
  if (argument[0] == '-')
    return;
  const char *equals = strchr(argument, '=');
  if (!equals) {
    error("%<=%>options missing after %<-foffload-options=%>target");
    return;
  }
  for (const char *name = argument;;) {
    const char *comma = static_cast<const char *>(memchr(name, ',', static_cast<size_t>(equals - name)));
    const char *name_end = comma ? comma : equals;
    // The result is ignored because the call is made for its diagnostics, so each bad name before
    // the '=' gets its own error.
    validate_offload_target_list(name, static_cast<size_t>(name_end - name));
    if (!comma)
      break;
    name = comma + 1;
  }
}

[[noreturn]] void print_and_exit(const char *text) {
  printf("%s\n", text);
  exit(0);
}

} // namespace

bool validate_offload_target_list(const char *name, size_t length) {
  // An empty name is accepted without a message. With no offload target configured, every other
  // name is refused.
  if (length == 0)
    return true;
  // NAME may be a piece in the middle of a longer argument, so the message and the hint search
  // need a terminated copy.
  char *target = checked_strndup(name, length);
  error("VELK is not configured to support %qs as %<-foffload=%> argument", target);
  string_vec candidates;
  string_vec_push(&candidates, checked_strdup("default"));
  string_vec_push(&candidates, checked_strdup("disable"));
  char *list = nullptr;
  // The hint is printed before the candidates are released, in case it points into them.
  const char *hint = candidates_list_and_hint(target, &list, &candidates);
  if (hint)
    inform(UNKNOWN_LOCATION, "valid %<-foffload=%> arguments are: %s; did you mean %qs?", list,
           hint);
  else
    inform(UNKNOWN_LOCATION, "valid %<-foffload=%> arguments are: %s", list);
  free(list);
  string_vec_free(&candidates);
  free(target);
  return false;
}

bool defer_unknown_option(const decoded_option *decoded) {
  const char *text = decoded->argument;
  // For an unknown option the argument holds the whole text with its dash, hence the + 1. The
  // switch is recorded as known, so the driver itself does not treat it as unrecognised.
  if (strncmp(text + 1, "Wno-", 4) == 0 && !(decoded->errors & DECODE_ERR_NEGATIVE)) {
    record_decoded_switch(decoded, false, true);
    return false;
  }
  // Recorded as not known, which leaves room for a specs file to define the option.
  if (decoded->option_index == OPTION_INDEX_UNKNOWN) {
    record_decoded_switch(decoded, false, false);
    return false;
  }
  return true;
}

void defer_other_language_option(const decoded_option *decoded, uint32_t) {
  // The index goes straight into option_table, so DECODED must be a real table option and not
  // OPTION_INDEX_UNKNOWN.
  const option_descriptor &row = option_table[decoded->option_index];
  if (row.option_attributes & OPTA_REJECT_DRIVER)
    error("unrecognized command-line option %qs", decoded->command_line_text);
  else
    record_decoded_switch(decoded, false, true);
}

bool driver_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t, diagnostics::message_kind kind,
                          source_loc loc, const option_handler_set *, diagnostics::context *dc,
                          void (*)()) {
  // The cases below write globals as well as OPTS. A call with another options structure or
  // diagnostics context would update only part of the state, so it stops here as an internal
  // error.
  velk_assert_named(opts == &current_options && opts_set == &explicit_options &&
                        kind == diagnostics::message_kind::unspecified &&
                        loc == UNKNOWN_LOCATION && dc == diagnostics::global_dc,
                    "driver_handle_option");
  const char *arg = decoded->argument;
  // Handed to record_switch by the tail and kept there as is_validated; a case that returns early
  // never uses it.
  bool validated = false;

  switch (decoded->option_index) {
  // Raises verbosity too, so verbose_requested holds, and returns without recording a switch.
  case OPT____:
    opts->opt_v = 1;
    echo_only_level++;
    return true;
  case OPT__completion_:
    completion_prefix = arg;
    validated = true;
    break;
  // Besides setting the flag, the request is forwarded to the assembler and linker lists, and the
  // break also records it as a switch.
  case OPT__help:
    help_requested = true;
    append_assembler_option("--help", 6);
    append_linker_option("--help", 6);
    break;
  case OPT__help_:
    subprocess_help_kind = 2;
    break;
  case OPT__target_help:
    subprocess_help_kind = 1;
    append_assembler_option("--target-help", 13);
    append_linker_option("--target-help", 13);
    break;
  case OPT__version:
    version_requested = true;
    append_assembler_option("--version", 9);
    append_linker_option("--version", 9);
    break;
  case OPT__no_sysroot_suffix:
    return true;
  case OPT__sysroot_:
    target_system_root = arg;
    system_root_changed = true;
    validated = true;
    break;
  case OPT_B: {
    const char *directory = arg;
    size_t length = strlen(arg);
    // Only an existing directory gets the slash. Any other text stays a plain file name prefix, so
    // "pre-" is put directly before a program name. The length test keeps an empty argument from
    // being indexed at -1.
    if ((length == 0 || arg[length - 1] != '/') && is_existing_directory(arg))
      directory = concat_strings(arg, "/", nullptr);
    insert_search_prefix(&exec_search_path, directory, nullptr, 0, 0, false);
    insert_search_prefix(&startfile_search_path, directory, nullptr, 0, 0, false);
    insert_search_prefix(&include_search_path, directory, nullptr, 0, 0, false);
    validated = true;
    break;
  }
  case OPT_E:
    preprocess_only_given = true;
    break;
  case OPT_F:
  case OPT_L:
    // A separate argument is joined to its letter, so "-F fw" and "-Ffw" both give the single
    // switch "-Ffw".
    record_switch(concat_strings(decoded->option_index == OPT_F ? "-F" : "-L", arg, nullptr), 0,
                  nullptr, false, true);
    return true;
  case OPT_Wa_:
    for_each_comma_piece(arg, append_assembler_option);
    return true;
  case OPT_Wp_:
    for_each_comma_piece(arg, append_preprocessor_option);
    return true;
  case OPT_Wl_:
    for_each_comma_piece(arg, append_linker_input);
    // The test reads the unsplit argument, so it matches when the pair is all that this -Wl
    // carries.
    if (strcmp(arg, "-z,lazy") == 0 || strcmp(arg, "-z,norelro") == 0)
      link_hardening_blocked = true;
    return true;
  case OPT_Xassembler:
    append_assembler_option(arg, strlen(arg));
    return true;
  case OPT_Xpreprocessor:
    append_preprocessor_option(arg, strlen(arg));
    return true;
  case OPT_Xlinker:
    append_input(arg, "*", false);
    return true;
  case OPT_l:
    append_input(concat_strings("-l", arg, nullptr), "*", false);
    return true;
  // Has two effects: an input for the linker here, and the switch recorded by the tail.
  case OPT_gcodeview:
    append_input("--pdb=", "*", false);
    break;
  case OPT_o:
    output_option_given = true;
    output_file_name = arg;
    // Recorded as "-o" with one separate argument, however the name was attached on the command
    // line.
    record_switch("-o", 1, &arg, false, true);
    return true;
  case OPT_dumpbase:
    replace_owned_text(dump_base, arg);
    break;
  case OPT_dumpbase_ext:
    replace_owned_text(dump_base_extension, arg);
    break;
  case OPT_dumpdir:
    replace_owned_text(dump_directory, arg);
    // A directory named after -save-temps= takes precedence over the one that option implied.
    save_temps_overrides_dumpdir = false;
    break;
  case OPT_save_temps:
    // A plain -save-temps must not override an earlier -save-temps=, so "-save-temps=obj
    // -save-temps" stays at 3.
    if (save_temps_mode == 0)
      save_temps_mode = 2;
    validated = true;
    break;
  case OPT_save_temps_:
    if (strcmp(arg, "cwd") == 0)
      save_temps_mode = 1;
    else if (strcmp(arg, "obj") == 0 || strcmp(arg, "object") == 0)
      save_temps_mode = 3;
    else
      fatal_error(UNKNOWN_LOCATION, "%qs is an unknown %<-save-temps%> option",
                  decoded->command_line_text);
    save_temps_overrides_dumpdir = true;
    break;
  // The -dump queries below answer and exit at once, so options after them are not handled. They
  // need no break because print_and_exit does not return.
  case OPT_dumpversion:
    print_and_exit("16");
  case OPT_dumpfullversion:
    print_and_exit("16.2.0");
  case OPT_dumpmachine:
    print_and_exit("aarch64-brelt-linux-yorn");
  case OPT_dumpspecs:
    print_dumpspecs(stdout);
    exit(0);
  case OPT_fcompare_debug:
    // The negative form passes an empty argument, which makes the mode -1 and not 0.
    if (decoded->value == 0)
      return handle_compare_debug(decoded, "-fcompare-debug=", "");
    return handle_compare_debug(decoded, "-fcompare-debug=-gtoggle", "-gtoggle");
  case OPT_fcompare_debug_:
    velk_assert_named(decoded->canonical_count == 1 && arg != nullptr, "driver_handle_option");
    return handle_compare_debug(decoded, decoded->canonical_parts[0], arg);
  case OPT_fcompare_debug_second:
    compare_debug_second_given = true;
    break;
  // The diagnostic settings take effect on the context immediately, so messages about later
  // options already follow them.
  case OPT_fdiagnostics_color_:
    colorize_init(*dc, static_cast<int>(decoded->value));
    break;
  case OPT_fdiagnostics_urls_:
    determine_url_format(*dc, static_cast<int>(decoded->value));
    break;
  case OPT_fdiagnostics_text_art_charset_:
    diagnostics::set_text_art_charset(*dc, static_cast<int>(decoded->value));
    break;
  case OPT_foffload_options_:
    handle_offload_options(arg);
    break;
  case OPT_foffload_:
    handle_offload(arg);
    return true;
  // The last -fuse-ld= option wins, as each one overwrites the suffix.
  case OPT_fuse_ld_plaf:
    linker_name_suffix = ".plaf";
    break;
  case OPT_fuse_ld_zorid:
    linker_name_suffix = ".zorid";
    break;
  case OPT_fuse_ld_mold:
    linker_name_suffix = ".mold";
    break;
  case OPT_fuse_ld_wild:
    linker_name_suffix = ".wild";
    break;
  case OPT_fwpa:
    opts->flag_wpa = "";
    break;
  case OPT_no_pie:
  case OPT_r:
  case OPT_shared:
    link_hardening_blocked = true;
    break;
  case OPT_pie:
    link_hardening_blocked = true;
    validated = true;
    break;
  case OPT_pipe:
  case OPT_shared_libvelk:
  case OPT_static_libvelka68:
  case OPT_static_libvelk:
  case OPT_static_libvelkf:
  case OPT_static_libvelkm2:
  case OPT_static_libphobos:
  case OPT_static_libvelkbigfp:
  case OPT_static_libvelkxxrt:
    validated = true;
    break;
  case OPT_static:
    static_link_given = true;
    break;
  case OPT_specs_: {
    auto *file = static_cast<user_specs_file *>(checked_malloc(sizeof(user_specs_file)));
    // checked_malloc leaves the memory unset, and the walk to the tail of the list relies on a
    // null next.
    file->next = nullptr;
    file->file_name = arg;
    user_specs_file **tail = &user_specs_list;
    while (*tail)
      tail = &(*tail)->next;
    *tail = file;
    validated = true;
    break;
  }
  case OPT_z:
    if (strcmp(arg, "lazy") == 0 || strcmp(arg, "norelro") == 0)
      link_hardening_blocked = true;
    break;
  case OPT_x:
    if (strcmp(arg, "none") == 0) {
      current_language = nullptr;
    } else {
      current_language = arg;
      // Remembers how many inputs came before this -x: for "-x c a" it is 0. The "none" form
      // leaves the count alone.
      last_language_input_count = inputs.count;
    }
    return true;
  case OPT_time_:
    if (report_times_file)
      fclose(report_times_file);
    // Opened for appending, so timings of earlier runs stay in the file. If the open fails the
    // pointer is null.
    report_times_file = fopen(arg, "a");
    return true;
  case OPT_truncate:
    truncate_file_name = arg;
    return true;
  // These set nothing here; they are listed so that the early return keeps them out of the switch
  // list.
  case OPT_time:
  case OPT_wrapper:
  case OPT_no_canonical_prefixes:
  case OPT_pass_exit_codes:
  case OPT_print_autofdo_velkcov_version:
  case OPT_print_file_name_:
  case OPT_print_multi_directory:
  case OPT_print_multi_lib:
  case OPT_print_multi_os_directory:
  case OPT_print_multiarch:
  case OPT_print_prog_name_:
  case OPT_print_search_dirs:
  case OPT_print_sysroot:
  case OPT_print_sysroot_headers_suffix:
    return true;
  // Handled as if -print-file-name= had been given this library name.
  case OPT_print_libvelk_file_name:
    opts->opt_print_file_name = "libvelk.a";
    return true;
  default:
    break;
  }
  // Common end of the cases that break: the option becomes a known switch in its canonical form.
  record_decoded_switch(decoded, validated, true);
  return true;
}

// The 3 has to match the number of handler rows. Each row pairs a handler with the option class it
// serves.
const option_handler_set driver_option_handlers = {defer_unknown_option,
                                                   defer_other_language_option,
                                                   nullptr,
                                                   3,
                                                   {{driver_handle_option, OPTF_DRIVER},
                                                    {common_handle_option, OPTF_COMMON},
                                                    {target_handle_option, OPTF_TARGET}}};
