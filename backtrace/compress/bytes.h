// Pieces the decoders share: byte-order reads, the forward bit reader and
// the match copy.  Everything here is inline so that the decoding loops keep
// their state in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace compress {

// Little- and big-endian reads of unaligned input.  On a host of the same
// byte order each is one load.
inline uint16_t load_le16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A whole 32- or 64-bit little-endian word.
template <typename Word>
inline Word load_le_word(const unsigned char *p) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
  Word v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof(Word) == 4)
    v = __builtin_bswap32(v);
  else
    v = __builtin_bswap64(v);
#endif
  return v;
}

inline uint32_t load_le32(const unsigned char *p) { return load_le_word<uint32_t>(p); }
inline uint64_t load_le64(const unsigned char *p) { return load_le_word<uint64_t>(p); }

// The COUNT (at most 8) bytes at P as a little-endian number.
inline uint64_t load_le(const unsigned char *p, size_t count) {
  uint64_t v = 0;
  for (size_t i = 0; i < count; ++i)
    v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

inline uint16_t load_be16(const unsigned char *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t load_be32(const unsigned char *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A forward bit reader: bits are taken least significant first from a 64-bit
// buffer that is topped up 32 bits at a time, or with whatever bytes remain
// near the end.  Kept as a local of the decoding loop so that it lives in
// registers.
struct forward_bits {
  const unsigned char *p;
  const unsigned char *end;
  uint64_t val;
  unsigned bits;

  // Appends 32 input bits, or every remaining byte, when fewer than
  // THRESHOLD bits are buffered.
  template <unsigned Threshold>
  __attribute__((always_inline)) void top_up() {
    if (bits < Threshold) {
      if (end - p >= 4) {
        val |= static_cast<uint64_t>(load_le32(p)) << bits;
        p += 4;
        bits += 32;
      } else {
        while (p < end && bits <= 56) {
          val |= static_cast<uint64_t>(*p++) << bits;
          bits += 8;
        }
      }
    }
  }
  // At least 32 bits while the input lasts: what a Huffman decoding step
  // with its extra bits needs.
  __attribute__((always_inline)) void refill() { top_up<32>(); }
  // At least 15 bits while the input lasts: one table lookup.
  __attribute__((always_inline)) bool fetch() {
    top_up<15>();
    return bits >= 15;
  }
  __attribute__((always_inline)) bool need(unsigned n) {
    if (bits < n)
      refill();
    return bits >= n;
  }
  __attribute__((always_inline)) unsigned take(unsigned n) {
    unsigned v = static_cast<unsigned>(val & ((uint64_t{1} << n) - 1));
    val >>= n;
    bits -= n;
    return v;
  }
  // Gives back the whole bytes still buffered and empties the buffer, so
  // that P is the byte after the last bit used.
  void align_to_byte() {
    p -= bits / 8;
    val = 0;
    bits = 0;
  }
};

// Copies FROM to OP in pieces of PIECE bytes up to TARGET, writing up to
// PIECE - 1 bytes past it; FROM and OP are at least PIECE bytes apart.
template <size_t Piece>
__attribute__((always_inline)) inline unsigned char *
copy_pieces(unsigned char *op, const unsigned char *from, unsigned char *target) {
  do {
    std::memcpy(op, from, Piece);
    op += Piece;
    from += Piece;
  } while (op < target);
  return target;
}

// Copies a match of LENGTH bytes from DISTANCE (at least 1) back to OP,
// repeating the pattern when the two overlap.  ROOM is how many bytes may be
// written from OP (at least LENGTH): with 16 to spare the copy goes in wide
// pieces that may write past the match.  Returns the end of the match.
__attribute__((always_inline)) inline unsigned char *copy_match(unsigned char *op, size_t distance,
                                                                size_t length, size_t room) {
  const unsigned char *from = op - distance;
  unsigned char *target = op + length;
  if (distance == 1) {
    std::memset(op, op[-1], length);
    return target;
  }
  if (room >= length + 16) {
    if (distance >= 16)
      return copy_pieces<16>(op, from, target);
    if (distance >= 8)
      return copy_pieces<8>(op, from, target);
    // A period below 8: the first 16 bytes one by one, then 8-byte pieces
    // from a multiple of the period that is at least 8 bytes back.
    size_t head = length < 16 ? length : 16;
    for (size_t i = 0; i < head; ++i)
      op[i] = from[i];
    if (length > 16) {
      size_t step = distance * ((8 + distance - 1) / distance);
      unsigned char *dst = op + 16;
      do {
        std::memcpy(dst, dst - step, 8);
        dst += 8;
      } while (dst < target);
    }
    return target;
  }
  if (distance >= length) {
    std::memcpy(op, from, length);
    return target;
  }
  // Overlapping near the end of the room: each piece may be as long as what
  // has been written since FROM.
  while (op < target) {
    size_t n = static_cast<size_t>(op - from);
    if (n > static_cast<size_t>(target - op))
      n = static_cast<size_t>(target - op);
    std::memcpy(op, from, n);
    op += n;
  }
  return target;
}

}  // namespace compress
