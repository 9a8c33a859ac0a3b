/*
 * Evaluates the %:name(args) calls inside the driver's spec texts. call_spec_function cuts out the
 * call, looks its name up in static_spec_functions, expands the arguments into a fresh argument
 * list and hands that list to the handler. A handler answers with null for "nothing" or "false",
 * or with a text that is itself expanded in place of the call; the empty text serves as a plain
 * "true". Some handlers work by side effect instead, changing the output-file array, reading
 * another specs file or recording dump names, and the compare-debug ones carry a random seed from
 * one call to the next.
 */
#include "driver/spec-functions.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/command-line.h"
#include "driver/compilers.h"
#include "driver/conditionals.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/main.h"
#include "driver/spec-copies.h"
#include "driver/search-paths.h"
#include "driver/spec-interp.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/common/config/aarch64/aarch64-spec-functions.h"
#include "options/config/aarch64/host-detect.h"
#include "options/options.h"
#include "support/alloc.h"
#include "support/version-compare.h"

// Slot 0 belongs to a compilation with compare_debug_mode zero or positive, slot 1 to one with it
// negative. Each slot owns a heap string that is freed when a new name is stored.
char *compare_debug_dump_names[2];

namespace {

// The random seed of a -fcompare-debug pair of compilations, or null.
char *random_seed;

// The function whose call is being evaluated (the innermost), for messages.
const char *active_function_name;

// Wrong argument counts can only come from a user's specs file (the built-in
// texts are checked when the driver is built), so they are the user's error.
void require_argument_count(bool holds, const char *function) {
  if (!holds)
    fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:%s", function);
}

// The functions that rewrite the output-file array need it to exist: a self
// spec runs before it does.
void require_output_files(const char *function) {
  if (!output_files)
    fatal_error(UNKNOWN_LOCATION, "spec function %qs used before the output files are known",
                function);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-';
}

// The extent of a call at P: the name ends at *NAME_END, the arguments run
// from *ARGS to *ARGS_END; returns the position after the closing ')'.
const char *parse_call(const char *p, const char **name_end, const char **args,
                       const char **args_end) {
  // P must be at the first character of the name. A NUL or a character outside the name set before
  // "(" is fatal, so callers get all three positions or do not return.
  const char *q = p;
  while (*q && *q != '(') {
    if (!is_name_char(*q))
      fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
    q++;
  }
  if (*q != '(')
    fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
  *name_end = q;
  *args = ++q;
  int nesting = 0;
  // Q has already moved past the "(", so Q - 1 is the parenthesis to look up. A null answer means
  // P is in no copy, or the match lies beyond the part being expanded, and the scan below decides.
  if (const char *close = spec_copies::matching_close(q - 1)) {
    // In a copy under expansion the closing ")" is known.
    *args_end = close;
    return close + 1;
  }
  // Only the ")" met at nesting 0 ends the call. In "join(a(b)c)" the inner "(" raises nesting to
  // 1, the first ")" lowers it to 0 and the last one stops the loop. Reaching the NUL means the
  // call was never closed.
  for (; *q; q++) {
    if (*q == '(') {
      nesting++;
    } else if (*q == ')') {
      if (nesting == 0)
        break;
      nesting--;
    }
  }
  if (*q != ')')
    fatal_error(UNKNOWN_LOCATION, "malformed spec function arguments");
  *args_end = q;
  return q + 1;
}

// The scan stops at the row with a null name, so the table has to keep that last row.
const spec_function_entry *lookup_spec_function(const char *name) {
  for (const spec_function_entry *f = static_spec_functions; f->name; f++)
    if (std::strcmp(f->name, name) == 0)
      return f;
  return nullptr;
}

// "true" of a spec function: the empty text; "false": null.
const char *const spec_true = "";

// A relative name is false even if the file exists in the current directory, as nothing is
// searched for here.
bool readable_absolute(const char *name) { return name[0] == '/' && access(name, R_OK) == 0; }

// A decimal operand of a comparison function; an operand without digits is
// reported (it can come from a user's option value) and gives false.
bool read_decimal(const char *text, const char *function, long *value) {
  char *end;
  *value = std::strtol(text, &end, 10);
  // strtol leaves END at the start when it converted nothing, which tells a missing number from a
  // real 0.
  if (end == text) {
    error("%qs is not a number in %<%%:%s%>", text, function);
    return false;
  }
  return true;
}

// The rest of the name of the last live switch starting with NAME, or null.
const char *last_switch_value(const char *name) {
  // The loop runs to the end without stopping at a match, so a later switch wins: with "foo=1"
  // then "foo=2" live, the name "foo=" gives "2". The result points into the switch's own text and
  // must not be freed.
  size_t length = std::strlen(name);
  const char *value = nullptr;
  for (int i = 0; i < switches.count; i++)
    if (std::strncmp(switches.entries[i].option_text, name, length) == 0 &&
        switch_is_live(i, static_cast<int>(length)))
      value = switches.entries[i].option_text + length;
  return value;
}

// Returns the sign of the comparison: negative when V1 is the older version, zero when equal,
// positive when newer. A malformed version ends the driver, so callers need no error case.
int checked_version_order(const char *v1, const char *v2) {
  int order = 0;
  if (const char *bad = compare_version_strings(v1, v2, &order))
    fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", bad);
  return order;
}

// The last argument an expansion produced, or null.
const char *last_expanded_arg() {
  return spec_args.argv.empty() ? nullptr : spec_args.argv.back();
}

unsigned long make_random_seed() {
  unsigned long value = 0;
  if (FILE *f = std::fopen("/dev/urandom", "rb")) {
    // A short read may have filled some of the bytes, so the value is cleared to make the fallback
    // below take over.
    if (std::fread(&value, sizeof value, 1, f) != 1)
      value = 0;
    std::fclose(f);
  }
  // Zero doubles as "no random value". The fallback takes the time in milliseconds, so 5 s and
  // 250000 us give 5250, and mixes in the process id so that drivers started in the same
  // millisecond still differ.
  if (value == 0) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    value = static_cast<unsigned long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    value ^= static_cast<unsigned long>(getpid());
  }
  return value;
}

