// Parsing UTF-8 text with SGR and OSC 8 escape sequences into styled cells.

#include <algorithm>
#include <cstring>

#include "diagnostics/locations/columns.h"
#include "text-art/types.h"

namespace text_art {

namespace {

// The escape-sequence state machine; everything that is no part of a
// sequence becomes cells of the string.
class escape_parser {
public:
  // Keeps references to both, so the table and the cell vector must outlive the parser.
  escape_parser(style_table &table, std::vector<styled_unichar> &out)
      : m_table(table), m_out(out) {}

  // Takes one code point at a time; the state and the collected bytes carry over between calls.
  void on_char(cppchar_t c) {
    switch (m_state) {
    case state::ground:
      if (c == 0x1B)
        m_state = state::escape;
      else
        on_text(c);
      return;
    case state::escape:
      if (c == '[')
        m_state = state::parameters;
      else if (c == ']')
        m_state = state::osc;
      else
        on_text(c);
      return;
    case state::parameters:
      // The ranges are those of control sequences: parameters 0x30 to 0x3F (digits, ';' and ':'
      // among them), intermediates 0x20 to 0x2F, and a final byte 0x40 to 0x7E that ends the
      // sequence.
      if (c >= 0x30 && c <= 0x3F) {
        m_parameters.push_back(c);
      } else if (c >= 0x20 && c <= 0x2F) {
        m_intermediates.push_back(c);
        m_state = state::intermediates;
      } else if (c >= 0x40 && c <= 0x7E) {
        on_final(c);
      } else {
        on_text(c);
      }
      return;
    case state::intermediates:
      if (c >= 0x20 && c <= 0x2F)
        m_intermediates.push_back(c);
      else if (c >= 0x40 && c <= 0x7E)
        on_final(c);
      else
        on_text(c);
      return;
    case state::osc:
      if (c == 0x07) {
        end_osc();
      } else if (c == '\\' && !m_osc.empty() && m_osc.back() == 0x1B) {
        // The ESC of the two-character terminator was stored as payload when it arrived, so it is
        // taken off before the command is read.
        m_osc.pop_back();
        end_osc();
      } else {
        m_osc.push_back(c);
      }
      return;
    }
    support_assertion_failure(__FILE__, __LINE__, "on_char");
  }

private:
  enum class state { ground, escape, parameters, intermediates, osc };

  // Adds a cell in the current style, or joins c to the last cell. The emoji variant selector
  // never gets a cell, and is dropped if there is none to join; a combining character at the very
  // start becomes a cell itself.
  void on_text(cppchar_t c) {
    if (c == 0xFE0F) {
      if (!m_out.empty())
        m_out.back().set_emoji_variant();
      return;
    }
    if (is_combining_char(c) && !m_out.empty()) {
      m_out.back().add_combining_char(c);
      return;
    }
    m_out.push_back(styled_unichar(c, false, m_current));
  }

  // Any final byte ends the sequence, but only "m" has an effect. The buffers are cleared so that
  // the next sequence starts empty.
  void on_final(cppchar_t c) {
    if (c == 'm')
      apply_sgr();
    m_parameters.clear();
    m_intermediates.clear();
    m_state = state::ground;
  }

  // When the table is full, a style not yet in it becomes id 0 and the text after it is plain.
  void set_style(const style &s) { m_current = m_table.intern(s); }

