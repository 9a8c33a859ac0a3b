// Runs every CRC-32 implementation that the processor offers against the
// byte-at-a-time table over every length up to 300 at every start alignment
// up to 8, and a few long inputs; prints one line per implementation and the
// catalogued check value of "123456789".  Built for other targets by
// crc32-aarch64.test, so it uses nothing but the C library.
#include "backtrace/compress/crc32.h"

#include <stdio.h>

int main() {
  static unsigned char bytes[70000];
  unsigned seed = 1;
  for (unsigned char &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 16);
  }
  const crc32_implementation &reference = crc32_implementations[crc32_implementation_count - 1];
  for (size_t i = 0; i < crc32_implementation_count; ++i) {
    const crc32_implementation &impl = crc32_implementations[i];
    if (!impl.available()) {
      printf("%s: not available\n", impl.name);
      continue;
    }
    long differences = 0;
    for (size_t start = 0; start <= 8; ++start) {
      for (size_t length = 0; start + length <= sizeof bytes;
           length += length < 300 ? 1 : 9973) {
        if (impl.update(0xffffffffu, bytes + start, length) !=
            reference.update(0xffffffffu, bytes + start, length))
          ++differences;
      }
    }
    printf("%s: %ld differences\n", impl.name, differences);
  }
  printf("check value %08x\n",
         elf_section_crc32(reinterpret_cast<const unsigned char *>("123456789"), 9));
  return 0;
}
