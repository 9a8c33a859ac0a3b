// Well-formed xz containers around given LZMA2 data, for the decoder's tests
// and fuzz target: one stream, one block with the LZMA2 filter, check none,
// every CRC computed.
#pragma once

#include "backtrace/compress/crc32.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xz_container_detail {

inline void put_le32(std::vector<unsigned char> &s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void put_varint(std::vector<unsigned char> &s, uint64_t v) {
  for (; v >= 0x80; v >>= 7)
    s.push_back(static_cast<unsigned char>(v | 0x80));
  s.push_back(static_cast<unsigned char>(v));
}

}  // namespace xz_container_detail

// The stream whose block holds the LZMA2 chunks CHUNKS (end marker
// included, if any) and whose index states UNCOMPRESSED bytes.
inline std::vector<unsigned char> xz_container(const unsigned char *chunks, size_t chunks_size,
                                               uint64_t uncompressed) {
  using namespace xz_container_detail;
  std::vector<unsigned char> s = {0xfd, '7', 'z', 'X', 'Z', 0, 0, 0};
  put_le32(s, elf_section_crc32(s.data() + 6, 2));
  const unsigned char block_header[] = {0x02, 0x00, 0x21, 0x01, 0x16, 0, 0, 0};
  s.insert(s.end(), block_header, block_header + sizeof block_header);
  put_le32(s, elf_section_crc32(block_header, sizeof block_header));
  s.insert(s.end(), chunks, chunks + chunks_size);
  size_t unpadded = s.size() - 12;
  while (s.size() % 4 != 0)
    s.push_back(0);
  size_t index = s.size();
  s.push_back(0);
  s.push_back(1);
  put_varint(s, unpadded);
  put_varint(s, uncompressed);
  while (s.size() % 4 != 0)
    s.push_back(0);
  put_le32(s, elf_section_crc32(s.data() + index, s.size() - index));
  std::vector<unsigned char> footer;
  put_le32(footer, static_cast<uint32_t>((s.size() - index) / 4 - 1));
  footer.push_back(0);
  footer.push_back(0);
  put_le32(s, elf_section_crc32(footer.data(), footer.size()));
  s.insert(s.end(), footer.begin(), footer.end());
  s.push_back('Y');
  s.push_back('Z');
  return s;
}

// BYTES in uncompressed LZMA2 chunks, in such a container.
inline std::vector<unsigned char> xz_stored(const std::vector<unsigned char> &bytes) {
  std::vector<unsigned char> chunks;
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    size_t n = bytes.size() - at < 65536 ? bytes.size() - at : 65536;
    chunks.push_back(at == 0 ? 1 : 2);
    chunks.push_back(static_cast<unsigned char>((n - 1) >> 8));
    chunks.push_back(static_cast<unsigned char>(n - 1));
    chunks.insert(chunks.end(), bytes.begin() + at, bytes.begin() + at + n);
  }
  chunks.push_back(0);
  return xz_container(chunks.data(), chunks.size(), bytes.size());
}
