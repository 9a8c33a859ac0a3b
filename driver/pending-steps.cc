#include "driver/pending-steps.h"

#include <csignal>

#include "diagnostics/diagnostic.h"

bool pending_verbose_option_value() { return false; }

void pending_decode_command_line(int, char **, decoded_option **options, unsigned int *count) {
  *options = nullptr;
  *count = 0;
}

void pending_push_option_urlifier() {}

void pending_remove_temp_files() {}

void pending_handle_termination_signal(int signal_number) {
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void pending_prepare_specs(unsigned int, decoded_option *) {}

const char *pending_suggest_option(const char *) { return nullptr; }

void pending_print_completions(const char *) {}

informational_request pending_informational_request() { return {}; }

bool pending_wpa_requested() { return false; }

switch_table pending_compare_debug_second_switches() { return switches; }

void pending_discard_failure_queue() {}
void pending_delete_failure_queue() {}
void pending_delete_always_queue() {}

void pending_maybe_run_linker(const char *, const char *) {}

int pending_final_exit_code() { return any_error_reported() ? 1 : 0; }
