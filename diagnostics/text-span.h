// A counted run of bytes (not NUL-terminated), as the %B directive takes it.
#pragma once

#include <cstdint>

struct text_span {
  const char *bytes;
  int32_t length;
};
