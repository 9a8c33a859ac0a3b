// A counted run of bytes (not NUL-terminated), as the %B directive takes it
// and as the file cache hands out source lines.
#pragma once

#include <cstdint>

#include "diagnostics/diagnostic.h"

struct text_span {
  const char *bytes;
  int32_t length;

  // The LENGTH bytes from OFFSET on.
  text_span subspan(int offset, int length) const {
    velk_assert_named(offset >= 0, "subspan");
    velk_assert_named(offset < this->length, "subspan");
    velk_assert_named(offset + length <= this->length, "subspan");
    return {bytes + offset, length};
  }
};
