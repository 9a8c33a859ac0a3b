// The ASCII, Unicode and emoji themes.

#include "text-art/theme.h"

namespace text_art {

// Turns box flags and character kinds into the characters text art is drawn with, once in ASCII
// and once in Unicode. Box pieces combine by flag: ASCII picks among four characters, so corners,
// junctions and lone half-segments all become '+', while Unicode looks up a separate piece for
// each combination. Character kinds index fixed tables that must keep the same kind order in both
// themes.
styled_unichar ascii_theme::box_piece(unsigned flags) const {
  if (flags == 0)
    return styled_unichar(' ');
  if (flags == (box_up | box_down))
    return styled_unichar('|');
  if (flags == (box_left | box_right))
    return styled_unichar('-');
  return styled_unichar('+');
}

uint32_t ascii_theme::get_cppchar(int kind) const {
  static const char characters[] = "|~|++||-|++++^|v|+->|<-+-+|+-+++`-|";
  // The literal's terminating NUL is not a kind, hence the minus one.
  static_assert(sizeof characters - 1 == num_cppchar_kinds);
  SUPPORT_ASSERT(kind >= 0 && kind < num_cppchar_kinds, "get_cppchar");
  return uint32_t(characters[kind]);
}

styled_unichar unicode_theme::box_piece(unsigned flags) const {
  // Indexed by up * 8 + down * 4 + left * 2 + right.
  static const uint32_t pieces[16] = {0x0020, 0x2576, 0x2574, 0x2500, 0x2577, 0x250C,
                                      0x2510, 0x252C, 0x2575, 0x2514, 0x2518, 0x2534,
                                      0x2502, 0x251C, 0x2524, 0x253C};
  // The table order reverses the flag bits, so flags cannot index it directly: box_up | box_right
  // is 9 by value 1 + 8 and reaches entry 8 + 1, the corner 0x2514.
  unsigned index = ((flags & box_up) ? 8 : 0) + ((flags & box_down) ? 4 : 0) +
                   ((flags & box_left) ? 2 : 0) + ((flags & box_right) ? 1 : 0);
  return styled_unichar(pieces[index]);
}

uint32_t unicode_theme::get_cppchar(int kind) const {
  // Too few initializers would compile and leave zeros at the end, so extend this list whenever
  // the count grows.
  static const uint32_t characters[num_cppchar_kinds] = {
      0x251C, 0x2500, 0x253C, 0x252C, 0x2534, 0x2502, 0x2524, 0x2500, 0x2502,
      0x256D, 0x256E, 0x2570, 0x256F, 0x005E, 0x2502, 0x0076, 0x2502, 0x2514,
      0x2500, 0x003E, 0x2502, 0x003C, 0x2500, 0x2518, 0x2500, 0x2510, 0x2502,
      0x2518, 0x2500, 0x250C, 0x2514, 0x251C, 0x2570, 0x2500, 0x2502};
  SUPPORT_ASSERT(kind >= 0 && kind < num_cppchar_kinds, "get_cppchar");
  return characters[kind];
}

} // namespace text_art
