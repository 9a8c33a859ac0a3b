#include "driver/driver-options.h"

#include "driver/pending-steps.h"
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
bool save_temps_overrides_dumpdir;
int compare_debug_mode;
const char *compare_debug_option;
bool compare_debug_second_given;
char *offload_target_list;
const char *linker_name_suffix;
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

bool verbose_requested() { return pending_verbose_option_value(); }
