// Fuzz target for the comparison of two crash outputs, which are whatever a
// crashed compiler printed.  The input is split at its first NUL byte into
// the two files (no NUL: both files get the whole input).  A file matches
// itself, and the comparison is symmetric.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/report-bug.h"
#include "support/scratch.h"

namespace {

std::string make_file(const uint8_t *data, size_t size) {
  std::string name = scratch::pattern("fuzz-crash-outputs");
  int fd = mkstemp(name.data());
  if (fd < 0)
    abort();
  if (size != 0 && write(fd, data, size) != ssize_t(size))
    abort();
  close(fd);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t first_size = nul ? size_t(nul - data) : size;
  const uint8_t *second = nul ? nul + 1 : data;
  size_t second_size = nul ? size - first_size - 1 : size;
  std::string a = make_file(data, first_size);
  std::string b = make_file(second, second_size);
  if (!crash_outputs_match(a.c_str(), a.c_str()))
    abort();
  if (crash_outputs_match(a.c_str(), b.c_str()) != crash_outputs_match(b.c_str(), a.c_str()))
    abort();
  unlink(a.c_str());
  unlink(b.c_str());
  return 0;
}
