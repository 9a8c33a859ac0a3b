#include "driver/pending-steps.h"

#include <csignal>

#include "diagnostics/diagnostic.h"

void pending_push_option_urlifier() {}

void pending_remove_temp_files() {}

void pending_handle_termination_signal(int signal_number) {
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void pending_discard_failure_queue() {}
void pending_delete_failure_queue() {}
void pending_delete_always_queue() {}

void pending_maybe_run_linker(const char *, const char *) {}

int pending_final_exit_code() { return any_error_reported() ? 1 : 0; }
