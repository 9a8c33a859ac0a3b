// Exit status, clean-up of temporary files and termination signals.
#include "driver/exit.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "options/options.h"
#include "driver/temp-queues.h"

int32_t signal_count;
int32_t greatest_child_status = 1;

namespace {
bool run_ended_normally;

// The children of the running command: set in the main flow, read by the
// handler. The count is raised only after the slot holds the pid.
pid_t *volatile running_children;
volatile sig_atomic_t running_child_count;

// A signal someone sent to the driver (rather than one its own writes
// raised) goes to the children too.
constexpr int sent_signals[] = {SIGINT, SIGHUP, SIGTERM};

bool is_sent_signal(int signal_number) {
  for (int sent : sent_signals)
    if (signal_number == sent)
      return true;
  return false;
}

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

void track_running_children(pid_t *storage) {
  running_child_count = 0;
  running_children = storage;
}

void note_running_child(pid_t pid) {
  running_children[running_child_count] = pid;
  running_child_count = running_child_count + 1;
}

void forget_running_children() {
  running_child_count = 0;
  running_children = nullptr;
}

termination_signals_held::termination_signals_held() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : sent_signals)
    sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &m_previous);
}

termination_signals_held::~termination_signals_held() {
  sigprocmask(SIG_SETMASK, &m_previous, nullptr);
}

void handle_termination_signal(int signal_number) {
  int saved_errno = errno;
  signal(signal_number, SIG_DFL);
  // The children end first, so that none writes a file after it is deleted.
  // A child that ignores the signal is waited for; a second signal ends the
  // driver at once (the default action is back).
  if (is_sent_signal(signal_number) && running_children) {
    int count = running_child_count;
    for (int i = 0; i < count; i++)
      kill(running_children[i], signal_number);
    for (int i = 0; i < count; i++)
      while (waitpid(running_children[i], nullptr, 0) < 0 && errno == EINTR) {
      }
  }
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
