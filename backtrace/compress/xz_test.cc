/*
 * Runs the decoder and its helpers on fixed inputs: the variable-length integer reader, the CRC-32
 * function and the whole-stream entry point. The two stream tests each create their own state, so
 * nothing passes between them. They check the output arguments as well as the return value, and
 * start them with junk values where the decoder must be seen to overwrite them.
 */
#include "backtrace/compress/xz.h"

#include "backtrace/compress/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LzmaReadVarint, NineBytesAtMostAndNotPastTheEnd) {
  // In failing cases value and end are not compared; the position must then still be 0. The
  // ten-byte case fails because its ninth byte still has the top bit set.
  struct {
    std::vector<unsigned char> bytes;
    int ok;
    uint64_t value;
    size_t end;
  } cases[] = {
      {{0x00}, 1, 0, 1},
      {{0x7f, 0x55}, 1, 0x7f, 1},
      {{0x80, 0x01}, 1, 0x80, 2},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, 1, 0x7fffffffffffffffu, 9},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 0, 0},
      {{0x80, 0x80}, 0, 0, 0},
      {{}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    size_t pos = 0;
    uint64_t value = 12345;
    EXPECT_EQ(lzma_read_varint(c.bytes.data(), c.bytes.size(), &pos, &value), c.ok)
        << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(pos, c.end);
    } else {
      EXPECT_EQ(pos, 0u);
    }
  }
}

TEST(ElfSectionCrc32, CheckValue) {
  const char *digits = "123456789";
  // The standard check value of CRC-32 over these nine digits.
  EXPECT_EQ(elf_section_crc32(reinterpret_cast<const unsigned char *>(digits), 9), 0xcbf43926u);
  EXPECT_EQ(elf_section_crc32(nullptr, 0), 0u);
}

// "hello\n" as the xz command writes it with a CRC-32 check.
const std::vector<unsigned char> hello_xz = {
    0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x01, 0x69, 0x22, 0xde, 0x36, 0x02, 0x00, 0x21,
    0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2f, 0xe5, 0xa3, 0x01, 0x00, 0x05, 0x68, 0x65, 0x6c,
    0x6c, 0x6f, 0x0a, 0x00, 0x00, 0x00, 0x20, 0x30, 0x3a, 0x36, 0x00, 0x01, 0x1a, 0x06, 0xc5,
    0xea, 0xc8, 0x79, 0x90, 0x42, 0x99, 0x0d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x59, 0x5a};

TEST(ElfUnpackXz, OutputComesFromTheStateAllocator) {
  trace_state *state = trace_create_state(nullptr);
  ASSERT_NE(state, nullptr);
  unsigned char *out = nullptr;
  size_t size = 0;
  std::vector<unsigned char> in = hello_xz;
  ASSERT_EQ(elf_unpack_xz(state, in.data(), in.size(), nullptr, nullptr, &out, &size), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size), "hello\n");
  // A damaged stream gives nothing back and allocates nothing for the caller.
  in[30] ^= 1;
  // Byte 30 is the second l of hello, so the chunk still unpacks to six bytes and the stream fails
  // only at its CRC-32. The junk values show that a failure clears both arguments.
  out = reinterpret_cast<unsigned char *>(1);
  size = 7;
  EXPECT_EQ(elf_unpack_xz(state, in.data(), in.size(), nullptr, nullptr, &out, &size), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
}

// The stream of no data: an index of 0 records and no block.
const std::vector<unsigned char> empty_xz = {
    0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x01, 0x69, 0x22, 0xde, 0x36, 0x00, 0x00, 0x00, 0x00,
    0x1c, 0xdf, 0x44, 0x21, 0x90, 0x42, 0x99, 0x0d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x59, 0x5a};

TEST(ElfUnpackXz, EmptyStreamSucceedsWithNoBufferAtAll) {
  trace_state *state = trace_create_state(nullptr);
  ASSERT_NE(state, nullptr);
  // The test relies on a new state already having a free block, whose address and size are
  // compared after the call.
  trace_free_block *head = state->freelist;
  size_t head_size = head->size;
  unsigned char *out = reinterpret_cast<unsigned char *>(1);
  size_t size = 7;
  ASSERT_EQ(elf_unpack_xz(state, empty_xz.data(), empty_xz.size(), nullptr, nullptr, &out, &size),
            1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
  // Nothing was taken from the allocator for it.
  EXPECT_EQ(state->freelist, head);
  EXPECT_EQ(state->freelist->size, head_size);
}

}  // namespace
