#include "driver/spec-interp.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/command-line.h"
#include "driver/compilers.h"
#include "driver/conditionals.h"
#include "driver/driver-options.h"
#include "driver/execute.h"
#include "driver/main.h"
#include "driver/multilib.h"
#include "driver/search-paths.h"
#include "driver/spec-functions.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "driver/temp-queues.h"
#include "options/options.h"
#include "support/alloc.h"
#include "support/hash-table.h"
#include "support/obstack.h"

spec_arg_state spec_args;
int spec_function_depth;

namespace {

// The characters of the argument being built. Finished arguments stay on it
// for the rest of the run: the vectors, the output-file array and the
// deletion queues point into it.
velk::obstack arg_text;
bool arg_text_ready;

velk::obstack &text_obstack() {
  if (!arg_text_ready) {
    obstack_init(&arg_text);
    arg_text_ready = true;
  }
  return arg_text;
}

// The subdirectories tried in every search directory.
const char machine_version_text[] = "aarch64-brelt-linux-yorn/16/";
const char machine_only_text[] = "aarch64-brelt-linux-yorn/";

// One association of a temporary-name suffix with the file made for it.
struct temp_name {
  // The kind ('u' for %u and %U, 'g' for %g) followed by the suffix.
  char *key;
  const char *filename;
  int filename_length;
};

// The associations by their keys, so that a spec naming many suffixes costs
// a lookup for each name rather than a walk of all the suffixes so far.
// Made on first use; lives for the whole run.
hash_table_map<const char *, temp_name *, string_key_traits> *temp_names;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void reset_arg_marks() {
  spec_args.delete_mark = 0;
  spec_args.output_file_mark = false;
  spec_args.library_file_mark = false;
  spec_args.linker_script_mark = false;
}

// Empties both vectors and resets the flags and the suffix substitution.
// Characters that %%, %M or %R left without starting an argument belong to
// the expansion that wrote them and are dropped.
void reset_arg_state() {
  velk::obstack &ob = text_obstack();
  obstack_blank_fast(&ob, -static_cast<ptrdiff_t>(obstack_object_size(&ob)));
  spec_args.argv.clear();
  spec_args.response_argv.clear();
  spec_args.response_file_open = false;
  spec_args.arg_started = false;
  reset_arg_marks();
  spec_args.suffix_subst = nullptr;
}

void append_char(char c) {
  obstack_1grow(&text_obstack(), c);
  spec_args.arg_started = true;
}

// What a blank in a spec does: ends the argument and clears the marks.
void spec_blank() {
  finish_current_arg();
  reset_arg_marks();
}

// TEXT as one whole argument of its own.
void emit_whole_arg(const char *text) {
  spec_blank();
  append_to_current_arg(text, std::strlen(text));
  spec_blank();
}

// The end of a word: the next blank, tab or newline, or the end of the text.
// (A newline ends the word too, so that a word at the end of a line of a
// specs file does not swallow the newline that runs the command.)
const char *end_of_word(const char *p) {
  while (*p && *p != ' ' && *p != '\t' && *p != '\n')
    p++;
  return p;
}

// %<S and %>S: marks every switch named S (or starting with S, when S ends
// in '*') as removed; KEEP_FOR_EXPORT leaves it in the exported option list.
const char *remove_switches(const char *p, bool keep_for_export) {
  const char *start = p;
  const char *end = end_of_word(p);
  size_t length = end - start;
  bool prefix = length > 0 && start[length - 1] == '*';
  if (prefix)
    length--;
  std::vector<int32_t> named;
  find_switches(start, length, prefix, named);
  for (int32_t i : named) {
    switch_entry &sw = switches.entries[i];
    {
      sw.live_flags |= SWITCH_IGNORE | (keep_for_export ? SWITCH_KEEP_FOR_EXPORT : 0);
      if (sw.is_known)
        sw.is_validated = true;
    }
  }
  return end;
}

// A named spec being expanded: the place that holds its text (one per
// entry) and its name for messages.
struct active_spec {
  const char *const *slot;
  const char *name;
  int name_length;
};

// The named specs whose expansion is in progress, outermost first; SLOTS
// holds the same places for a lookup that does not walk the chain.
std::vector<active_spec> active_specs;
std::unordered_set<const char *const *> active_slots;

// Expands the text held at SLOT as the spec NAME. A spec whose expansion
// reaches itself again would never end (and with a temporary name in the
// loop would make a file per turn), so that is an error of the specs.
int expand_named_spec(const char *const *slot, const char *name, size_t name_length) {
  if (!active_slots.insert(slot).second) {
    const active_spec &caller = active_specs.back();
    int length = static_cast<int>(name_length);
    if (caller.slot == slot)
      fatal_error(UNKNOWN_LOCATION, "spec %<%.*s%> expands itself", length, name);
    fatal_error(UNKNOWN_LOCATION, "spec %<%.*s%> expands itself through %<%.*s%>", length, name,
                caller.name_length, caller.name);
  }
  active_specs.push_back({slot, name, static_cast<int>(name_length)});
  int value = do_spec_1(*slot, nullptr);
  active_specs.pop_back();
  active_slots.erase(slot);
  return value;
}

// The specs that the one-letter escapes expand.
struct letter_spec {
  char letter;
  const char *name;
  const char *const *slot;
};
const letter_spec letter_specs[] = {
    {'1', "trelc", &trelc_spec},     {'2', "trelcxx", &trelcxx_spec},
    {'a', "asm", &asm_spec},         {'A', "asm_final", &asm_final_spec},
    {'E', "endfile", &endfile_spec}, {'G', "libvelk", &libvelk_spec},
    {'l', "link", &link_spec},       {'L', "lib", &lib_spec},
    {'S', "startfile", &startfile_spec},
};

// Escapes that name the current input, or its output file, are errors where
// there is none (a self spec runs before any input; the link command after
// the last).
void require_current_input(char escape) {
  if (!input_basename || !input_filename)
    fatal_error(UNKNOWN_LOCATION, "spec uses %<%%%c%> where no input file is current", escape);
}

void require_output_files(char escape) {
  if (!output_files)
    fatal_error(UNKNOWN_LOCATION, "spec uses %<%%%c%> before the output files are known",
                escape);
}

// The deepest a spec expansion may recurse: nested groups and spec references
// each take a few frames, and a hostile specs file must end in an error
// rather than overrun the stack. Measured from the outermost expansion.
uintptr_t expansion_stack_floor;

void check_expansion_depth() {
  // The frame itself, not a local's address (a sanitizer may keep locals
  // elsewhere).
  uintptr_t address = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (expansion_stack_floor == 0) {
    struct rlimit limit;
    uintptr_t room = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &limit) == 0)
      room = limit.rlim_cur == RLIM_INFINITY ? uintptr_t(1) << 30 : limit.rlim_cur;
    // Leave room for what ran before the first expansion and for the
    // messages that end the driver.
    uintptr_t reserve = room / 4 < (4u << 20) ? room / 4 : (4u << 20);
    expansion_stack_floor = address > room - reserve ? address - (room - reserve) : 1;
  }
  if (address < expansion_stack_floor) {
    if (!active_specs.empty())
      fatal_error(UNKNOWN_LOCATION, "spec %<%.*s%> is nested too deeply",
                  active_specs.back().name_length, active_specs.back().name);
    fatal_error(UNKNOWN_LOCATION, "spec is nested too deeply");
  }
}

