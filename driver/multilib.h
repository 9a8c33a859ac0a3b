// Multilib selection: from the switches of the command line, the multilib
// directory (a subdirectory for the compiler's own files), the OS multilib
// directory (relative to the system library directories) and the multiarch
// directory, driven by the multilib specs.
#pragma once

#include <cstddef>
#include <cstdio>

// The three results; null when not chosen. (An OS multilib directory of "."
// is dropped when no multilib directory is chosen.)
extern const char *multilib_dir;
extern const char *multilib_os_dir;
extern const char *multiarch_dir;

// Sets the multilib specs (selection table, matches, exclusions, reuse rules,
// defaults) to the built-in multilib strings. Run at start-up before the
// specs are loaded.
void assemble_multilib_strings();

// True when the option (a name without '-', LENGTH characters) is in the
// used-option list, which the first call builds from the switches, the
// matches and the defaults.
bool multilib_switch_in_use(const char *name, size_t length);

// True when the option is one of the multilib defaults.
bool is_multilib_default(const char *name, size_t length);

// The selection: the last step of prepare_specs, after switch validation.
void select_multilib_dirs();

// -print-multi-lib: one line per multilib of the selection table, the
// directory, ';', and "@" before each option it requires.
void print_multilib_info(FILE *out);
