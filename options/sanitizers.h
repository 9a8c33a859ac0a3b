// The sanitizer names of "-fsanitize=", "-fsanitize-recover=" and
// "-fsanitize-trap=" with the bits they stand for.
#pragma once

#include <cstddef>
#include <cstdint>

struct sanitizer_entry {
  const char *name;
  uint64_t bits;
  size_t name_length;
  bool can_recover;
  bool can_trap;
};

constexpr size_t sanitizer_table_size = 34;
// The rows in their fixed order, then an entry whose name is none.
extern const sanitizer_entry sanitizer_table[sanitizer_table_size + 1];
