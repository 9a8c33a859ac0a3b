/*
 * Turns decoded options into the driver's global state in a fixed sequence. The installation
 * prefix is found first, then the language hook may replace the option array, and after that
 * search paths are seeded and the records are dispatched to the input table or the option
 * handlers. Output checks and dump naming come after the dispatch, because they read the inputs
 * and option globals as a whole. The helpers in the unnamed namespace work on those same globals,
 * so their order of calls matters.
 */
#include "driver/command-line.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/info.h"
#include "driver/main.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/common-handler.h"
#include "options/dispatch.h"
#include "options/option-table.h"
#include "options/options.h"
#include "support/alloc.h"
#include "support/paths.h"

const char *exec_prefix;
const char *libexec_prefix = "/usr/lib/velk/";
const char *compiler_version_number;
const char *output_base_name;
// Length of output_base_name, set together with it.
size_t output_base_name_length;
size_t dump_directory_length;
bool dump_prefix_dash_added;
bool undefined_spec_vars_allowed;
// Must be filled before process_command runs. The hook function and the library counter may each
// be null, and are then skipped.
language_hook_table language_hook;

namespace {

constexpr const char standard_prefix[] = "/usr/lib/velk/";
constexpr const char std_prefix_tail[] = "/lib/velk/";

using relocate_function = char *(*)(const char *, const char *, const char *);

// Calls ADD with every ':'-separated element of VALUE as a directory that
// ends in exactly one '/' ("./" for an empty element).
template <typename Add> void for_each_path_element(const char *value, Add add) {
  // For example, "/a::b/" yields "/a/", "./" and "b/". An empty VALUE yields a single "./", and a
  // trailing colon adds a final "./".
  for (;;) {
    const char *colon = strchr(value, ':');
    size_t length = colon ? static_cast<size_t>(colon - value) : strlen(value);
    std::string directory(value, length);
    if (directory.empty())
      directory = "./";
    else if (directory.back() != '/')
      directory += '/';
    // The string lasts for this iteration only, so ADD must not keep the pointer.
    add(directory.c_str());
    if (!colon)
      break;
    value = colon + 1;
  }
}

// The language "*" marks text meant for the linker, such as the "-z" and "now" that
// process_command appends. A null language means that the suffix decides.
bool is_linker_argument(const input_file &input) {
  return input.language_name && input.language_name[0] == '*';
}

// Whether a built-in compilers-table row takes NAME by its suffix.
bool has_compiler_suffix(const char *name) {
  size_t length = strlen(name);
  if (length == 1 && name[0] == '-')
    return true;
  // Searches the built-in rows, so suffixes added by specs files do not count here. Rows for "-"
  // and for '@' languages are passed over.
  for (int32_t i = 0; i < builtin_compiler_count; i++) {
    const char *suffix = default_compilers[i].suffix;
    if (suffix[0] != '.')
      continue;
    size_t suffix_length = strlen(suffix);
    // The suffix must be shorter than the name: "x.c" matches ".c", but a file called just ".c"
    // does not.
    if (suffix_length < length && strcmp(name + length - suffix_length, suffix) == 0)
      return true;
  }
  return false;
}

// The index of the one input that goes to a compiler, -1 when none does,
// -2 when several do.
int sole_compiled_input_index() {
  // An input with an explicit language other than "*" counts whatever its suffix. With "a.c" and
  // "libfoo" the result is 0; with "a.c" and "b.c" it is -2.
  int found = -1;
  for (int32_t i = 0; i < inputs.count; i++) {
    const input_file &input = inputs.entries[i];
    if (is_linker_argument(input) || (!input.language_name && !has_compiler_suffix(input.file_name)))
      continue;
    if (found != -1)
      return -2;
    found = i;
  }
  return found;
}

// Taking the pointer by reference lets it be nulled, so later null tests see the value as absent.
// A null TEXT is fine.
void drop(char *&text) {
  free(text);
  text = nullptr;
}

// TEXT without its last extension: the last '.' that is not the first
// character, and what follows it.
std::string without_extension(const char *text) {
  // "a.tar.gz" becomes "a.tar", and ".profile" stays whole. Callers pass a base name, because a
  // dot in a directory name would otherwise be taken for the extension.
  const char *dot = strrchr(text, '.');
  if (dot && dot != text)
    return std::string(text, static_cast<size_t>(dot - text));
  return text;
}

void set_output_base_name(const std::string &name) {
  output_base_name = copy_counted_string(name.data(), name.size());
  output_base_name_length = name.size();
}

// The -dumpbase text without the kept -dumpbase-ext.
std::string dump_base_without_extension() {
  // Needs a non-null dump_base, and an extension already checked to be its suffix; otherwise the
  // subtraction could wrap. "foo.c" with ".c" gives "foo".
  std::string base = dump_base;
  if (dump_base_extension)
    base.resize(base.size() - strlen(dump_base_extension));
  return base;
}

// Settles where auxiliary and dump outputs go: dump_directory (with the
// dash flag when it ends in a base name and '-'), output_base_name, and
// what stays of -dumpbase and -dumpbase-ext.
void settle_dump_naming() {
  // These facts are recorded before the steps below drop or rewrite dump_directory. Later branches
  // need to know whether -dumpdir was given, not whether a directory is set now.
  const char *output = output_file_name;
  bool output_is_pseudo = output && is_pseudo_file_name(output);
  bool explicit_dump_directory = dump_directory != nullptr;

  // The directory.
  if (!(dump_directory && !save_temps_overrides_dumpdir)) {
    // Without a -dumpdir in force the directory comes from -o: "out/prog" gives "out/", and "prog"
    // gives none. In save_temps_mode 1 it stays null. A pseudo output such as "-" takes neither
    // branch and leaves dump_directory as it is.
    if (output && !output_is_pseudo) {
      drop(dump_directory);
      if (save_temps_mode != 1) {
        const char *base = path_basename(output);
        if (base != output)
          dump_directory = checked_strndup(output, static_cast<size_t>(base - output));
      }
    } else if (!output) {
      drop(dump_directory);
    }
  }
  // Mode 1 differs from the others only in the directory choice above, so nonzero values are
  // merged from here on.
  if (save_temps_mode)
    save_temps_mode = 2;

  // A -dumpbase with a directory of its own wins.
  if (dump_directory && dump_base && path_basename(dump_base) != dump_base)
    drop(dump_directory);

  // The extension is kept only as a proper suffix of -dumpbase.
  if (dump_base_extension && dump_base && *dump_base) {
    size_t ext_length = strlen(dump_base_extension), base_length = strlen(dump_base);
    // The strict comparison keeps the remaining name from being empty: "x.c" keeps ".c", but a
    // -dumpbase of ".c" drops it.
    if (!(ext_length < base_length &&
          strcmp(dump_base + base_length - ext_length, dump_base_extension) == 0))
      drop(dump_base_extension);
  }

  // Several compilations, or a link without -dumpdir: -dumpbase becomes
  // the prefix in the directory.
  bool folded = false;
  int sole_input = sole_compiled_input_index();
  if (dump_base && *dump_base &&
      (sole_input == -2 || (!compile_only_given && !explicit_dump_directory))) {
    // Linking with "-o out/prog -dumpbase foo.c -dumpbase-ext .c" turns "out/" into "out/foo-".
    std::string directory = dump_directory ? dump_directory : "";
    directory += dump_base_without_extension();
    directory += '-';
    // Freed only now, after its text has been copied into the new prefix.
    free(dump_directory);
    dump_directory = copy_counted_string(directory.data(), directory.size());
    drop(dump_base);
    drop(dump_base_extension);
    dump_prefix_dash_added = true;
    // Keeps the link branch below from adding a second name to the prefix.
    folded = true;
  }

  if (compile_only_given) {
    // Compiling only: the base name of -dumpbase or of -o.
    if (dump_base && *dump_base) {
      // Cannot fail: with several compiled inputs a nonempty -dumpbase was folded into the prefix
      // above and is null by now.
      velk_assert_named(sole_input != -2, "process_command");
      set_output_base_name(dump_base_without_extension());
    } else if (!dump_base && output && !output_is_pseudo) {
      // "-c -o out/x.o" gives "x". An empty but given -dumpbase skips this too, and no base name
      // is set.
      set_output_base_name(without_extension(path_basename(output)));
    }
  } else if (!folded) {
    // Linking.
    if (explicit_dump_directory && dump_base && *dump_base) {
      // Reached with both -dumpdir and a nonempty -dumpbase, which therefore stay separate. With
      // -dumpdir alone, neither this branch nor the next applies and the directory is used as
      // given.
      set_output_base_name(dump_base_without_extension());
    } else if (!(explicit_dump_directory && !dump_base)) {
      // Named after the link output.
      std::string base = (!output || output_is_pseudo) ? "a" : path_basename(output);
      // An explicit extension is cut from the link output's name, so "prog.x" with ".x" gives
      // "prog".
      if (dump_base_extension) {
        size_t ext_length = strlen(dump_base_extension);
        if (base.size() > ext_length &&
            base.compare(base.size() - ext_length, ext_length, dump_base_extension) == 0)
          base.resize(base.size() - ext_length);
      } else {
        // Without an explicit extension only ".exe" and the name "a.out" are shortened: "prog.exe"
        // gives "prog" and "a.out" gives "a", while "lib.so" stays whole.
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot != 0 &&
            (base.compare(dot, std::string::npos, ".exe") == 0 || base == "a.out"))
          base.resize(dot);
      }
      bool named_after_input = false;
      // True when the sole input is the output's name plus one extension. For base "foo", "foo.c"
      // qualifies, but "foo.tab.c" has a second dot and does not.
      if (sole_input >= 0) {
        std::string input_base = path_basename(inputs.entries[sole_input].file_name);
        named_after_input = input_base.size() > base.size() + 1 &&
                            input_base.compare(0, base.size(), base) == 0 &&
                            input_base[base.size()] == '.' &&
                            input_base.find('.', base.size() + 1) == std::string::npos;
      }
      if (dump_base || named_after_input) {
        set_output_base_name(base);
      } else {
        // The names differ, so the output's name goes into the prefix: "-o out/prog main.c" gives
        // "out/prog-".
        std::string directory = dump_directory ? dump_directory : "";
        directory += base;
        directory += '-';
        free(dump_directory);
        dump_directory = copy_counted_string(directory.data(), directory.size());
        dump_prefix_dash_added = true;
      }
      drop(dump_base_extension);
    }
  }

