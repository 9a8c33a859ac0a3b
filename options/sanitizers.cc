// The sanitizer names and the parser of sanitizer lists.
#include "options/sanitizers.h"

#include <cstdlib>
#include <cstring>

#include "options/option-ids.h"
#include "options/suggest.h"
#include "support/alloc.h"

// The name must be a string literal: sizeof then counts its terminating null, and the subtraction
// leaves the length, 7 for "address".
#define SANITIZER(name, bits, recover, trap) {name, bits, sizeof(name) - 1, recover, trap}

// Some rows are unions of others: "shift" is 0x20 | 0x40, and "bounds-strict" contains the bit of
// "bounds". "undefined" leaves out float-divide-by-zero (0x8000), float-cast-overflow (0x10000)
// and the extra bit 0x800000 of "bounds-strict". The value with all bits set identifies "all" in
// the code below, so no other row may use it.
const sanitizer_entry sanitizer_table[sanitizer_table_size + 1] = {
    SANITIZER("address", 0x3, true, false),
    SANITIZER("hwaddress", 0x30000000, true, false),
    SANITIZER("kernel-address", 0x5, true, false),
    SANITIZER("kernel-hwaddress", 0x50000000, true, false),
    SANITIZER("pointer-compare", 0x4000000, true, false),
    SANITIZER("pointer-subtract", 0x8000000, true, false),
    SANITIZER("thread", 0x8, false, false),
    SANITIZER("leak", 0x10, false, false),
    SANITIZER("shift", 0x60, true, true),
    SANITIZER("shift-base", 0x20, true, true),
    SANITIZER("shift-exponent", 0x40, true, true),
    SANITIZER("integer-divide-by-zero", 0x80, true, true),
    SANITIZER("undefined", 0x37e7fe0, true, true),
    SANITIZER("unreachable", 0x100, false, true),
    SANITIZER("vla-bound", 0x200, true, true),
    SANITIZER("return", 0x800, false, true),
    SANITIZER("null", 0x400, true, true),
    SANITIZER("signed-integer-overflow", 0x1000, true, true),
    SANITIZER("bool", 0x2000, true, true),
    SANITIZER("enum", 0x4000, true, true),
    SANITIZER("float-divide-by-zero", 0x8000, true, true),
    SANITIZER("float-cast-overflow", 0x10000, true, true),
    SANITIZER("bounds", 0x20000, true, true),
    SANITIZER("bounds-strict", 0x820000, true, true),
    SANITIZER("alignment", 0x40000, true, true),
    SANITIZER("nonnull-attribute", 0x80000, true, true),
    SANITIZER("returns-nonnull-attribute", 0x100000, true, true),
    SANITIZER("object-size", 0x200000, true, true),
    SANITIZER("vptr", 0x400000, true, false),
    SANITIZER("pointer-overflow", 0x1000000, true, true),
    SANITIZER("builtin", 0x2000000, true, true),
    SANITIZER("shadow-call-stack", 0x80000000, false, false),
    SANITIZER("memtag-stack", 0x100000000, false, false),
    SANITIZER("all", ~uint64_t(0), true, true),
    {nullptr, 0, 0, false, false},
};

// The closest name of the table to the LENGTH bytes of ELEMENT, or none.  A
// positive form leaves out the rows the option cannot take.
static const char *sanitizer_hint(const char *element, size_t length, size_t option_index,
                                  int64_t value) {
  string_vec candidates;
  for (const sanitizer_entry *s = sanitizer_table; s->name; s++) {
    // A negative form may name any row, so nothing is filtered for it. For a positive
    // "-fsanitize-recover=", "thread" is never proposed.
    if (value) {
      if (option_index == OPT_fsanitize_recover_ && !s->can_recover)
        continue;
      if (option_index == OPT_fsanitize_trap_ && !s->can_trap)
        continue;
      if (option_index == OPT_fsanitize_ && s->bits == ~uint64_t(0))
        continue;
    }
    // The vector frees its texts, so it gets copies rather than the table's literals.
    string_vec_push(&candidates, checked_strdup(s->name));
  }
  // ELEMENT points into the list and may be followed by a comma and more names, so it needs a
  // terminated copy.
  char *goal = checked_strndup(element, length);
  const char *hint = find_closest_string(goal, &candidates);
  // The hint points into the candidates; return the table's own text.
  const char *result = nullptr;
  if (hint)
    for (const sanitizer_entry *s = sanitizer_table; s->name; s++)
      if (std::strcmp(s->name, hint) == 0)
        result = s->name;
  std::free(goal);
  string_vec_free(&candidates);
  return result;
}

