// The start-up sequence that loads the specs after the command line is
// processed, and the option-default and self specs that add switches from
// spec text.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/command-line.h"
#include "driver/compilers.h"
#include "driver/conditionals.h"
#include "driver/driver-options.h"
#include "driver/multilib.h"
#include "driver/search-paths.h"
#include "driver/spec-interp.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/common-handler.h"
#include "options/decode.h"
#include "options/dispatch.h"
#include "options/options.h"
#include "support/alloc.h"

// Builds the driver's final switch table, spec texts and search paths from the decoded command
// line. prepare_specs runs the stages in a fixed order: command switches, main specs, override
// file, option defaults, built-in self specs, directories, user specs files, and last the checks
// over the finished result. A self spec is expanded into spec_args, its words are decoded like a
// command line, and the results join the global switches table, so a later spec can test what an
// earlier one added. The two tables below hold the separate switch sets of a compare-debug run and
// are filled only when the driver handles both compilations itself.
switch_table compare_debug_first_switches;
switch_table compare_debug_second_switches;

namespace {

// These pieces are joined as plain text, so each must end in a slash: prefix, target directory and
// "specs" give "/usr/lib/velk/aarch64-brelt-linux-yorn/specs".
const char standard_exec_prefix[] = "/usr/lib/velk/";
const char target_version_suffix[] = "aarch64-brelt-linux-yorn/16/";
const char target_only_suffix[] = "aarch64-brelt-linux-yorn/";

// The probe of the main specs file: only absolute directories count, so
// that a "specs" file in the working directory (an empty element of
// LIBRARY_PATH) or below a relative one cannot replace every command the
// driver runs.
void *probe_main_specs_file(char *candidate, void *) {
  if (candidate[0] != '/')
    return nullptr;
  // Appends in place, so the buffer needs spare room; find_installation_specs_file passes sizeof
  // "specs", 6, which covers the five letters and the terminator.
  strcat(candidate, "specs");
  return can_access_file(candidate, R_OK) ? candidate : nullptr;
}

// Expands the text of a suffix spec; gives its one argument, null when it
// expands to nothing or fails, and reports more than one.
const char *expand_suffix_spec(const char *spec, const char *too_many_message) {
  if (expand_spec(spec, nullptr) != 0)
    return nullptr;
  if (spec_args.argv.size() > 1) {
    error(too_many_message);
    return nullptr;
  }
  // The copy keeps the result usable after a later expansion refills spec_args.
  return spec_args.argv.empty() ? nullptr : checked_strdup(spec_args.argv[0]);
}

bool no_sysroot_suffix_requested() { return current_options.opt_no_sysroot_suffix != 0; }

// Records a decoded option as a switch: its first canonical part is the
// option text, the other parts its arguments (not validated, known).
void record_decoded_switch(const decoded_option &option) {
  // The first part is not an argument, hence the minus one: "-o out.s" has two parts and one
  // argument.
  record_switch(option.canonical_parts[0], static_cast<int>(option.canonical_count) - 1,
                option.canonical_parts + 1, false, true);
}

// Decodes the words a self spec produced, after an empty program name, and
// acts on each record in order.
void handle_self_spec_words(const std::vector<const char *> &words) {
  std::vector<const char *> argv;
  argv.push_back("");
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(nullptr);
  decoded_option *options = nullptr;
  unsigned count = 0;
  // The count leaves out the closing null: "-o out.s" makes an argv of "", "-o", "out.s" and null,
  // passed with a count of 3. Record 0 is the program name, so the loop starts at 1.
  decode_cmdline_options(static_cast<unsigned>(argv.size() - 1), argv.data(), &options, &count);
  for (unsigned i = 1; i < count; i++) {
    const decoded_option &option = options[i];
    switch (option.option_index) {
    // These options go straight into the switch table, without passing through the driver's option
    // handlers.
    case OPT_fcompare_debug:
    case OPT_fcompare_debug_second:
    case OPT_fcompare_debug_:
    case OPT_o:
      record_decoded_switch(option);
      break;
    case OPTION_INDEX_INPUT_FILE:
      if (strcmp(option.argument, "-") == 0)
        fatal_error(UNKNOWN_LOCATION, "spec-generated switch is just %<-%>");
      fatal_error(UNKNOWN_LOCATION, "switch %qs does not start with %<-%>", option.argument);
    default:
      read_cmdline_option(&option, &driver_option_handlers, diagnostics::global_dc);
      break;
    }
  }
  // The records' texts stay referenced by the switches; only the array goes.
  free(options);
}

} // namespace

