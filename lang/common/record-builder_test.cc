#include "lang/common/record-builder.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/common/hook-test-support.h"
#include "lang/common/records.h"
#include "options/options.h"

namespace {

class RecordBuilder : public records_test {
protected:
  static void SetUpTestSuite() { start_suite("velkxx"); }
};

// A growing builder keeps every record, in order, past the room it was
// given; the records pushed from its own array survive the move.
TEST_F(RecordBuilder, GrowsPastItsCapacity) {
  record_builder out(2, record_builder::when_full::grow);
  out.push(make_added_input("a.o"));
  for (int i = 0; i < 40; i++)
    out.push(out.records()[out.count() - 1]);
  out.push_library("m");
  out.push_option(OPT_shared_libvelk, nullptr);
  ASSERT_EQ(out.count(), 43u);
  EXPECT_GE(out.capacity(), 43u);
  for (unsigned i = 0; i < 41; i++)
    EXPECT_STREQ(out.records()[i].command_line_text, "a.o") << i;
  EXPECT_STREQ(out.records()[41].command_line_text, "-l m");
  EXPECT_STREQ(out.records()[42].command_line_text, "-shared-libvelk");
  EXPECT_EQ(out.added_libraries(), 1u);

  decoded_option *records;
  unsigned count;
  out.finish(&records, &count);
  EXPECT_EQ(records, out.records());
  EXPECT_EQ(count, 43u);
}

// A fixed builder fills its room exactly, then names the record that did
// not fit in the hooks' fatal error, before anything is written past it.
TEST_F(RecordBuilder, FixedCapacityOverflowIsFatal) {
  record_builder out(3, record_builder::when_full::fail);
  out.push_library("a");
  out.push_library("b");
  out.push_library("c");
  EXPECT_EQ(out.count(), 3u);
  EXPECT_EXIT(out.push_library("d"), ::testing::ExitedWithCode(1),
              "velkxx: fatal error: overflowed output argument list for .-l d.\n"
              "compilation terminated.");
  EXPECT_EQ(out.count(), 3u);
}

} // namespace
