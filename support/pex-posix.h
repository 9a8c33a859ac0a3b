// The POSIX operations of the process-pipeline layer.
#pragma once

#include "support/pex.h"

int unix_open_read(pex_pipeline *, const char *name);
int unix_open_write(pex_pipeline *, const char *name, int binary, int append);
// Starts PROGRAM with its standard streams on IN, OUT and ERR (each closed in
// the child after being moved into place), closing CLOSE_IN_CHILD there too
// (-1 for none).  The parent's copies of IN, OUT and ERR are closed once the
// child runs.  Returns the process id, or -1 with *STEP and *ERROR set.
pid_t unix_spawn_child(pex_pipeline *, int flags, const char *program, char *const *argv,
                       char *const *env, int in, int out, int err, int close_in_child,
                       const char **step, int *error);
int unix_close(pex_pipeline *, int fd);
pid_t unix_wait_child(pex_pipeline *, pid_t pid, int *status, pex_time *time, int kill_first,
                      const char **step, int *error);
int unix_make_pipe(pex_pipeline *, int *fds);
int unix_make_reading_pipe(pex_pipeline *, int *fds);
FILE *unix_fdopen_read(pex_pipeline *, int fd);
FILE *unix_fdopen_write(pex_pipeline *, int fd);
void unix_cleanup(pex_pipeline *);
