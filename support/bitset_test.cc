/*
 * Pins the word layout, the clearing and the exact printed text of the bit set. The dump tests
 * print through capture_output, which hands the printer an in-memory stream, while the debug forms
 * write to standard error and are read back through the gtest capture. The sizes make bits fall on
 * word, group and line boundaries.
 */
#include "support/bitset.h"
#include "support/capture-output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(FixedBitSet, LayoutAndClear) {
  fixed_bit_set<130> bits;
  EXPECT_EQ(bits.n_bits, 130u);
  EXPECT_EQ(bits.n_words, 3u);
  bits.set(0);
  bits.set(64);
  bits.set(129);
  EXPECT_EQ(bits.words[0], 1u);
  EXPECT_EQ(bits.words[1], 1u);
  // Bit 129 is bit 1 of word 2 (129 = 2 * 64 + 1), hence the value 2.
  EXPECT_EQ(bits.words[2], 2u);
  EXPECT_TRUE(bits.test(129));
  bits.reset(64);
  EXPECT_FALSE(bits.test(64));
  fixed_bit_set_clear(bits);
  for (unsigned i = 0; i < 130; ++i)
    EXPECT_FALSE(bits.test(i));
}

TEST(FixedBitSet, DumpForms) {
  fixed_bit_set<12> bits;
  bits.set(0);
  bits.set(11);
  EXPECT_EQ(capture_output([&](FILE *f) { fixed_bit_set_dump_bits(f, bits); }), "  1000000000 01\n");
  EXPECT_EQ(capture_output([&](FILE *f) { fixed_bit_set_dump_set(f, bits); }), "n_bits = 12, set = {0 11 }\n");

  fixed_bit_set<31> empty;
  EXPECT_EQ(capture_output([&](FILE *f) { fixed_bit_set_dump_bits(f, empty); }),
            "  0000000000 0000000000 0000000000 0\n");
  EXPECT_EQ(capture_output([&](FILE *f) { fixed_bit_set_dump_set(f, empty); }), "n_bits = 31, set = {}\n");
}

TEST(FixedBitSet, DumpSetWrapsAfterColumn70) {
  // The column starts at 30; after 0..9 it is 50, after 16 it is 71.
  fixed_bit_set<21> bits;
  for (unsigned i = 0; i < 21; ++i)
    bits.set(i);
  EXPECT_EQ(capture_output([&](FILE *f) { fixed_bit_set_dump_set(f, bits); }),
            "n_bits = 21, set = {0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 \n  17 18 19 20 }\n");
  // After a wrap the column counts from 0: 22 three-character numbers fit.
  fixed_bit_set<200> many;
  for (unsigned i = 100; i < 200; ++i)
    many.set(i);
  std::string text = capture_output([&](FILE *f) { fixed_bit_set_dump_set(f, many); });
  std::string first_line = text.substr(0, text.find('\n'));
  // The column is exactly 70 after 109, which is not past the limit, so 110 still fits; at 74 the
  // next number wraps.
  EXPECT_EQ(first_line, "n_bits = 200, set = {100 101 102 103 104 105 106 107 108 109 110 ");
  size_t second_start = text.find('\n') + 1;
  std::string second_line = text.substr(second_start, text.find('\n', second_start) - second_start);
  // The two-space indent is not counted: 111 to 128 are 18 numbers of four characters, 72 in all,
  // before 129 wraps.
  EXPECT_EQ(second_line, "  111 112 113 114 115 116 117 118 119 120 121 122 123 124 125 126 127 128 ");
}

TEST(FixedBitSet, StandardErrorForms) {
  fixed_bit_set<3> bits;
  bits.set(1);
  // A bare nullptr would not let the template deduce N, so the null needs a typed pointer.
  const fixed_bit_set<3> *none = nullptr;
  testing::internal::CaptureStderr();
  fixed_bit_set_debug_bits(bits);
  fixed_bit_set_debug_set(&bits);
  fixed_bit_set_debug_bits(none);
  fixed_bit_set_debug_set(none);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  010\nn_bits = 3, set = {1 }\n<nil>\n<nil>\n");
}

} // namespace
