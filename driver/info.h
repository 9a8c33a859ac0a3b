// What the driver prints about itself: the version and dump answers of the
// option handler, the usage text, the build configuration, and the answers
// of the informational options after the specs are loaded.
#pragma once

#include <cstdio>

// The version string, the package tag, the target triplet.
extern const char *const version_string;
extern const char *const package_tag;
extern const char *const target_triplet;

// The informational options given on the command line, as their stored
// values say.
struct informational_request {
  bool print_search_dirs;
  bool print_autofdo_version;
  const char *print_file_name;
  const char *print_prog_name;
  bool print_multi_lib;
  bool print_multi_directory;
  bool print_multiarch;
  bool print_sysroot;
  bool print_multi_os_directory;
  bool print_sysroot_headers_suffix;
};

// Answers the first informational option of REQUEST in their fixed order;
// false when none was given. May end with a fatal error instead.
bool answer_informational_options(const informational_request &request);

void print_search_dirs(FILE *out);
void print_file_name(FILE *out, const char *name);
void print_prog_name(FILE *out, const char *name);

// --help: the usage text; with VERBOSE the hint on -v --help is left out.
void print_help(FILE *out, bool verbose);
// "\nFor bug reporting instructions, please see:\n" and the address line.
void print_bug_report_lines(FILE *out);
// --version: the version line.
void print_version(FILE *out);
// The build configuration, under -v (on standard error).
void print_configuration(FILE *out);
