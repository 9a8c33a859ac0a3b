// Steps of the driver whose modules have not landed yet. Each function says
// what it will do and what it does until then; run_driver calls them in
// their place, and each goes away as soon as its module provides the real
// step. No test relies on what a hole does.
#pragma once

struct decoded_option;

// Options: will create the option urlifier and push it as an owned urlifier
// of the global context (an internal error naming push_owned_urlifier when
// the context refuses it). Until then no urlifier is installed, so option
// names in messages carry no documentation link.
void pending_push_option_urlifier();

// Exit module: will delete every file of the always-delete list at exit.
// Until then it has nothing to delete (no list exists yet).
void pending_remove_temp_files();

// Exit module: will delete both temporary-file lists before ending the
// process by the same signal. Until then it only restores the default action
// and re-raises the signal.
void pending_handle_termination_signal(int signal_number);

// Temporary-file queues: will empty the failure-delete list without
// deleting its files. Until then there is no list.
void pending_discard_failure_queue();
// Temporary-file queues: will delete every file of the failure-delete list
// and empty it. Until then there is no list.
void pending_delete_failure_queue();
// Temporary-file queues: will delete every file of the always-delete list
// and empty it. Until then there is no list.
void pending_delete_always_queue();

// Link step: will run maybe_run_linker with the explicit link inputs and
// argv[0]. Until then nothing is linked.
void pending_maybe_run_linker(const char *explicit_link_inputs, const char *argv0);

// Exit module: will return final_exit_code (2 after a child killed by
// SIGPIPE, the greatest child status under -pass-exit-codes). Until then: 1
// when an error was reported, else 0.
int pending_final_exit_code();
