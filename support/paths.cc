// Relocation of installation directories and small path helpers.
#include "support/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "support/alloc.h"

char *copy_path_component(const char *text, size_t n) { return copy_counted_string(text, n); }

// Works in two passes: the first counts the runs of '/', the second copies. In "/usr//lib/x" the
// first pass finds three runs, so five pointers are allocated; the second fills in "/", "usr//",
// "lib/" and "x" and then the null.
char **split_path_components(const char *path, int *count) {
  *count = 0;
  if (path == nullptr || *path == '\0')
    return nullptr;

  // Each run of '/' ends one component; a name after the last run is one more.
  int n = 0;
  for (const char *p = path; *p != '\0';) {
    if (*p == '/') {
      while (*p == '/')
        ++p;
      ++n;
    } else {
      ++p;
    }
  }

  // Beyond one slot per run there is one for a last name without '/' and one for the closing null.
  // A path that ends in '/' leaves a slot unused.
  char **components = static_cast<char **>(checked_malloc((n + 2) * sizeof(char *)));
  int filled = 0;
  const char *start = path;
  const char *p = path;
  while (*p != '\0') {
    if (*p == '/') {
      while (*p == '/')
        ++p;
      components[filled++] = copy_path_component(start, p - start);
      start = p;
    } else {
      ++p;
    }
  }
  if (p != start)
    components[filled++] = copy_path_component(start, p - start);
  components[filled] = nullptr;
  *count = filled;
  return components;
}

void free_path_components(char **components) {
  if (components == nullptr)
    return;
  for (char **c = components; *c != nullptr; ++c)
    free(*c);
  free(components);
}

