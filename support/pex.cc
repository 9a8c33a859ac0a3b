// Process pipelines over the operating-system table.
#include "support/pex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "support/alloc.h"
#include "support/temp-file.h"

pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base) {
  // Zeroed memory is the empty state: no children, no streams, and null arrays that the first
  // checked_realloc turns into real ones.
  auto *pipeline = static_cast<pex_pipeline *>(checked_calloc(sizeof(pex_pipeline)));
  pipeline->flags = flags;
  // Both strings are kept by pointer, so temp_base has to stay valid for as long as temporary
  // files may be made from it.
  pipeline->program_name = program_name;
  pipeline->temp_base = temp_base;
  // With descriptor 0 the first command reads the caller's own standard input. A value above 0 is
  // a pipe end that the pipeline has to close.
  pipeline->next_input = 0;
  pipeline->stdout_pipe = -1;
  pipeline->stderr_pipe = -1;
  pipeline->ops = &pex_posix_ops;
  return pipeline;
}

namespace {

// Takes over name, a heap string that pex_destroy unlinks and then frees.
void add_file_to_remove(pex_pipeline *pipeline, char *name) {
  pipeline->remove_names = static_cast<char **>(
      checked_realloc(pipeline->remove_names, (pipeline->remove_count + 1) * sizeof(char *)));
  pipeline->remove_names[pipeline->remove_count++] = name;
}

// A pipe for the last command to write: the read end goes to *KEPT (an
// earlier one there is closed), the write end is returned; -1 on failure.
int open_reading_pipe(pex_pipeline *pipeline, int *kept) {
  int fds[2];
  if (pipeline->ops->make_reading_pipe(pipeline, fds) < 0)
    return -1;
  if (*kept > 0)
    pipeline->ops->close(pipeline, *kept);
  *kept = fds[0];
  return fds[1];
}

}  // namespace

char *pex_temp_file_name(pex_pipeline *pipeline, int, const char *name) {
  // The caller's own pointer comes back. Callers compare pointers to tell this case from a heap
  // string, and free only the latter.
  if (name != nullptr)
    return const_cast<char *>(name);
  if (pipeline->temp_base == nullptr)
    return create_temp_file(nullptr);

  size_t length = strlen(pipeline->temp_base);
  char *templ;
  if (length >= 6 && strcmp(pipeline->temp_base + length - 6, "XXXXXX") == 0)
    templ = checked_strdup(pipeline->temp_base);
  else
    templ = concat_strings(pipeline->temp_base, "XXXXXX", nullptr);
  // mkstemps creates the file as it picks the name, which reserves the name. Only the name is
  // needed, so the descriptor is closed at once and users open the file again.
  int fd = mkstemps(templ, 0);
  if (fd < 0) {
    free(templ);
    return nullptr;
  }
  pipeline->ops->close(pipeline, fd);
  return templ;
}

int pex_wait_all(pex_pipeline *pipeline, bool kill_first, const char **step, int *error) {
  if (pipeline->waited_count >= pipeline->child_count)
    return 1;

  pipeline->statuses = static_cast<int *>(
      checked_realloc(pipeline->statuses, pipeline->child_count * sizeof(int)));
  bool record_times = (pipeline->flags & PEX_RECORD_TIMES) != 0;
  if (record_times)
    pipeline->times = static_cast<pex_time *>(
        checked_realloc(pipeline->times, pipeline->child_count * sizeof(pex_time)));

  int ok = 1;
  // Starting at waited_count matters because a reaped process id must not be waited for again.
  // When a file joins two commands, the second pex_run_command waits for child 0, and
  // pex_get_status later waits for child 1 only.
  for (int i = pipeline->waited_count; i < pipeline->child_count; ++i) {
    pex_time *time = nullptr;
    if (record_times) {
      time = &pipeline->times[i];
      memset(time, 0, sizeof *time);
    }
    // wait_child fills these two only when it fails, so they are read only in that case.
    const char *wait_step;
    int wait_error;
    pipeline->statuses[i] = 0;
    // The call stands before the test of ok so that it is still made for the remaining children
    // after one wait has failed.
    if (pipeline->ops->wait_child(pipeline, pipeline->children[i], &pipeline->statuses[i], time,
                                  kill_first, &wait_step, &wait_error) < 0 &&
        ok) {
      ok = 0;
      *step = wait_step;
      *error = wait_error;
    }
  }
  pipeline->waited_count = pipeline->child_count;
  return ok;
}

