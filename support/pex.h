// Process pipelines: one command, or a chain of commands whose standard output
// feeds the next one's standard input, run with posix_spawn and waited for.
//
// The layer prints nothing.  A failure is returned as the text of the failing
// step plus an error number (0 when there is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Pipeline flags.
constexpr int PEX_RECORD_TIMES = 1;
constexpr int PEX_USE_PIPES = 2;
constexpr int PEX_SAVE_TEMPS = 4;

// Per-command flags.
constexpr int PEX_LAST = 1;
constexpr int PEX_SEARCH = 2;
constexpr int PEX_STDERR_TO_STDOUT = 8;
constexpr int PEX_STDOUT_APPEND = 256;
constexpr int PEX_STDERR_APPEND = 512;
// The last command's standard output (standard error) goes into a pipe whose
// read end the pipeline keeps in stdout_pipe (stderr_pipe) for the caller to
// read; the output (error) file name is then not used.  pex_destroy closes it.
constexpr int PEX_STDOUT_TO_PIPE = 1024;
constexpr int PEX_STDERR_TO_PIPE = 2048;

// CPU times of one child.
struct pex_time {
  uint64_t user_seconds;
  uint64_t user_microseconds;
  uint64_t system_seconds;
  uint64_t system_microseconds;
};

struct pex_pipeline;

// The operating-system operations the pipeline logic goes through.
struct pex_os_ops {
  int (*open_read)(pex_pipeline *, const char *name);
  int (*open_write)(pex_pipeline *, const char *name, int binary, int append);
  pid_t (*spawn_child)(pex_pipeline *, int flags, const char *program, char *const *argv,
                       char *const *env, int in, int out, int err, int close_in_child,
                       const char **step, int *error);
  int (*close)(pex_pipeline *, int fd);
  pid_t (*wait_child)(pex_pipeline *, pid_t pid, int *status, pex_time *time, int kill_first,
                      const char **step, int *error);
  int (*make_pipe)(pex_pipeline *, int *fds);
  FILE *(*fdopen_read)(pex_pipeline *, int fd);
  FILE *(*fdopen_write)(pex_pipeline *, int fd);
  void (*cleanup)(pex_pipeline *);
  // A pipe whose read end this process keeps: that end is not inherited by
  // any child (one holding the read end of its own output would block when
  // the pipe is full instead of being stopped by SIGPIPE).
  int (*make_reading_pipe)(pex_pipeline *, int *fds);
};

// The table for POSIX systems.
extern const pex_os_ops pex_posix_ops;

struct pex_pipeline {
  int flags;
  const char *program_name;
  const char *temp_base;
  // Descriptor the next command reads; -1 once the last command has started.
  int next_input;
  // File the next command reads when pipes are off, and whether it is ours.
  char *next_input_name;
  bool next_input_name_owned;
  int stdout_pipe;
  int stderr_pipe;
  int child_count;
  int child_capacity;
  pid_t *children;
  int *statuses;
  pex_time *times;
  int waited_count;
  FILE *input_stream;
  FILE *output_stream;
  FILE *error_stream;
  int remove_count;
  char **remove_names;
  const pex_os_ops *ops;
};

pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base);

// Starts PROGRAM with ARGV.  OUT_NAME is the output file of the last command,
// or the wanted name of the intermediate file of another command when pipes
// are off; ERR_NAME is the standard-error file.  Returns null on success, else
// the failing step with *ERROR set.
const char *pex_run_command(pex_pipeline *pipeline, int flags, const char *program,
                            char *const *argv, const char *out_name, const char *err_name,
                            int *error);

// Waits for the children (once) and copies COUNT statuses in start order, 0
// for children that were never started.  0 on failure with errno set, else 1.
int pex_get_status(pex_pipeline *pipeline, int count, int *statuses);
// The CPU times of COUNT children in start order (zero for missing ones),
// once their statuses are known.  0 with errno set when the pipeline does not
// record times or the children cannot be waited for, else 1.
int pex_get_times(pex_pipeline *pipeline, int count, pex_time *times);
// Waits for every child not yet waited for, first sending each SIGTERM when
// KILL_FIRST.  Every wait is attempted; 1 when all succeeded, else 0 with the
// first failure in *STEP and *ERROR.
int pex_wait_all(pex_pipeline *pipeline, bool kill_first, const char **step, int *error);
// Closes what is open, reaps children that were never waited for (sending
// them SIGTERM first), removes the pipeline's temporary files and frees it.
void pex_destroy(pex_pipeline *pipeline);

// NAME when given; else a new temporary file: with no temporary base one from
// create_temp_file, else the base with "XXXXXX" appended (unless it ends so)
// made unique.  Null when the file cannot be made.
char *pex_temp_file_name(pex_pipeline *pipeline, int flags, const char *name);

// A stream on a new input file for the first command, which reads it once
// the stream is closed (pex_run_command closes it); the file is removed with
// the pipeline.  NAME as for pex_temp_file_name.  Null with errno set when a
// command already started or an input is already set up (EINVAL), or when
// the file cannot be made.
FILE *pex_input_file(pex_pipeline *pipeline, int flags, const char *name);
// A stream on the output of the commands run so far that were not the last:
// their intermediate file once every child has been waited for, or the read
// end of the pipe.  The pipeline owns and closes it.  Null with errno set on
// failure.
FILE *pex_read_output(pex_pipeline *pipeline, int binary);

// Bytes read from a stream.
struct byte_vector {
  char *bytes;
  size_t length;
  size_t capacity;
};
// Everything up to the end of STREAM, or null after a read error.
byte_vector *read_all_of_file(FILE *stream);
void free_byte_vector(byte_vector *vector);
