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

namespace {

// A single-segment frame of CONTENT bytes (4-byte size field) whose blocks
// are given as (type, size) pairs: raw blocks carry SIZE bytes, run-length
// blocks one, compressed ones SIZE bytes of whatever follows.
std::vector<unsigned char> frame_of_blocks(uint32_t content,
                                           std::vector<std::pair<unsigned, uint32_t>> blocks) {
  std::vector<unsigned char> frame = {0x28, 0xb5, 0x2f, 0xfd, 0xa0};
  for (int i = 0; i < 4; ++i)
    frame.push_back(static_cast<unsigned char>(content >> (8 * i)));
  for (size_t b = 0; b < blocks.size(); ++b) {
    auto [type, size] = blocks[b];
    uint32_t header = (size << 3) | (type << 1) | (b + 1 == blocks.size() ? 1 : 0);
    for (int i = 0; i < 3; ++i)
      frame.push_back(static_cast<unsigned char>(header >> (8 * i)));
    frame.insert(frame.end(), type == 1 ? 1 : size, 'z');
  }
  return frame;
}

// Whether a frame could give the size it claims is judged from its block
// headers alone, before any output exists.  Each case is checked against
// libzstd's own answer for the frames it decodes (content size and success).
TEST(ZstdFrameCanProduce, JudgesTheClaimByTheBlockHeaders) {
  struct claim_case {
    const char *what;
    std::vector<unsigned char> frame;
    uint64_t claimed;
    int possible;
  };
  std::vector<unsigned char> data = sample(300000, 5);
  std::vector<unsigned char> real(ZSTD_compressBound(data.size()));
  real.resize(ZSTD_compress(real.data(), real.size(), data.data(), data.size(), 3));
  const claim_case cases[] = {
      {"a real frame, its own size", real, data.size(), 1},
      {"a real frame, one byte more", real, data.size() + 1, 0},
      {"run-length blocks that add up", frame_of_blocks(200000, {{1, 100000}, {1, 100000}}),
       200000, 1},
      {"a run-length block short of the claim", frame_of_blocks(1 << 20, {{1, 1}}), 1 << 20, 0},
      {"a raw block longer than a block may be", frame_of_blocks(131073, {{0, 131073}}), 131073,
       0},
      {"a compressed block claiming more than a block's maximum",
       frame_of_blocks(131073, {{2, 4}}), 131073, 0},
      {"a raw block that holds the claim", frame_of_blocks(10, {{0, 10}}), 10, 1},
  };
  for (const claim_case &c : cases) {
    EXPECT_EQ(zstd_frame_can_produce(c.frame.data(), c.frame.size(), c.claimed), c.possible)
        << c.what;
    // libzstd agrees wherever the frame decodes at all.
    if (c.possible && std::string(c.what).find("real") == std::string::npos) {
      std::vector<unsigned char> out(c.claimed);
      size_t got = ZSTD_decompress(out.data(), out.size(), c.frame.data(), c.frame.size());
      EXPECT_FALSE(ZSTD_isError(got)) << c.what << ": " << ZSTD_getErrorName(got);
    }
  }
  // The cut frame: dropping its last byte leaves a block that is not there.
  std::vector<unsigned char> cut = frame_of_blocks(10, {{0, 10}});
  cut.pop_back();
  EXPECT_EQ(zstd_frame_can_produce(cut.data(), cut.size(), 10), 0);
}

// A block longer than a block's maximum (128 KiB) is refused even where the
// output has room: the format limits every block's size, a run-length
// block's repeat count included, and that limit is what lets a claimed size
// be judged from the block headers.  (libzstd is laxer here and decodes
// both; it serves as the oracle for the blocks at the limit.)
TEST(ZstdDecompressFrame, BlockOverTheMaximumFails) {
  std::vector<unsigned char> work(zstd_work_area_size);
  for (unsigned type : {0u, 1u}) {
    std::vector<unsigned char> frame = frame_of_blocks(131073, {{type, 131073}});
    std::vector<unsigned char> out(131073);
    EXPECT_EQ(zstd_decompress_frame(frame.data(), frame.size(), work.data(), out.data(), out.size()),
              0)
        << type;
    frame = frame_of_blocks(131072, {{type, 131072}});
    out.resize(131072);
    EXPECT_FALSE(ZSTD_isError(ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size())))
        << type;
    EXPECT_EQ(zstd_decompress_frame(frame.data(), frame.size(), work.data(), out.data(), out.size()),
              1)
        << type;
  }
  // A compressed block of five bytes: run-length literals regenerating SIZE
  // bytes (20-bit size) and no sequences.
  for (uint32_t size : {131072u, 131073u}) {
    std::vector<unsigned char> frame = frame_of_blocks(size, {{2, 5}});
    uint32_t literals = 1 | (3 << 2) | (size << 4);
    for (int i = 0; i < 3; ++i)
      frame[frame.size() - 5 + i] = static_cast<unsigned char>(literals >> (8 * i));
    frame[frame.size() - 2] = 'q';
    frame[frame.size() - 1] = 0;
    std::vector<unsigned char> out(size);
    EXPECT_EQ(zstd_decompress_frame(frame.data(), frame.size(), work.data(), out.data(), size),
              size <= 131072 ? 1 : 0)
        << size;
    if (size <= 131072) {
      std::vector<unsigned char> theirs(size);
      EXPECT_EQ(ZSTD_decompress(theirs.data(), size, frame.data(), frame.size()), size);
      EXPECT_EQ(out, theirs);
    }
  }
}

}  // namespace