char *find_installation_specs_file() {
  return static_cast<char *>(walk_search_path_for_file(
      &startfile_search_path, true, static_cast<int>(sizeof "specs"), probe_main_specs_file,
      nullptr));
}

// Only "arch" has a default value, so calls for other names such as "cpu" and "tune" return
// without touching the switches. The value is put into the template before expansion:
// "-march=%(VALUE)" becomes "-march=armv8-a", and the conditions around it then decide whether the
// switch is added.
void apply_option_default_spec(const char *name, const char *templ) {
  if (strcmp(name, "arch") != 0)
    return;
  static const char value_escape[] = "%(VALUE)";
  std::string text;
  for (const char *p = templ; *p;) {
    if (strncmp(p, value_escape, sizeof value_escape - 1) == 0) {
      text += "armv8-a";
      p += sizeof value_escape - 1;
    } else {
      text += *p++;
    }
  }
  apply_self_spec(text.c_str());
}

// Expands one spec for its effect on the switches: "%<" removals become permanent and the words it
// yields become new switches.
void apply_self_spec(const char *text) {
  expand_spec(text, nullptr);
  // The blank ends a word that is still open, so that the last word of the text also reaches
  // spec_args.
  do_spec_1(" ", nullptr);

  for (int32_t i = 0; i < switches.count; i++)
    if (switches.entries[i].live_flags & SWITCH_IGNORE)
      switches.entries[i].live_flags |= SWITCH_REMOVED_FOREVER;

  if (!spec_args.argv.empty()) {
    // The switches keep pointers to these texts until the driver ends.
    std::vector<const char *> words;
    for (const char *word : spec_args.argv)
      words.push_back(checked_strdup(word));
    handle_self_spec_words(words);
  }
  // Keeps the rule that the entry after the last switch exists and has a null option_text, even
  // when the spec added nothing.
  grow_switch_table();
  switches.entries[switches.count].option_text = nullptr;
}

