// Scratch files of the unit tests and fuzz targets. They live under $TMPDIR
// (else /tmp), so that a suite run with a fresh TMPDIR can tell afterwards
// whether anything was left behind, and their owner removes them whether the
// test passed or failed.
#pragma once

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace scratch {

// The directory scratch files go in: TMPDIR as the process found it (tests of
// the temporary-file code point TMPDIR into their own scratch directories).
inline const std::string &root() {
  static const std::string dir = [] {
    const char *value = getenv("TMPDIR");
    return std::string(value != nullptr && *value != '\0' ? value : "/tmp");
  }();
  return dir;
}

// "ROOT/PREFIX-XXXXXX", ready for mkstemp or mkdtemp.
inline std::string pattern(const char *prefix) { return root() + "/" + prefix + "-XXXXXX"; }

// A new directory ROOT/PREFIX-XXXXXX; an empty text when it could not be made.
inline std::string make_dir(const char *prefix) {
  std::string templ = pattern(prefix);
  return mkdtemp(templ.data()) != nullptr ? templ : std::string();
}

// Removes PATH and everything under it, without following symbolic links;
// 0 when nothing is left.
inline int remove_tree(const std::string &path) {
  if (path.empty())
    return 0;
  nftw(
      path.c_str(),
      [](const char *name, const struct stat *, int, struct FTW *) {
        remove(name);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
  return access(path.c_str(), F_OK) == 0 ? -1 : 0;
}

// A scratch directory that is removed with the object.
class dir {
public:
  explicit dir(const char *prefix) : m_path(make_dir(prefix)) {}
  ~dir() { remove_tree(m_path); }
  dir(const dir &) = delete;
  dir &operator=(const dir &) = delete;
  const std::string &path() const { return m_path; }

private:
  std::string m_path;
};

}  // namespace scratch