const char *pex_run_command(pex_pipeline *pipeline, int flags, const char *program,
                            char *const *argv, const char *out_name, const char *err_name,
                            int *error) {
  const pex_os_ops *ops = pipeline->ops;
  const char *step = nullptr;
  *error = 0;
  int in = -1, out = -1, err = -1;

  if (pipeline->input_stream != nullptr) {
    // Closing flushes what the caller wrote, so it has to come before the command opens the same
    // file by name.
    if (fclose(pipeline->input_stream) != 0) {
      *error = errno;
      return "closing pipeline input file";
    }
    pipeline->input_stream = nullptr;
  }

  // Input: the file the previous command wrote, or the pipe it writes.
  if (pipeline->next_input_name != nullptr) {
    // The file is complete only once its writer has ended, so commands joined by files run one
    // after another. For a file from pex_input_file there are no children yet and this returns at
    // once.
    if (!pex_wait_all(pipeline, false, &step, error))
      return step;
    in = ops->open_read(pipeline, pipeline->next_input_name);
    if (in < 0) {
      *error = errno;
      return "open temporary file";
    }
    if (pipeline->next_input_name_owned)
      free(pipeline->next_input_name);
    pipeline->next_input_name = nullptr;
    pipeline->next_input_name_owned = false;
  } else {
    in = pipeline->next_input;
    // The -1 comes from an earlier PEX_LAST command or from pex_read_output taking the pipe.
    // *error stays 0, as no system call failed.
    if (in < 0)
      return "pipeline already complete";
    // The descriptor now belongs to this command (closed by the spawn or on
    // failure below), never to the pipeline again.
    pipeline->next_input = 0;
  }

  // Output.
  int close_in_child = -1;
  if ((flags & PEX_LAST) != 0) {
    pipeline->next_input = -1;
    if ((flags & PEX_STDOUT_TO_PIPE) != 0) {
      if ((out = open_reading_pipe(pipeline, &pipeline->stdout_pipe)) < 0) {
        *error = errno;
        step = "pipe";
        goto failed;
      }
    } else if (out_name == nullptr) {
      out = 1;
    } else {
      out = ops->open_write(pipeline, out_name, 0, (flags & PEX_STDOUT_APPEND) != 0);
      if (out < 0) {
        *error = errno;
        step = "open temporary output file";
        goto failed;
      }
    }
  } else if ((pipeline->flags & PEX_USE_PIPES) != 0) {
    // The write end goes to this child, and the read end waits in next_input for the next command.
    // The child must also close that read end: while it held it, its writes would not fail after
    // the real reader had gone.
    int fds[2];
    if (ops->make_pipe(pipeline, fds) < 0) {
      *error = errno;
      step = "pipe";
      goto failed;
    }
    out = fds[1];
    pipeline->next_input = fds[0];
    close_in_child = fds[0];
  } else {
    char *name = pex_temp_file_name(pipeline, flags, out_name);
    if (name == nullptr) {
      step = "could not create temporary file";
      goto failed;
    }
    bool owned = name != out_name;
    // The removal list gets its own copy, because next_input_name may be the caller's string or be
    // freed once the next command has opened the file.
    if ((pipeline->flags & PEX_SAVE_TEMPS) == 0)
      add_file_to_remove(pipeline, checked_strdup(name));
    pipeline->next_input_name = name;
    pipeline->next_input_name_owned = owned;
    out = ops->open_write(pipeline, name, 0, 0);
    if (out < 0) {
      *error = errno;
      step = "open temporary output file";
      goto failed;
    }
  }

  // Error output.
  if ((flags & PEX_LAST) != 0 && (flags & PEX_STDERR_TO_PIPE) != 0) {
    if ((err = open_reading_pipe(pipeline, &pipeline->stderr_pipe)) < 0) {
      *error = errno;
      step = "pipe";
      goto failed;
    }
  } else if (err_name != nullptr) {
    err = ops->open_write(pipeline, err_name, 0, (flags & PEX_STDERR_APPEND) != 0);
    if (err < 0) {
      *error = errno;
      step = "open error file";
      goto failed;
    }
  } else {
    err = 2;
  }

  {
    // The braces keep pid out of the scope that the jumps to failed enter. After a successful
    // spawn the parent's copies of in, out and err are already closed, so this path closes
    // nothing.
    pid_t pid = ops->spawn_child(pipeline, flags, program, argv, nullptr, in, out, err,
                                 close_in_child, &step, error);
    if (pid < 0)
      goto failed;
    // Capacity runs 0, 4, 8, 16, so the fifth child brings the second allocation.
    if (pipeline->child_count == pipeline->child_capacity) {
      pipeline->child_capacity = pipeline->child_capacity == 0 ? 4 : pipeline->child_capacity * 2;
      pipeline->children = static_cast<pid_t *>(
          checked_realloc(pipeline->children, pipeline->child_capacity * sizeof(pid_t)));
    }
    pipeline->children[pipeline->child_count++] = pid;
    return nullptr;
  }

failed:
  // A stream that was left as the caller's (in 0, out 1, err 2) stays open, and -1 means that step
  // was not reached or failed. A new pipe's read end stays in next_input, where pex_destroy closes
  // it.
  if (in > 0)
    ops->close(pipeline, in);
  if (out >= 0 && out != 1)
    ops->close(pipeline, out);
  if (err >= 0 && err != 2)
    ops->close(pipeline, err);
  return step;
}