// NAME readable on the include path, else on a temporary path of DIR, the
// installation's finclude directory and the system's (under the system root
// when one is set).
char *find_fortran_preinclude(const char *name, const char *dir) {
  // The regular include path has precedence; the temporary list is built only when that lookup
  // fails.
  char *found = find_in_search_path(&include_search_path, name, R_OK, false);
  if (found)
    return found;
  // All entries below get the same priority, so the order of insertion is the order of search:
  // DIR, the installation, then the system.
  search_path extra = {nullptr, 0, "preinclude", nullptr, nullptr};
  // DIR is a directory (the spec finds it with %s); lookups join a name
  // straight onto each entry, so the entry needs its '/'.
  size_t dir_length = std::strlen(dir);
  char *dir_entry = dir_length > 0 && dir[dir_length - 1] != '/'
                        ? concat_strings(dir, "/", nullptr)
                        : checked_strdup(dir);
  // The list holds its own copy of the text, which is why the local one can be freed while the
  // entry is still in use.
  insert_search_prefix(&extra, dir_entry, nullptr, 1, 0, false);
  std::free(dir_entry);
  // The four ".." steps climb over 16, the machine name, velk and lib, so the path means
  // /usr/aarch64-brelt-linux-yorn/include/finclude/. The key lets a moved installation replace the
  // leading part.
  insert_search_prefix(&extra,
                       "/usr/lib/velk/aarch64-brelt-linux-yorn/16/../../../../"
                       "aarch64-brelt-linux-yorn/include/finclude/",
                       "VELK", 1, 0, false);
  if (target_system_root) {
    // One trailing slash is cut because the appended part starts with its own: "/sr/" gives
    // /sr/usr/include/finclude/. A root of "/" becomes empty and gives /usr/include/finclude/.
    size_t length = std::strlen(target_system_root);
    if (length > 0 && target_system_root[length - 1] == '/')
      length--;
    char *root = copy_counted_string(target_system_root, length);
    char *system = concat_strings(
        root, target_sysroot_hdrs_suffix ? target_sysroot_hdrs_suffix : "",
        "/usr/include/finclude/", nullptr);
    insert_search_prefix(&extra, system, "VELK", 1, 0, false);
    std::free(system);
    std::free(root);
  } else {
    insert_search_prefix(&extra, "/usr/include/finclude/", "VELK", 1, 0, false);
  }
  found = find_in_search_path(&extra, name, R_OK, false);
  // The lookup result is a separate allocation and outlives the list. NEXT has to be read before
  // its entry is freed.
  for (search_path_entry *entry = extra.first_entry; entry;) {
    search_path_entry *next = entry->next;
    std::free(entry->prefix);
    std::free(entry);
    entry = next;
  }
  return found;
}

} // namespace

