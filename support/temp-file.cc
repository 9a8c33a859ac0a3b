// Creation of temporary files.
#include "support/temp-file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "support/alloc.h"

namespace {
// Null until pick_temp_dir first runs, then a heap string kept for later calls; callers get this
// pointer and must not free it.
char *temp_dir;

// Needs temp_dir to be set already. The error is passed in because cleanup calls may change errno.
[[noreturn]] void temp_file_failure(int error) {
  fprintf(stderr, "Cannot create temporary file in %s: %s\n", temp_dir, error_text(error));
  fatal_exit();
}
}  // namespace

const char *usable_temp_dir(const char *candidate, const char *already_chosen) {
  if (already_chosen != nullptr)
    return already_chosen;
  struct stat st;
  // A regular file can pass the access check too, hence the directory test.
  if (candidate != nullptr && access(candidate, R_OK | W_OK | X_OK) == 0 &&
      stat(candidate, &st) == 0 && S_ISDIR(st.st_mode))
    return candidate;
  return nullptr;
}

const char *pick_temp_dir() {
  if (temp_dir != nullptr)
    return temp_dir;
  const char *dir = nullptr;
  dir = usable_temp_dir(getenv("TMPDIR"), dir);
  dir = usable_temp_dir(getenv("TMP"), dir);
  dir = usable_temp_dir(getenv("TEMP"), dir);
  dir = usable_temp_dir("/tmp", dir);
  dir = usable_temp_dir("/var/tmp", dir);
  dir = usable_temp_dir("/tmp", dir);
  if (dir == nullptr)
    dir = ".";
  size_t length = strlen(dir);
  // Two extra bytes hold the slash and the terminator: "/tmp" takes 6. The copy also detaches the
  // result from the environment's storage.
  temp_dir = static_cast<char *>(checked_malloc(length + 2));
  memcpy(temp_dir, dir, length);
  temp_dir[length] = '/';
  temp_dir[length + 1] = '\0';
  return temp_dir;
}

char *create_temp_file(const char *suffix) {
  if (suffix == nullptr)
    suffix = "";
  const char *dir = pick_temp_dir();
  char *name = concat_strings(dir, "cc", "XXXXXX", suffix, nullptr);
  // The X's are replaced inside name itself; the suffix length, 2 for ".s", tells where they end.
  int fd = mkstemps(name, int(strlen(suffix)));
  if (fd < 0) {
    int error = errno;
    free(name);
    temp_file_failure(error);
  }
  if (close(fd) != 0) {
    // A file that cannot be closed is no use to anybody; do not leave it.
    int error = errno;
    unlink(name);
    free(name);
    temp_file_failure(error);
  }
  // The caller owns the name and frees it; the file stays, already closed.
  return name;
}
