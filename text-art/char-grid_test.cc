// Printing a character grid, and styled strings printed back through one.

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

using namespace text_art;

namespace {

// One row holding the cells of TEXT (parsed with its escape sequences),
// padded with blanks to WIDTH.
std::string print_row(const char *text, int width, bool color, url_format urls = url_format::none,
                      const char *prefix = nullptr) {
  style_table table;
  styled_string s(table, text);
  char_grid grid(width, 1, table);
  for (unsigned i = 0; i < s.size(); i++)
    grid.set(int(i), 0, s[i]);
  pretty_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  grid.print_to_printer(pp, prefix);
  return pp_current_text(&pp);
}

} // namespace

TEST(CharGrid, PrintedBack) {
  struct row {
    const char *text;
    bool color;
    url_format urls;
    const char *expected;
  } rows[] = {
      {"ab", false, url_format::none, "ab\n"},
      {"", false, url_format::none, "\n"},
      {"a b", false, url_format::none, "a b\n"},
      // Colour off: the styles print nothing.
      {"\033[1;31mab\033[0mc", false, url_format::none, "abc\n"},
      {"\033[1;31mab\033[0mc", true, url_format::none, "\033[00;01;31m\033[Kab\033[00m\033[Kc\n"},
      // A style still on at the end of the row is switched off there.
      {"x\033[32my", true, url_format::none, "x\033[32m\033[Ky\033[m\033[K\n"},
      {"\033[38;5;200;48;2;1;2;3mz", true, url_format::none,
       "\033[38;5;200;48;2;1;2;3m\033[Kz\033[m\033[K\n"},
      // A coloured blank is no blank: it stays, and the reset follows it.
      {"a\033[41m \033[0m", true, url_format::none, "a\033[41m\033[K \033[m\033[K\n"},
      {"\033]8;;http://e/\aab\033]8;;\ac", false, url_format::st,
       "\033]8;;http://e/\033\\ab\033]8;;\033\\c\n"},
      {"\033]8;;http://e/\033\\ab", false, url_format::bel, "\033]8;;http://e/\aab\033]8;;\a\n"},
      {"\033]8;;http://e/\aab", false, url_format::none, "ab\n"},
  };
  for (const row &r : rows)
    EXPECT_EQ(print_row(r.text, 8, r.color, r.urls), r.expected) << r.text;
}

TEST(CharGrid, WideZeroWidthAndCombiningCharacters) {
  struct row {
    const char *text;
    const char *expected;
  } rows[] = {
      // A wide character's second cell is not printed.
      {"\xe4\xb8\xad" "_x", "\xe4\xb8\xad" "x\n"},
      // U+200B has width 0 and a cell of its own; the next cell is printed.
      {"\xe2\x80\x8b" "ab", "\xe2\x80\x8b" "ab\n"},
      // Combining characters follow their cell's code point.
      {"e\xcc\x81z", "e\xcc\x81z\n"},
      {"a\xcc\x81\xcc\xa3", "a\xcc\x81\xcc\xa3\n"},
      // The emoji variant follows the code point; U+2714 is one column wide.
      {"\xe2\x9c\x94\xef\xb8\x8f" "_!", "\xe2\x9c\x94\xef\xb8\x8f_!\n"},
  };
  for (const row &r : rows)
    EXPECT_EQ(print_row(r.text, 6, false), r.expected) << r.text;
}

TEST(CharGrid, RowsAndPrefix) {
  style_table table;
  char_grid grid(3, 3, table);
  grid.set(0, 0, styled_unichar('a'));
  grid.set(2, 2, styled_unichar('c'));
  pretty_printer pp;
  grid.print_to_printer(pp, "| ");
  EXPECT_STREQ(pp_current_text(&pp), "| a\n| \n|   c\n");
}

TEST(CharGrid, DisplayWidths) {
  style_table table;
  EXPECT_EQ(styled_string(table, "ab").display_width(), 2);
  EXPECT_EQ(styled_string(table, "\033[1mab\033[0m").display_width(), 2);
  EXPECT_EQ(styled_string(table, "\xe4\xb8\xad" "e\xcc\x81").display_width(), 3);
  EXPECT_EQ(styled_string(table, "\xe2\x80\x8b").display_width(), 0);
}

TEST(CharGridDeathTest, OutsideTheGrid) {
  style_table table;
  char_grid grid(2, 2, table);
  EXPECT_DEATH(grid.get(2, 0), "in get_idx, at .*types.h");
  EXPECT_DEATH(grid.get(0, -1), "in get_idx");
  EXPECT_DEATH(styled_unichar('x', false, 128), "in styled_unichar");
}