// Maps the name written after "%:" to its handler. Names may use only the characters is_name_char
// accepts, or parse_call would reject the call before the lookup. New rows go before the null row,
// which ends the search.
const spec_function_entry static_spec_functions[] = {
    {"getenv", env_value_spec_function},
    {"if-exists", file_exists_spec_function},
    {"if-exists-else", file_exists_else_spec_function},
    {"if-exists-then-else", file_exists_then_else_spec_function},
    {"sanitize", sanitizer_enabled_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", assembler_help_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_options_spec_function},
    {"pass-through-libs", plugin_pass_through_spec_function},
    {"dumps", dump_options_spec_function},
    {"gt", greater_than_spec_func},
    {"debug-level-gt", debug_level_greater_than_spec_func},
    {"dwarf-version-gt", dwarf_version_greater_than_spec_func},
    {"fortran-preinclude-file", fortran_preinclude_spec_function},
    {"join", join_arguments_spec_function},
    {"local_cpu_detect", host_detect_local_cpu},
    {"rewrite_march", aarch64_rewrite_march},
    {"rewrite_mcpu", aarch64_rewrite_mcpu},
    {"is_local_not_armv8_base", is_host_cpu_not_armv8_base},
    {nullptr, nullptr},
};

// Steps over a call without expanding its arguments or running the handler, for text that is not
// being used. A malformed call is still fatal, but an unknown name is not noticed here.
const char *skip_spec_function_call(const char *p) {
  const char *name_end, *args, *args_end;
  return parse_call(p, &name_end, &args, &args_end);
}

// The name is null when no call is active, so an empty string stands in for it in the message.
void newline_in_spec_function() {
  fatal_error(UNKNOWN_LOCATION, "newline inside a call of spec function %qs",
              active_function_name ? active_function_name : "");
}

// P is at the function's name. Returns the position after the closing ")", or null if expanding
// the returned text failed. With RETURNED_TEXT set, the result is only tested against null and
// never expanded, so an empty text counts as true.
const char *call_spec_function(const char *p, bool *returned_text,
                               const char *soft_matched_part) {
  spec_function_depth++;
  const char *name_end, *args_start, *args_end;
  const char *after = parse_call(p, &name_end, &args_start, &args_end);
  // The lookup compares NUL-terminated strings, while in the spec the name runs straight into its
  // "(".
  char *name = copy_counted_string(p, name_end - p);
  const spec_function_entry *function = lookup_spec_function(name);
  if (!function)
    fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", name);
  // Arguments and returned text may contain further calls, so the outer name is kept and put back
  // at the end; otherwise a later message would name the inner function.
  const char *outer_function_name = active_function_name;
  // The table's string is used because the copied name is freed before the returned text is
  // expanded.
  active_function_name = function->name;

  // The handler runs inside the lambda because its argv is the list the expansion has just filled,
  // and the scope puts the caller's list back on leaving. A handler may return one of its argv
  // strings, so those strings have to outlive the scope.
  const char *result = spec_copies::with_text(args_start, args_end, [&](const char *args) {
    // The caller's argument state is put aside while the arguments expand.
    spec_function_call_scope scope;
    if (expand_spec(args, soft_matched_part) < 0)
      fatal_error(UNKNOWN_LOCATION, "error in arguments to spec function %qs", name);
    return function->handler(static_cast<int>(spec_args.argv.size()), spec_args.argv.data());
  });
  std::free(name);

  // A returned text takes the place of the call; a term of a conditional
  // (which asks for the flag) only tests whether a text came back.
  if (returned_text)
    *returned_text = result != nullptr;
  else if (result && do_spec_1(result, nullptr) < 0)
    after = nullptr;
  active_function_name = outer_function_name;
  spec_function_depth--;
  return after;
}

// Gives the variable's value followed by the second argument. A wrong argument count gives null,
// but an unset variable is fatal.
const char *env_value_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  const char *value = env.getenv(argv[0]);
  if (!value)
    fatal_error(UNKNOWN_LOCATION, "environment variable %qs not defined", argv[0]);
  // Every character of the value is taken literally.
  size_t length = std::strlen(value);
  size_t tail = std::strlen(argv[1]);
  // Each character of the value needs a backslash before it, hence twice the length. For the value
  // "a b" and the tail "/x" that is 6 + 2 + 1 = 9 bytes. The tail is copied without backslashes,
  // so spec characters in it keep their meaning.
  char *result = static_cast<char *>(checked_malloc(2 * length + tail + 1));
  char *out = result;
  for (size_t i = 0; i < length; i++) {
    *out++ = '\\';
    *out++ = value[i];
  }
  // The extra byte brings over the NUL that ends the result.
  std::memcpy(out, argv[1], tail + 1);
  return result;
}

