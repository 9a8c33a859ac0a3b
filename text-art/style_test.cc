// Styles, the style table and the escape codes between styles.

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

using namespace text_art;

namespace {

style red_bold() {
  style s;
  s.m_bold = true;
  s.m_fg_color = style_color(style_color::named_color::red);
  return s;
}

// Returns the codes for a single change of style, as a string that outlives the local printer.
std::string changes(const style_table &table, style_id_t from, style_id_t to, bool color,
                    url_format urls = url_format::none) {
  pretty_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  print_any_style_changes(table, pp, from, to);
  return pp_current_text(&pp);
}

} // namespace

// A full table must refuse new styles yet still find the old ones.
TEST(StyleTable, InternsEqualStylesOnceAndStopsAt127) {
  style_table table;
  EXPECT_EQ(table.intern(style()), 0u);
  EXPECT_EQ(table.intern(red_bold()), 1u);
  EXPECT_EQ(table.intern(red_bold()), 1u);
  // Two styles are present, so 125 more fit: indexes 0 to 124. They stay below 256, so the cast
  // never repeats a colour and each pass adds a style, which is what ends the loop.
  for (unsigned i = 0; table.size() < style_table::max_styles; i++)
    table.intern(style{false, false, false, false, style_color::from_index(uint8_t(i)), {}, {}});
  EXPECT_EQ(table.size(), 127u);
  style fresh;
  fresh.m_bg_color = style_color::from_rgb(1, 2, 3);
  // No room is left: the new style gets id 0 and the size stays the same.
  EXPECT_EQ(table.intern(fresh), 0u);
  EXPECT_EQ(table.size(), 127u);
  EXPECT_EQ(table.intern(red_bold()), 1u);
}

TEST(StyleColor, EqualityByKind) {
  EXPECT_EQ(style_color(style_color::named_color::red), style_color(style_color::named_color::red));
  EXPECT_NE(style_color(style_color::named_color::red),
            style_color(style_color::named_color::red, true));
  // Different kinds are unequal, even if a terminal shows both in the same colour.
  EXPECT_NE(style_color::from_index(2), style_color(style_color::named_color::green));
  EXPECT_EQ(style_color::from_rgb(1, 2, 3), style_color::from_rgb(1, 2, 3));
  EXPECT_NE(style_color::from_rgb(1, 2, 3), style_color::from_rgb(1, 2, 4));
}

// The separator field is the flag's value before the call; a true one must put a semicolon in
// front of the code.
TEST(PrintSgr, EachKindOfColour) {
  struct row {
    style_color color;
    bool foreground;
    bool separator;
    const char *expected;
  } rows[] = {
      {style_color(), true, false, ""},
      {style_color(style_color::named_color::black), true, false, "30"},
      {style_color(style_color::named_color::white, true), true, true, ";97"},
      {style_color(style_color::named_color::cyan), false, false, "46"},
      {style_color(style_color::named_color::blue, true), false, false, "104"},
      {style_color::from_index(200), true, false, "38;5;200"},
      {style_color::from_rgb(1, 2, 3), false, true, ";48;2;1;2;3"},
  };
  for (const row &r : rows) {
    pretty_printer pp;
    bool separator = r.separator;
    print_sgr(r.color, pp, r.foreground, separator);
    EXPECT_STREQ(pp_current_text(&pp), r.expected);
    // The flag ends up true if it was true before or if something was written. Only the default
    // colour, in the first row, leaves it false.
    EXPECT_EQ(separator, r.separator || *r.expected);
  }
}

TEST(StyleChanges, ColourCodes) {
  style_table table;
  style_id_t bold_red = table.intern(red_bold());
  style red;
  red.m_fg_color = style_color(style_color::named_color::red);
  style_id_t plain_red = table.intern(red);
  style blink_under;
  blink_under.m_blink = blink_under.m_underscore = true;
  blink_under.m_bg_color = style_color::from_index(7);
  style_id_t blinking = table.intern(blink_under);

  // Leaving bold needs the reset, and the default style has nothing to add after it.
  EXPECT_EQ(changes(table, bold_red, 0, true), "\033[00m\033[K");
  // No flag is on in either style, so there is no "00".
  EXPECT_EQ(changes(table, 0, plain_red, true), "\033[31m\033[K");
  EXPECT_EQ(changes(table, 0, bold_red, true), "\033[00;01;31m\033[K");
  // The old bold and red vanish with the reset. The new flags follow in the fixed order
  // underscore, blink, then the background.
  EXPECT_EQ(changes(table, bold_red, blinking, true), "\033[00;04;05;48;5;7m\033[K");
  // Red is the same on both sides but has to be repeated, because switching bold off resets it
  // too.
  EXPECT_EQ(changes(table, bold_red, plain_red, true), "\033[00;31m\033[K");
  EXPECT_EQ(changes(table, bold_red, bold_red, true), "");
  // With colour off, a change of flags and colours writes nothing.
  EXPECT_EQ(changes(table, 0, bold_red, false), "");
}

// Links must follow the URL format, whether colour is on or off.
TEST(StyleChanges, Hyperlinks) {
  style_table table;
  style linked;
  // 0xE9 is a code point, not a byte; it has to come out as the two UTF-8 bytes C3 A9.
  linked.m_url = {'h', 't', 't', 'p', ':', 0xE9};
  style_id_t link = table.intern(linked);
  style linked_red = linked;
  linked_red.m_fg_color = style_color(style_color::named_color::red);
  style_id_t link_red = table.intern(linked_red);

  EXPECT_EQ(changes(table, 0, link, false, url_format::st), "\033]8;;http:\xC3\xA9\033\\");
  // Colour is on, but the styles differ in the URL alone, so no colour sequence appears.
  EXPECT_EQ(changes(table, 0, link, true, url_format::bel), "\033]8;;http:\xC3\xA9\a");
  EXPECT_EQ(changes(table, 0, link, true, url_format::none), "");
  // A link is closed by the same sequence with an empty URL, ended in the way the format asks for.
  EXPECT_EQ(changes(table, link, 0, false, url_format::st), "\033]8;;\033\\");
  EXPECT_EQ(changes(table, link, 0, false, url_format::bel), "\033]8;;\a");
  // The same URL in both styles: only the colour changes.
  EXPECT_EQ(changes(table, link, link_red, true, url_format::st), "\033[31m\033[K");
}
