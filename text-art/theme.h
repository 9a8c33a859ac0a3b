// Text-art themes: which characters text art draws with.
#pragma once

#include "text-art/types.h"

namespace text_art {

// Box-piece flags: the line segments that meet in a cell.
enum : unsigned { box_up = 1, box_down = 2, box_left = 4, box_right = 8 };

// Callers draw through this interface without knowing the character set. The flags given to
// box_piece are an OR of the box_ values, and zero yields a space.
class theme {
public:
  // Valid kinds run from 0 to 34; get_cppchar asserts on others.
  static constexpr int num_cppchar_kinds = 35;
  virtual ~theme() = default;
  virtual bool allows_unicode() const = 0;
  virtual bool allows_emoji() const = 0;
  virtual styled_unichar box_piece(unsigned flags) const = 0;
  virtual uint32_t get_cppchar(int kind) const = 0;
};

class ascii_theme : public theme {
public:
  bool allows_unicode() const override { return false; }
  bool allows_emoji() const override { return false; }
  styled_unichar box_piece(unsigned flags) const override;
  uint32_t get_cppchar(int kind) const override;
};

class unicode_theme : public theme {
public:
  bool allows_unicode() const override { return true; }
  bool allows_emoji() const override { return false; }
  styled_unichar box_piece(unsigned flags) const override;
  uint32_t get_cppchar(int kind) const override;
};

// Draws the same characters as unicode_theme, whose box_piece and get_cppchar it inherits; just
// the emoji answer differs.
class emoji_theme : public unicode_theme {
public:
  bool allows_emoji() const override { return true; }
};

} // namespace text_art
