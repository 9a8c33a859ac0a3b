// Fuzzes styled-string parsing (text with escape sequences from outside) and
// the printing of the parsed cells back through a grid, with colour and
// hyperlinks on.

#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text_art::style_table table;
  text_art::styled_string s(table, text.c_str());
  int width = s.size() ? int(s.size()) : 1;
  text_art::char_grid grid(width, 2, table);
  for (unsigned i = 0; i < s.size(); i++) {
    grid.set(int(i), 0, s[i]);
    grid.set(width - 1 - int(i), 1, s[i]);
  }
  pretty_printer pp;
  pp.m_show_color = true;
  pp.m_url_format = size % 2 ? url_format::st : url_format::bel;
  grid.print_to_printer(pp, "> ");
  pp_current_text(&pp);
  s.display_width();
  return 0;
}
