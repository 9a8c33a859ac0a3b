#include "driver/command-line.h"

const char *exec_prefix;
const char *libexec_prefix = "/usr/lib/velk/";
const char *compiler_version_number;
const char *output_base_name;
size_t output_base_name_length;
size_t dump_directory_length;
bool dump_prefix_dash_added;
bool undefined_spec_vars_allowed;
