#include "backtrace/compress/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::vector<unsigned char> random_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char &b : bytes)
    b = static_cast<unsigned char>(rng());
  return bytes;
}

uint32_t reference(const unsigned char *bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
}

// This machine runs at least the fast form the build holds for it, so a test
// run here checks it rather than silently falling back to the tables.
TEST(Crc32, TheFastestImplementationRunsHere) {
  ASSERT_GE(crc32_implementation_count, 2u);
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_TRUE(crc32_implementations[0].available()) << crc32_implementations[0].name;
#endif
}

// Every implementation agrees with zlib's crc32 at every length up to a few
// hundred bytes and at every start alignment, so that each tail and each
// switch between wide and narrow steps is reached.
TEST(Crc32, EveryImplementationAgreesWithZlibAtEveryLengthAndAlignment) {
  std::vector<unsigned char> bytes = random_bytes(600, 1);
  for (size_t i = 0; i < crc32_implementation_count; ++i) {
    const crc32_implementation &impl = crc32_implementations[i];
    if (!impl.available())
      continue;
    for (size_t start = 0; start < 16; ++start)
      for (size_t length = 0; start + length <= 560; ++length)
        ASSERT_EQ(~impl.update(0xffffffffu, bytes.data() + start, length),
                  reference(bytes.data() + start, length))
            << impl.name << " start " << start << " length " << length;
  }
}

// Long inputs, and an update split in two pieces that continues the register.
TEST(Crc32, LongInputsAndSplitUpdates) {
  std::vector<unsigned char> bytes = random_bytes(size_t{1} << 20, 2);
  uint32_t expected = reference(bytes.data(), bytes.size());
  EXPECT_EQ(elf_section_crc32(bytes.data(), bytes.size()), expected);
  for (size_t i = 0; i < crc32_implementation_count; ++i) {
    const crc32_implementation &impl = crc32_implementations[i];
    if (!impl.available())
      continue;
    for (size_t cut : {size_t{0}, size_t{63}, size_t{64}, size_t{100001}, bytes.size()}) {
      uint32_t crc = impl.update(0xffffffffu, bytes.data(), cut);
      crc = impl.update(crc, bytes.data() + cut, bytes.size() - cut);
      EXPECT_EQ(~crc, expected) << impl.name << " cut " << cut;
    }
  }
}

TEST(Crc32, CheckValues) {
  // The catalogued check value of this CRC, and the CRC of no bytes.
  const char *digits = "123456789";
  EXPECT_EQ(elf_section_crc32(reinterpret_cast<const unsigned char *>(digits), 9), 0xcbf43926u);
  EXPECT_EQ(elf_section_crc32(nullptr, 0), 0u);
  std::vector<unsigned char> zeros(4096, 0);
  EXPECT_EQ(elf_section_crc32(zeros.data(), zeros.size()), reference(zeros.data(), zeros.size()));
}

}  // namespace
