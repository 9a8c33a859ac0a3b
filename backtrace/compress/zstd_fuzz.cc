// Fuzz target: arbitrary bytes as a zstd frame.  The output size is the one
// the frame header claims (bounded), so that the decoder gets past the header.
#include "backtrace/compress/zstd.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Single-segment frames state the size right after the descriptor; the
  // others after a window descriptor byte, and only with a size flag.
  size_t output_size = 0;
  if (size >= 6) {
    bool single_segment = (data[4] & 0x20) != 0;
    unsigned flag = data[4] >> 6;
    static constexpr size_t widths[4] = {1, 2, 4, 8};
    size_t n = single_segment || flag != 0 ? widths[flag] : 0;
    size_t at = single_segment ? 5 : 6;
    if (n != 0 && size >= at + n) {
      for (size_t i = 0; i < n; ++i)
        output_size |= static_cast<size_t>(data[at + i]) << (8 * i);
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
