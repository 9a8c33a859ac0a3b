// The handler of OPTF_COMMON options.
#pragma once

#include "options/dispatch.h"

bool common_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)());
