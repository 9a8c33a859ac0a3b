#include "driver/spec-interp-hooks.h"

#include <sys/stat.h>

#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "options/options.h"
#include "support/alloc.h"
#include "support/temp-file.h"

// Each HOLE below names the module that will answer it; until that module
// lands it gives the answer of a command line without the option, or refuses
// loudly where a quiet answer would be wrong.

bool spec_pipes_requested() { return current_options.opt_pipe != 0; }
// HOLE (driver: command line): no -save-temps.
int spec_save_temps_mode() { return 0; }
// HOLE (driver: command line): no -fcompare-debug.
int spec_compare_debug_mode() { return 0; }
const char *spec_compare_debug_option() { return nullptr; }
// HOLE (driver: command line): no output base name, dump directory or
// -dumpbase yet.
const char *spec_output_base_name(size_t *length) {
  *length = 0;
  return nullptr;
}
const char *spec_dump_directory(size_t *length) {
  *length = 0;
  return nullptr;
}
bool spec_dump_prefix_dash_added() { return false; }
const char *spec_dump_base() { return nullptr; }
const char *spec_dump_base_extension() { return nullptr; }
// HOLE (driver: start-up): no response files on the command line.
bool spec_response_files_expanded() { return false; }
// HOLE (driver: combine pass): inputs are not combined.
bool spec_inputs_combinable() { return false; }
// HOLE (driver: command line): no executable prefix, no system root.
const char *spec_exec_prefix() { return nullptr; }
const char *spec_target_system_root() { return nullptr; }
bool spec_system_root_changed() { return false; }
uint64_t spec_sanitize_flags() { return current_options.flag_sanitize; }
uint64_t spec_sanitize_trap_flags() { return current_options.flag_sanitize_trap; }
long spec_debug_info_level() { return current_options.debug_info_level; }
long spec_dwarf_version() { return current_options.dwarf_version; }
// HOLE (driver: environment manager): read directly until env_manager lands.
const char *spec_getenv(const char *name) { return std::getenv(name); }

// HOLE (driver: combine pass and input loop): one slot, input 0.
const char **spec_output_files() {
  static const char *slot[1];
  return slot;
}
int spec_current_input_index() { return 0; }

// HOLE (driver: option handler): the lists stay empty except for %x.
namespace {
std::vector<char *> linker_options, assembler_options, preprocessor_options;
}
const std::vector<char *> &spec_linker_options() { return linker_options; }
const std::vector<char *> &spec_assembler_options() { return assembler_options; }
const std::vector<char *> &spec_preprocessor_options() { return preprocessor_options; }
void spec_append_linker_option(const char *text, size_t length) {
  linker_options.push_back(copy_counted_string(text, length));
}

// HOLE (driver: search paths): the lists are empty and nothing is found.
void spec_for_each_search_dir(spec_search_list, void (*)(const spec_search_dir &, void *),
                              void *) {}
char *spec_find_startfile(const char *) { return nullptr; }
char *spec_find_fortran_preinclude(const char *, const char *) { return nullptr; }
bool spec_is_existing_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char *spec_create_temp_file(const char *suffix) { return create_temp_file(suffix); }

// HOLE (process: command execution): refuses to pretend a command ran.
int spec_execute() {
  error("running commands is not available in this build");
  return -1;
}
// HOLE (process: command execution): LINKWRAP_VELK_OPTIONS is not exported.
void spec_export_option_list() {}
void spec_set_last_temp_file_name(const char *) {}
// HOLE (process: temporary-file queues): nothing is deleted at exit yet.
void spec_queue_temp_file(const char *, bool, bool) {}
// HOLE (process: child response files): arguments stay on the command line.
void spec_open_response_file() {}
void spec_write_response_file() {}
