/*
 * Gives the spec interpreter access to driver state through plain functions. Most of them forward
 * to one global variable or driver function and keep no copy, so a change in the driver shows at
 * the next call. Pointers and references handed out lead to the driver's own data. The work done
 * here is pairing names with their lengths, walking a search path for a visitor, and the Fortran
 * preinclude lookup, which builds a temporary path and frees it before returning.
 */
#include "driver/spec-interp-hooks.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/command-line.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/execute.h"
#include "driver/main.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "driver/temp-queues.h"
#include "options/options.h"
#include "support/alloc.h"
#include "support/temp-file.h"


bool spec_pipes_requested() { return current_options.opt_pipe != 0; }
int spec_save_temps_mode() { return save_temps_mode; }
int spec_compare_debug_mode() { return compare_debug_mode; }
const char *spec_compare_debug_option() { return compare_debug_option; }
// LENGTH must not be null, as it is written on every call. Without a name it becomes 0, whatever
// the stored length holds.
const char *spec_output_base_name(size_t *length) {
  *length = output_base_name ? output_base_name_length : 0;
  return output_base_name;
}
// Follows the same rule as spec_output_base_name: a null directory comes with length 0.
const char *spec_dump_directory(size_t *length) {
  *length = dump_directory ? dump_directory_length : 0;
  return dump_directory;
}
bool spec_dump_prefix_dash_added() { return dump_prefix_dash_added; }
const char *spec_dump_base() { return dump_base; }
const char *spec_dump_base_extension() { return dump_base_extension; }
bool spec_response_files_expanded() { return response_files_expanded; }
bool spec_inputs_combinable() { return inputs_combinable; }
const char *spec_exec_prefix() { return exec_prefix; }
const char *spec_target_system_root() { return target_system_root; }
bool spec_system_root_changed() { return system_root_changed; }
uint64_t spec_sanitize_flags() { return current_options.flag_sanitize; }
uint64_t spec_sanitize_trap_flags() { return current_options.flag_sanitize_trap; }
long spec_debug_info_level() { return current_options.debug_info_level; }
long spec_dwarf_version() { return current_options.dwarf_version; }
const char *spec_getenv(const char *name) { return env.getenv(name); }

// Gives the driver's array, not a copy, so a caller can replace a slot or set it to null for the
// whole driver.
const char **spec_output_files() { return output_files; }
int spec_current_input_index() { return current_input_index; }

// The three lists are returned by reference; a caller walking one must not let it grow meanwhile,
// or its iterators become invalid.
const std::vector<char *> &spec_linker_options() { return linker_option_list; }
const std::vector<char *> &spec_assembler_options() { return assembler_option_list; }
const std::vector<char *> &spec_preprocessor_options() { return preprocessor_option_list; }
void spec_append_linker_option(const char *text, size_t length) {
  append_linker_option(text, length);
}

// Each visit gets a temporary record that ends with the call, so a visitor that needs it later
// must copy the fields. DATA is passed through untouched.
void spec_for_each_search_dir(spec_search_list list,
                              void (*visit)(const spec_search_dir &, void *), void *data) {
  const search_path &path =
      list == spec_search_list::startfile ? startfile_search_path : include_search_path;
  // The next link is read after the visit, so the visitor must not free the current entry.
  for (const search_path_entry *entry = path.first_entry; entry; entry = entry->next)
    visit({entry->prefix, entry->machine_suffix_mode, entry->os_multilib != 0}, data);
}
char *spec_find_startfile(const char *name) { return find_startfile(name); }
bool spec_is_existing_directory(const char *path) { return is_existing_directory(path); }

// A hit on the include path returns at once, and the temporary path is built only after a miss.
char *spec_find_fortran_preinclude(const char *name, const char *dir) {
  char *found = find_in_search_path(&include_search_path, name, R_OK, false);
  if (found)
    return found;
  // A temporary path: DIR, the installation's finclude directory and the
  // system's, under the system root when one is set.
  search_path extra = {nullptr, 0, "preinclude"};
  insert_search_prefix(&extra, dir, nullptr, 1, 0, false);
  // The four ".." steps climb from 16 through the target directory, velk and lib to /usr, so this
  // names /usr/aarch64-brelt-linux-yorn/include/finclude/.
  insert_search_prefix(&extra,
                       "/usr/lib/velk/aarch64-brelt-linux-yorn/16/../../../../"
                       "aarch64-brelt-linux-yorn/include/finclude/",
                       "VELK", 1, 0, false);
  if (target_system_root) {
    size_t length = std::strlen(target_system_root);
    // The text added below begins with a slash, so one trailing slash is cut: "/sys/" gives
    // "/sys/usr/include/finclude/", and "/" becomes empty. The length test keeps an empty root
    // from being read before its start.
    if (length > 0 && target_system_root[length - 1] == '/')
      length--;
    char *root = copy_counted_string(target_system_root, length);
    // The argument list ends at the first null, so a missing suffix has to become "" or the
    // finclude part would be lost.
    char *system = concat_strings(
        root, target_sysroot_hdrs_suffix ? target_sysroot_hdrs_suffix : "",
        "/usr/include/finclude/", nullptr);
    insert_search_prefix(&extra, system, "VELK", 1, 0, false);
    // Freeing this here relies on the entry holding its own copy of the prefix, as does the
    // cleanup loop, which frees the prefixes that came from literals too.
    std::free(system);
    std::free(root);
  } else {
    insert_search_prefix(&extra, "/usr/include/finclude/", "VELK", 1, 0, false);
  }
  found = find_in_search_path(&extra, name, R_OK, false);
  // The result is returned after this loop, so it must not point into an entry. The next link is
  // saved first because the entry that holds it is freed.
  for (search_path_entry *entry = extra.first_entry; entry;) {
    search_path_entry *next = entry->next;
    std::free(entry->prefix);
    std::free(entry);
    entry = next;
  }
  return found;
}

char *spec_create_temp_file(const char *suffix) { return create_temp_file(suffix); }

int spec_execute() { return execute(); }
void spec_export_option_list() { export_option_list(); }
void spec_set_last_temp_file_name(const char *name) { last_temp_file_name = name; }
void spec_queue_temp_file(const char *name, bool delete_always, bool delete_on_failure) {
  queue_temp_file(name, delete_always, delete_on_failure);
}
void spec_open_response_file() { open_response_file(); }
void spec_write_response_file() { write_response_file(); }