// Whether NAME is the current input itself (same device and inode).
bool same_file_as_input(const char *name) {
  struct stat st;
  if (!input_filename || stat(name, &st) != 0)
    return false;
  if (!input_stat_set) {
    if (stat(input_filename, &input_stat) != 0)
      return false;
    input_stat_set = true;
  }
  return st.st_dev == input_stat.st_dev && st.st_ino == input_stat.st_ino;
}

bool dev_null_usable() {
  struct stat st;
  return stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) && access("/dev/null", W_OK) == 0;
}

// %g %u %U %j %m %|: the escape letter C, P just after it.
const char *handle_temp_name(const char *spec, const char *p, char c) {
  const char *suffix_start = p;
  while (*p == '.' || is_alnum(*p))
    p++;
  size_t suffix_length = p - suffix_start;

  if ((c == '|' || c == 'm') && current_options.opt_pipe) {
    // Pipes replace the file: %| names standard input or output, %m
    // produces nothing.
    if (p[0] == '%' && p[1] == 'O')
      p += 2;
    if (c == '|') {
      append_char('-');
      spec_args.delete_mark = 0;
    }
    return p;
  }

  char *suffix = copy_counted_string(suffix_start, suffix_length);
  if (p[0] == '%' && p[1] == 'O') {
    p += 2;
    if (*p == '.' || is_alnum(*p))
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%0%c%>", spec, *p);
    char *with_o = concat_strings(suffix, ".o", nullptr);
    std::free(suffix);
    suffix = with_o;
  }
  if (compare_debug_mode < 0) {
    char *with_gk = concat_strings(".gk", suffix, nullptr);
    std::free(suffix);
    suffix = with_gk;
  }
  suffix_length = std::strlen(suffix);

  if (c == 'j' && !save_temps_mode && dev_null_usable()) {
    append_to_current_arg("/dev/null", 9);
    spec_args.delete_mark = 0;
    std::free(suffix);
    return p;
  }

  if (save_temps_mode) {
    // Under -save-temps the name follows the dump rules and the file stays.
    const char *dir = dump_directory;
    size_t dir_length = dir ? dump_directory_length : 0;
    const char *base = output_base_name;
    size_t base_length = base ? output_base_name_length : 0;
    if (!base && input_basename) {
      base = input_basename;
      base_length = basename_length;
    }
    const char *kept_suffix = suffix;
    if (!base && !dump_prefix_dash_added && suffix_length > 0)
      kept_suffix = suffix + 1;
    if (!dir)
      dir_length = 0;
    if (!base)
      base_length = 0;
    size_t kept_length = std::strlen(kept_suffix);
    char *name = static_cast<char *>(checked_malloc(dir_length + base_length + kept_length + 1));
    if (dir_length)
      std::memcpy(name, dir, dir_length);
    if (base_length)
      std::memcpy(name + dir_length, base, base_length);
    std::memcpy(name + dir_length + base_length, kept_suffix, kept_length + 1);
    if ((!input_filename || std::strcmp(name, input_filename) != 0) && !same_file_as_input(name)) {
      append_to_current_arg(name, std::strlen(name));
      spec_args.delete_mark = 0;
      std::free(suffix);
      return p;
    }
    std::free(name);
  }

  // %m and %| without pipes act as %g, %j without a usable /dev/null as %u.
  if (c == 'm' || c == '|')
    c = 'g';
  else if (c == 'j')
    c = 'u';
  char *key = concat_strings(c == 'g' ? "g" : "u", suffix, nullptr);
  if (temp_names == nullptr)
    temp_names = new hash_table_map<const char *, temp_name *, string_key_traits>();
  temp_name **found = temp_names->get(key);
  temp_name *t = found != nullptr ? *found : nullptr;
  // %g and %U reuse a found association; %u always makes a new name.
  if (!t || c == 'u') {
    if (!t) {
      t = static_cast<temp_name *>(checked_malloc(sizeof *t));
      t->key = key;
      key = nullptr;
      temp_names->put(t->key, t);
    }
    // Queued as it is made: the argument's own deletion entry names it only
    // when the word is the name alone (or follows the last "="); a name glued
    // to other text ("@%u.rsp", "-Xfoo,%u.map") is found here.
    t->filename = create_queued_temp_file(t->key + 1, true, false);
    t->filename_length = static_cast<int>(std::strlen(t->filename));
  }
  std::free(key);
  std::free(suffix);
  last_temp_file_name = t->filename;
  append_to_current_arg(t->filename, t->filename_length);
  spec_args.delete_mark = 1;
  return p;
}

