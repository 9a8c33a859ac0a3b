// The handler of OPTF_COMMON options.
#include "options/common-handler.h"

// Not built yet: it will configure the diagnostics context (colour, URLs,
// text-art charset), parse sanitizer lists, choose debug formats and levels
// and run the implied options.  Until then it accepts every option and does
// nothing beyond the value storage that read_cmdline_option already did.
bool common_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)()) {
  return true;
}
