// The CRC-32 that checks separate debug files and xz streams.
#include "backtrace/compress/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

}  // namespace

uint32_t elf_section_crc32(const unsigned char *bytes, size_t length) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < length; ++i)
    crc = crc32_table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}
