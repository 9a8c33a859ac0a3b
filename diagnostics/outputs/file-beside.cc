// Temporary files beside their final names, and their removal at exit and on
// termination signals.
#include "diagnostics/outputs/file-beside.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc.h"

namespace diagnostics {

namespace {

// Signals whose default action ends the process without a chance to tidy
// up: termination requests, limits, and the crashes.
const int cleanup_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGXCPU,
                               SIGXFSZ, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

// The temporary files that exist now.  Changed only with the signals above
// blocked, so that the handler never sees the list half changed.
std::vector<char *> *pending_files;

void remove_pending_files() {
  if (pending_files)
    for (char *name : *pending_files)
      unlink(name);
}

void remove_pending_files_at_exit() { remove_pending_files(); }

void remove_pending_files_on_signal(int sig) {
  int saved_errno = errno;
  remove_pending_files();
  // Then the default action: the signal is blocked while this handler runs,
  // so the raised one arrives once it returns.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

class cleanup_signals_blocked {
public:
  cleanup_signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &m_saved);
  }
  ~cleanup_signals_blocked() { sigprocmask(SIG_SETMASK, &m_saved, nullptr); }

private:
  sigset_t m_saved;
};

// Once, with the first temporary file: an exit handler, and a handler for
// each signal still at its default action (an ignored signal and the
// program's own handlers are left alone).
void install_cleanup() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  pending_files = new std::vector<char *>();
  atexit(remove_pending_files_at_exit);
  for (int sig : cleanup_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = remove_pending_files_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Twelve characters from the kernel's random source: a name no other
// process can guess ahead.
bool random_suffix(char *out) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    got += size_t(n);
  }
  for (size_t i = 0; i < sizeof bytes; i++)
    out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
  out[sizeof bytes] = '\0';
  return true;
}

} // namespace

int create_file_beside(const char *path, char **temp_name) {
  const char *slash = strrchr(path, '/');
  std::string name(path, slash ? size_t(slash + 1 - path) : 0);
  // A long last component is shortened so that the temporary name still
  // fits the directory's limit.
  const char *base = slash ? slash + 1 : path;
  name += '.';
  name.append(base, std::min<size_t>(strlen(base), 200));
  name += '.';
  size_t prefix_length = name.size();
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[13];
    if (!random_suffix(suffix))
      return -1;
    name.resize(prefix_length);
    name += suffix;
    cleanup_signals_blocked blocked;
    install_cleanup();
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      *temp_name = checked_strdup(name.c_str());
      pending_files->push_back(*temp_name);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  errno = EEXIST;
  return -1;
}

void forget_file_beside(const char *temp_name) {
  cleanup_signals_blocked blocked;
  if (!pending_files)
    return;
  auto found = std::find(pending_files->begin(), pending_files->end(), temp_name);
  if (found != pending_files->end())
    pending_files->erase(found);
}

} // namespace diagnostics
