// Fuzz target: arbitrary bytes as a zstd frame.  The output size is the one
// the frame header claims (bounded), so that the decoder gets past the header.
#include "backtrace/compress/zstd.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t output_size = 0;
  if (size >= 6 && (data[4] & 0x20) != 0) {
    static constexpr size_t widths[4] = {1, 2, 4, 8};
    size_t n = widths[data[4] >> 6];
    if (size >= 5 + n) {
      for (size_t i = 0; i < n; ++i)
        output_size |= static_cast<size_t>(data[5 + i]) << (8 * i);
      if (n == 2)
        output_size += 256;
    }
  }
  if (output_size > (1u << 20))
    output_size = 1u << 20;
  std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> work(zstd_work_area_size);
  std::vector<uint8_t> output(output_size);
  zstd_decompress_frame(input.data(), input.size(), work.data(), output.data(), output.size());
  return 0;
}
