#include "backtrace/compress/zstd.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t guard = 64;
constexpr unsigned char guard_byte = 0xa5;

std::vector<unsigned char> sample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> data;
  const char *words[] = {"DW_AT_name", "main", "\n", "  ", "unsigned int", "\0\0\0\0", "0x7f"};
  while (data.size() < size) {
    unsigned pick = rng() % 10;
    if (pick < 7) {
      const char *w = words[pick];
      data.insert(data.end(), w, w + (pick == 5 ? 4 : std::strlen(w)));
    } else if (pick < 9) {
      data.push_back(static_cast<unsigned char>(rng()));
    } else if (data.size() > 40) {
      // A repeat from close by: offsets below 16 and overlapping copies.
      size_t offset = 1 + rng() % 12, length = 3 + rng() % 60;
      for (size_t i = 0; i < length; ++i)
        data.push_back(data[data.size() - offset]);
    }
  }
  data.resize(size);
  return data;
}

// The decoder writes nothing outside its output and work area, even with
// the literals kept at the output's very end and copies done in wide pieces.
TEST(ZstdDecompressFrame, StaysInsideOutputAndWorkArea) {
  for (size_t size : {size_t{1}, size_t{17}, size_t{1000}, size_t{131072}, size_t{300000}}) {
    for (int level : {1, 3, 19}) {
      std::vector<unsigned char> data = sample(size, static_cast<unsigned>(size + level));
      std::vector<unsigned char> frame(ZSTD_compressBound(size));
      frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), size, level));
      ASSERT_FALSE(ZSTD_isError(frame.size()));

      std::vector<unsigned char> out(size + 2 * guard, guard_byte);
      std::vector<unsigned char> work(zstd_work_area_size + 2 * guard, guard_byte);
      ASSERT_EQ(zstd_decompress_frame(frame.data(), frame.size(), work.data() + guard,
                                      out.data() + guard, size),
                1)
          << size << " level " << level;
      EXPECT_EQ(std::memcmp(out.data() + guard, data.data(), size), 0);
      for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(out[i], guard_byte);
        ASSERT_EQ(out[guard + size + i], guard_byte);
        ASSERT_EQ(work[i], guard_byte);
        ASSERT_EQ(work[guard + zstd_work_area_size + i], guard_byte);
      }
    }
  }
}

// Content larger than the encoder's window gets a frame with a window
// descriptor instead of the single-segment flag; it decodes all the same.
TEST(ZstdDecompressFrame, FrameWithAWindowDescriptorDecodes) {
  const size_t size = size_t{3} << 20;
  std::vector<unsigned char> data = sample(size, 11);
  std::vector<unsigned char> frame(ZSTD_compressBound(size));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), size, 3));
  ASSERT_FALSE(ZSTD_isError(frame.size()));
  ASSERT_EQ(frame[4] & 0x20, 0) << "the encoder wrote a single-segment frame";
  std::vector<unsigned char> out(size + guard, guard_byte);
  std::vector<unsigned char> work(zstd_work_area_size);
  ASSERT_EQ(zstd_decompress_frame_status(frame.data(), frame.size(), work.data(), out.data(), size),
            decode_status::ok);
  EXPECT_EQ(std::memcmp(out.data(), data.data(), size), 0);
  for (size_t i = 0; i < guard; ++i)
    ASSERT_EQ(out[size + i], guard_byte);
}

// Every truncation of a real frame fails, without touching the guards.
TEST(ZstdDecompressFrame, EveryTruncationFails) {
  std::vector<unsigned char> data = sample(5000, 7);
  std::vector<unsigned char> frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 9));
  std::vector<unsigned char> out(data.size() + 2 * guard, guard_byte);
  std::vector<unsigned char> work(zstd_work_area_size);
  for (size_t cut = 0; cut < frame.size(); ++cut) {
    std::vector<unsigned char> part(frame.begin(), frame.begin() + cut);
    EXPECT_EQ(zstd_decompress_frame(part.data(), part.size(), work.data(), out.data() + guard,
                                    data.size()),
              0)
        << cut;
  }
  for (size_t i = 0; i < guard; ++i) {
    ASSERT_EQ(out[i], guard_byte);
    ASSERT_EQ(out[guard + data.size() + i], guard_byte);
  }
}

}  // namespace

namespace {

// Empty content decodes with no output buffer at all.
TEST(ZstdDecompressFrame, EmptyContentNeedsNoOutputBuffer) {
  std::vector<unsigned char> frame(ZSTD_compressBound(0));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), "", 0, 3));
  std::vector<unsigned char> work(zstd_work_area_size);
  EXPECT_EQ(zstd_decompress_frame(frame.data(), frame.size(), work.data(), nullptr, 0), 1);
  // A raw and a run-length block of size 0.
  const unsigned char blocks[] = {0x28, 0xb5, 0x2f, 0xfd, 0x20, 0x00, 0x00, 0x00,
                                  0x00, 0x03, 0x00, 0x00, 0x7a};
  EXPECT_EQ(zstd_decompress_frame(blocks, sizeof blocks, work.data(), nullptr, 0), 1);
}

}  // namespace
