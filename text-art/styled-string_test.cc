// SGR and OSC 8 sequences in, styled cells out.

#include <gtest/gtest.h>

#include <string>

#include "text-art/types.h"

using namespace text_art;

namespace {

// The cells' code points, with "+" and the combining characters after a cell
// that has some and "!" after one with the emoji variant.
std::string codes(const styled_string &s) {
  std::string out;
  for (unsigned i = 0; i < s.size(); i++) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%s%X", i ? " " : "", s[i].get_code());
    out += buffer;
    for (cppchar_t c : s[i].get_combining_chars()) {
      snprintf(buffer, sizeof buffer, "+%X", c);
      out += buffer;
    }
    if (s[i].emoji_variant_p())
      out += "!";
  }
  return out;
}

} // namespace

TEST(StyledString, SgrParameters) {
  style red;
  red.m_fg_color = style_color(style_color::named_color::red);
  style bold_red = red;
  bold_red.m_bold = true;
  style fg200;
  fg200.m_fg_color = style_color::from_index(200);
  style bg123;
  bg123.m_bg_color = style_color::from_rgb(1, 2, 3);
  style bright_bg;
  bright_bg.m_bg_color = style_color(style_color::named_color::green, true);
  style bright_fg_under;
  bright_fg_under.m_fg_color = style_color(style_color::named_color::white, true);
  bright_fg_under.m_underscore = true;
  style yellow_on_magenta;
  yellow_on_magenta.m_fg_color = style_color(style_color::named_color::yellow);
  yellow_on_magenta.m_bg_color = style_color(style_color::named_color::magenta);
  style blink_black;
  blink_black.m_blink = true;
  blink_black.m_fg_color = style_color(style_color::named_color::black);

  struct row {
    const char *text;
    style expected;
  } rows[] = {
      {"\033[1;31mx", bold_red},
      {"\033[31mx", red},
      {"\033[38;5;200mx", fg200},
      {"\033[48;2;1;2;3mx", bg123},
      {"\033[102mx", bright_bg},
      {"\033[4;97mx", bright_fg_under},
      {"\033[33;45mx", yellow_on_magenta},
      {"\033[5;30mx", blink_black},
      {"\033[1;31;0mx", style()},       // 0 resets
      {"\033[1;31mx\033[mx", style()},  // no parameters: reset (last cell)
      {"\033[38mx", style()},           // the form number is missing
      {"\033[38;5mx", style()},         // the index is missing
      {"\033[48;2;1;2mx", style()},     // a component is missing
      {"\033[38;7;31mx", red},          // unknown form: skipped with its 38
      {"\033[7;22;31mx", red},          // numbers without meaning are ignored
      {"\033[;31;mx", red},             // empty fields yield nothing
      {"\033[31:1mx", style{true, false, false, false, red.m_fg_color, {}, {}}},
  };
  for (const row &r : rows) {
    style_table table;
    styled_string s(table, r.text);
    ASSERT_GE(s.size(), 1u) << r.text;
    EXPECT_EQ(table.get(s[s.size() - 1].get_style_id()), r.expected) << r.text;
    EXPECT_EQ(s[s.size() - 1].get_code(), cppchar_t('x')) << r.text;
  }
}

// Escape sequences leave no cells; combining marks and U+FE0F join the cell
// before them.
TEST(StyledString, CellsOfText) {
  struct row {
    const char *text;
    const char *codes;
  } rows[] = {
      {"a\033[1mb", "61 62"},
      {"\033[2Jc", "63"},             // other final bytes end the sequence
      {"\033[1 qd", "64"},            // with an intermediate byte
      {"\033[1\x01" "e", "1"},         // a stray control byte is text; e is then a final byte
      {"\033(x", "28 78"},            // ESC then neither [ nor ]: text after ESC
      {"\033]0;title\007f", "66"},    // other OSC commands are ignored
      {"\033]0;title\033\\g", "67"},  // ST ends an OSC too
      {"\xff\xfeh\xc0\x80", "68"},    // undecodable bytes are dropped
      {"\t", "9"},
      {"e\xCC\x81", "65+301"},                  // e, COMBINING ACUTE ACCENT
      {"\xCC\x81x", "301 78"},                  // a leading mark gets its own cell
      {"a\xCC\x81\xCC\xA3z", "61+301+323 7A"},  // two marks on one cell
      {"\xE2\x80\x8B", "200B"},                 // ZERO WIDTH SPACE: no combining class
      {"\xCD\x8F", "34F"},                      // COMBINING GRAPHEME JOINER: class 0
      {"\xE2\x9C\x94\xEF\xB8\x8F", "2714!"},    // HEAVY CHECK MARK with U+FE0F
      {"\xEF\xB8\x8F", ""},                     // a lone U+FE0F adds nothing
  };
  for (const row &r : rows) {
    style_table table;
    EXPECT_EQ(codes(styled_string(table, r.text)), r.codes) << r.text;
  }
}

TEST(StyledString, Hyperlinks) {
  style_table table;
  styled_string s(table, "a\033]8;;http://x/\xC3\xA9\ab\033]8;;\ac\033]8;;u\033\\d");
  ASSERT_EQ(codes(s), "61 62 63 64");
  EXPECT_TRUE(table.get(s[0].get_style_id()).m_url.empty());
  std::vector<cppchar_t> url = {'h', 't', 't', 'p', ':', '/', '/', 'x', '/', 0xE9};
  EXPECT_EQ(table.get(s[1].get_style_id()).m_url, url);
  EXPECT_EQ(s[2].get_style_id(), 0u);
  EXPECT_EQ(table.get(s[3].get_style_id()).m_url, std::vector<cppchar_t>{'u'});
}

TEST(StyledString, StylesFollowTheCells) {
  style_table table;
  styled_string s(table, "a\033[32mb\xCC\x81\033[0mc");
  ASSERT_EQ(codes(s), "61 62+301 63");
  EXPECT_EQ(s[0].get_style_id(), 0u);
  EXPECT_EQ(table.get(s[1].get_style_id()).m_fg_color, style_color(style_color::named_color::green));
  EXPECT_EQ(s[2].get_style_id(), 0u);
}
