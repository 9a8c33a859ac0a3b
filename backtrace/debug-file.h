// Finding a module's separate debug file: by build id under the system's
// debug directory, or by the name a debug link or alternate-file link gives,
// beside the module, in its ".debug" directory or under the system's debug
// directory.  Nothing here reads the environment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/state.h"

// Opens "/usr/lib/debug/.build-id/xx/yyyy....debug" for the build id.
// Returns the descriptor or -1 (a missing file is not reported).
int elf_open_buildid_file(trace_state *state, const unsigned char *buildid, size_t buildid_size,
                          trace_error_callback error_callback, void *data);

// Opens the concatenation of PART1, PART2 and NAME.  Returns the descriptor or
// -1 (a missing file is not reported).
int elf_open_debug_file(trace_state *state, const char *part1, size_t part1_length,
                        const char *part2, size_t part2_length, const char *name,
                        size_t name_length, trace_error_callback error_callback, void *data);

// Finds the debug-link or alternate file LINK_NAME of the module opened as
// MODULE_NAME (symbolic links resolved first).  Returns a descriptor or -1.
int elf_find_debuglink_file(trace_state *state, const char *module_name, const char *link_name,
                            size_t link_name_length, trace_error_callback error_callback,
                            void *data);

// Whether the whole file open as DESCRIPTOR has the CRC-32 EXPECTED.  A failed
// fstat is reported as "fstat".
int elf_debugfile_crc_matches(int descriptor, uint32_t expected,
                              trace_error_callback error_callback, void *data);
