// Fuzz target: arbitrary bytes as a zlib stream, decoded into exactly sized
// heap buffers so that the sanitizer sees any access outside them.  The first
// two bytes choose the output size.
#include "backtrace/compress/inflate.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  size_t output_size = (data[0] | (data[1] << 8)) % 65536;
  std::vector<uint8_t> input(data + 2, data + size);
  std::vector<uint16_t> work(inflate_work_area_size / 2);
  std::vector<uint8_t> output(output_size);
  inflate_zlib_stream(input.data(), input.size(), work.data(), output.data(), output.size());
  return 0;
}
