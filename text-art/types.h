// Text-art values: colours and styles with the table that numbers them, cells
// (a code point with its style and combining characters), styled strings and
// the character grid.
#pragma once

#include <cstdint>
#include <vector>

#include "support/alloc.h"

class pretty_printer;

namespace text_art {

using cppchar_t = uint32_t;
using style_id_t = unsigned;

// One colour: a named colour (with its bright variant), an index into the
// 256-colour palette, or a 24-bit colour.
struct style_color {
  enum class kind : int { named = 0, bits_8 = 1, bits_24 = 2 };
  enum class named_color : int {
    default_ = 0,
    black = 1,
    red = 2,
    green = 3,
    yellow = 4,
    blue = 5,
    magenta = 6,
    cyan = 7,
    white = 8
  };

  style_color() = default;
  explicit style_color(named_color name, bool bright = false)
      : m_kind(kind::named), m_name(name), m_bright(bright) {}
  static style_color from_index(uint8_t index) {
    style_color c;
    c.m_kind = kind::bits_8;
    c.m_index = index;
    return c;
  }
  static style_color from_rgb(uint8_t r, uint8_t g, uint8_t b) {
    style_color c;
    c.m_kind = kind::bits_24;
    c.m_red = r;
    c.m_green = g;
    c.m_blue = b;
    return c;
  }

  bool operator==(const style_color &other) const;
  bool operator!=(const style_color &other) const { return !(*this == other); }

  kind m_kind = kind::named;
  named_color m_name = named_color::default_;
  bool m_bright = false;
  uint8_t m_index = 0;
  uint8_t m_red = 0, m_green = 0, m_blue = 0;
};

struct style {
  bool operator==(const style &other) const;
  bool operator!=(const style &other) const { return !(*this == other); }

  bool m_bold = false;
  bool m_underscore = false;
  bool m_blink = false;
  bool m_reverse = false;
  style_color m_fg_color;
  style_color m_bg_color;
  std::vector<cppchar_t> m_url; // empty: no hyperlink
};

// The distinct styles of a drawing; a style's id is its index, and id 0 is
// always the default style.  Cells keep ids in 7 bits, so the table stops
// growing at 127 styles and further new styles fall back to the default.
class style_table {
public:
  static constexpr unsigned max_styles = 127;
  style_table();
  style_id_t intern(const style &s);
  const style &get(style_id_t id) const {
    SUPPORT_ASSERT(id < m_styles.size(), "get");
    return m_styles[id];
  }
  unsigned size() const { return unsigned(m_styles.size()); }

private:
  std::vector<style> m_styles;
};

class styled_unichar {
public:
  styled_unichar() : m_code(0), m_emoji_variant(0), m_style_id(0) {}
  explicit styled_unichar(cppchar_t code, bool emoji = false, style_id_t style_id = 0)
      : m_code(code & 0xFFFFFF), m_emoji_variant(emoji), m_style_id(style_id & 0x7F) {
    SUPPORT_ASSERT(style_id < 128, "styled_unichar");
  }
  cppchar_t get_code() const { return m_code; }
  bool emoji_variant_p() const { return m_emoji_variant; }
  void set_emoji_variant() { m_emoji_variant = 1; }
  style_id_t get_style_id() const { return m_style_id; }
  const std::vector<cppchar_t> &get_combining_chars() const { return m_combining_chars; }
  void add_combining_char(cppchar_t c) { m_combining_chars.push_back(c); }
  // The blank of a grid: a space in the default style.
  bool blank_p() const { return m_code == ' ' && m_style_id == 0; }
  // 2 for the first half of a wide character, 1 for an ordinary one and 0 for
  // a character that takes no column of its own.
  int get_display_width() const;

private:
  uint32_t m_code : 24;
  uint32_t m_emoji_variant : 1;
  uint32_t m_style_id : 7;
  std::vector<cppchar_t> m_combining_chars;
};

// UTF-8 text with embedded SGR (colour, bold ...) and OSC 8 (hyperlink)
// escape sequences, turned into styled cells.
class styled_string {
public:
  styled_string() = default;
  styled_string(style_table &table, const char *utf8);
  int display_width() const;
  unsigned size() const { return unsigned(m_chars.size()); }
  const styled_unichar &operator[](unsigned i) const { return m_chars[i]; }
  const std::vector<styled_unichar> &chars() const { return m_chars; }
  void push_back(const styled_unichar &c) { m_chars.push_back(c); }

private:
  std::vector<styled_unichar> m_chars;
};

inline unsigned get_idx(int width, int height, int x, int y) {
  SUPPORT_ASSERT(x >= 0, "get_idx");
  SUPPORT_ASSERT(x < width, "get_idx");
  SUPPORT_ASSERT(y >= 0, "get_idx");
  SUPPORT_ASSERT(y < height, "get_idx");
  return unsigned(x + width * y);
}

// A rectangle of cells whose style ids refer to a style table.
class char_grid {
public:
  char_grid(int width, int height, style_table &table)
      : m_width(width), m_height(height), m_cells(size_t(width) * size_t(height), styled_unichar(' ')),
        m_styles(table) {}
  int get_width() const { return m_width; }
  int get_height() const { return m_height; }
  const styled_unichar &get(int x, int y) const { return m_cells[get_idx(m_width, m_height, x, y)]; }
  void set(int x, int y, const styled_unichar &c) { m_cells[get_idx(m_width, m_height, x, y)] = c; }
  const style_table &get_style_table() const { return m_styles; }

  // Every row, each started by LINE_PREFIX when given, with the escape codes
  // of the target's colour and URL settings and no trailing blanks.
  void print_to_printer(pretty_printer &pp, const char *line_prefix) const;
  void debug_print(bool color) const;

private:
  int m_width;
  int m_height;
  std::vector<styled_unichar> m_cells;
  style_table &m_styles;
};

// The SGR parameters of one colour; NEED_SEPARATOR says whether a ';' must
// come first, and is set once something was printed.
void print_sgr(const style_color &color, pretty_printer &pp, bool foreground,
               bool &need_separator);
// The escape codes that switch the printer from style OLD_ID to NEW_ID.
void print_any_style_changes(const style_table &table, pretty_printer &pp, style_id_t old_id,
                             style_id_t new_id);

} // namespace text_art
