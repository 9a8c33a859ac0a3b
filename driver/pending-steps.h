// Steps of the driver whose modules have not landed yet. Each function says
// what it will do and what it does until then; run_driver calls them in
// their place, and each goes away as soon as its module provides the real
// step. No test relies on what a hole does.
#pragma once

#include "driver/info.h"
#include "driver/switches.h"

struct decoded_option;

// Options: will return the stored value of -v (set by -v and -###). Until
// then -v is reported as off.
bool pending_verbose_option_value();

// Options: will initialise the options obstack and the options structure
// and decode ARGV with the driver class into a new array. Until then the
// array stays empty (null, count 0).
void pending_decode_command_line(int argc, char **argv, decoded_option **options,
                                 unsigned int *count);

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

// Specs: will run prepare_specs, which calls process_command (filing the
// inputs and switches and running the language hook) and loads the specs.
// Until then nothing is filed: the input and switch tables stay empty.
void pending_prepare_specs(unsigned int count, decoded_option *options);

// Options: will return a close spelling of the unknown option TEXT (without
// its dash), or null. Until then no suggestion is made.
const char *pending_suggest_option(const char *text);

// Options: will print the completions of PREFIX, one per line. Until then
// prints nothing.
void pending_print_completions(const char *prefix);

// Options: will read the stored values of the -print-* options. Until then
// reports none of them as given.
informational_request pending_informational_request();

// Options: will tell whether the -fwpa value is set. Until then: not set.
bool pending_wpa_requested();

// Specs: will return the switch table that prepare_specs sets aside for the
// second -fcompare-debug compilation. Until then the current table.
switch_table pending_compare_debug_second_switches();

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