void prepare_specs(unsigned int decoded_options_count, decoded_option *decoded_options) {
  process_command(decoded_options_count, decoded_options);
  copy_default_compilers();

  // Both suffixes must be set before the lookup below, which also tries the machine directory
  // under a search prefix.
  machine_version_suffix = target_version_suffix;
  machine_only_suffix = target_only_suffix;

  // When a file is found, load_builtin_specs is not called. Specs the file does not name keep
  // their static text, without the changes that function makes to libvelk_spec and link_spec.
  char *specs_file = find_installation_specs_file();
  if (specs_file && strcmp(specs_file, "specs") != 0)
    read_specs_file(specs_file, true, false);
  else
    load_builtin_specs();

  // The machine-specific override file.
  char *override_file = concat_strings(exec_prefix ? exec_prefix : standard_exec_prefix,
                                       machine_only_suffix, "specs", nullptr);
  // Read after the main specs, so a definition here replaces the earlier text, or extends it when
  // it starts with "+" and a blank.
  if (access(override_file, R_OK) == 0)
    read_specs_file(override_file, true, false);

  apply_option_default_spec("arch", "%{!march=*:%{!mcpu=*:-march=%(VALUE)}}");
  apply_option_default_spec("cpu", "%{!march=*:%{!mcpu=*:-mcpu=%(VALUE)}}");
  apply_option_default_spec("tune", "%{!mcpu=*:%{!mtune=*:%{!march=native:-mtune=%(VALUE)}}}");

  // Order matters, as each text is applied on its own and sees the switches left by those before
  // it. The first one turns a bare -fdump-final-insns into -fdump-final-insns=. and removes the
  // bare form for good.
  static const char *const driver_self_specs[] = {
      "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
      " %{!mbig-endian:%{!mlittle-endian:-mlittle-endian}} %{!mabi=*:-mabi=lp64} "
      "%{march=native:%<march=native %:local_cpu_detect(%{mcpu=*|mtune=*:arch;:cpu})} "
      "%{mcpu=native:%<mcpu=native %:local_cpu_detect(cpu)} "
      "%{mtune=native:%<mtune=native %:local_cpu_detect(tune)}",
      "",
      "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
      "%{fyorn-tm: -pthread}",
      "%<fmultiflags",
  };
  for (const char *spec : driver_self_specs)
    apply_self_spec(spec);

  if (cross_compile_spec[0] == '0' && md_exec_prefix_spec[0])
    insert_search_prefix(&exec_search_path, md_exec_prefix_spec, "VELK", 1, 0, false);

  if (sysroot_suffix_spec[0] && !no_sysroot_suffix_requested())
    if (const char *suffix = expand_suffix_spec(
            sysroot_suffix_spec, "spec failure: more than one argument to %<SYSROOT_SUFFIX_SPEC%>"))
      target_sysroot_suffix = suffix;

  // Prefixes the link text as loaded so far; a user specs file read further down can still replace
  // the whole text, prefix included.
  if (target_system_root)
    define_spec("link", concat_strings("%(sysroot_spec) ", link_spec, nullptr), false);

  if (sysroot_hdrs_suffix_spec[0] && !no_sysroot_suffix_requested())
    if (const char *suffix = expand_suffix_spec(
            sysroot_hdrs_suffix_spec,
            "spec failure: more than one argument to %<SYSROOT_HEADERS_SUFFIX_SPEC%>"))
      target_sysroot_hdrs_suffix = suffix;

  // Start-file directories.
  if (startfile_prefix_spec[0] && expand_spec(startfile_prefix_spec, nullptr) == 0 &&
      do_spec_1(" ", nullptr) == 0) {
    std::vector<const char *> directories(spec_args.argv.begin(), spec_args.argv.end());
    for (const char *directory : directories)
      add_sysroot_prefix(directory, "OBJTOOLS");
  } else if (cross_compile_spec[0] == '0' || target_system_root) {
    // Used when startfile_prefix_spec is empty or fails to expand. A cross driver without a system
    // root gets none of these directories.
    if (md_startfile_prefix_spec[0])
      add_sysroot_prefix(md_startfile_prefix_spec, "VELK");
    if (md_startfile_prefix_1_spec[0])
      add_sysroot_prefix(md_startfile_prefix_1_spec, "VELK");
    if (cross_compile_spec[0] == '0') {
      // With the standard prefix this is "/usr/lib/velk/aarch64-brelt-linux-yorn/16/../../../",
      // which climbs three levels to "/usr/lib/".
      char *directory = concat_strings(exec_prefix ? exec_prefix : standard_exec_prefix,
                                       machine_version_suffix, "../../../", nullptr);
      insert_search_prefix(&startfile_search_path, directory, "VELK", 1, 0, true);
      free(directory);
    }
    add_sysroot_prefix("/lib/", "OBJTOOLS");
    add_sysroot_prefix("/usr/lib/", "OBJTOOLS");
  }

  // Comes after the start-file directories are set up, because find_startfile looks for these
  // files. Since they are not main files, %include and %rename work in them, and their specs are
  // marked as the user's for the validation below. A file not found is tried under the name as
  // given, and failing to read that is fatal.
  for (user_specs_file *file = user_specs_list; file; file = file->next) {
    char *found = find_startfile(file->file_name);
    read_specs_file(found ? found : file->file_name, false, true);
  }

  apply_self_spec(self_spec);

  if (compare_debug_mode) {
    switch_table saved{};
    if (!compare_debug_second_given) {
      // Copying the struct alone would share the entries array, which the next self spec modifies
      // and may grow. The array is therefore duplicated, with one entry more than the count to
      // include the terminator.
      saved = switches;
      saved.entries = static_cast<switch_entry *>(
          checked_malloc((saved.capacity ? saved.capacity : 1) * sizeof *saved.entries));
      memcpy(saved.entries, switches.entries,
             (static_cast<size_t>(switches.count) + 1) * sizeof *saved.entries);
      apply_self_spec("%:compare-debug-self-opt()");
      compare_debug_first_switches = switches;
      switches = saved;
    }
    // The second expansion runs with save_temps_mode at zero and compare_debug_mode negated. When
    // both sets are built here, it starts from the saved table, and afterwards the mode and the
    // first set are restored. When the second compilation was requested directly, the mode stays
    // negative and the live table keeps the result.
    int saved_save_temps = save_temps_mode;
    save_temps_mode = 0;
    compare_debug_mode = -compare_debug_mode;
    apply_self_spec("%:compare-debug-self-opt()");
    save_temps_mode = saved_save_temps;
    if (!compare_debug_second_given) {
      compare_debug_second_switches = switches;
      compare_debug_mode = -compare_debug_mode;
      switches = compare_debug_first_switches;
    }
  }

  // Must follow the uses of the bare prefix above; extended earlier, the override path and the
  // start-file directory would contain the target directory twice.
  if (exec_prefix)
    exec_prefix = concat_strings(exec_prefix, target_version_suffix, nullptr);

  // Validation waits until no more specs or switches are added. The link command is not an entry
  // of spec_list, so it gets its own call.
  for (int32_t i = 0; i < n_compilers; i++)
    validate_spec_switches(compilers[i].spec, false);
  for (spec_entry *entry = spec_list; entry; entry = entry->next)
    validate_spec_switches(*entry->text_slot, entry->from_user);
  validate_spec_switches(link_command_spec, false);

  select_multilib_dirs();
}
