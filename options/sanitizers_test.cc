#include "options/sanitizers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "options/diagnostics-test-fixture.h"
#include "options/option-ids.h"

namespace {

class SanitizerList : public diagnostics_suite {
protected:
  static void SetUpTestSuite() { start_suite("sanitizers_test"); }
};

struct list_case {
  size_t option;
  const char *list;
  int64_t value;
  uint64_t before;
  uint64_t after;
  int errors;
};

TEST_F(SanitizerList, BitSets) {
  const list_case cases[] = {
      {OPT_fsanitize_, "address", 1, 0, 0x3, 0},
      {OPT_fsanitize_, "address,undefined", 1, 0, 0x3 | 0x37e7fe0, 0},
      {OPT_fsanitize_, "kernel-address", 1, 0, 0x5, 0},
      {OPT_fsanitize_, "hwaddress,kernel-hwaddress", 1, 0, 0x70000000, 0},
      {OPT_fsanitize_, "shift", 1, 0, 0x60, 0},
      {OPT_fsanitize_, "bounds-strict", 1, 0, 0x820000, 0},
      {OPT_fsanitize_, "memtag-stack,shadow-call-stack", 1, 0, 0x180000000, 0},
      // Empty elements are skipped; a name must match in full.
      {OPT_fsanitize_, ",,leak,", 1, 0, 0x10, 0},
      {OPT_fsanitize_, "shift-bas", 1, 0, 0, 1},
      {OPT_fsanitize_, "addressx,thread", 1, 0, 0x8, 1},
      // "all" is refused by -fsanitize= and changes nothing.
      {OPT_fsanitize_, "all", 1, 0x8, 0x8, 1},
      // Negative forms clear the row's bits; user or kernel address bits
      // that are left keep the address bit.
      {OPT_fsanitize_, "kernel-address", 0, 0x3, 0x3, 0},
      {OPT_fsanitize_, "address", 0, 0x3 | 0x8, 0x8, 0},
      {OPT_fsanitize_, "shift-base", 0, 0x60, 0x40, 0},
      {OPT_fsanitize_, "all", 0, 0x37e7fe3, 0, 0},
      // Recovery: "all" leaves out the sanitizers that cannot recover, and
      // "undefined" leaves out unreachable and return.
      {OPT_fsanitize_recover_, "all", 1, 0, 0xfffffffe7ffff6e7, 0},
      {OPT_fsanitize_recover_, "undefined", 1, 0, 0x37e76e0, 0},
      {OPT_fsanitize_recover_, "vptr", 1, 0, 0x400000, 0},
      {OPT_fsanitize_recover_, "undefined", 0, 0xfffffffe7ffff6e7, 0xfffffffe7c818007, 0},
      // Trapping: "all" is the undefined-behaviour sanitizers; vptr cannot
      // trap and is refused.
      {OPT_fsanitize_trap_, "all", 1, 0, 0x3ffffe0, 0},
      {OPT_fsanitize_trap_, "vptr", 1, 0, 0, 1},
      {OPT_fsanitize_trap_, "vptr,null", 1, 0, 0x400, 1},
      {OPT_fsanitize_trap_, "undefined", 1, 0, 0x37e7fe0, 0},
      {OPT_fsanitize_trap_, "all", 0, 0x3ffffe0, 0, 0},
  };
  for (const list_case &c : cases) {
    int before = errors();
    EXPECT_EQ(parse_sanitizer_list(c.list, UNKNOWN_LOCATION, c.option, c.before, c.value), c.after)
        << c.list << " value " << c.value << " option " << c.option;
    EXPECT_EQ(errors() - before, c.errors) << c.list;
  }
}

TEST_F(SanitizerList, TableRowsAndLengths) {
  size_t rows = 0;
  for (const sanitizer_entry *s = sanitizer_table; s->name; s++, rows++)
    EXPECT_EQ(s->name_length, std::strlen(s->name)) << s->name;
  EXPECT_EQ(rows, sanitizer_table_size);
  EXPECT_STREQ(sanitizer_table[0].name, "address");
  EXPECT_STREQ(sanitizer_table[sanitizer_table_size - 1].name, "all");
  EXPECT_EQ(sanitizer_table[sanitizer_table_size - 1].bits, ~uint64_t(0));
}

} // namespace
