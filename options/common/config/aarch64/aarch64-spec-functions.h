// The spec functions the built-in AArch64 specs call, with the handler
// signature of the spec-function table:
//   rewrite_march(VALUE)   the canonical "-march=" text of a -march= value
//   rewrite_mcpu(VALUE)    the canonical "-march=" text of a -mcpu= value
//   is_local_not_armv8_base(VALUE)  true (the empty text) when the value
//       cannot be a plain Armv8-A core that needs the Cortex-A53 errata
//       workarounds, false (null) otherwise
// A value that does not parse is reported as an error (with the valid names
// and a hint) and is returned as given, so that the command line stays well
// formed; the run then ends with the error.
#pragma once

const char *aarch64_rewrite_march(int argc, const char **argv);
const char *aarch64_rewrite_mcpu(int argc, const char **argv);
const char *is_host_cpu_not_armv8_base(int argc, const char **argv);
