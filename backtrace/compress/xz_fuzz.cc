// Fuzz target: arbitrary bytes as an xz stream.  Streams are sealed by CRCs
// and sizes, so the first byte picks a mode: the bytes as they are; resealed
// (stream header, footer, index and block header CRCs recomputed); or
// wrapped: two bytes of uncompressed size, then LZMA2 chunks that are put into
// a well-formed container, which lets the fuzzer reach the LZMA2 decoder.
#include "backtrace/compress/crc32.h"
#include "backtrace/compress/xz-container.h"
#include "backtrace/compress/xz.h"

#include <sys/mman.h>
#include <unistd.h>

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

std::vector<uint8_t> wrap(const uint8_t *data, size_t size) {
  if (size < 2)
    return {0xfd, '7', 'z', 'X', 'Z', 0, 0, 0, 0, 0, 0, 0};
  return xz_container(data + 2, size - 2, data[0] | (data[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  std::vector<uint8_t> input;
  if ((data[0] & 2) != 0) {
    input = wrap(data + 1, size - 1);
    reseal(input);
  } else {
    input.assign(data + 1, data + size);
    if ((data[0] & 1) != 0)
      reseal(input);
  }
  // A fresh state per input: its few blocks all stay on its free list, and
  // unmapping their pages afterwards returns everything the decoder mapped.
  trace_state state{};
  uint8_t *output = nullptr;
  size_t output_size = 0;
  if (elf_unpack_xz(&state, input.data(), input.size(), nullptr, nullptr, &output, &output_size) &&
      output != nullptr)
    trace_free(&state, output, output_size == 0 ? 1 : output_size, nullptr, nullptr);
  uintptr_t page = static_cast<uintptr_t>(getpagesize());
  uintptr_t ranges[trace_free_list_limit][2];
  size_t count = 0;
  for (trace_free_block *b = state.freelist; b != nullptr && count < trace_free_list_limit;
       b = b->next, ++count) {
    ranges[count][0] = reinterpret_cast<uintptr_t>(b) & ~(page - 1);
    ranges[count][1] = (reinterpret_cast<uintptr_t>(b) + b->size + page - 1) & ~(page - 1);
  }
  for (size_t i = 0; i < count; ++i)
    munmap(reinterpret_cast<void *>(ranges[i][0]), ranges[i][1] - ranges[i][0]);
  return 0;
}
