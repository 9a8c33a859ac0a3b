// Keyed splay trees, applying fix-its to lines and the hunks of the diff.

#include "diagnostics/locations/changes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "diagnostics/locations/file-cache.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/test-support.h"

namespace {

// Checks the keyed splay tree alone, then edits to single lines, then whole change sets read back
// through the diff they print. The tree tests share the global deleted_values, which the deleter
// callback raises and each of them resets first. The change set tests share a fixture whose
// hundred-line temporary file makes hunk positions predictable; most of them go from hints in a
// rich_loc through add_fixit_hints to print_diff.
int compare_ints(uintptr_t a, uintptr_t b) { return int(intptr_t(a)) - int(intptr_t(b)); }
int deleted_values = 0;
void count_deleted(uintptr_t) { deleted_values++; }

// Runs 5000 random operations on the tree and on a std::map and compares the answers. Keys stay
// below 500, so inserts often hit an existing key. The seed is fixed, so a failing round can be
// repeated.
TEST(SplayTreeTest, AgainstAnOrderedMap) {
  deleted_values = 0;
  // Declared outside the inner scope because the final check must run after the tree's destructor
  // has passed the remaining values to the deleter.
  int inserts = 0;
  {
    keyed_splay_tree tree(compare_ints, nullptr, count_deleted);
    std::map<int, int> oracle;
    std::mt19937 random(11);
    int &count = inserts;
    for (int round = 0; round < 5000; round++) {
      int key = int(random() % 500);
      switch (random() % 3) {
      case 0:
        tree.insert(uintptr_t(key), uintptr_t(round));
        count++;
        oracle[key] = round;
        break;
      case 1: {
        keyed_splay_tree::node *n = tree.lookup(uintptr_t(key));
        auto it = oracle.find(key);
        ASSERT_EQ(n != nullptr, it != oracle.end()) << key;
        if (n)
          EXPECT_EQ(int(n->value), it->second);
        break;
      }
      default: {
        keyed_splay_tree::node *n = tree.successor(uintptr_t(key));
        // upper_bound finds the first key strictly greater than the given one, which is the
        // contract of successor whether or not the key itself is present.
        auto it = oracle.upper_bound(key);
        ASSERT_EQ(n != nullptr, it != oracle.end()) << key;
        if (n)
          EXPECT_EQ(int(n->key), it->first);
      }
      }
      // Whatever node an operation leaves at the root must hold a key that was inserted.
      if (tree.root())
        EXPECT_TRUE(oracle.count(int(tree.root()->key)));
    }
  }
  // Every value went to the deleter: the replaced ones and, with the tree,
  // the rest.
  EXPECT_EQ(deleted_values, inserts);
}

TEST(SplayTreeTest, ReplacingDeletesTheOldValue) {
  deleted_values = 0;
  {
    keyed_splay_tree tree(compare_ints, nullptr, count_deleted);
    EXPECT_EQ(tree.successor(0), nullptr);
    tree.insert(5, 1);
    tree.insert(5, 2);
    EXPECT_EQ(deleted_values, 1);
    EXPECT_EQ(tree.lookup(5)->value, 2u);
    tree.insert(3, 3);
    tree.insert(9, 4);
    EXPECT_EQ(tree.successor(5)->key, 9u);
    EXPECT_EQ(tree.successor(4)->key, 5u);
    EXPECT_EQ(tree.successor(9), nullptr);
  }
  // Four values went in: one was deleted on replacement, the other three with the tree.
  EXPECT_EQ(deleted_values, 4);
}

TEST(PatchedLineTest, ApplyingHints) {
  patched_line line(1, "int a = bcd;", 12);
  // Columns count from 1 and the end is exclusive: 5 to 8 covers "a =", leaving the blank at
  // column 8 in place.
  ASSERT_TRUE(line.apply_fixit(5, 8, "x", 1));
  EXPECT_STREQ(line.m_text, "int x bcd;");
  patched_line twice(1, "f(y);", 5);
  ASSERT_TRUE(twice.apply_fixit(3, 3, "a, ", 3));
  // A second insertion at the same column lands after the first, so hints keep the order in which
  // they were applied.
  ASSERT_TRUE(twice.apply_fixit(3, 3, "b, ", 3));
  EXPECT_STREQ(twice.m_text, "f(a, b, y);");
  // Columns of the original line stay valid after earlier edits.
  ASSERT_TRUE(twice.apply_fixit(3, 4, "z", 1));
  EXPECT_STREQ(twice.m_text, "f(a, b, z);");
  patched_line added(1, "x;", 2);
  // An insertion ending in a newline becomes a separate added line, stored without that newline;
  // the line's own text and its column events stay untouched.
  ASSERT_TRUE(added.apply_fixit(1, 1, "foo\n", 4));
  EXPECT_STREQ(added.m_text, "x;");
  ASSERT_EQ(added.m_added.length(), 1u);
  EXPECT_EQ(std::string(added.m_added[0].text), "foo");
  EXPECT_TRUE(added.m_events.is_empty());
  patched_line bounds(1, "ab", 2);
  // Column 3 is just past the end of "ab" and still valid, for appending. A start further out, or
  // one after the end column, is refused and leaves the text as it was.
  EXPECT_TRUE(bounds.apply_fixit(3, 3, "c", 1));
  EXPECT_FALSE(bounds.apply_fixit(5, 5, "d", 1));
  EXPECT_FALSE(bounds.apply_fixit(2, 1, "e", 1));
  EXPECT_STREQ(bounds.m_text, "abc");
}

std::string hundred_lines() {
  std::string text;
  for (int i = 1; i <= 100; i++)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

class ChangeSetTest : public ::testing::Test {
protected:
  void SetUp() override { m_builder.add_file(m_path); }
  source_loc at(int line, int column) { return m_builder.location(m_path, line, column); }
  // The hunk headers of the diff of the hints, or "(invalid)".
  std::string headers(const std::vector<std::tuple<int, int, int, const char *>> &hints) {
    fixit_change_set set(m_cache);
    rich_loc richloc(m_builder.table(), at(1, 1));
    for (const auto &[line, column, next, text] : hints)
      richloc.add_fixit_replace(at(line, column), at(line, next), text);
    set.add_fixit_hints(richloc);
    if (!set.valid_p())
      return "(invalid)";
    pretty_printer pp;
    set.print_diff(&pp);
    std::string text = pp_current_text(&pp), result;
    // The closing "@@" of a header is followed by a newline, not " -", so each header is found
    // once.
    for (size_t p = text.find("@@ -"); p != std::string::npos; p = text.find("@@ -", p + 1))
      result += text.substr(p, text.find('\n', p) - p) + "|";
    return result;
  }
  temp_source_file m_file{hundred_lines()};
  // Initialized from m_file, so it must stay declared after it.
  std::string m_path = m_file.path();
  line_map_builder m_builder;
  source_file_cache m_cache;
};

TEST_F(ChangeSetTest, Hunks) {
  EXPECT_EQ(headers({{10, 1, 2, "L"}}), "@@ -7,7 +7,7 @@|");
  EXPECT_EQ(headers({{10, 1, 1, "new\n"}}), "@@ -7,6 +7,7 @@|");
  // Five unchanged lines between the changes keep one hunk, 7 to 19; with six, as in the next
  // case, the contexts only touch and two hunks result.
  EXPECT_EQ(headers({{10, 1, 2, "L"}, {16, 1, 2, "L"}}), "@@ -7,13 +7,13 @@|");
  EXPECT_EQ(headers({{10, 1, 2, "L"}, {17, 1, 2, "L"}}), "@@ -7,7 +7,7 @@|@@ -14,7 +14,7 @@|");
  EXPECT_EQ(headers({{2, 1, 2, "L"}}), "@@ -1,5 +1,5 @@|");
  // The two lines added at the top shift later hunks on the new side: 37 becomes 39.
  EXPECT_EQ(headers({{1, 1, 1, "a\n"}, {1, 1, 1, "b\n"}, {40, 1, 2, "L"}}),
            "@@ -1,3 +1,5 @@|@@ -37,7 +39,7 @@|");
  EXPECT_EQ(headers({{99, 1, 2, "L"}}), "@@ -96,5 +96,5 @@|");
  EXPECT_EQ(headers({{101, 1, 2, "L"}}), "(invalid)");
  EXPECT_EQ(headers({{5, 0, 2, "L"}}), "(invalid)");
}

TEST_F(ChangeSetTest, InvalidSetsStayInvalid) {
  fixit_change_set set(m_cache);
  rich_loc across(m_builder.table(), at(1, 1));
  // A replacement reaching from one line into the next cannot be applied and invalidates the set;
  // the good hint added later neither restores it nor leaves patched text behind.
  across.add_fixit_replace(at(3, 1), at(4, 1), "x");
  set.add_fixit_hints(across);
  EXPECT_FALSE(set.valid_p());
  rich_loc fine(m_builder.table(), at(1, 1));
  fine.add_fixit_replace(at(5, 1), at(5, 2), "x");
  set.add_fixit_hints(fine);
  EXPECT_FALSE(set.valid_p());
  EXPECT_EQ(set.patched_line_text(m_builder.file_name(m_path, false), 5).bytes, nullptr);
  fixit_change_set other(m_cache);
  rich_loc impossible(m_builder.table(), at(1, 1));
  // The flag alone, without any hint, is enough to make the set invalid.
  impossible.seen_impossible_fixit = true;
  other.add_fixit_hints(impossible);
  EXPECT_FALSE(other.valid_p());
}

TEST_F(ChangeSetTest, FilesInNameOrder) {
  temp_source_file other("only\n");
  const std::string &first = other.path();
  m_builder.add_file(first);
  fixit_change_set set(m_cache);
  rich_loc richloc(m_builder.table(), at(1, 1));
  richloc.add_fixit_replace(at(2, 1), at(2, 5), "LINE");
  richloc.add_fixit_replace(m_builder.location(first, 1, 1), m_builder.location(first, 1, 5), "ONLY");
  set.add_fixit_hints(richloc);
  pretty_printer pp;
  set.print_diff(&pp);
  std::string text = pp_current_text(&pp);
  // Temporary names are not predictable, so the expected order is worked out from the paths. The
  // hint for m_path is added first, yet the output must follow the names.
  bool first_is_smaller = first < m_path;
  std::string diff_first = "--- " + first + "\n+++ " + first + "\n@@ -1,1 +1,1 @@\n-only\n+ONLY\n";
  std::string diff_second = "--- " + m_path + "\n+++ " + m_path +
                            "\n@@ -1,5 +1,5 @@\n line 1\n-line 2\n+LINE 2\n line 3\n line 4\n line 5\n";
  EXPECT_EQ(text, first_is_smaller ? diff_first + diff_second : diff_second + diff_first);
}

} // namespace
