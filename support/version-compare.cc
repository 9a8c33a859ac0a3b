#include "support/version-compare.h"

#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool is_version_string(const char *text) {
  const char *p = text;
  for (;;) {
    // One component: "0", or a nonzero digit followed by any digits.
    if (*p == '0') {
      p++;
    } else if (*p >= '1' && *p <= '9') {
      while (is_digit(*p))
        p++;
    } else {
      return false;
    }
    if (*p == '\0')
      return true;
    // Only a dot may follow a component, and another component must follow it.
    if (*p != '.')
      return false;
    p++;
  }
}

const char *compare_version_strings(const char *version1, const char *version2, int *order) {
  if (!is_version_string(version1))
    return version1;
  if (!is_version_string(version2))
    return version2;
  *order = strverscmp(version1, version2);
  return nullptr;
}