  // Works in two passes: the parameters are split into numbers, then the numbers are applied in
  // order to a copy of the current style.
  void apply_sgr() {
    if (m_parameters.empty()) {
      set_style(style());
      return;
    }
    std::vector<unsigned> numbers;
    // Tells a number that has been read from an empty field, so that ";31;" yields just 31 and no
    // zeros. Any non-digit separates: "31:1" yields 31 and 1.
    bool pending = false;
    unsigned number = 0;
    for (cppchar_t c : m_parameters) {
      if (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        pending = true;
      } else if (pending) {
        numbers.push_back(number);
        number = 0;
        pending = false;
      }
    }
    // The last number has no separator after it to store it.
    if (pending)
      numbers.push_back(number);

    // A copy, so that the edits below leave the interned style unchanged.
    style working = m_table.get(m_current);
    for (size_t i = 0; i < numbers.size(); i++) {
      unsigned n = numbers[i];
      if (n == 0) {
        working = style();
      } else if (n == 1) {
        working.m_bold = true;
      } else if (n == 4) {
        working.m_underscore = true;
      } else if (n == 5) {
        working.m_blink = true;
      } else if (n >= 30 && n <= 37) {
        // Names start at 1 because 0 is the default colour: 31 becomes 31 - 30 + 1 = 2, red.
        working.m_fg_color = style_color(style_color::named_color(n - 30 + 1), false);
      } else if (n >= 90 && n <= 97) {
        working.m_fg_color = style_color(style_color::named_color(n - 90 + 1), true);
      } else if (n >= 40 && n <= 47) {
        working.m_bg_color = style_color(style_color::named_color(n - 40 + 1), false);
      } else if (n >= 100 && n <= 107) {
        working.m_bg_color = style_color(style_color::named_color(n - 100 + 1), true);
      } else if (n == 38 || n == 48) {
        style_color &target = n == 38 ? working.m_fg_color : working.m_bg_color;
        // A cut-off colour ends the whole sequence, but what came before it stays in force: "1;38"
        // still gives bold.
        if (i + 1 >= numbers.size())
          return;
        unsigned form = numbers[i + 1];
        if (form == 5) {
          if (i + 2 >= numbers.size())
            return;
          // The cast keeps the low 8 bits, so 300 becomes 44. Stepping over the form and index
          // keeps them from being read as codes of their own.
          target = style_color::from_index(uint8_t(numbers[i + 2]));
          i += 2;
        } else if (form == 2) {
          if (i + 4 >= numbers.size())
            return;
          target = style_color::from_rgb(uint8_t(numbers[i + 2]), uint8_t(numbers[i + 3]),
                                         uint8_t(numbers[i + 4]));
          i += 4;
        } else {
          // The unknown form is skipped as well, so that in "38;1;31" the 1 does not turn on bold.
          i += 1;
          continue;
        }
      } else {
        continue;
      }
      // Runs after each number that changed something, so steps on the way take table entries too:
      // "1;31" from the default style interns bold, then bold red.
      set_style(working);
    }
  }

  // Only commands starting with "8;;" act, by setting the URL of the current style; the rest are
  // thrown away.
  void end_osc() {
    static const cppchar_t hyperlink[3] = {'8', ';', ';'};
    if (m_osc.size() >= 3 && std::equal(hyperlink, hyperlink + 3, m_osc.begin())) {
      style working = m_table.get(m_current);
      // Nothing after the prefix means an empty URL, which ends the link. The colours and flags
      // are kept.
      working.m_url.assign(m_osc.begin() + 3, m_osc.end());
      set_style(working);
    }
    m_osc.clear();
    m_state = state::ground;
  }

  style_table &m_table;
  std::vector<styled_unichar> &m_out;
  state m_state = state::ground;
  // Text before the first sequence gets the default style.
  style_id_t m_current = 0;
  std::vector<cppchar_t> m_parameters;
  std::vector<cppchar_t> m_intermediates;
  std::vector<cppchar_t> m_osc;
};

} // namespace

// utf8 must be a terminated string, not null. A sequence still open at its end is dropped with the
// parser and leaves no cell for what it had collected.
styled_string::styled_string(style_table &table, const char *utf8) {
  escape_parser parser(table, m_chars);
  char_display_rules rules = column_conversion_rules(8);
  cpp_display_width_computation walker(utf8, strlen(utf8), rules);
  while (!walker.done()) {
    display_char_report report;
    walker.advance_one(&report);
    // Bytes that are no UTF-8 carry no character.
    if (report.valid)
      parser.on_char(report.code_point);
  }
}

} // namespace text_art