// %b and %B.
void handle_base_name(bool with_suffix) {
  velk_assert(input_basename != nullptr);
  if (!spec_args.output_file_mark) {
    const char *dir = dump_directory;
    size_t dir_length = dir ? dump_directory_length : 0;
    const char *base = output_base_name;
    size_t base_length = base ? output_base_name_length : 0;
    if (dir)
      append_to_current_arg(dir, dir_length);
    if (base)
      append_to_current_arg(base, base_length);
    else
      append_to_current_arg(input_basename, basename_length);
  } else {
    append_to_current_arg(input_basename, basename_length);
  }
  if (compare_debug_mode < 0)
    append_to_current_arg(".gk", 3);
  if (with_suffix)
    append_to_current_arg(input_basename + basename_length,
                          suffixed_basename_length - basename_length);
  spec_args.arg_started = true;
}

// %i.
void handle_input_files() {
  if (!inputs_combinable) {
    append_to_current_arg(input_filename, input_filename_length);
    return;
  }
  if (response_files_expanded)
    open_response_file();
  for (int i = 0; i < inputs.count; i++) {
    input_file &in = inputs.entries[i];
    if (in.chosen_compiler == current_input_compiler &&
        !(in.language_name && in.language_name[0] == '*')) {
      push_arg(in.file_name, false, false);
      in.is_compiled = 1;
    }
  }
  if (response_files_expanded)
    write_response_file();
}