int pex_get_status(pex_pipeline *pipeline, int count, int *statuses) {
  const char *step;
  int error;
  if (!pex_wait_all(pipeline, false, &step, &error)) {
    errno = error;
    return 0;
  }
  for (int i = 0; i < count; ++i)
    statuses[i] = i < pipeline->child_count ? pipeline->statuses[i] : 0;
  return 1;
}

int pex_get_times(pex_pipeline *pipeline, int count, pex_time *times) {
  // Without the flag pex_wait_all does not allocate the times array, so there would be nothing to
  // copy from.
  if ((pipeline->flags & PEX_RECORD_TIMES) == 0) {
    errno = EINVAL;
    return 0;
  }
  const char *step;
  int error;
  if (!pex_wait_all(pipeline, false, &step, &error)) {
    errno = error;
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (i < pipeline->child_count)
      times[i] = pipeline->times[i];
    else
      memset(&times[i], 0, sizeof times[i]);
  }
  return 1;
}

void pex_destroy(pex_pipeline *pipeline) {
  const pex_os_ops *ops = pipeline->ops;
  // Read ends are closed before the wait below, so that a child blocked on a full pipe gets
  // SIGPIPE or a write error and does not hold up the wait.
  if (pipeline->next_input > 0)
    ops->close(pipeline, pipeline->next_input);
  for (int kept : {pipeline->stdout_pipe, pipeline->stderr_pipe})
    if (kept > 0)
      ops->close(pipeline, kept);
  // A stream made by fdopen_read owns its descriptor. pex_read_output set next_input to -1 then,
  // so that descriptor is not closed twice here.
  for (FILE *stream : {pipeline->input_stream, pipeline->output_stream, pipeline->error_stream})
    if (stream != nullptr)
      fclose(stream);
  if (pipeline->waited_count < pipeline->child_count) {
    // Nobody asked for the statuses: stop and reap the children so that no
    // zombie remains.
    const char *step;
    int error;
    // The pipeline is about to be freed, so nobody can ask for these times, and clearing the flag
    // avoids growing the array for them.
    pipeline->flags &= ~PEX_RECORD_TIMES;
    pex_wait_all(pipeline, true, &step, &error);
  }
  if (pipeline->next_input_name_owned)
    free(pipeline->next_input_name);
  free(pipeline->children);
  free(pipeline->statuses);
  free(pipeline->times);
  // The files go after the wait, when the children are done using them.
  for (int i = 0; i < pipeline->remove_count; ++i) {
    unlink(pipeline->remove_names[i]);
    free(pipeline->remove_names[i]);
  }
  free(pipeline->remove_names);
  free(pipeline);
}

