// Text-art cells: a code point with its style and combining characters.
#pragma once

#include <cstdint>

#include "diagnostics/diagnostic.h"

namespace text_art {

using style_id_t = unsigned;

class styled_unichar {
public:
  styled_unichar() : m_code(0), m_emoji_variant(0), m_style_id(0) {}
  explicit styled_unichar(uint32_t code, bool emoji = false, style_id_t style_id = 0)
      : m_code(code & 0xFFFFFF), m_emoji_variant(emoji), m_style_id(style_id & 0x7F) {
    velk_assert_named(style_id < 128, "styled_unichar");
  }
  uint32_t get_code() const { return m_code; }
  bool emoji_variant_p() const { return m_emoji_variant; }
  style_id_t get_style_id() const { return m_style_id; }

private:
  uint32_t m_code : 24;
  uint32_t m_emoji_variant : 1;
  uint32_t m_style_id : 7;
};

} // namespace text_art
