// A drawing that accompanies a diagnostic: a text-art canvas, and the text
// that stands for it where a picture cannot be shown.
#pragma once

#include "text-art/types.h"

namespace diagnostics {

class diagram {
public:
  diagram(const text_art::char_grid &canvas, const char *alt_text)
      : m_canvas(canvas), m_alt_text(alt_text) {}
  const text_art::char_grid &get_canvas() const { return m_canvas; }
  const char *get_alt_text() const { return m_alt_text; }

private:
  const text_art::char_grid &m_canvas;
  const char *m_alt_text;
};

} // namespace diagnostics