const char *file_exists_spec_function(int argc, const char **argv) {
  if (argc != 1)
    return nullptr;
  return readable_absolute(argv[0]) ? argv[0] : nullptr;
}

// The second argument is the fallback and is returned without being tested, so the result is
// non-null even if neither file exists.
const char *file_exists_else_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  return readable_absolute(argv[0]) ? argv[0] : argv[1];
}

// With two arguments a missing file gives null; the third argument, when present, is the text for
// that case.
const char *file_exists_then_else_spec_function(int argc, const char **argv) {
  if (argc != 2 && argc != 3)
    return nullptr;
  if (readable_absolute(argv[0]))
    return argv[1];
  return argc == 3 ? argv[2] : nullptr;
}

const char *sanitizer_enabled_spec_function(int argc, const char **argv) {
  if (argc != 1)
    return nullptr;
  uint64_t set = current_options.flag_sanitize;
  uint64_t trap = current_options.flag_sanitize_trap;
  struct {
    const char *name;
    uint64_t bit;
  } const plain[] = {
      {"address", 0x2},
      {"hwaddress", 0x20000000},
      {"kernel-address", 0x4},
      {"kernel-hwaddress", 0x40000000},
      {"memtag-stack", 0x100000000},
      {"thread", 0x8},
  };
  // These names depend on a single bit of the sanitizer set; the two compound cases follow, and an
  // unknown name gives null.
  for (const auto &row : plain)
    if (std::strcmp(argv[0], row.name) == 0)
      return set & row.bit ? spec_true : nullptr;
  // Checks that are set to trap do not count. With 0x20 in both the set and the trap mask nothing
  // remains and the result is null; with 0x20 in the set alone it is true.
  if (std::strcmp(argv[0], "undefined") == 0)
    return set & 0x3ffffe0 & ~trap ? spec_true : nullptr;
  // Holds only if bit 0x10 is set while 0x1 and 0x8 are both clear: 0x10 alone is true, 0x18 (with
  // the thread bit) is not.
  if (std::strcmp(argv[0], "leak") == 0)
    return (set & (0x1 | 0x8 | 0x10)) == 0x10 ? spec_true : nullptr;
  return nullptr;
}

const char *replace_outfile_spec_function(int argc, const char **argv) {
  require_argument_count(argc == 2, "replace-outfile");
  require_output_files("replace-outfile");
  // Every matching slot is changed, and each gets its own copy because the argument belongs to the
  // current call. Slots can be null, since remove-outfile empties them, so that is tested before
  // comparing.
  for (int i = 0; i < inputs.count; i++)
    if (output_files[i] && std::strcmp(output_files[i], argv[0]) == 0)
      output_files[i] = checked_strdup(argv[1]);
  return nullptr;
}