// Elements take effect from left to right. A bad one is reported and skipped while the others
// still count: "vptr,null" for "-fsanitize-trap=" gives one error and 0x400.
uint64_t parse_sanitizer_list(const char *list, source_loc loc, size_t option_index,
                              uint64_t flags, int64_t value) {
  // Used only to spell the option in the messages.
  const char *suffix = option_index == OPT_fsanitize_recover_ ? "-recover"
                       : option_index == OPT_fsanitize_trap_  ? "-trap"
                                                              : "";
  for (const char *p = list; *p;) {
    const char *comma = std::strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : std::strlen(p);
    const char *element = p;
    // The position moves past the element and its comma before any check, so every continue below
    // goes on with the next element. In ",,leak," the empty elements have length 0 and a trailing
    // comma ends the loop.
    p += length;
    if (*p == ',')
      p++;
    if (length == 0)
      continue;

    const sanitizer_entry *row = nullptr;
    // Comparing the lengths first demands a full match: "shift-bas" is not taken for "shift", nor
    // for "shift-base".
    for (const sanitizer_entry *s = sanitizer_table; s->name; s++)
      if (s->name_length == length && std::memcmp(s->name, element, length) == 0) {
        row = s;
        break;
      }

    if (!row) {
      const char *hint = sanitizer_hint(element, length, option_index, value);
      if (hint)
        error_at(loc,
                 "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; did you mean %qs?",
                 value ? "" : "no-", suffix, int(length), element, hint);
      else
        error_at(loc, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s",
                 value ? "" : "no-", suffix, int(length), element);
      continue;
    }

    // Removal comes before the test for "all", so the negative form of "all" is accepted and
    // clears every bit.
    if (!value) {
      // The address bit is shared by the user and kernel rows. Removing "kernel-address" (0x5)
      // from 0x3 leaves 0x2, and the next step restores 0x3; removing "address" from 0x3 leaves 0.
      flags &= ~row->bits;
      // Kernel or user address sanitizing that is left keeps the address bit.
      if (flags & (SANITIZE_KERNEL_ADDRESS | SANITIZE_USER_ADDRESS))
        flags |= SANITIZE_ADDRESS;
      continue;
    }
    // The all-ones value is never stored for a positive form: each option either refuses it or
    // adds its own narrower mask.
    if (row->bits == ~uint64_t(0)) {
      if (option_index == OPT_fsanitize_)
        error_at(loc, "%<-fsanitize=all%> option is not valid");
      else if (option_index == OPT_fsanitize_recover_)
        flags |= SANITIZE_RECOVER_ALL;
      else if (option_index == OPT_fsanitize_trap_)
        flags |= SANITIZE_TRAP_ALL;
      continue;
    }
    // The row's bits include unreachable and return, which cannot recover, so 0x37e7fe0 becomes
    // 0x37e76e0 here.
    if (option_index == OPT_fsanitize_recover_ && std::strcmp(row->name, "undefined") == 0)
      flags |= SANITIZE_UNDEFINED_RECOVER;
    else if (option_index == OPT_fsanitize_trap_ && std::strcmp(row->name, "vptr") == 0)
      error_at(loc, "%<-fsanitize-trap=%s%> is not supported", row->name);
    else
      flags |= row->bits;
  }
  return flags;
}
