// Running the commands that the specs build: program lookup, the -v and -###
// echo, -wrapper, -time, the process pipeline and the judgement of how each
// child ended.
#pragma once

#include <cstdint>

// Commands run or shown so far.
extern int32_t execution_count;
// The last temporary file name the spec interpreter made: the base of the
// names of intermediate files when pipes are off.
extern const char *last_temp_file_name;

// Runs the command in the spec interpreter's argument vector (commands
// separated by "|" arguments).  0 when every command exited with status 0,
// else -1.  A command that cannot be started, a child killed by SIGINT,
// SIGQUIT, SIGKILL or SIGTERM are fatal errors; a child killed by another
// signal but SIGPIPE is an internal error.
int execute();

struct pex_pipeline;

// Starts one command on PIPELINE (as pex_run_command) and, once it runs,
// records the child for the termination handler, which must have been given
// room for it (track_running_children).  A termination signal arriving
// before the record waits for it, so that it always reaches the child.
const char *run_recorded_command(pex_pipeline *pipeline, int flags, const char *program,
                                 char *const *argv, const char *out_name, const char *err_name,
                                 int *error);

// Puts the comma-separated words of WRAPPER in front of the argument vector.
void insert_wrapper(const char *wrapper);

// Exports the switches (and the dump directory) as LINKWRAP_VELK_OPTIONS,
// each word in single quotes.
void export_option_list();
