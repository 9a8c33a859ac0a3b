// The sanitizer names of "-fsanitize=", "-fsanitize-recover=" and
// "-fsanitize-trap=" with the bits they stand for, and the parser of their
// comma-separated lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"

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

// Bits of flag_sanitize, flag_sanitize_recover and flag_sanitize_trap.
constexpr uint64_t SANITIZE_ADDRESS = 0x1;
constexpr uint64_t SANITIZE_USER_ADDRESS = 0x2;
constexpr uint64_t SANITIZE_KERNEL_ADDRESS = 0x4;
constexpr uint64_t SANITIZE_THREAD = 0x8;
constexpr uint64_t SANITIZE_LEAK = 0x10;
constexpr uint64_t SANITIZE_UNREACHABLE = 0x100;
constexpr uint64_t SANITIZE_RETURN = 0x800;
constexpr uint64_t SANITIZE_KERNEL_HWADDRESS = 0x40000000;
constexpr uint64_t SANITIZE_SHADOW_CALL_STACK = 0x80000000;
constexpr uint64_t SANITIZE_MEMTAG_STACK = 0x100000000;
// What "all" adds to flag_sanitize_recover: every bit except the sanitizers
// that cannot recover (0xfffffffe7ffff6e7).
constexpr uint64_t SANITIZE_RECOVER_ALL =
    ~(SANITIZE_THREAD | SANITIZE_LEAK | SANITIZE_UNREACHABLE | SANITIZE_RETURN |
      SANITIZE_SHADOW_CALL_STACK | SANITIZE_MEMTAG_STACK);
static_assert(SANITIZE_RECOVER_ALL == 0xfffffffe7ffff6e7);
// The undefined-behaviour sanitizers that can trap ("-fsanitize-trap", and
// "all" of "-fsanitize-trap=").
constexpr uint64_t SANITIZE_TRAP_ALL = 0x3ffffe0;
// "undefined" of "-fsanitize-recover=": without unreachable and return.
constexpr uint64_t SANITIZE_UNDEFINED_RECOVER = 0x37e7fe0 & ~(SANITIZE_UNREACHABLE | SANITIZE_RETURN);
// The plain "-fsanitize-recover" form.
constexpr uint64_t SANITIZE_RECOVER_PLAIN = 0x3fff6e0;

// Parses the comma-separated sanitizer names of LIST for the option
// OPTION_INDEX (one of "-fsanitize=", "-fsanitize-recover=",
// "-fsanitize-trap="): VALUE nonzero adds the named bits to FLAGS, zero (the
// "-fno-" form) removes them.  Unknown names are reported with a hint.
// Returns the new flags.
uint64_t parse_sanitizer_list(const char *list, source_loc loc, size_t option_index,
                              uint64_t flags, int64_t value);
