// -freport-bug: when a compiler proper ends with its internal-error status,
// the driver runs the same command again to see whether the crash repeats,
// and if it does, leaves the user one file with the crash output, the
// command line and the preprocessed source to attach to a bug report.
#pragma once

#include <cstddef>

// Reruns the crashed command ARGV (null-terminated, the full program name
// first) three times with a fixed random seed and no address-space
// randomisation, and writes the report file when the crash repeats.  Says
// on standard error what came of it; never changes the exit status.
void reproduce_crash(char *const *argv);

// What one run of a command gave.
enum crash_attempt_result {
  crash_attempt_other = 0,  // did not run, or ended with a status other than 0 and 4
  crash_attempt_success = 1,
  crash_attempt_internal_error = 2,
};

// Runs ARGV once (its first word, a full name, is the program and the
// child's own name) with its standard output to OUT_NAME and its standard
// error to ERR_NAME, appending to both when APPEND.  Of the output the first
// OUTPUT_LIMIT bytes are kept, of the error output the first 1 MiB; the rest
// is read and dropped.  With EMIT_CONFIGURATION the build configuration and
// a newline are appended to ERR_NAME first.  A program that cannot be
// started is a fatal error.
crash_attempt_result run_crash_attempt(char *const *argv, const char *out_name,
                                       const char *err_name, bool emit_configuration,
                                       bool append, size_t output_limit);

// True when the two files hold the same lines, a leading address ("0x",
// 1 to 16 lower-case hex digits and a blank) at the start of a line
// excepted.
bool crash_outputs_match(const char *first, const char *second);
