// Exit status, clean-up of temporary files and termination signals.
#include "driver/exit.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "options/options.h"
#include "driver/temp-queues.h"

int32_t signal_count;
int32_t greatest_child_status = 1;

namespace {
bool run_ended_normally;

// Deletion fit for a signal handler: no allocation, no message.
void unlink_quietly(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
    unlink(name);
}
}  // namespace

int final_exit_code() {
  run_ended_normally = true;
  if (signal_count != 0)
    return 2;
  if (!any_error_reported())
    return 0;
  if (current_options.opt_pass_exit_codes)
    return greatest_child_status > 1 ? greatest_child_status : 1;
  return 1;
}

void unlink_regular_file(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
    return;
  if (unlink(name) < 0 && (verbose_requested() || echo_only_level > 0))
    error("%s: %m", name);
}

void handle_termination_signal(int signal_number) {
  int saved_errno = errno;
  signal(signal_number, SIG_DFL);
  for (queued_temp_file *file = failure_delete_queue; file != nullptr; file = file->next)
    unlink_quietly(file->name);
  queued_temp_file *always = always_delete_queue;
  always_delete_queue = nullptr;
  for (queued_temp_file *file = always; file != nullptr; file = file->next)
    unlink_quietly(file->name);
  errno = saved_errno;
  raise(signal_number);
}

void delete_temp_files_at_exit() {
  if (!run_ended_normally)
    delete_failure_queue();
  remove_temp_files();
}
