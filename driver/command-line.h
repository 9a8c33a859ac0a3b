// process_command: turns the decoded command line into the driver's working
// state (installation prefixes, search paths from the environment, the switch
// and input tables, the naming of auxiliary and dump files), and runs the
// language hook once.
#pragma once

#include <cstddef>

struct decoded_option;

// The installation prefix of the programs (from VELK_EXEC_PREFIX or
// relocated from the program's own location), or null.
extern const char *exec_prefix;
// The installation prefix of the helper programs.
extern const char *libexec_prefix;
// "16.2.0": the version string up to its first blank.
extern const char *compiler_version_number;
// Base name of the auxiliary outputs of a single compilation, or null.
extern const char *output_base_name;
extern size_t output_base_name_length;
extern size_t dump_directory_length;
extern bool dump_prefix_dash_added;
extern bool undefined_spec_vars_allowed;

// Processes COUNT records of OPTIONS (record 0 is the program name).
void process_command(unsigned int count, decoded_option *options);
