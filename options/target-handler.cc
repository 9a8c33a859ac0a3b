// The AArch64 target's option hook.
#include "options/dispatch.h"

// Not built yet: it will store the arguments of -march=, -mcpu= and -mtune=,
// the AArch64 integer flags and the target_flags bits of
// -mgeneral-regs-only and -mstrict-align (the latter needs the extension
// tables of the AArch64 names).  Until then it accepts every option and
// changes nothing.  No driver-class option has the target class, so the
// drivers never call it.
bool aarch64_handle_target_option(options_struct *opts, const decoded_option *decoded) {
  return true;
}
