// Display widths, column conversion and location texts.

#include "diagnostics/locations/columns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/locations/file-cache.h"
#include "diagnostics/test-support.h"

namespace {

// Many rows sit in pairs on both sides of a change in width, such as 0x2ff and 0x300 or 0x321f and
// 0x3220, where a bound that is off by one would show.
TEST(ColumnsTest, TellingWidths) {
  struct {
    uint32_t c;
    int width;
  } rows[] = {{0x41, 1},     {0x2ff, 1},     {0x300, 0},     {0x36f, 0},   {0x370, 1},
              {0x1100, 2},   {0x115f, 2},    {0x1160, 0},    {0x11ff, 0},  {0x200b, 0},
              {0xfe0f, 0},   {0x321f, 1},    {0x3220, 2},    {0x4dc0, 2},  {0xa48c, 2},
              {0xa48d, 1},   {0xac00, 2},    {0xd7a3, 2},    {0x20000, 2}, {0xe0001, 0},
              {0xe01ef, 0},  {0xe01f0, 1},   {0x10ffff, 1},  {0x1f600, 2}, {0xad, 1}};
  for (const auto &row : rows)
    EXPECT_EQ(char_display_width(row.c), row.width) << std::hex << row.c;
  EXPECT_TRUE(is_combining_char(0x301));
  // U+034F lies among the zero-width marks but has combining class 0, so zero width alone does not
  // make a character combining.
  EXPECT_FALSE(is_combining_char(0x34f));
  EXPECT_FALSE(is_combining_char('e'));
  EXPECT_FALSE(is_combining_char(0x10ffff));
  // Only a lower bound, so a table with more rows still passes while a badly truncated one fails.
  EXPECT_GT(width_table_rows(), 900);
}

TEST(ColumnsTest, WalkingALine) {
  char_display_rules rules = column_conversion_rules(8);
  // The letter takes 1 column, the tab fills up to 8, and "b" is the ninth.
  EXPECT_EQ(display_column_for_byte("a\tb", 3, 3, rules), 9);
  // Three characters plus five columns for the bytes beyond the end.
  EXPECT_EQ(display_column_for_byte("abc", 3, 8, rules), 8);
  EXPECT_EQ(display_column_for_byte("\xff", 1, 1, rules), 1);
  EXPECT_EQ(display_column_for_byte("\xe4\xb8\x80z", 4, 4, rules), 3);
  // Only the first byte of the wide character is in range, so it counts as one undecodable byte.
  EXPECT_EQ(display_column_for_byte("\xe4\xb8\x80z", 4, 1, rules), 1);
  // The accent's two bytes add nothing, leaving one column each for "e" and "z".
  EXPECT_EQ(display_column_for_byte("e\xcc\x81z", 4, 4, rules), 2);
  // A tab after 7 columns is 1 wide, after 8 columns 8 wide.
  cpp_display_width_computation seven("1234567\t", 8, rules);
  for (int i = 0; i < 7; i++)
    seven.advance_one();
  display_char_report report;
  EXPECT_EQ(seven.advance_one(&report), 1);
  EXPECT_TRUE(report.valid);
  EXPECT_EQ(report.code_point, 9u);
  cpp_display_width_computation eight("12345678\t", 9, rules);
  for (int i = 0; i < 8; i++)
    eight.advance_one();
  EXPECT_EQ(eight.advance_one(), 8);
  cpp_display_width_computation bad("\xff", 1, rules);
  // REPORT still holds the valid tab from above, so the check below shows that a failed decode
  // overwrites it.
  EXPECT_EQ(bad.advance_one(&report), 1);
  EXPECT_FALSE(report.valid);
  EXPECT_EQ(bad.bytes_consumed(), 1u);
}

// Every byte of a character gives the character's columns; counted by hand.
TEST(ColumnsTest, ColumnsOfTheCharacterAtAByte) {
  char_display_rules rules = column_conversion_rules(8);
  // In "e\xcc\x81x" bytes 2 and 3 both belong to the accent, whose zero width gives {2, 1}; byte 4
  // is "x" in column 2, and byte 5 lies one past the end. The unfinished sequence in "a\xe6\x97"
  // counts byte by byte, so its byte 3 is column 3.
  struct {
    const char *text;
    int byte_column, first, last;
  } rows[] = {
      {"e\xcc\x81x", 1, 1, 1}, {"e\xcc\x81x", 2, 2, 1}, {"e\xcc\x81x", 3, 2, 1},
      {"e\xcc\x81x", 4, 2, 2}, {"e\xcc\x81x", 5, 3, 3}, {"e\xcc\x81x", 0, 0, -1},
      {"\tb", 1, 1, 8},         {"\tb", 2, 9, 9},         {"\xe6\x97\xa5z", 1, 1, 2},
      {"\xe6\x97\xa5z", 3, 1, 2}, {"\xe6\x97\xa5z", 4, 3, 3}, {"\xff", 1, 1, 1},
      {"a\xe6\x97", 3, 3, 3},  {"", 2, 2, 2},
  };
  for (const auto &row : rows) {
    display_span span = display_span_of_byte(row.text, strlen(row.text), row.byte_column, rules);
    EXPECT_EQ(span.first, row.first) << row.text << " " << row.byte_column;
    EXPECT_EQ(span.last, row.last) << row.text << " " << row.byte_column;
  }
}

class ColumnPolicyTest : public ::testing::Test {
protected:
  temp_source_file m_file{"a\tb\n\xe4\xb8\x80x\n"};
  std::string m_path = m_file.path();
  source_file_cache m_cache;
};

TEST_F(ColumnPolicyTest, Conversions) {
  const char *file = m_path.c_str();
  EXPECT_EQ(convert_column_unit(m_cache, column_unit::display, 8, 3, file, 1), 9);
  EXPECT_EQ(convert_column_unit(m_cache, column_unit::byte, 8, 3, file, 1), 3);
  EXPECT_EQ(convert_column_unit(m_cache, column_unit::display, 8, 0, file, 1), -1);
  // Without a file there is no text to measure, so the byte column comes back as it was.
  EXPECT_EQ(convert_column_unit(m_cache, column_unit::display, 8, 5, nullptr, 1), 5);
  location_column_policy policy{&m_cache, column_unit::byte, 0, 8};
  EXPECT_EQ(policy.column_for_display(10, file, 1), 9);
  EXPECT_EQ(policy.column_for_display(0, file, 1), -1);
  resolved_location wide{file, 2, 1, nullptr, false};
  char_display_rules rules = column_conversion_rules(8);
  EXPECT_EQ(display_location(m_cache, wide, rules, location_aspect::caret).display_column, 1);
  // Byte 1 is not the end of the wide character, so the cut sequence counts as one column; the
  // finish at byte 3 further down gives 2.
  EXPECT_EQ(display_location(m_cache, wide, rules, location_aspect::finish).display_column, 1);
  resolved_location x{file, 2, 4, nullptr, false};
  // The three bytes before "x" take 2 columns, so it starts in column 3.
  EXPECT_EQ(display_location(m_cache, x, rules, location_aspect::start).display_column, 3);
  resolved_location last_byte{file, 2, 3, nullptr, false};
  EXPECT_EQ(display_location(m_cache, last_byte, rules, location_aspect::finish).display_column,
            2);
}

TEST_F(ColumnPolicyTest, LocationTexts) {
  // location_text falls back to this name when a location has no file, as in the second row.
  program_name = "prog";
  location_column_policy policy{&m_cache, column_unit::display, 1, 8};
  // The rows for "f.c" need no such file: a line that cannot be read counts one column a byte, so
  // column 4 stays 4. Column 0 converts to -1 and is dropped from the text.
  struct {
    resolved_location where;
    bool show_column, color;
    const char *text;
  } rows[] = {
      {{"<built-in>", 0, 0, nullptr, false}, true, false, "<built-in>:"},
      {{nullptr, 0, 0, nullptr, false}, true, false, "prog:"},
      {{"f.c", 7, 0, nullptr, false}, true, false, "f.c:7:"},
      {{"f.c", 7, 4, nullptr, false}, false, false, "f.c:7:"},
      {{"f.c", 7, 4, nullptr, false}, true, false, "f.c:7:4:"},
  };
  for (const auto &row : rows) {
    char *text = policy.location_text(row.where, row.show_column, row.color);
    EXPECT_STREQ(text, row.text);
    free(text);
  }
  // Byte 3 is the "b" after the tab, so the display column is 9 and origin 1 leaves it there.
  resolved_location tab{m_path.c_str(), 1, 3, nullptr, false};
  char *text = policy.location_text(tab, true, false);
  EXPECT_EQ(std::string(text), m_path + ":1:9:");
  free(text);
  EXPECT_STREQ(line_column_suffix(0, 4), "");
  EXPECT_STREQ(line_column_suffix(3, -1), ":3");
  EXPECT_STREQ(line_column_suffix(3, 0), ":3:0");
}

} // namespace