// %o.
void handle_output_files() {
  if (response_files_expanded)
    open_response_file();
  for (int i = 0; i < inputs.count; i++)
    if (output_files[i])
      push_arg(output_files[i], false, false);
  if (response_files_expanded)
    write_response_file();
}

// %I.
void handle_include_options() {
  if (multilib_dir) {
    emit_whole_arg("-imultilib");
    emit_whole_arg(multilib_dir);
  }
  if (multiarch_dir) {
    emit_whole_arg("-imultiarch");
    emit_whole_arg(multiarch_dir);
  }
  if (const char *prefix = exec_prefix) {
    emit_whole_arg("-iprefix");
    emit_whole_arg(prefix);
  }
  const char *root = target_system_root;
  if (root &&
      (system_root_changed || (target_sysroot_hdrs_suffix && *target_sysroot_hdrs_suffix))) {
    emit_whole_arg("-isysroot");
    emit_whole_arg(concat_strings(
        root, target_sysroot_hdrs_suffix ? target_sysroot_hdrs_suffix : "", nullptr));
  }

  search_dir_emission info = {"-isystem", "include", 7, false, true, false};
  walk_search_path_for_spec(&include_search_path, false, 0, info);

  if (sysroot_hdrs_suffix_spec && *sysroot_hdrs_suffix_spec) {
    info.append = concat_strings("include-fixed", "/", multilib_dir, nullptr);
    info.append_length = static_cast<int>(std::strlen(info.append));
  } else if (multiarch_dir) {
    info.append = concat_strings("include-fixed", "/", multiarch_dir, nullptr);
    info.append_length = static_cast<int>(std::strlen(info.append));
    walk_search_path_for_spec(&include_search_path, false, 0, info);
    info.append = "include-fixed";
    info.append_length = 13;
  } else {
    info.append = "include-fixed";
    info.append_length = 13;
  }
  walk_search_path_for_spec(&include_search_path, false, 0, info);
}