const char *remove_outfile_spec_function(int argc, const char **argv) {
  require_argument_count(argc == 1, "remove-outfile");
  require_output_files("remove-outfile");
  for (int i = 0; i < inputs.count; i++)
    if (output_files[i] && std::strcmp(output_files[i], argv[0]) == 0)
      output_files[i] = nullptr;
  return nullptr;
}

// The arguments are an operator, one version (two for "><" and "<>"), the start of a switch name
// and the text to return if the comparison holds. That makes four or five in all, and NVERSIONS
// shifts the index of the last two.
const char *version_compare_spec_function(int argc, const char **argv) {
  if (argc < 3)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  const char *op = argv[0];
  bool two_versions = std::strcmp(op, "><") == 0 || std::strcmp(op, "<>") == 0;
  int nversions = two_versions ? 2 : 1;
  if (argc != nversions + 3)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

  const char *value = last_switch_value(argv[1 + nversions]);
  // Without the switch both comparisons count as "less".
  int comp1 = -1, comp2 = -1;
  if (value) {
    comp1 = checked_version_order(value, argv[1]);
    if (two_versions)
      comp2 = checked_version_order(value, argv[2]);
  }

  // "><" means from the first version up to but not including the second, and "<>" means outside
  // that range: for 3 and 5, the value 4 satisfies the first and 5 the second. Without the switch,
  // ">=" and "><" fail while the other four hold; for "!<" that takes the explicit test of VALUE,
  // since its comparison alone would fail.
  bool holds;
  if (std::strcmp(op, ">=") == 0)
    holds = comp1 >= 0;
  else if (std::strcmp(op, "!>") == 0)
    holds = comp1 < 0 || !value;
  else if (std::strcmp(op, "<") == 0)
    holds = comp1 < 0;
  else if (std::strcmp(op, "!<") == 0)
    holds = comp1 >= 0 || !value;
  else if (std::strcmp(op, "><") == 0)
    holds = comp1 >= 0 && comp2 < 0;
  else if (std::strcmp(op, "<>") == 0)
    holds = comp1 < 0 || comp2 >= 0;
  else
    fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", op);
  return holds ? argv[2 + nversions] : nullptr;
}

// The specs file is read at once, as a side effect, and the call itself adds no text. If the
// search finds nothing, the name is tried as given.
const char *include_spec_function(int argc, const char **argv) {
  require_argument_count(argc == 1, "include");
  char *file = find_startfile(argv[0]);
  read_specs_file(file ? file : argv[0], false, false);
  return nullptr;
}

// Falls back to the bare name, so the result is never null and a missing file is left for the
// program that receives the name.
const char *find_file_spec_function(int argc, const char **argv) {
  require_argument_count(argc == 1, "find-file");
  char *file = find_startfile(argv[0]);
  return file ? file : argv[0];
}

const char *find_plugindir_spec_function(int argc, const char **) {
  require_argument_count(argc == 0, "find-plugindir");
  char *dir = find_startfile("plugin");
  return concat_strings("-iplugindir=", dir ? dir : "plugin", nullptr);
}

// Prints while the spec is being expanded. The flush puts the heading out before anything a
// program started later writes to the same output.
const char *assembler_help_header_spec_function(int, const char **) {
  std::fputs(translate("Assembler options\n=================\n\n"), stdout);
  std::fputs(translate("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n"), stdout);
  std::fflush(stdout);
  return nullptr;
}

