// Fuzz target: arbitrary bytes as an xz stream.  Streams are sealed by CRCs,
// so a second mode reseals the stream header, the footer and the index before
// decoding, which lets the fuzzer reach the block and LZMA2 decoding.
#include "backtrace/debug-file.h"
#include "backtrace/xz.h"

#include <cstring>
#include <vector>

namespace {

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void reseal(std::vector<uint8_t> &s) {
  size_t n = s.size();
  if (n < 24)
    return;
  put32(&s[8], elf_section_crc32(&s[6], 2));
  put32(&s[n - 12], elf_section_crc32(&s[n - 8], 6));
  uint32_t backward = s[n - 8] | (s[n - 7] << 8) | (s[n - 6] << 16) | (uint32_t{s[n - 5]} << 24);
  size_t index_size = (static_cast<size_t>(backward) + 1) * 4;
  if (index_size + 24 <= n && index_size >= 8) {
    size_t start = n - 12 - index_size;
    put32(&s[n - 16], elf_section_crc32(&s[start], index_size - 4));
  }
  size_t header = (static_cast<size_t>(s[12]) + 1) * 4;
  if (12 + header <= n && header >= 8)
    put32(&s[12 + header - 4], elf_section_crc32(&s[12], header - 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  std::vector<uint8_t> input(data + 1, data + size);
  if (data[0] & 1)
    reseal(input);
  static trace_state *state = trace_create_state(nullptr);
  if (state == nullptr)
    return 0;
  uint8_t *output = nullptr;
  size_t output_size = 0;
  if (elf_unpack_xz(state, input.data(), input.size(), nullptr, nullptr, &output, &output_size) &&
      output != nullptr)
    trace_free(state, output, output_size, nullptr, nullptr);
  return 0;
}