// The escape at P (just after '%'). Returns the position after it, or null
// with *RESULT set when the expansion must stop. Kept out of line: its many
// cases would make the frame of every nested expansion large.
[[gnu::noinline]] const char *handle_escape(const char *spec, const char *p,
                                            const char *soft_matched_part, int *result) {
  char c = *p++;
  int value;
  switch (c) {
  case '\0':
    fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);

  case '"':
    // The empty argument.
    finish_current_arg();
    spec_args.arg_started = true;
    finish_current_arg();
    break;

  case '%':
    obstack_1grow(&text_obstack(), '%');
    break;

  case '(': {
    const char *name = p;
    while (*p && *p != ')')
      p++;
    if (*p != ')') {
      // Without ")" the rest of the text is ignored.
      *result = 0;
      return nullptr;
    }
    const spec_entry *entry = lookup_spec(name, p - name);
    p++;
    if (entry) {
      value = expand_named_spec(entry->text_slot, entry->name, entry->name_length);
      if (value != 0) {
        *result = value;
        return nullptr;
      }
    }
    break;
  }

  case '*':
    if (!soft_matched_part) {
      error("spec failure: %<%%*%> has not been initialized by pattern match");
      break;
    }
    // An empty variant part starts no argument.
    if (*soft_matched_part)
      append_literal_to_arg(soft_matched_part);
    if (*p == '\0' || *p == '}')
      spec_blank();
    break;

  case '.': {
    const char *start = p - 1;
    const char *end = end_of_word(p);
    if (const char *percent = static_cast<const char *>(std::memchr(p, '%', end - p)))
      end = percent;
    spec_args.suffix_subst = copy_counted_string(start, end - start);
    p = end;
    break;
  }

  case '1':
  case '2':
  case 'a':
  case 'A':
  case 'E':
  case 'G':
  case 'l':
  case 'L':
  case 'S': {
    const letter_spec *spec_of = letter_specs;
    while (spec_of->letter != c)
      spec_of++;
    if (expand_named_spec(spec_of->slot, spec_of->name, std::strlen(spec_of->name)) < 0) {
      *result = -1;
      return nullptr;
    }
    break;
  }

  case 'C': {
    const char *const *slot = current_input_compiler && current_input_compiler->cpp_spec
                                  ? &current_input_compiler->cpp_spec
                                  : &cpp_spec;
    if (expand_named_spec(slot, "cpp", 3) < 0) {
      *result = -1;
      return nullptr;
    }
    break;
  }

  case ':':
    p = call_spec_function(p, nullptr, soft_matched_part);
    if (!p) {
      *result = -1;
      return nullptr;
    }
    break;

  case '<':
  case '>':
    p = remove_switches(p, c == '>');
    break;

  case '@':
    if (*p != '{')
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%c%>", spec, *p);
    if (response_files_expanded)
      open_response_file();
    p = eval_braced_spec(p + 1);
    if (!p) {
      *result = -1;
      return nullptr;
    }
    if (response_files_expanded)
      write_response_file();
    break;

  case 'b':
  case 'B':
    require_current_input(c);
    handle_base_name(c == 'B');
    break;

  case 'd':
    spec_args.delete_mark = 2;
    break;

  case 'D': {
    search_dir_emission info = {"-L", nullptr, 0, false, false, false};
    walk_search_path_for_spec(&startfile_search_path, true, 0, info);
    break;
  }

  case 'e': {
    const char *start = p;
    while (*p && *p != '\n')
      p++;
    char *message = copy_counted_string(start, p - start);
    // The text is the message itself, translated, but never a format.
    error("%s", translate(message));
    std::free(message);
    *result = -1;
    return nullptr;
  }

  case 'g':
  case 'u':
  case 'U':
  case 'j':
  case 'm':
  case '|':
    p = handle_temp_name(spec, p, c);
    break;

  case 'i':
    if (!inputs_combinable)
      require_current_input(c);
    handle_input_files();
    break;

  case 'I':
    handle_include_options();
    break;

  case 'M':
    if (multilib_os_dir)
      obstack_grow(&text_obstack(), multilib_os_dir, std::strlen(multilib_os_dir));
    else
      obstack_1grow(&text_obstack(), '.');
    break;

  case 'n': {
    const char *start = p;
    while (*p && *p != '\n')
      p++;
    char *message = copy_counted_string(start, p - start);
    inform(UNKNOWN_LOCATION, "%s", translate(message));
    std::free(message);
    if (*p == '\0') {
      *result = 0;
      return nullptr;
    }
    // The newline belongs to the note: it runs no command.
    p++;
    break;
  }

  case 'o':
    require_output_files(c);
    handle_output_files();
    break;

  case 'O':
    append_to_current_arg(".o", 2);
    break;

  case 'P': {
    search_dir_emission info = {"-rpath", nullptr, 0, false, true, true};
    walk_search_path_for_spec(&startfile_search_path, true, 0, info);
    break;
  }

  case 'R':
    if (const char *root = target_system_root) {
      obstack_grow(&text_obstack(), root, std::strlen(root));
      if (target_sysroot_suffix)
        obstack_grow(&text_obstack(), target_sysroot_suffix,
                     std::strlen(target_sysroot_suffix));
    }
    break;

  case 's':
    spec_args.library_file_mark = true;
    break;

  case 'T':
    spec_args.linker_script_mark = true;
    break;

  case 'V':
    require_output_files(c);
    output_files[current_input_index] = nullptr;
    break;

  case 'w':
    require_output_files(c);
    spec_args.output_file_mark = true;
    break;

  case 'W': {
    if (*p != '{')
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%c%>", spec, *p);
    std::vector<const char *> &args =
        spec_args.response_file_open ? spec_args.response_argv : spec_args.argv;
    size_t before = args.size();
    p = eval_braced_spec(p + 1);
    if (!p) {
      *result = -1;
      return nullptr;
    }
    finish_current_arg();
    // The file the group named is half-written when the command fails.
    std::vector<const char *> &after =
        spec_args.response_file_open ? spec_args.response_argv : spec_args.argv;
    if (after.size() > before)
      queue_temp_file(after.back(), false, true);
    break;
  }

  case 'x': {
    if (*p != '{')
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%c%>", spec, *p);
    const char *start = ++p;
    while (*p && *p != '}')
      p++;
    size_t length = p - start;
    if (*p == '}')
      p++;
    bool present = false;
    for (const char *option : linker_option_list)
      if (std::strlen(option) == length && std::memcmp(option, start, length) == 0)
        present = true;
    if (!present)
      append_linker_option(start, length);
    break;
  }

  case 'X':
    output_option_list(linker_option_list);
    break;
  case 'Y':
    output_option_list(assembler_option_list);
    break;
  case 'Z':
    output_option_list(preprocessor_option_list);
    break;

  default:
    error("spec failure: unrecognized spec option %qc", c);
    break;
  }
  return p;
}

} // namespace

