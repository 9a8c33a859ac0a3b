// The exit status of a driver run, the deletion of temporary files on every
// way out, and the handler of termination signals.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>

// Children killed by SIGPIPE; any makes the exit status 2.
extern int32_t signal_count;
// The greatest exit status of a failing child; starts at 1, never lowered.
extern int32_t greatest_child_status;

// The status of a run that reached its end: 2 after a child killed by
// SIGPIPE, else 0 without errors, else 1 (the greatest child status under
// -pass-exit-codes).  Computing it marks the run as ended normally, so that
// the exit-time clean-up leaves the failure-delete list to the caller.
int final_exit_code();

// Deletes NAME when it is a regular file; a failure is reported ("NAME:
// reason") only under -v.
void unlink_regular_file(const char *name);

// The handler for SIGINT, SIGHUP, SIGTERM, SIGPIPE and SIGXFSZ: restores the
// default action; for SIGINT, SIGHUP and SIGTERM passes the signal on to the
// children of the command that is running and waits for them to end (a child
// left running could write an output after it was deleted); deletes the
// failure-delete and always-delete files, and sends the signal to the process
// again.  It reports nothing.
void handle_termination_signal(int signal_number);

// The children of the running command, for the handler. STORAGE has room
// for every child of the command (nothing is allocated while they run);
// each started child is added with note_running_child, and all are
// forgotten once they have been waited for.
void track_running_children(pid_t *storage);
void note_running_child(pid_t pid);
void forget_running_children();

// Holds SIGINT, SIGHUP and SIGTERM back for its lifetime.  Between making a
// file the driver must delete (or starting a child) and recording it for the
// handler, such a signal would end the driver with the file left behind (or
// the child left running); held, it arrives once the record is made.
class termination_signals_held {
public:
  termination_signals_held();
  ~termination_signals_held();
  termination_signals_held(const termination_signals_held &) = delete;
  termination_signals_held &operator=(const termination_signals_held &) = delete;

private:
  sigset_t m_previous;
};

// The exit handler to register with atexit at start-up (in place of
// remove_temp_files alone): when the process ends before final_exit_code was
// computed (a fatal or internal error, running out of memory, a temporary
// file that cannot be made), the failure-delete files go too, so that no
// half-written output survives a failed run; then the always-delete list.
void delete_temp_files_at_exit();
