// What the spec interpreter, the conditionals and the spec functions read
// from other parts of the driver that are still being built: the driver's
// option values and naming state, the search paths, command execution and
// the temporary-file queues. Kept in one place so that the interpreter states
// its dependencies; each function says where its answer will come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Option values and naming state of the command line.
bool spec_pipes_requested();                       // -pipe
int spec_save_temps_mode();                        // save_temps_mode
int spec_compare_debug_mode();                     // compare_debug_mode
const char *spec_compare_debug_option();           // compare_debug_option
const char *spec_output_base_name(size_t *length); // output_base_name
const char *spec_dump_directory(size_t *length);   // dump_directory
bool spec_dump_prefix_dash_added();                // dump_prefix_dash_added
const char *spec_dump_base();                      // dump_base
const char *spec_dump_base_extension();            // dump_base_extension
bool spec_response_files_expanded();               // response_files_expanded
bool spec_inputs_combinable();                     // inputs_combinable
const char *spec_exec_prefix();                    // exec_prefix
const char *spec_target_system_root();             // target_system_root
bool spec_system_root_changed();                   // system_root_changed
uint64_t spec_sanitize_flags();                    // the -fsanitize= set
uint64_t spec_sanitize_trap_flags();               // the -fsanitize-trap= set
long spec_debug_info_level();                      // debug_info_level
long spec_dwarf_version();                         // the -gdwarf- version
const char *spec_getenv(const char *name);         // env_manager::getenv

// The output-file array indexed by input number, and the current input.
const char **spec_output_files();
int spec_current_input_index();

// The option lists filled by -Wl,/-Xlinker, -Wa,/-Xassembler and
// -Wp,/-Xpreprocessor (and %x).
const std::vector<char *> &spec_linker_options();
const std::vector<char *> &spec_assembler_options();
const std::vector<char *> &spec_preprocessor_options();
void spec_append_linker_option(const char *text, size_t length);

// Search paths. The walk hands each directory entry of the start-file or
// include path to VISIT in order.
enum class spec_search_list { startfile, include };
struct spec_search_dir {
  const char *prefix;
  int machine_suffix_mode;
  bool os_multilib;
};
void spec_for_each_search_dir(spec_search_list list, void (*visit)(const spec_search_dir &, void *),
                              void *data);
// The full name of NAME readable on the start-file path (multilib-aware), or
// null.
char *spec_find_startfile(const char *name);
// The Fortran preinclude lookup: NAME on the include path, then in DIR, the
// installation's finclude directory and "/usr/include/finclude/".
char *spec_find_fortran_preinclude(const char *name, const char *dir);
bool spec_is_existing_directory(const char *path);

// A new, empty, uniquely named temporary file ending in SUFFIX; its heap name.
char *spec_create_temp_file(const char *suffix);

// Command execution and the temporary-file queues.
int spec_execute();
void spec_export_option_list();
void spec_set_last_temp_file_name(const char *name);
void spec_queue_temp_file(const char *name, bool delete_always, bool delete_on_failure);
void spec_open_response_file();
void spec_write_response_file();