void append_to_current_arg(const char *text, size_t length) {
  obstack_grow(&text_obstack(), text, length);
  spec_args.arg_started = true;
}

void append_literal_to_arg(const char *text) {
  append_to_current_arg(text, std::strlen(text));
  if (spec_function_depth > 0)
    finish_current_arg();
}

void push_arg(const char *text, bool delete_always, bool delete_on_failure) {
  (spec_args.response_file_open ? spec_args.response_argv : spec_args.argv).push_back(text);
  if (delete_always || delete_on_failure) {
    // For "-o=FILE"-like words the file is the part after the last '='.
    const char *name = text;
    if (text[0] == '-') {
      const char *equals = std::strrchr(text, '=');
      if (equals)
        name = equals + 1;
    }
    queue_temp_file(name, delete_always, delete_on_failure);
  }
}

void finish_current_arg() {
  if (!spec_args.arg_started)
    return;
  velk::obstack &ob = text_obstack();
  obstack_1grow(&ob, '\0');
  const char *text = static_cast<const char *>(obstack_finish(&ob));
  spec_args.arg_started = false;

  if (spec_args.library_file_mark) {
    char *full = find_startfile(text);
    if (full)
      text = full;
  } else if (spec_args.linker_script_mark) {
    char *full = find_startfile(text);
    if (!full) {
      error("unable to locate default linker script %qs in the library search paths", text);
      return;
    }
    push_arg("--script", false, false);
    text = full;
  }
  push_arg(text, spec_args.delete_mark != 0, spec_args.output_file_mark);
  if (spec_args.output_file_mark)
    output_files[current_input_index] = text;
}

namespace {

// The do_spec_1 calls in progress.
int expansion_depth;

int interpret_spec(const char *spec, const char *soft_matched_part);

} // namespace

bool spec_expansion_in_progress() { return expansion_depth > 0; }

int do_spec_1(const char *spec, const char *soft_matched_part) {
  check_expansion_depth();
  expansion_depth++;
  int value = interpret_spec(spec, soft_matched_part);
  expansion_depth--;
  return value;
}