const char *compare_debug_dump_opt_spec_function(int argc, const char **) {
  if (argc > 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-dump-opt");

  // The function takes no arguments, so its own argument list can be reused to fetch the value of
  // the user's -fdump-final-insns=.
  expand_spec("%{fdump-final-insns=*:%*}", nullptr);
  do_spec_1(" ", nullptr);

  char *name;
  const char *ret = nullptr;
  // A real file name given by the user is just recorded, since the switch is already on the
  // command line. For "." or no value a name is made up here, and RET carries the switch that
  // passes it on.
  const char *given = last_expanded_arg();
  if (given && std::strcmp(given, ".") != 0) {
    if (!compare_debug_mode)
      return nullptr;
    name = checked_strdup(given);
  } else {
    // "." asks for a name built from the input's base. Without any value a name is needed only in
    // compare-debug mode: a temporary file normally, a base-derived one under -save-temps.
    if (given)
      expand_spec("%B.gkd", nullptr);
    else if (compare_debug_mode)
      expand_spec("%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}", nullptr);
    else
      return nullptr;
    do_spec_1(" ", nullptr);
    const char *made = last_expanded_arg();
    velk_assert(made != nullptr);
    name = checked_strdup(made);
    ret = concat_strings("-fdump-final-insns=",
                         backslash_quote(checked_strdup(name), is_spec_special_char), nullptr);
  }

  // The name is stored even when no switch is returned, so the dump can be found later under the
  // slot for this compilation.
  int which = compare_debug_mode < 0 ? 1 : 0;
  std::free(compare_debug_dump_names[which]);
  compare_debug_dump_names[which] = name;

  // A seed is created when the mode is not negative and reused when it is, so both compilations of
  // a pair get the same one. The first of them therefore has to be expanded before the second.
  if (compare_debug_mode >= 0)
    random_seed = alloc_printf("%#lx", make_random_seed());
  if (random_seed) {
    // The seed is wrapped in a condition, so a -frandom-seed= given by the user wins. A RET of
    // null adds nothing after it.
    ret = concat_strings("%{!frandom-seed=*:-frandom-seed=", random_seed, "} ", ret ? ret : "",
                         nullptr);
    // The second compilation is the last user of the seed. Its text has been copied into RET, so
    // it can be freed, and clearing the pointer keeps it from reaching a later pair.
    if (compare_debug_mode < 0) {
      std::free(random_seed);
      random_seed = nullptr;
    }
  }
  return ret;
}

const char *compare_debug_self_options_spec_function(int argc, const char **) {
  if (argc > 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-self-opt");
  if (compare_debug_mode >= 0)
    return nullptr;
  // Each "%<" removes a switch meant for the first compilation, such as its output and dependency
  // options, before replacements are added. The user's compare-debug options go last, as spec text
  // that is expanded with the rest.
  return concat_strings("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S "
                        "-o %j %{!fcompare-debug-second:-fcompare-debug-second} ",
                        compare_debug_option ? compare_debug_option : "", nullptr);
}

// Turns "-lc" into "-plugin-opt=-pass-through=-lc" and "libx.a" into
// "-plugin-opt=-pass-through=libx.a"; other arguments are dropped. The text starts with a space,
// so it is not empty even without a match.
const char *plugin_pass_through_spec_function(int argc, const char **argv) {
  std::string text = " ";
  for (int i = 0; i < argc; i++) {
    const char *arg = argv[i];
    if (arg[0] == '-' && arg[1] == 'l') {
      const char *lib = arg + 2;
      // "-l" followed by "m" gives the same result as "-lm". A final "-l" with no name after it
      // ends the loop.
      if (*lib == '\0') {
        // "-l" alone takes the next argument as the name.
        if (++i >= argc)
          break;
        lib = argv[i];
      }
      text += "-plugin-opt=-pass-through=-l";
      text += lib;
      text += ' ';
    } else {
      size_t length = std::strlen(arg);
      // The length test comes first because stepping back two characters in a shorter text would
      // point before its start.
      if (length >= 2 && std::strcmp(arg + length - 2, ".a") == 0) {
        text += "-plugin-opt=-pass-through=";
        text += arg;
        text += ' ';
      }
    }
  }
  return checked_strdup(text.c_str());
}

const char *dump_options_spec_function(int argc, const char **argv) {
  if (argc > 1)
    fatal_error(UNKNOWN_LOCATION, "too many arguments for %%:dumps");
  // The names come from the current input; a self spec runs before any and
  // the link command after the last.
  if (!input_basename)
    fatal_error(UNKNOWN_LOCATION, "spec function %qs used where no input file is current",
                "dumps");

  // An empty -dumpbase counts as none given.
  bool have_dump_base = dump_base && *dump_base;
  // The extension comes from the first source that has one: the explicit setting, the empty text
  // if a dump base was given, the call's argument, then the input's own suffix. For "foo.c" with a
  // basename length of 3, that last one is ".c".
  const char *ext = dump_base_extension;
  if (!ext && have_dump_base)
    ext = "";
  if (!ext && argc == 1)
    ext = argv[0];
  if (!ext)
    ext = input_basename + basename_length;

  std::string text;
  if (const char *dir = dump_directory) {
    text += " -dumpdir ";
    // The returned text is expanded as a spec again, so names have to be quoted to come through
    // unchanged.
    text += quote_for_spec(checked_strdup(dir));
  }

  // The base: -dumpbase, else the output base name, else the input's base
  // name with its suffix; CUT is where its extension would start.
  const char *out_base = output_base_name;
  size_t out_length = out_base ? output_base_name_length : 0;
  std::string base;
  size_t cut;
  bool from_output_base = false;
  if (have_dump_base) {
    base = dump_base;
    cut = out_base ? out_length : 0;
  } else if (out_base && out_length > 0) {
    base.assign(out_base, out_length);
    cut = out_length;
    from_output_base = true;
  } else {
    base.assign(input_basename, suffixed_basename_length);
    cut = basename_length;
  }
  // CUT can come from the output name while BASE is the -dumpbase text, which may be shorter;
  // without this limit the comparison below would read past its end.
  if (cut > base.size())
    cut = base.size();
  // The base is rebuilt when it does not already end in the extension, and whenever a ".gk" must
  // go in or the output name was used, which has no extension yet. For "foo.c" cut at 3 with
  // extension ".c", a negative mode gives "foo.gk.c".
  if (compare_debug_mode < 0 || from_output_base ||
      std::strcmp(base.c_str() + cut, ext) != 0) {
    base.resize(cut);
    if (compare_debug_mode < 0)
      base += ".gk";
    base += ext;
  }
  text += " -dumpbase ";
  text += quote_for_spec(checked_strdup(base.c_str()));
  if (*ext) {
    text += " -dumpbase-ext ";
    text += quote_for_spec(checked_strdup(ext));
  }
  return checked_strdup(text.c_str());
}

// Only the last two arguments are compared, so "3 7 5" tests 7 > 5 and is true. A single argument
// means there is no value to hold against the limit, which counts as false.
const char *greater_than_spec_func(int argc, const char **argv) {
  require_argument_count(argc > 0, "gt");
  if (argc == 1)
    return nullptr;
  long first, second;
  if (!read_decimal(argv[argc - 2], "gt", &first) || !read_decimal(argv[argc - 1], "gt", &second))
    return nullptr;
  return first > second ? spec_true : nullptr;
}

const char *debug_level_greater_than_spec_func(int argc, const char **argv) {
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:debug-level-gt");
  long level;
  if (!read_decimal(argv[0], "debug-level-gt", &level))
    return nullptr;
  // The comparison is strict: a level equal to the argument gives null.
  return current_options.debug_info_level > level ? spec_true : nullptr;
}

const char *dwarf_version_greater_than_spec_func(int argc, const char **argv) {
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:dwarf-version-gt");
  long version;
  if (!read_decimal(argv[0], "dwarf-version-gt", &version))
    return nullptr;
  return current_options.dwarf_version > version ? spec_true : nullptr;
}

// The arguments are the option text, the file name and an extra directory. The path is joined
// straight onto the option, which must bring its own "=" if it needs one. If no file is found the
// call adds nothing.
const char *fortran_preinclude_spec_function(int argc, const char **argv) {
  if (argc != 3)
    return nullptr;
  char *found = find_fortran_preinclude(argv[1], argv[2]);
  if (!found)
    return nullptr;
  return concat_strings(argv[0], found, nullptr);
}

// Joins with no separator, so "a" and "b" give "ab". The result is expanded once more as a spec,
// hence the backslashes before special characters.
const char *join_arguments_spec_function(int argc, const char **argv) {
  std::string joined;
  for (int i = 0; i < argc; i++)
    joined += argv[i];
  return backslash_quote(checked_strdup(joined.c_str()), is_spec_special_char);
}