byte_vector *read_all_of_file(FILE *stream) {
  auto *vector = static_cast<byte_vector *>(checked_calloc(sizeof(byte_vector)));
  for (;;) {
    // Room for a full 4096-byte read is made first. Capacity goes 0, 4096, 8192, 16384. Doubling 0
    // gives 0, which is why length + 4096 serves as a floor.
    if (vector->capacity - vector->length < 4096) {
      size_t capacity = vector->capacity * 2;
      if (capacity < vector->length + 4096)
        capacity = vector->length + 4096;
      vector->bytes = static_cast<char *>(checked_realloc(vector->bytes, capacity));
      vector->capacity = capacity;
    }
    size_t got = fread(vector->bytes + vector->length, 1, 4096, stream);
    vector->length += got;
    // fread falls short only at the end of the file or on an error. A file of exactly 4096 bytes
    // therefore takes a second read, which returns 0 and sets the end mark.
    if (got < 4096) {
      if (ferror(stream)) {
        free_byte_vector(vector);
        return nullptr;
      }
      if (feof(stream))
        return vector;
    }
  }
}

void free_byte_vector(byte_vector *vector) {
  if (vector == nullptr)
    return;
  free(vector->bytes);
  free(vector);
}

FILE *pex_input_file(pex_pipeline *pipeline, int flags, const char *name) {
  if (pipeline->child_count > 0 || pipeline->next_input > 0 ||
      pipeline->next_input_name != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char *path = pex_temp_file_name(pipeline, flags, name);
  if (path == nullptr)
    return nullptr;
  FILE *stream = fopen(path, "w");
  if (stream == nullptr) {
    int saved = errno;
    if (path != name)
      free(path);
    errno = saved;
    return nullptr;
  }
  bool owned = path != name;
  // The file is put where pex_run_command looks for an earlier command's output, so the first
  // command opens it like an intermediate file.
  pipeline->next_input_name = path;
  pipeline->next_input_name_owned = owned;
  pipeline->input_stream = stream;
  if ((pipeline->flags & PEX_SAVE_TEMPS) == 0)
    add_file_to_remove(pipeline, checked_strdup(path));
  return stream;
}

FILE *pex_read_output(pex_pipeline *pipeline, int binary) {
  if (pipeline->next_input_name != nullptr) {
    const char *step;
    int error;
    if (!pex_wait_all(pipeline, false, &step, &error)) {
      errno = error;
      return nullptr;
    }
    // The open comes before the name is freed. An entry for the file in remove_names is untouched,
    // so pex_destroy still unlinks it.
    pipeline->output_stream = fopen(pipeline->next_input_name, binary ? "rb" : "r");
    if (pipeline->next_input_name_owned)
      free(pipeline->next_input_name);
    pipeline->next_input_name = nullptr;
    pipeline->next_input_name_owned = false;
  } else {
    // Here 0 means that no pipe output is waiting, and -1 that the last command has started or the
    // pipe was already taken.
    if (pipeline->next_input <= 0) {
      errno = EINVAL;
      return nullptr;
    }
    pipeline->output_stream = pipeline->ops->fdopen_read(pipeline, pipeline->next_input);
    // The stream owns the descriptor from here on. The -1 also makes a later pex_run_command
    // answer "pipeline already complete".
    pipeline->next_input = -1;
  }
  return pipeline->output_stream;
}