namespace {

int interpret_spec(const char *spec, const char *soft_matched_part) {
  const char *p = spec;
  char c;
  while ((c = *p++) != '\0') {
    switch (c) {
    case '\n':
      if (spec_function_depth > 0)
        newline_in_spec_function();
      finish_current_arg();
      if (!spec_args.argv.empty() && std::strcmp(spec_args.argv.back(), "|") == 0) {
        // With -pipe the command goes on with the next line.
        if (current_options.opt_pipe)
          break;
        spec_args.argv.pop_back();
      }
      export_option_list();
      if (!spec_args.argv.empty() && execute() != 0)
        return -1;
      reset_arg_state();
      break;

    case '|':
      finish_current_arg();
      append_char('|');
      break;

    case ' ':
    case '\t':
      spec_blank();
      break;

    case '\\':
      // The next character is an ordinary one; a backslash at the very end
      // adds nothing.
      if (*p)
        append_char(*p++);
      break;

    case '%': {
      if (*p == '{') {
        // A group, taken here rather than among the other escapes: groups
        // nest deeply, and each level then costs only this frame.
        p = eval_braced_spec(p + 1);
        if (!p)
          return -1;
        break;
      }
      int result = 0;
      p = handle_escape(spec, p, soft_matched_part, &result);
      if (!p)
        return result;
      break;
    }

    default:
      append_char(c);
      break;
    }
  }
  if (spec_function_depth > 0)
    finish_current_arg();
  return 0;
}

} // namespace

int expand_spec(const char *spec, const char *soft_matched_part) {
  reset_arg_state();
  int value = do_spec_1(spec, soft_matched_part);
  finish_current_arg();
  return value;
}

int run_spec(const char *spec) {
  int value = expand_spec(spec, nullptr);
  if (value != 0)
    return value;
  if (!spec_args.argv.empty() && std::strcmp(spec_args.argv.back(), "|") == 0)
    spec_args.argv.pop_back();
  export_option_list();
  if (!spec_args.argv.empty())
    value = execute();
  return value;
}

void output_option_list(const std::vector<char *> &list) {
  for (const char *text : list) {
    append_literal_to_arg(text);
    spec_blank();
  }
}

namespace {

// One candidate directory: emits the option when it exists.
void emit_search_dir(const char *candidate, const search_dir_emission &info) {
  char *resolved = nullptr;
  if (info.realpaths) {
    resolved = realpath(candidate, nullptr);
    if (!resolved)
      return;
    candidate = resolved;
  }
  if (info.omit_relative && candidate[0] != '/') {
    std::free(resolved);
    return;
  }
  char *dir;
  if (info.append) {
    dir = concat_strings(candidate, info.append, nullptr);
  } else {
    dir = checked_strdup(candidate);
    size_t length = std::strlen(dir);
    if (length > 1 && dir[length - 1] == '/')
      dir[length - 1] = '\0';
  }
  std::free(resolved);
  if (!is_existing_directory(dir)) {
    std::free(dir);
    return;
  }
  append_to_current_arg(info.option, std::strlen(info.option));
  if (info.separate_option)
    spec_blank();
  append_literal_to_arg(dir);
  spec_blank();
}

} // namespace

namespace {

struct walk_state {
  const search_dir_emission *info;
  const char *machine, *machine_short, *multiarch, *multi, *os;
  bool skip_multi, skip_os;
};

void probe_dir(const char *prefix, const char *tail, const search_dir_emission &info) {
  char *candidate = concat_strings(prefix, tail, nullptr);
  emit_search_dir(candidate, info);
  std::free(candidate);
}

// The candidates of one directory entry, in the order of the lookup walk.
void visit_search_dir(const search_path_entry &dir, const walk_state &w) {
  if (!w.skip_multi)
    probe_dir(dir.prefix, w.machine, *w.info);
  if (!w.skip_multi && dir.machine_suffix_mode == 2)
    probe_dir(dir.prefix, w.machine_short, *w.info);
  if (dir.machine_suffix_mode == 0) {
    if (!w.skip_multi && w.multiarch)
      probe_dir(dir.prefix, w.multiarch, *w.info);
    if (dir.os_multilib) {
      if (!w.skip_os)
        probe_dir(dir.prefix, w.os, *w.info);
    } else if (!w.skip_multi) {
      probe_dir(dir.prefix, w.multi, *w.info);
    }
  }
}

} // namespace

