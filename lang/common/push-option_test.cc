/*
 * Checks that pushed records are matched against the decoded array until one differs, and that a
 * copy then takes over. The rebuild state is shared by the whole program, so SetUp restarts it
 * over the same three records before each test: program name, -c and the input a.f. Each test
 * pushes records in order and looks at the copied flag, the array and the count.
 */
#include "lang/common/push-option.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lang/common/hook-test-support.h"
#include "lang/common/records.h"
#include "options/options.h"

namespace {

// Built from an input record, then given the program-name index and no mask, so its argument and
// command-line text are both "velkf".
decoded_option program_record() {
  decoded_option record = make_added_input("velkf");
  record.option_index = OPTION_INDEX_PROGRAM_NAME;
  record.mask = 0;
  return record;
}

class PushOption : public records_test {
protected:
  static void SetUpTestSuite() { start_suite("velkf"); }

  void SetUp() override {
    decoded[0] = program_record();
    decoded[1] = make_driver_option(OPT_c, nullptr);
    decoded[2] = make_added_input("a.f");
    // Clears the driver mask that make_added_input sets, so that the mask test below has a real
    // difference to ignore.
    decoded[2].mask = 0;
    start_rebuilt_options(decoded, 3);
  }

  decoded_option decoded[3];
};

TEST_F(PushOption, EqualRecordsMakeNoCopy) {
  // Pushes a temporary copy of each record, so a match can't come from the record's address.
  for (const decoded_option &record : decoded)
    push_decoded_option(decoded_option(record));
  EXPECT_FALSE(rebuilt_options_copied());
  EXPECT_EQ(rebuilt_options(), decoded);
  EXPECT_EQ(rebuilt_count(), 3u);
}

TEST_F(PushOption, WarningTextAndMaskAreNotCompared) {
  decoded_option input = decoded[2];
  input.warning_text = "a warning";
  input.mask = OPTF_DRIVER;
  push_decoded_option(decoded[0]);
  push_decoded_option(decoded[1]);
  push_decoded_option(input);
  EXPECT_FALSE(rebuilt_options_copied());
}

// Each change of the second record starts a copy that keeps the first.
TEST_F(PushOption, AnyOtherDifferenceStartsACopy) {
  struct variant {
    const char *name;
    void (*change)(decoded_option &);
  };
  // Each entry changes one field of the -c record, which has no argument and the value 1. A null
  // argument and an empty one count as different.
  const variant variants[] = {
      {"option index", [](decoded_option &r) { r.option_index = OPT_S; }},
      {"argument none vs empty", [](decoded_option &r) { r.argument = ""; }},
      {"command-line text", [](decoded_option &r) { r.command_line_text = "-c "; }},
      {"canonical part", [](decoded_option &r) { r.canonical_parts[1] = "x"; }},
      {"part count", [](decoded_option &r) { r.canonical_count = 2; }},
      {"value", [](decoded_option &r) { r.value = 0; }},
      {"error bits", [](decoded_option &r) { r.errors = DECODE_ERR_WRONG_LANG; }},
  };
  for (const variant &v : variants) {
    SCOPED_TRACE(v.name);
    // A copy stays in use once made, so each variant needs a fresh start; without it the second
    // variant would bring the count to 4.
    start_rebuilt_options(decoded, 3);
    decoded_option changed = decoded[1];
    v.change(changed);
    push_decoded_option(decoded[0]);
    push_decoded_option(changed);
    ASSERT_TRUE(rebuilt_options_copied());
    ASSERT_EQ(rebuilt_count(), 2u);
    EXPECT_STREQ(rebuilt_options()[0].argument, "velkf");
    EXPECT_EQ(rebuilt_options()[1].option_index, changed.option_index);
    EXPECT_EQ(rebuilt_options()[1].canonical_count, changed.canonical_count);
  }
}

TEST_F(PushOption, TextsCompareByContent) {
  decoded_option input = decoded[2];
  // The same text at another address must still match. Nothing is copied, so the rebuilt array
  // keeps no pointer to the text freed below.
  input.argument = strdup("a.f");
  push_decoded_option(decoded[0]);
  push_decoded_option(decoded[1]);
  push_decoded_option(input);
  EXPECT_FALSE(rebuilt_options_copied());
  free(const_cast<char *>(input.argument));
}

TEST_F(PushOption, ARecordBeyondTheDecodedOnesStartsACopy) {
  for (const decoded_option &record : decoded)
    push_decoded_option(record);
  // All three decoded records are matched by now, so there is nothing left to compare with: the
  // three move to the copy and this one becomes the fourth.
  push_decoded_option(make_driver_option(OPT_shared_libvelk, nullptr));
  ASSERT_TRUE(rebuilt_options_copied());
  ASSERT_EQ(rebuilt_count(), 4u);
  EXPECT_EQ(rebuilt_options()[2].option_index, OPTION_INDEX_INPUT_FILE);
  EXPECT_EQ(rebuilt_options()[3].option_index, OPT_shared_libvelk);
}

// The copy holds four times the decoded count plus 20 records and never grows.
TEST_F(PushOption, OverflowIsFatal) {
  const decoded_option library = make_driver_option(OPT_l, "x");
  // The first -l x already differs from the program record, so the copy starts empty and takes all
  // 4 * 3 + 20 = 32 pushes.
  for (unsigned i = 0; i < 4 * 3 + 20; i++)
    push_decoded_option(library);
  EXPECT_EQ(rebuilt_count(), 32u);
  // The exit happens in a child process, and the dots in the pattern stand for whichever quote
  // marks are printed.
  EXPECT_EXIT(push_decoded_option(library), ::testing::ExitedWithCode(1),
              "fatal error: overflowed output argument list for .-l x.");
}

} // namespace