  // What is left.
  dump_directory_length = dump_directory ? strlen(dump_directory) : 0;
  // The link branch may still need an extension given without -dumpbase, so it is discarded only
  // here.
  if (dump_base_extension && !(dump_base && *dump_base))
    drop(dump_base_extension);
}

void check_output_file() {
  if (!output_file_name)
    return;
  if (!*output_file_name)
    fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");
  // Pseudo names are exempt, so "-" may be both input and output.
  if (is_pseudo_file_name(output_file_name))
    return;
  char *output = resolved_path_copy(output_file_name);
  for (int32_t i = 0; i < inputs.count; i++) {
    const input_file &input = inputs.entries[i];
    // Linker arguments such as "-z" are not file names to compare.
    if (is_linker_argument(input))
      continue;
    char *name = resolved_path_copy(input.file_name);
    bool same = strcmp(name, output) == 0;
    free(name);
    if (same)
      fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file",
                  output_file_name);
  }
  free(output);
}

void complete_compare_debug() {
  // The environment is consulted only when the mode is still 0. A value starting with '-' becomes
  // the option itself (mode 2); an empty value or exactly "0" leaves the mode off; anything else
  // selects "-gtoggle" (mode 3). A negative mode becomes 0 without looking at the environment.
  if (compare_debug_mode == 0) {
    const char *value = env.getenv("VELK_COMPARE_DEBUG");
    if (value && value[0] == '-') {
      compare_debug_mode = 2;
      compare_debug_option = value;
    } else if (value && *value && strcmp(value, "0") != 0) {
      compare_debug_mode = 3;
      compare_debug_option = "-gtoggle";
    }
  } else if (compare_debug_mode < 0) {
    velk_assert_named(compare_debug_option == nullptr, "process_command");
    compare_debug_mode = 0;
  }
}

} // namespace