void walk_search_path_for_spec(const search_path *path, bool do_multi, int,
                               const search_dir_emission &info) {
  const char *multi_suffix = "";
  const char *os_suffix = "";
  if (do_multi) {
    if (multilib_dir && std::strcmp(multilib_dir, ".") != 0)
      multi_suffix = concat_strings(multilib_dir, "/", nullptr);
    if (multilib_os_dir && std::strcmp(multilib_os_dir, ".") != 0)
      os_suffix = concat_strings(multilib_os_dir, "/", nullptr);
  }
  bool multi_used = *multi_suffix != '\0';
  bool os_used = *os_suffix != '\0';

  walk_state w;
  w.info = &info;
  w.multiarch = multiarch_dir ? concat_strings(multiarch_dir, "/", nullptr) : nullptr;
  // Without multilib there is one pass; with a multilib part in use a second
  // pass drops it, and skips the probes of a part that was not in use.
  int passes = do_multi && (multi_used || os_used) ? 2 : 1;
  for (int pass = 0; pass < passes; pass++) {
    w.multi = pass == 0 ? multi_suffix : "";
    w.os = pass == 0 ? os_suffix : "";
    w.skip_multi = pass == 1 && !multi_used;
    w.skip_os = pass == 1 && !os_used;
    char *machine = concat_strings(machine_version_text, w.multi, nullptr);
    char *machine_short = concat_strings(machine_only_text, w.multi, nullptr);
    w.machine = machine;
    w.machine_short = machine_short;
    for (const search_path_entry *entry = path->first_entry; entry; entry = entry->next)
      visit_search_dir(*entry, w);
    std::free(machine);
    std::free(machine_short);
  }
  if (multi_used)
    std::free(const_cast<char *>(multi_suffix));
  if (os_used)
    std::free(const_cast<char *>(os_suffix));
  std::free(const_cast<char *>(w.multiarch));
}

char *backslash_quote(char *text, bool (*predicate)(char)) {
  size_t extra = 0;
  for (const char *p = text; *p; p++)
    if (predicate(*p))
      extra++;
  if (extra == 0)
    return text;
  char *quoted = static_cast<char *>(checked_malloc(std::strlen(text) + extra + 1));
  char *out = quoted;
  for (const char *p = text; *p; p++) {
    if (predicate(*p))
      *out++ = '\\';
    *out++ = *p;
  }
  *out = '\0';
  std::free(text);
  return quoted;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

bool is_spec_special_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '|' || c == '%' || c == '\\';
}

char *quote_for_spec(char *text) {
  if (*text == '\0') {
    std::free(text);
    return checked_strdup("%\"");
  }
  return backslash_quote(text, is_spec_special_char);
}

spec_function_call_scope::spec_function_call_scope()
    : saved_(std::move(spec_args)), saved_partial_(nullptr), saved_partial_length_(0) {
  // A partly built argument is put aside and resumed afterwards.
  velk::obstack &ob = text_obstack();
  saved_partial_length_ = static_cast<int>(obstack_object_size(&ob));
  if (saved_partial_length_ > 0) {
    saved_partial_ = copy_counted_string(obstack_base(&ob), saved_partial_length_);
    obstack_blank_fast(&ob, -static_cast<ptrdiff_t>(saved_partial_length_));
  }
  spec_args = spec_arg_state{};
}

spec_function_call_scope::~spec_function_call_scope() {
  // Whatever the function's arguments left half-built is dropped.
  velk::obstack &ob = text_obstack();
  size_t leftover = obstack_object_size(&ob);
  if (leftover > 0)
    obstack_blank_fast(&ob, -static_cast<ptrdiff_t>(leftover));
  spec_args = std::move(saved_);
  if (saved_partial_) {
    obstack_grow(&ob, saved_partial_, saved_partial_length_);
    std::free(saved_partial_);
  }
}
