/*
 * Exercises the two process-wide tables through the functions that append to them, terminate them
 * and look names up in them. The tests share the one command_line object, so the fixture hands
 * each test empty tables and releases the heap arrays afterwards. The lookups are judged against a
 * plain scan of the same table, which gives the expected indices and their order.
 */
#include "driver/switches.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

namespace {

class SwitchTables : public ::testing::Test {
protected:
  void SetUp() override {
    // Only drops the pointers and counts; the heap arrays of the preceding test are already freed
    // by TearDown. The names switches and inputs refer to members of this object, so they see the
    // reset.
    command_line = command_line_state{};
  }
  // The driver never frees the tables; a test does, so that leak checking
  // sees only real leaks.
  void TearDown() override {
    // Reaches counted entries only, so a test that lowers the count by hand must not have recorded
    // arguments in the entries it drops.
    for (int i = 0; i < switches.count; i++)
      std::free(switches.entries[i].switch_args);
    std::free(switches.entries);
    std::free(inputs.entries);
  }
};

TEST_F(SwitchTables, GrowsFromSixteenByDoublingAndKeepsOrder) {
  // Static because the table keeps pointers into these texts instead of copying them.
  static char texts[40][8];
  for (int i = 0; i < 33; i++) {
    std::snprintf(texts[i], sizeof texts[i], "-s%d", i);
    record_switch(texts[i], 0, nullptr, false, true);
    // The 16th switch (i = 15) still fits in 16 entries, the 17th moves the table to 32 and the
    // 33rd to 64, so 33 appends show both doublings.
    uint32_t expected = i < 16 ? 16 : i < 32 ? 32 : 64;
    ASSERT_EQ(switches.capacity, expected) << "after switch " << i;
  }
  ASSERT_EQ(switches.count, 33);
  for (int i = 0; i < 33; i++) {
    // Compares addresses, not characters: the option text is the caller's own text just past the
    // '-'.
    EXPECT_EQ(switches.entries[i].option_text, texts[i] + 1);
    EXPECT_EQ(switches.entries[i].switch_args, nullptr);
  }
}

TEST_F(SwitchTables, RecordsArgumentsAsNullTerminatedCopyOfPointers) {
  const char *out = "a.out";
  const char *args[] = {out};
  record_switch("-o", 1, args, true, true);
  const switch_entry &e = switches.entries[0];
  EXPECT_STREQ(e.option_text, "o");
  ASSERT_NE(e.switch_args, nullptr);
  // The array is a new one, while the pointers in it are the caller's.
  EXPECT_NE(e.switch_args, args);
  EXPECT_EQ(e.switch_args[0], out);
  EXPECT_EQ(e.switch_args[1], nullptr);
  EXPECT_EQ(e.live_flags, 0u);
  EXPECT_TRUE(e.is_validated);
  EXPECT_TRUE(e.is_known);
  EXPECT_FALSE(e.pending_output);

  record_switch("-frob", 0, args, false, false);
  EXPECT_EQ(switches.entries[1].switch_args, nullptr);
  EXPECT_FALSE(switches.entries[1].is_validated);
  EXPECT_FALSE(switches.entries[1].is_known);
}

TEST_F(SwitchTables, TerminatorFollowsTheLastEntryUncounted) {
  static char texts[16][8];
  // Sixteen switches fill the first allocation exactly, so the terminator has to grow the table
  // itself: capacity becomes 32 while the count stays 16.
  for (int i = 0; i < 16; i++) {
    std::snprintf(texts[i], sizeof texts[i], "-t%d", i);
    record_switch(texts[i], 0, nullptr, false, true);
  }
  terminate_switch_table();
  EXPECT_EQ(switches.count, 16);
  EXPECT_EQ(switches.capacity, 32u);
  EXPECT_EQ(switches.entries[16].option_text, nullptr);
}

TEST_F(SwitchTables, LinkerArgumentsKeepTheirPlaceAmongInputs) {
  append_input("a.c", nullptr, false);
  append_input("-z", "*", false);
  append_input("now", "*", false);
  append_input("b.o", nullptr, true);
  terminate_input_table();
  ASSERT_EQ(inputs.count, 4);
  const char *names[] = {"a.c", "-z", "now", "b.o"};
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(inputs.entries[i].file_name, names[i]);
  EXPECT_STREQ(inputs.entries[1].language_name, "*");
  EXPECT_EQ(inputs.entries[0].language_name, nullptr);
  EXPECT_TRUE(inputs.entries[3].added_by_driver);
  EXPECT_EQ(inputs.entries[0].chosen_compiler, nullptr);
  EXPECT_EQ(inputs.entries[4].file_name, nullptr);
}

// The names a spec test can match, as a plain scan of the table finds them:
// equal to NAME, or starting with it when PREFIX; in table order.
std::vector<int32_t> scan_for(const char *name, bool prefix) {
  std::vector<int32_t> found;
  size_t length = std::strlen(name);
  for (int32_t i = 0; i < switches.count; i++) {
    const char *text = switches.entries[i].option_text;
    // A match over the whole length proves that the text has at least that many characters, so
    // text[length] can be read. An empty name matches every switch as a prefix.
    if (std::strncmp(text, name, length) == 0 && (prefix || text[length] == '\0'))
      found.push_back(i);
  }
  return found;
}

TEST_F(SwitchTables, NameLookupsFindWhatAScanFinds) {
  // Repeats, prefixes of one another, names that sort between them.
  static const char *const words[] = {"-D", "-DFOO", "-Wall", "-D", "-W", "-Wno-all", "-O2",
                                      "-O",  "-DF",  "-Wall", "-f",  "-fno-x", "-DFOO=1", "-O0"};
  for (const char *word : words)
    record_switch(word, 0, nullptr, false, true);
  static const char *const names[] = {"", "D", "DF", "DFOO", "DFOOX", "W", "Wall", "Wno-",
                                      "O", "O2", "f", "fno-x", "g", "Z"};
  std::vector<int32_t> found;
  for (const char *name : names)
    for (bool prefix : {false, true}) {
      // The same vector serves all lookups without being cleared here, so the comparison also
      // requires that old results are replaced. For "DF" as a prefix the answer is 1, 8, 12: table
      // order, though "DF" at 8 sorts before "DFOO" at 1.
      find_switches(name, std::strlen(name), prefix, found);
      EXPECT_EQ(found, scan_for(name, prefix)) << name << (prefix ? "*" : "");
    }
  // Only a later switch of exactly that name counts.
  EXPECT_TRUE(later_switch_named(2, "Wall", 4));
  // "Wall" stands at 2 and 9, so nothing follows the second one.
  EXPECT_FALSE(later_switch_named(9, "Wall", 4));
  EXPECT_FALSE(later_switch_named(0, "Wal", 3));
  EXPECT_TRUE(later_switch_named(0, "D", 1));
  EXPECT_FALSE(later_switch_named(3, "D", 1));
}

TEST_F(SwitchTables, NameLookupsFollowATableFilledAgain) {
  record_switch("-a", 0, nullptr, false, true);
  record_switch("-b", 0, nullptr, false, true);
  std::vector<int32_t> found;
  // This lookup makes the index of names that the refill below has to outdate.
  find_switches("a", 1, false, found);
  EXPECT_EQ(found, std::vector<int32_t>{0});
  // Emptied and filled to the same count in the same storage.
  switches.count = 0;
  record_switch("-b", 0, nullptr, false, true);
  record_switch("-a", 0, nullptr, false, true);
  find_switches("a", 1, false, found);
  // Neither the count nor the storage tells the two fillings apart; an index left from the first
  // would still answer 0.
  EXPECT_EQ(found, std::vector<int32_t>{1});
}

} // namespace