// The hook receives the addresses of both parameters, so the loops after it walk the array and
// count it left behind, including records it added.
void process_command(unsigned int count, decoded_option *options) {
  exec_prefix = env.getenv("VELK_EXEC_PREFIX");
  // Starting from empty tables lets the function be called again in the same process.
  switches.count = 0;
  inputs.count = 0;
  // Reset before the hook runs, so that it counts from zero.
  if (language_hook.added_libraries)
    *language_hook.added_libraries = 0;
  compiler_version_number = checked_strndup(version_string, strcspn(version_string, " "));
  set_static_spec(&version_spec, compiler_version_number, false);

  // Where the installation is.
  relocate_function relocate = relocate_prefix;
  // Relocation happens before the handlers run, so this option is looked up ahead of time. The
  // scan also precedes the hook and sees only the original records.
  for (unsigned int i = 1; i < count; i++)
    if (options[i].option_index == OPT_no_canonical_prefixes)
      relocate = relocate_prefix_keep_links;
  libexec_prefix = standard_prefix;
  const char *program = options[0].argument;
  if (exec_prefix) {
    // Builds the path a program in that directory would have: "/opt/x/lib/velk/" gives
    // "/opt/x/lib/velk/velk". The parts are joined as they are, so the value needs its trailing
    // slash. When relocation returns null, libexec_prefix keeps the standard value.
    char *name = concat_strings(exec_prefix, "velk", nullptr);
    if (char *relocated = relocate(name, standard_prefix, standard_prefix))
      libexec_prefix = relocated;
    free(name);
  } else {
    // May be null; the standard prefix is then used for the search paths further down.
    exec_prefix = relocate(program, "/usr/bin/", standard_prefix);
    if (char *relocated = relocate(program, "/usr/bin/", standard_prefix))
      libexec_prefix = relocated;
    if (exec_prefix)
      env.xput(concat_strings("VELK_EXEC_PREFIX=", exec_prefix, nullptr));
  }

  // The language hook, exactly once.
  if (language_hook.specific_driver)
    language_hook.specific_driver(&options, &count);

  // The installation and the environment feed the search paths.
  if (exec_prefix) {
    // "/opt/x/lib/velk/" has 16 characters and the tail 10, which leaves the 6 of "/opt/x". A
    // prefix equal to the tail is kept whole.
    size_t length = strlen(exec_prefix), tail = strlen(std_prefix_tail);
    if (length > tail && strcmp(exec_prefix + length - tail, std_prefix_tail) == 0)
      length -= tail;
    relocated_std_prefix = checked_strndup(exec_prefix, length);
    insert_search_prefix(&exec_search_path, libexec_prefix, "VELK", 1, 0, false);
    insert_search_prefix(&startfile_search_path, exec_prefix, "VELK", 1, 0, false);
  }
  if (const char *value = env.getenv("COMPILER_PATH"))
    for_each_path_element(value, [](const char *directory) {
      insert_search_prefix(&exec_search_path, directory, nullptr, 1, 0, false);
      insert_search_prefix(&include_search_path, directory, nullptr, 1, 0, false);
    });
  // The library variables are honoured only when the cross-compile spec starts with '0'.
  if (cross_compile_spec[0] == '0') {
    for (const char *variable : {"LIBRARY_PATH", "LPATH"})
      if (const char *value = env.getenv(variable))
        for_each_path_element(value, [](const char *directory) {
          insert_search_prefix(&startfile_search_path, directory, nullptr, 1, 0, true);
        });
  }

  // Inputs into the input table, everything else to the handlers.
  last_language_input_count = -1;
  // A separate pass, so that the flag already holds for the whole dispatch loop, wherever the
  // option stands.
  for (unsigned int i = 1; i < count; i++) {
    size_t index = options[i].option_index;
    if (index == OPT_E || index == OPT_S || index == OPT_c) {
      compile_only_given = true;
      break;
    }
  }
  for (unsigned int i = 1; i < count; i++) {
    const decoded_option &record = options[i];
    // The language in force at this point applies, so the order of records matters. A mask of
    // exactly OPTF_DRIVER is how the hook marks an input as its own.
    if (record.option_index == OPTION_INDEX_INPUT_FILE)
      append_input(record.argument, current_language, record.mask == OPTF_DRIVER);
    else
      read_cmdline_option(&record, &driver_option_handlers, diagnostics::global_dc);
  }

  // Decided after the dispatch, so a conflicting link option counts wherever it stands.
  if (current_options.flag_hardened) {
    if (link_hardening_blocked || static_link_given) {
      warning(0, "linker hardening options not enabled by %<-fhardened%> because other link "
                 "options were specified on the command line");
    } else {
      record_switch("-pie", 0, nullptr, true, false);
      // The "*" language makes these linker arguments, so the output check and the dump naming
      // below pass over them.
      for (const char *argument : {"-z", "now", "-z", "relro"})
        append_input(argument, "*", false);
    }
  }
  // Acts on the final level: 0 becomes 2, and any other level becomes 0.
  if (current_options.debug_gtoggle)
    current_options.debug_info_level = current_options.debug_info_level == 0 ? 2 : 0;

  // The output name, the dump naming, -pipe and -fcompare-debug.
  check_output_file();
  settle_dump_naming();
  if (save_temps_mode && current_options.opt_pipe) {
    warning(0, "%<-pipe%> ignored because %<-save-temps%> specified");
    current_options.opt_pipe = 0;
  }
  complete_compare_debug();

  // The standard and the target tool directories.
  if (!exec_prefix) {
    // Needed only without an installation prefix; otherwise the prefix directories were inserted
    // earlier.
    insert_search_prefix(&exec_search_path, standard_prefix, "VELK", 1, 1, false);
    insert_search_prefix(&exec_search_path, standard_prefix, "OBJTOOLS", 1, 2, false);
    insert_search_prefix(&exec_search_path, standard_prefix, "OBJTOOLS", 1, 2, false);
    insert_search_prefix(&startfile_search_path, standard_prefix, "OBJTOOLS", 1, 1, false);
  }
  std::string tool_base = exec_prefix ? exec_prefix : standard_prefix;
  // The four ".." climb out of "lib/velk/", the target and "16". From "/usr/lib/velk/" the path
  // leads to "/usr/aarch64-brelt-linux-yorn/".
  tool_base += "aarch64-brelt-linux-yorn/16/../../../../aarch64-brelt-linux-yorn/";
  insert_search_prefix(&exec_search_path, (tool_base + "bin/").c_str(), "OBJTOOLS", 1, 0, false);
  insert_search_prefix(&startfile_search_path, (tool_base + "lib/").c_str(), "OBJTOOLS", 1, 0,
                       true);

  // The initial -1 can never equal a count, so the warning needs a recorded -x. The test comes
  // before the dummy input is added, which would change the count.
  if (inputs.count > 0 && inputs.count == last_language_input_count && current_language)
    warning(0, "%<-x %s%> after last input file has no effect", current_language);
  if (compare_debug_mode == 2 || compare_debug_mode == 3) {
    // A mode taken from the environment is recorded like an option: VELK_COMPARE_DEBUG=1 yields
    // "-fcompare-debug=-gtoggle". Mode 1 then stands for both forms.
    record_switch(concat_strings("-fcompare-debug=", compare_debug_option, nullptr), 0, nullptr,
                  false, true);
    compare_debug_mode = 1;
  }
  // A help or version request without inputs still gets one entry in the table, treated as C.
  if (inputs.count == 0 && (help_requested || version_requested || subprocess_help_kind))
    append_input("help-dummy", "c", false);
  unsigned int help_and_version = (help_requested ? 1 : 0) + (version_requested ? 1 : 0);
  // True when nothing but -v, or nothing beyond help and version requests, was given. "velk --help
  // --version" has count 3 and 2 equals 2; adding "a.c" makes it 3 against 2, hence false. A bare
  // "velk" also qualifies, with 0 on both sides.
  undefined_spec_vars_allowed =
      (current_options.opt_v && count == 2) || count - 1 == help_and_version;

  // Both tables end with a terminating entry.
  terminate_switch_table();
  terminate_input_table();
}
