// Fuzzes the parts of the diagnostics library that read outside input: the
// VELK_COLORS value and the escaping of quoted texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diagnostics/color.h"
#include "diagnostics/pretty-print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  diagnostic_color_dict::get_or_create();
  setenv("VELK_COLORS", text.c_str(), 1);
  parse_colors_env();
  const diagnostic_color_dict *dict = diagnostic_color_dict::get();
  for (size_t i = 0; i < dict->size(); i++)
    color_start_code(true, (*dict)[i].m_name, (*dict)[i].m_name_length);

  pretty_printer pp;
  pp_append_escaping_invalid_utf8(&pp, text.data(), long(text.size()));
  pp_current_text(&pp);
  return 0;
}
