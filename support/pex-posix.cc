// The operating-system side of process pipelines on POSIX systems.
#include "support/pex-posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. unix_spawn_child falls back on it when the
// caller passes a null environment.
extern char **environ;

int unix_open_read(pex_pipeline *, const char *name) { return open(name, O_RDONLY); }

// The third argument is ignored, as POSIX has no text mode. A new file gets mode 0666 less the
// bits of the umask.
int unix_open_write(pex_pipeline *, const char *name, int, int append) {
  return open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
}

pid_t unix_spawn_child(pex_pipeline *, int flags, const char *program, char *const *argv,
                       char *const *env, int in, int out, int err, int close_in_child,
                       const char **step, int *error) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  // These are set before the first goto because C++ forbids jumping forward past an initialised
  // declaration into its scope. The flags tell the cleanup which objects exist, and pid stays -1
  // until a spawn succeeds.
  bool attr_made = false, actions_made = false;
  pid_t pid = -1;
  int result;

  // The posix_spawn functions return their error number instead of setting errno, so it is passed
  // in by hand.
  auto fail = [&](const char *what, int number) {
    *step = what;
    *error = number;
  };

  if ((result = posix_spawnattr_init(&attr)) != 0) {
    fail("posix_spawnattr_init", result);
    goto done;
  }
  attr_made = true;
  {
    // A caller may hold back the termination signals while it starts a child
    // and records it, so that none can fall between the two; the child
    // itself starts with them deliverable.
    sigset_t child_mask;
    // Starting from the mask in force now keeps other signals the caller blocks blocked in the
    // child.
    sigprocmask(SIG_SETMASK, nullptr, &child_mask);
    for (int held : {SIGINT, SIGHUP, SIGTERM})
      sigdelset(&child_mask, held);
    if ((result = posix_spawnattr_setsigmask(&attr, &child_mask)) != 0) {
      fail("posix_spawnattr_setsigmask", result);
      goto done;
    }
  }
  // The mask set above has no effect without POSIX_SPAWN_SETSIGMASK.
  if ((result = posix_spawnattr_setflags(&attr, POSIX_SPAWN_USEVFORK | POSIX_SPAWN_SETSIGMASK)) !=
      0) {
    fail("posix_spawnattr_setflags", result);
    goto done;
  }
  if ((result = posix_spawn_file_actions_init(&actions)) != 0) {
    fail("posix_spawn_file_actions_init", result);
    goto done;
  }
  actions_made = true;

  {
    const int moves[3][2] = {{in, 0}, {out, 1}, {err, 2}};
    for (const auto &move : moves) {
      // A descriptor already in place needs no move, and the addclose below would shut the very
      // stream the child is to use.
      if (move[0] == move[1])
        continue;
      if ((result = posix_spawn_file_actions_adddup2(&actions, move[0], move[1])) != 0) {
        fail("posix_spawn_file_actions_adddup2", result);
        goto done;
      }
      if ((result = posix_spawn_file_actions_addclose(&actions, move[0])) != 0) {
        fail("posix_spawn_file_actions_addclose", result);
        goto done;
      }
    }
  }
  if (close_in_child >= 0 &&
      (result = posix_spawn_file_actions_addclose(&actions, close_in_child)) != 0) {
    fail("posix_spawn_file_actions_addclose", result);
    goto done;
  }
  // This follows the moves so that descriptor 1 is already the child's output. With out = 5, 5 is
  // copied to 1 and then 1 to 2, so both streams share one open file and one offset.
  if ((flags & PEX_STDERR_TO_STDOUT) != 0 &&
      (result = posix_spawn_file_actions_adddup2(&actions, 1, 2)) != 0) {
    fail("posix_spawn_file_actions_adddup2", result);
    goto done;
  }

  if (env == nullptr)
    env = environ;
  if ((flags & PEX_SEARCH) != 0) {
    if ((result = posix_spawnp(&pid, program, &actions, &attr, argv, env)) != 0) {
      fail("posix_spawnp", result);
      pid = -1;
    }
  } else if ((result = posix_spawn(&pid, program, &actions, &attr, argv, env)) != 0) {
    fail("posix_spawn", result);
    pid = -1;
  }

done:
  if (actions_made)
    posix_spawn_file_actions_destroy(&actions);
  if (attr_made)
    posix_spawnattr_destroy(&attr);
  // Nothing has been closed on this path: in, out and err still belong to the caller, and
  // pex_run_command closes them at its failed label.
  if (pid < 0)
    return -1;

  // The child has its own copies now.
  if ((in != 0 && close(in) < 0) || (out != 1 && close(out) < 0) ||
      (err != 2 && close(err) < 0)) {
    fail("close", errno);
    return -1;
  }
  return pid;
}

int unix_close(pex_pipeline *, int fd) { return close(fd); }

pid_t unix_wait_child(pex_pipeline *, pid_t pid, int *status, pex_time *time, int kill_first,
                      const char **step, int *error) {
  // A child that has ended but was not waited for keeps its process id, so the signal cannot reach
  // an unrelated process.
  if (kill_first)
    kill(pid, SIGTERM);
  pid_t result;
  if (time != nullptr) {
    struct rusage usage;
    result = wait4(pid, status, 0, &usage);
    if (result >= 0) {
      time->user_seconds = uint64_t(usage.ru_utime.tv_sec);
      time->user_microseconds = uint64_t(usage.ru_utime.tv_usec);
      time->system_seconds = uint64_t(usage.ru_stime.tv_sec);
      time->system_microseconds = uint64_t(usage.ru_stime.tv_usec);
    }
  } else {
    result = waitpid(pid, status, 0);
  }
  if (result < 0) {
    *step = "wait";
    *error = errno;
    return -1;
  }
  return result;
}

int unix_make_pipe(pex_pipeline *, int *fds) { return pipe(fds); }

int unix_make_reading_pipe(pex_pipeline *, int *fds) {
  if (pipe(fds) < 0)
    return -1;
  if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) < 0) {
    // close may change errno, and the caller is to see the reason fcntl failed.
    int saved = errno;
    close(fds[0]);
    close(fds[1]);
    errno = saved;
    return -1;
  }
  return 0;
}

FILE *unix_fdopen_read(pex_pipeline *, int fd) { return fdopen(fd, "r"); }

FILE *unix_fdopen_write(pex_pipeline *, int fd) {
  // Without close-on-exec, a child started later would inherit this write end, and the reader
  // would see no end of file while that child held it.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    return nullptr;
  return fdopen(fd, "w");
}

void unix_cleanup(pex_pipeline *) {}

// The initialisers are positional and must follow the member order of pex_os_ops. The extern
// declaration in support/pex.h gives this const object external linkage.
const pex_os_ops pex_posix_ops = {
    unix_open_read, unix_open_write, unix_spawn_child, unix_close,   unix_wait_child,
    unix_make_pipe, unix_fdopen_read, unix_fdopen_write, unix_cleanup,   unix_make_reading_pipe,
};
