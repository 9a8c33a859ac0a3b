#include "backtrace/compress/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

struct work_area {
  std::vector<uint16_t> words = std::vector<uint16_t>(inflate_work_area_size / 2);
  uint16_t *data() { return words.data(); }
  uint16_t *table() { return words.data(); }
};

TEST(Inflate, FourBytesHoldNoStreamOnlyTheAdlerOfNothing) {
  work_area w;
  unsigned char out[1];
  const unsigned char adler_of_nothing[] = {0, 0, 0, 1};
  const unsigned char other[] = {0, 0, 0, 2};
  EXPECT_EQ(inflate_zlib_stream(adler_of_nothing, 4, w.data(), out, 0), 1);
  EXPECT_EQ(inflate_zlib_stream(other, 4, w.data(), out, 0), 0);
  EXPECT_EQ(inflate_zlib_stream(adler_of_nothing, 3, w.data(), out, 0), 0);
}

TEST(Inflate, EmptyStoredBlockNeedsNoOutputBuffer) {
  // A final stored block of length 0, then the Adler-32 of nothing.
  const unsigned char stream[] = {0x78, 0x01, 0x01, 0x00, 0x00, 0xff, 0xff, 0, 0, 0, 1};
  work_area w;
  EXPECT_EQ(inflate_zlib_stream(stream, sizeof stream, w.data(), nullptr, 0), 1);
}

TEST(Inflate, LastBitsInTheFinalThreeBytesStillDecode) {
  // The last refill finds 3 bytes: the stream must not be refused for it.
  const unsigned char stream[] = {0x78, 0x01, 0x05, 0xc1, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90,
                                  0x56, 0xff, 0x13, 0x00, 0x00, 0x04, 0x2d, 0x87, 0x05, 0xb0};
  work_area w;
  unsigned char out[15];
  ASSERT_EQ(inflate_zlib_stream(stream, sizeof stream, w.data(), out, sizeof out), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 15), std::string(15, 'a'));
}

TEST(InflateFetchBits, LoadsWordsThenWhateverRemains) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const unsigned char *p = bytes;
  uint64_t value = 0;
  unsigned count = 0;
  ASSERT_EQ(inflate_fetch_bits(&p, bytes + 6, &value, &count), 1);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(value, 0x04030201u);
  // 15 bits or more buffered: nothing is read.
  ASSERT_EQ(inflate_fetch_bits(&p, bytes + 6, &value, &count), 1);
  EXPECT_EQ(p, bytes + 4);
  value >>= 24;
  count -= 24;
  // 8 bits buffered and 2 bytes left: both are loaded, giving 24 bits.
  ASSERT_EQ(inflate_fetch_bits(&p, bytes + 6, &value, &count), 1);
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(value, 0x060504u);
  EXPECT_EQ(p, bytes + 6);
  // Nothing left: 0, and what is buffered stays usable.
  value >>= 16;
  count -= 16;
  EXPECT_EQ(inflate_fetch_bits(&p, bytes + 6, &value, &count), 0);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(value, 0x06u);
}

TEST(InflateBuildTable, ShortAndLongCodes) {
  work_area w;
  std::vector<uint16_t> table(inflate_table_entries);
  // Canonical code: symbol 0 '0', symbol 1 '10', symbols 2 and 3 of 9 and
  // 10 bits fill the rest only partly (incomplete codes are accepted).
  unsigned char lengths[4] = {1, 2, 9, 10};
  ASSERT_EQ(inflate_build_table(lengths, 4, w.data(), table.data()), 1);
  // Bits arrive least significant first, so codes are used bit-reversed.
  EXPECT_EQ(table[0x00], 0 | (0 << 9));
  EXPECT_EQ(table[0x02], 0 | (0 << 9));
  EXPECT_EQ(table[0x01], 1 | (1 << 9));
  // Code 110000000 (9 bits) for symbol 2 and 1100000010 (10 bits) for 3
  // share the primary entry of their reversed low 8 bits, 00000011.
  uint16_t entry = table[0x03];
  ASSERT_NE(entry & 0x1000, 0);
  EXPECT_EQ((entry >> 9) & 7, 2);  // 10 - 8 bits index the secondary table
  const uint16_t *sub = table.data() + 256 + (entry & 0x1ff);
  EXPECT_EQ(sub[0], 2 | (1 << 9));
  EXPECT_EQ(sub[2], 2 | (1 << 9));
  EXPECT_EQ(sub[1], 3 | (2 << 9));
}

TEST(InflateBuildTable, RejectsInvalidCodes) {
  work_area w;
  std::vector<uint16_t> table(inflate_table_entries);
  struct {
    std::vector<unsigned char> lengths;
    int expected;
  } cases[] = {
      {{1, 1}, 1},          {{1, 1, 1}, 0},  // three 1-bit codes
      {{1, 2, 2, 2}, 0},                     // over-subscribed at length 2
      {{2, 2, 2, 2, 9}, 0},                  // no code space left for the long code
      {{16, 1}, 0},                          // length 16
      {{1, 15}, 1},                          // incomplete
      {{0, 0, 0}, 1},                        // empty
  };
  for (const auto &c : cases)
    EXPECT_EQ(inflate_build_table(c.lengths.data(), c.lengths.size(), w.data(), table.data()),
              c.expected)
        << testing::PrintToString(c.lengths);
}

TEST(InflateAdler32, KnownValuesAcrossTheReductionInterval) {
  EXPECT_EQ(inflate_adler32(nullptr, 0), 1u);
  const char *wiki = "Wikipedia";
  EXPECT_EQ(inflate_adler32(reinterpret_cast<const unsigned char *>(wiki), 9), 0x11e60398u);
  // 0xff bytes overflow 32-bit sums unless reduced every 5552 bytes.
  std::vector<unsigned char> ones(100000, 0xff);
  uint32_t a = 1, b = 0;
  for (unsigned char c : ones) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(inflate_adler32(ones.data(), ones.size()), (b << 16) | a);
}

}  // namespace

namespace {

// The bound a claimed size is judged by before allocating: zlib's densest
// output (long runs of one byte at its best level) comes close to it and
// stays inside, and the decoder takes that output whole.
TEST(Inflate, DensestStreamsStayWithinTheExpansionBound) {
  work_area w;
  for (size_t size : {size_t{1} << 16, size_t{1} << 20, size_t{24} << 20}) {
    std::vector<unsigned char> data(size, 'a');
    uLongf length = compressBound(size);
    std::vector<unsigned char> stream(length);
    ASSERT_EQ(compress2(stream.data(), &length, data.data(), size, 9), Z_OK);
    EXPECT_TRUE(inflate_can_produce(length, size)) << size << " from " << length;
    if (size >= size_t{1} << 20)  // past the fixed costs of the stream
      EXPECT_GT(size / length, inflate_max_expansion * 9 / 10) << size << " from " << length;
    EXPECT_FALSE(inflate_can_produce(length, length * inflate_max_expansion + 1));
    std::vector<unsigned char> out(size);
    EXPECT_EQ(inflate_zlib_stream(stream.data(), length, w.data(), out.data(), size), 1);
  }
}

}  // namespace