const char *path_basename(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

char *resolved_path_copy(const char *path) {
  char buffer[4096];
  // realpath fails when part of the path does not exist, for example; the caller still gets a text
  // to free.
  if (realpath(path, buffer) != nullptr)
    return checked_strdup(buffer);
  return checked_strdup(path);
}

namespace {

// The first current_dir call sets one of these two, and later calls answer from it: the directory
// found, or the errno of the failure.
const char *cached_dir;
int cached_dir_error;

// The first PATH entry that holds an executable regular file called NAME, as
// a heap text, or a heap copy of NAME when there is none.
char *search_program_on_path(const char *name) {
  const char *path = getenv("PATH");
  if (path == nullptr)
    return checked_strdup(name);

  size_t name_length = strlen(name);
  // Room for the longest candidate: all of PATH as a single element, one byte for an added '/',
  // then NAME and its NUL. An empty PATH still needs two bytes for "./".
  size_t size = strlen(path) + 1;
  if (size < 2)
    size = 2;
  size += name_length + 1;
  char small[4032];
  char *candidate = size >= sizeof small ? static_cast<char *>(checked_malloc(size)) : small;

  char *found = nullptr;
  for (const char *element = path;; ) {
    const char *end = strchr(element, ':');
    size_t length = end != nullptr ? size_t(end - element) : strlen(element);
    char *q = candidate;
    // An empty element, from a leading, trailing or doubled ':', stands for the current directory.
    if (length == 0) {
      *q++ = '.';
      *q++ = '/';
    } else {
      memcpy(q, element, length);
      q += length;
      if (q[-1] != '/')
        *q++ = '/';
    }
    memcpy(q, name, name_length + 1);
    struct stat st;
    // Directories can pass the access test too, since X_OK means search permission for them, so
    // the file type is checked as well.
    if (access(candidate, X_OK) == 0 && stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
      found = checked_strdup(candidate);
      break;
    }
    if (end == nullptr)
      break;
    element = end + 1;
  }
  if (candidate != small)
    free(candidate);
  return found != nullptr ? found : checked_strdup(name);
}

// Builds the program's directory, one "../" for each PROGRAM_DIR component beyond the part shared
// with TARGET_PREFIX, and the rest of TARGET_PREFIX. With "/opt/x/bin/velk", "/usr/bin/" and
// "/usr/lib/velk/" the shared part is "/" and "usr/", so the result is "/opt/x/bin/../lib/velk/".
char *relocate(const char *program, const char *program_dir, const char *target_prefix,
               bool resolve_links) {
  if (program == nullptr || program_dir == nullptr || target_prefix == nullptr)
    return nullptr;

  char *searched = strchr(program, '/') == nullptr ? search_program_on_path(program) : nullptr;
  const char *name = searched != nullptr ? searched : program;
  char *full = resolve_links ? resolved_path_copy(name) : checked_strdup(name);
  free(searched);

  int program_count, dir_count, target_count;
  char **prog = split_path_components(full, &program_count);
  char **dir = split_path_components(program_dir, &dir_count);
  char **target = split_path_components(target_prefix, &target_count);
  free(full);

  char *result = nullptr;
  // The program's own file name is not a directory.
  int p = program_count - 1;
  // Components keep their slashes, so "bin" and "bin/" differ and PROGRAM_DIR must end in '/' to
  // match. An empty program path gives p = -1, and the test for p > 0 below then keeps prog from
  // being read.
  bool same_place = p == dir_count;
  for (int i = 0; same_place && i < p; ++i)
    same_place = strcmp(prog[i], dir[i]) == 0;

  int common = 0;
  while (common < dir_count && common < target_count && strcmp(dir[common], target[common]) == 0)
    ++common;

  // A program without a directory, one in the configured place, and one whose
  // directory is relative all keep the configured paths: a relative result
  // would change meaning with the current directory.
  if (p > 0 && !same_place && common > 0 && prog[0][0] == '/') {
    // Counts the NUL first, then the same three groups of pieces that are copied below; the two
    // must stay in step.
    size_t size = 1;
    for (int i = 0; i < p; ++i)
      size += strlen(prog[i]);
    size += 3 * size_t(dir_count - common);
    for (int i = common; i < target_count; ++i)
      size += strlen(target[i]);
    result = static_cast<char *>(checked_malloc(size));
    char *q = result;
    // stpcpy returns the address of the NUL it wrote, which is where the next piece goes. No
    // separators are added because each directory brings its own '/'.
    for (int i = 0; i < p; ++i)
      q = stpcpy(q, prog[i]);
    for (int i = common; i < dir_count; ++i)
      q = stpcpy(q, "../");
    for (int i = common; i < target_count; ++i)
      q = stpcpy(q, target[i]);
  }

  free_path_components(prog);
  free_path_components(dir);
  free_path_components(target);
  return result;
}

}  // namespace

char *relocate_prefix(const char *program, const char *program_dir, const char *target_prefix) {
  return relocate(program, program_dir, target_prefix, true);
}

char *relocate_prefix_keep_links(const char *program, const char *program_dir,
                                 const char *target_prefix) {
  return relocate(program, program_dir, target_prefix, false);
}

const char *current_dir() {
  if (cached_dir != nullptr)
    return cached_dir;
  if (cached_dir_error != 0) {
    errno = cached_dir_error;
    return nullptr;
  }

  // PWD can name the directory through symbolic links, a spelling that getcwd would lose. It
  // counts only when it is absolute and its device and inode match those of ".".
  const char *pwd = getenv("PWD");
  struct stat pwd_stat, dot_stat;
  if (pwd != nullptr && pwd[0] == '/' && stat(pwd, &pwd_stat) == 0 && stat(".", &dot_stat) == 0 &&
      pwd_stat.st_dev == dot_stat.st_dev && pwd_stat.st_ino == dot_stat.st_ino) {
    cached_dir = pwd;
    return cached_dir;
  }

  // getcwd reports ERANGE when the buffer is too small, and the size then doubles, from 4097 to
  // 8194 and so on. Any other error ends the search.
  size_t size = 4097;
  for (;;) {
    char *buffer = static_cast<char *>(checked_malloc(size));
    if (getcwd(buffer, size) != nullptr) {
      cached_dir = buffer;
      return cached_dir;
    }
    // Saved before free, which may change errno.
    int error = errno;
    free(buffer);
    if (error != ERANGE) {
      cached_dir_error = error;
      errno = error;
      return nullptr;
    }
    size *= 2;
  }
}
