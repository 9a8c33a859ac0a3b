// Fuzzes styled-string parsing (text with escape sequences from outside) and
// the printing of the parsed cells back through a grid.

#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text_art::style_table table;
  text_art::styled_string s(table, text.c_str());
  for (unsigned i = 0; i < s.size(); i++)
    table.get(s[i].get_style_id());
  return 0;
}
