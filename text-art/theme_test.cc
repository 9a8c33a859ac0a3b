// The themes' kinds and what the context does with them.  The characters
// themselves are checked against their Unicode names by
// tests/text-art/theme-chars.test.

#include <gtest/gtest.h>

#include "text-art/theme.h"

using namespace text_art;

// Checks what each theme says it allows, that box pieces come back as plain cells, and that bad
// kinds abort. Plain means the default style, no emoji variant and no combining characters, so
// callers can add their own. One corner is compared in both character sets, which also exercises
// the flag-to-index mapping.
TEST(Theme, Capabilities) {
  ascii_theme ascii;
  unicode_theme unicode;
  emoji_theme emoji;
  EXPECT_FALSE(ascii.allows_unicode());
  EXPECT_FALSE(ascii.allows_emoji());
  EXPECT_TRUE(unicode.allows_unicode());
  EXPECT_FALSE(unicode.allows_emoji());
  EXPECT_TRUE(emoji.allows_unicode());
  EXPECT_TRUE(emoji.allows_emoji());
  for (const theme *t : {static_cast<const theme *>(&ascii), static_cast<const theme *>(&unicode)}) {
    styled_unichar piece = t->box_piece(box_up | box_right);
    EXPECT_EQ(piece.get_style_id(), 0u);
    EXPECT_FALSE(piece.emoji_variant_p());
    EXPECT_TRUE(piece.get_combining_chars().empty());
  }
  EXPECT_EQ(ascii.box_piece(box_up | box_right).get_code(), cppchar_t('+'));
  EXPECT_EQ(unicode.box_piece(box_up | box_right).get_code(), 0x2514u);
}

// 35 is the first kind past the end. The emoji theme runs unicode_theme's get_cppchar, so both
// implementations are covered.
TEST(ThemeDeathTest, KindOutOfRange) {
  ascii_theme ascii;
  emoji_theme emoji;
  EXPECT_DEATH(ascii.get_cppchar(35), "internal compiler error: in get_cppchar, at .*theme.cc");
  EXPECT_DEATH(emoji.get_cppchar(35), "internal compiler error: in get_cppchar, at .*theme.cc");
  // Kinds are signed, so the lower bound needs its own check.
  EXPECT_DEATH(emoji.get_cppchar(-1), "in get_cppchar");
}
