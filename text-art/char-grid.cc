// Widths of cells and strings, and printing a character grid.

#include <cstring>

#include "diagnostics/color.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

namespace text_art {

int styled_unichar::get_display_width() const { return char_display_width(m_code); }

// Combining characters are stored inside their cell and add nothing to the sum.
int styled_string::display_width() const {
  int width = 0;
  for (const styled_unichar &c : m_chars)
    width += c.get_display_width();
  return width;
}

void char_grid::print_to_printer(pretty_printer &pp, const char *line_prefix) const {
  for (int y = 0; y < m_height; y++) {
    if (line_prefix)
      pp_put_string(&pp, line_prefix);
    // Each row is built in a printer of its own, so that trimming its end cannot eat into the
    // prefix or earlier rows in pp. The colour and URL settings are copied because the style
    // changes are written to this printer.
    pretty_printer row;
    row.m_show_color = pp.m_show_color;
    row.m_url_format = pp.m_url_format;

    // Trailing blank cells are dropped. In a row of blanks last ends at -1, and only the prefix
    // and newline are printed.
    int last = m_width - 1;
    while (last >= 0 && get(last, y).blank_p())
      last--;
    style_id_t current = 0;
    for (int x = 0; x <= last; x++) {
      if (x > 0) {
        // The cell after a wide character is its second half.  A character
        // of width 0 (U+200B, say) hides nothing: its neighbour is printed.
        int previous = get(x - 1, y).get_display_width();
        SUPPORT_ASSERT(previous >= 0 && previous <= 2, "double_width_p");
        if (previous == 2)
          continue;
      }
      const styled_unichar &cell = get(x, y);
      if (cell.get_style_id() != current) {
        print_any_style_changes(m_styles, row, current, cell.get_style_id());
        current = cell.get_style_id();
      }
      pp_put_unicode(&row, cell.get_code());
      if (cell.emoji_variant_p())
        pp_put_unicode(&row, 0xFE0F);
      for (cppchar_t c : cell.get_combining_chars())
        pp_put_unicode(&row, c);
    }
    // Back to style 0 before the newline, so that no colour or link runs on into the next row or
    // its prefix.
    print_any_style_changes(m_styles, row, current, 0);

    const char *text = pp_current_text(&row);
    // Removes spaces from cells that were not blank, such as a coloured space printed with colour
    // off. With colour on, the closing escape code ends the text and protects the space.
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
      length--;
    pp_append_range(&pp, text, text + length);
    pp_put_newline(&pp);
  }
}

void char_grid::debug_print(bool color) const {
  pretty_printer pp;
  pp.m_show_color = color;
  if (color)
    pp.m_url_format = url_format_from_env();
  pp_set_stream(&pp, stderr);
  print_to_printer(pp, nullptr);
  // Flushed before the extra newline, which goes to stderr directly and would otherwise come
  // first.
  pp_flush_to_stream(&pp);
  fputc('\n', stderr);
}

} // namespace text_art
