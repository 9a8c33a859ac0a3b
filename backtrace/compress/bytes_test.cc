#include "backtrace/compress/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The match copy against the definition of a match (each byte the one
// DISTANCE before it), for every distance up to 40 and length up to 300, with
// exactly the room the match needs and with 16 bytes to spare: nothing
// outside the room may change, and wide pieces may only write inside it.
TEST(CopyMatch, AgreesWithTheBytewiseDefinitionAndStaysInItsRoom) {
  constexpr size_t history = 64, guard = 32;
  for (size_t distance = 1; distance <= 40; ++distance) {
    for (size_t length = 1; length <= 300; ++length) {
      for (size_t spare : {size_t{0}, size_t{15}, size_t{16}, size_t{40}}) {
        size_t room = length + spare;
        std::vector<unsigned char> buffer(history + room + guard, 0xa5);
        for (size_t i = 0; i < history; ++i)
          buffer[i] = static_cast<unsigned char>(i * 7 + 1);
        std::vector<unsigned char> expected = buffer;
        for (size_t i = 0; i < length; ++i)
          expected[history + i] = expected[history + i - distance];
        unsigned char *end =
            compress::copy_match(buffer.data() + history, distance, length, room);
        ASSERT_EQ(end, buffer.data() + history + length);
        for (size_t i = 0; i < history + length; ++i)
          ASSERT_EQ(buffer[i], expected[i])
              << "distance " << distance << " length " << length << " spare " << spare;
        for (size_t i = history + room; i < buffer.size(); ++i)
          ASSERT_EQ(buffer[i], 0xa5)
              << "distance " << distance << " length " << length << " spare " << spare;
      }
    }
  }
}

TEST(ByteOrder, ReadsBothOrdersWhateverTheHost) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(compress::load_le16(bytes), 0x0201u);
  EXPECT_EQ(compress::load_le32(bytes), 0x04030201u);
  EXPECT_EQ(compress::load_le64(bytes), 0x0807060504030201u);
  EXPECT_EQ(compress::load_le(bytes, 3), 0x030201u);
  EXPECT_EQ(compress::load_le(bytes, 0), 0u);
  EXPECT_EQ(compress::load_be16(bytes), 0x0102u);
  EXPECT_EQ(compress::load_be32(bytes), 0x01020304u);
}

}  // namespace
