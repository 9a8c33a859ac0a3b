// Acting on decoded options: warnings and decoding errors are reported,
// options of another class go to the wrong-language callback, values are
// stored into their variables and the handlers of the handler set run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "options/decode.h"
#include "options/options.h"

struct option_handler_set;

// The handler form: true when the option was accepted.
using option_handler_fn = bool (*)(options_struct *opts, options_struct *opts_set,
                                   const decoded_option *decoded, uint32_t lang_mask,
                                   diagnostics::message_kind kind, source_loc loc,
                                   const option_handler_set *handlers, diagnostics::context *dc,
                                   void (*target_option_override_hook)());

struct option_handler_entry {
  option_handler_fn handler;
  uint32_t mask; // the option classes the handler accepts
};

// Built by process_command: the drivers use three handlers, in this order:
// driver_handle_option (OPTF_DRIVER), common_handle_option (OPTF_COMMON),
// target_handle_option (OPTF_TARGET).
struct option_handler_set {
  // True when the unknown option is to be reported as unrecognised.
  bool (*unknown_option_callback)(const decoded_option *decoded);
  void (*wrong_lang_callback)(const decoded_option *decoded, uint32_t lang_mask);
  void (*target_option_override_hook)();
  size_t num_handlers;
  option_handler_entry handlers[3];
};

void read_cmdline_option(const decoded_option *decoded, const option_handler_set *handlers,
                         diagnostics::context *dc);

bool report_option_error(source_loc loc, const option_descriptor *option,
                         const char *command_line_text, const char *argument, int errors,
                         uint32_t lang_mask);

void store_option_value(options_struct *opts, options_struct *opts_set, size_t option_index,
                        int64_t value, const char *argument, diagnostics::message_kind kind,
                        source_loc loc, diagnostics::context *dc, uint64_t mask);

// Stores the value (when the row has a variable) and calls the handlers whose
// class the option has; false when a handler refused the option.
bool run_option_handlers(options_struct *opts, options_struct *opts_set,
                         const decoded_option *decoded, uint32_t lang_mask,
                         diagnostics::message_kind kind, source_loc loc,
                         const option_handler_set *handlers, bool generated_p,
                         diagnostics::context *dc);

void apply_generated_option(options_struct *opts, options_struct *opts_set, size_t option_index,
                            const char *argument, int64_t value, uint32_t lang_mask,
                            diagnostics::message_kind kind, source_loc loc,
                            const option_handler_set *handlers, diagnostics::context *dc);

void control_warning_option(size_t option_index, diagnostics::message_kind kind,
                            const char *argument, bool imply, source_loc loc, uint32_t lang_mask,
                            const option_handler_set *handlers, options_struct *opts,
                            options_struct *opts_set, diagnostics::context *dc);

// 1 on, 0 off, -1 unknown.
int query_option_enabled(size_t option_index, uint32_t lang_mask, const options_struct *opts);
// The same for the row OPTION whose variable is VAR (null: none).
int query_option_enabled(const option_descriptor &option, const void *var, uint32_t lang_mask);

// "is enabled" of diagnostics::option_query through query_option_enabled.
class option_state_query {
public:
  option_state_query(uint32_t lang_mask, const options_struct *opts)
      : m_lang_mask(lang_mask), m_opts(opts) {}
  int is_enabled(int option_index) const {
    return query_option_enabled(static_cast<size_t>(option_index), m_lang_mask, m_opts);
  }

private:
  uint32_t m_lang_mask;
  const options_struct *m_opts;
};

// The handler of OPTF_TARGET options.
bool target_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)());

// The AArch64 target's option hook (stores -march=, -mcpu=, -mtune= and the
// AArch64 flags); target_handle_option forwards to it.
bool aarch64_handle_target_option(options_struct *opts, const decoded_option *decoded);
