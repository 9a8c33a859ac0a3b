// DEFLATE decoder for zlib-compressed debug sections.
//
// Decoding tables: entries 0-255 are indexed by the next 8 input bits.  An
// entry holds a 9-bit value, a 3-bit length field and a secondary flag.  With
// the flag clear the value is the symbol and the code is length + 1 bits long;
// with it set the value is the start of a secondary table at entry 256 + value,
// indexed by the next (length field) bits, whose entries hold the symbol and
// the code length - 8.
#include "backtrace/compress/inflate.h"

#include <array>
#include <cstring>

namespace {

constexpr uint16_t secondary_flag = 0x1000;
constexpr unsigned max_lit_codes = 286;
constexpr unsigned max_dist_codes = 30;
constexpr unsigned max_codes = max_lit_codes + max_dist_codes;  // 316

// Offsets into the work area, in 16-bit units.
constexpr size_t lit_table_offset = 0;
constexpr size_t dist_table_offset = 1024;
constexpr size_t links_offset = 2048;
constexpr size_t lengths_byte_offset = 4728;

constexpr unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

constexpr int build_table(const unsigned char *lengths, size_t count, uint16_t *links,
                          uint16_t *table) {
  unsigned counts[16] = {};
  unsigned head[16] = {};
  unsigned tail[16] = {};
  for (unsigned l = 0; l < 16; ++l)
    head[l] = 0xffff;
  for (size_t i = 0; i < count; ++i) {
    unsigned l = lengths[i];
    if (l >= 16)
      return 0;
    if (l == 0)
      continue;
    ++counts[l];
    if (head[l] == 0xffff)
      head[l] = static_cast<unsigned>(i);
    else
      links[tail[l]] = static_cast<uint16_t>(i);
    tail[l] = static_cast<unsigned>(i);
  }

  // First canonical code of each length.  A length whose codes do not fit in
  // its code space makes an over-subscribed (invalid) code.
  unsigned next[16] = {};
  unsigned code = 0;
  for (unsigned l = 1; l < 16; ++l) {
    code = (code + counts[l - 1]) << 1;
    if (code + counts[l] > (1u << l))
      return 0;
    next[l] = code;
  }

  for (unsigned i = 0; i < 256; ++i)
    table[i] = 0;

  // Codes of up to 8 bits: every primary entry whose low bits equal the
  // reversed code.
  for (unsigned l = 1; l <= 8; ++l) {
    unsigned sym = head[l];
    for (unsigned n = 0; n < counts[l]; ++n) {
      unsigned r = reverse_bits(next[l]++, l);
      for (unsigned j = r; j < 256; j += 1u << l)
        table[j] = static_cast<uint16_t>(sym | ((l - 1) << 9));
      sym = links[sym];
    }
  }

  // Longer codes, longest first, so that each secondary table is sized by the
  // longest code behind its prefix.
  unsigned offset = 0;
  for (unsigned l = 15; l >= 9; --l) {
    unsigned sym = head[l];
    unsigned extra = l - 8;
    for (unsigned n = 0; n < counts[l]; ++n) {
      unsigned r = reverse_bits(next[l]++, l);
      uint16_t entry = table[r & 0xff];
      if (entry == 0) {
        if (offset > 511)
          return 0;
        entry = static_cast<uint16_t>(secondary_flag | (extra << 9) | offset);
        table[r & 0xff] = entry;
        for (unsigned j = 0; j < (1u << extra); ++j)
          table[256 + offset + j] = 0;
        offset += 1u << extra;
      } else if ((entry & secondary_flag) == 0 || ((entry >> 9) & 7) < extra) {
        return 0;
      }
      unsigned bits = (entry >> 9) & 7;
      uint16_t *sub = table + 256 + (entry & 0x1ff);
      for (unsigned j = r >> 8; j < (1u << bits); j += 1u << extra)
        sub[j] = static_cast<uint16_t>(sym | (extra << 9));
      sym = links[sym];
    }
  }
  return 1;
}

template <size_t N>
struct fixed_table {
  std::array<uint16_t, N> entries;
};

template <size_t N>
constexpr fixed_table<N> make_fixed_table(bool literal) {
  unsigned char lengths[288] = {};
  size_t count = literal ? 288 : 32;
  for (size_t i = 0; i < count; ++i)
    lengths[i] = !literal ? 5 : i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  uint16_t links[288] = {};
  uint16_t table[inflate_table_entries] = {};
  build_table(lengths, count, links, table);
  fixed_table<N> result{};
  for (size_t i = 0; i < N; ++i)
    result.entries[i] = table[i];
  return result;
}

// 256 primary entries and 56 two-entry secondary tables for the 9-bit codes.
constexpr fixed_table<368> fixed_literal_table = make_fixed_table<368>(true);
constexpr fixed_table<256> fixed_distance_table = make_fixed_table<256>(false);

constexpr uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned char code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the bit reader loads little-endian words");

inline uint32_t load32le(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bit reader of one stream, kept in locals of the decoding loop.
struct bit_reader {
  const unsigned char *p;
  const unsigned char *end;
  uint64_t val;
  unsigned bits;

  // Tops the buffer up to at least 32 bits while input remains.
  __attribute__((always_inline)) void refill() {
    if (bits < 32) {
      if (end - p >= 4) {
        val |= static_cast<uint64_t>(load32le(p)) << bits;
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
  inline bool need(unsigned n) {
    if (bits < n)
      refill();
    return bits >= n;
  }
  inline unsigned take(unsigned n) {
    unsigned v = static_cast<unsigned>(val & ((1u << n) - 1));
    val >>= n;
    bits -= n;
    return v;
  }
  // Decodes one symbol with TABLE; -1 when its code runs past the input.
  __attribute__((always_inline)) int decode(const uint16_t *table) {
    refill();
    unsigned e = table[val & 0xff];
    unsigned n;
    if ((e & secondary_flag) == 0) {
      n = ((e >> 9) & 7) + 1;
    } else {
      unsigned sub = 256 + (e & 0x1ff) + ((val >> 8) & ((1u << ((e >> 9) & 7)) - 1));
      e = table[sub];
      n = ((e >> 9) & 7) + 8;
    }
    if (n > bits)
      return -1;
    val >>= n;
    bits -= n;
    return static_cast<int>(e & 0x1ff);
  }
};

// Copies a match of LENGTH bytes from DISTANCE back; both were checked.
__attribute__((always_inline)) inline unsigned char *
copy_match(unsigned char *op, unsigned char *oend, size_t distance, size_t length) {
  unsigned char *from = op - distance;
  if (distance == 1) {
    std::memset(op, op[-1], length);
    return op + length;
  }
  if (distance >= 8 && static_cast<size_t>(oend - op) >= length + 8) {
    unsigned char *target = op + length;
    do {
      std::memcpy(op, from, 8);
      op += 8;
      from += 8;
    } while (op < target);
    return target;
  }
  if (distance >= length) {
    std::memcpy(op, from, length);
    return op + length;
  }
  // Overlapping: the pattern repeats, so each piece may be as long as what
  // has been written since FROM.
  unsigned char *target = op + length;
  while (op < target) {
    size_t n = static_cast<size_t>(op - from);
    if (n > static_cast<size_t>(target - op))
      n = static_cast<size_t>(target - op);
    std::memcpy(op, from, n);
    op += n;
  }
  return target;
}

// Reads the code lengths of a dynamic block and builds its two tables.
bool read_dynamic_tables(bit_reader &br, uint16_t *work) {
  if (!br.need(14))
    return false;
  unsigned nlit = br.take(5) + 257;
  unsigned ndist = br.take(5) + 1;
  unsigned nclen = br.take(4) + 4;
  if (nlit > max_lit_codes || ndist > max_dist_codes)
    return false;
  unsigned char *lengths = reinterpret_cast<unsigned char *>(work) + lengths_byte_offset;
  uint16_t *links = work + links_offset;
  uint16_t *lit_table = work + lit_table_offset;
  std::memset(lengths, 0, 19);
  for (unsigned i = 0; i < nclen; ++i) {
    if (!br.need(3))
      return false;
    lengths[code_length_order[i]] = static_cast<unsigned char>(br.take(3));
  }
  if (!build_table(lengths, 19, links, lit_table))
    return false;

  unsigned total = nlit + ndist;
  unsigned i = 0;
  while (i < total) {
    br.refill();
    unsigned e = lit_table[br.val & 0xff];
    if ((e & secondary_flag) != 0)
      return false;
    unsigned n = ((e >> 9) & 7) + 1;
    if (n > br.bits)
      return false;
    br.take(n);
    unsigned sym = e & 0x1ff;
    if (sym < 16) {
      lengths[i++] = static_cast<unsigned char>(sym);
      continue;
    }
    unsigned repeat;
    unsigned char value = 0;
    if (sym == 16) {
      if (i == 0 || !br.need(2))
        return false;
      repeat = 3 + br.take(2);
      value = lengths[i - 1];
    } else if (sym == 17) {
      if (!br.need(3))
        return false;
      repeat = 3 + br.take(3);
    } else if (sym == 18) {
      if (!br.need(7))
        return false;
      repeat = 11 + br.take(7);
    } else {
      return false;
    }
    if (repeat > total - i)
      return false;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (lengths[256] == 0)
    return false;
  return build_table(lengths, nlit, links, lit_table) &&
         build_table(lengths + nlit, ndist, links, work + dist_table_offset);
}

// Decodes the symbols of one Huffman-coded block.  The reader and the output
// position are worked on as locals so that stores to the output cannot make
// the compiler reload them.
bool inflate_codes(bit_reader &reader, const uint16_t *lit_table, const uint16_t *dist_table,
                   unsigned char *out, unsigned char *&op_inout, unsigned char *oend) {
  bit_reader br = reader;
  unsigned char *op = op_inout;
  bool ok = false;
  for (;;) {
    int sym = br.decode(lit_table);
    if (sym < 256) {
      if (sym < 0 || op == oend)
        break;
      *op++ = static_cast<unsigned char>(sym);
      continue;
    }
    if (sym == 256) {
      ok = true;
      break;
    }
    sym -= 257;
    if (sym >= 29)
      break;
    size_t length = length_base[sym];
    if (length_extra[sym] != 0) {
      if (!br.need(length_extra[sym]))
        break;
      length += br.take(length_extra[sym]);
    }
    int dsym = br.decode(dist_table);
    if (dsym < 0 || dsym >= 30)
      break;
    size_t distance = distance_base[dsym];
    if (distance_extra[dsym] != 0) {
      if (!br.need(distance_extra[dsym]))
        break;
      distance += br.take(distance_extra[dsym]);
    }
    if (distance > static_cast<size_t>(op - out) || length > static_cast<size_t>(oend - op))
      break;
    op = copy_match(op, oend, distance, length);
  }
  reader = br;
  op_inout = op;
  return ok;
}

}  // namespace

int inflate_build_table(const unsigned char *code_lengths, size_t count, uint16_t *work_area,
                        uint16_t *table) {
  if (count > max_codes)
    return 0;
  return build_table(code_lengths, count, work_area + links_offset, table);
}

int inflate_fetch_bits(const unsigned char **input_position, const unsigned char *input_end,
                       uint64_t *bits_value, unsigned int *bits_count) {
  if (*bits_count >= 15)
    return 1;
  const unsigned char *p = *input_position;
  if (input_end - p >= 4) {
    *bits_value |= static_cast<uint64_t>(load32le(p)) << *bits_count;
    *input_position = p + 4;
    *bits_count += 32;
    return 1;
  }
  while (p < input_end) {
    *bits_value |= static_cast<uint64_t>(*p++) << *bits_count;
    *bits_count += 8;
  }
  *input_position = p;
  return *bits_count >= 15;
}

uint32_t inflate_adler32(const unsigned char *bytes, size_t length) {
  constexpr uint32_t base = 65521;
  constexpr size_t chunk = 5552;
  uint32_t a = 1, b = 0;
  while (length > 0) {
    size_t n = length < chunk ? length : chunk;
    length -= n;
    for (; n >= 8; n -= 8, bytes += 8) {
      a += bytes[0];
      b += a;
      a += bytes[1];
      b += a;
      a += bytes[2];
      b += a;
      a += bytes[3];
      b += a;
      a += bytes[4];
      b += a;
      a += bytes[5];
      b += a;
      a += bytes[6];
      b += a;
      a += bytes[7];
      b += a;
    }
    for (; n > 0; --n)
      b += a += *bytes++;
    a %= base;
    b %= base;
  }
  return (b << 16) | a;
}

int inflate_zlib_stream(const unsigned char *input, size_t input_length, uint16_t *work_area,
                        unsigned char *output, size_t output_size) {
  if (input_length < 4)
    return 0;
  bit_reader br{input, input + input_length, 0, 0};
  unsigned char *op = output;
  unsigned char *oend = output + output_size;
  while (br.end - br.p > 4) {
    unsigned cmf = br.p[0], flg = br.p[1];
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || ((cmf << 8) | flg) % 31 != 0)
      return 0;
    br.p += 2;
    br.val = 0;
    br.bits = 0;
    bool last = false;
    while (!last) {
      if (!br.need(3))
        return 0;
      last = br.take(1) != 0;
      unsigned type = br.take(2);
      if (type == 0) {
        // Stored: back to the byte boundary, giving back the whole bytes.
        br.p -= br.bits / 8;
        br.val = 0;
        br.bits = 0;
        if (br.end - br.p < 4)
          return 0;
        unsigned len = br.p[0] | (br.p[1] << 8);
        unsigned nlen = br.p[2] | (br.p[3] << 8);
        if (len != (~nlen & 0xffff))
          return 0;
        br.p += 4;
        if (len > static_cast<size_t>(br.end - br.p) || len > static_cast<size_t>(oend - op))
          return 0;
        if (len != 0)
          std::memcpy(op, br.p, len);
        op += len;
        br.p += len;
      } else if (type == 1) {
        if (!inflate_codes(br, fixed_literal_table.entries.data(),
                           fixed_distance_table.entries.data(), output, op, oend))
          return 0;
      } else if (type == 2) {
        if (!read_dynamic_tables(br, work_area) ||
            !inflate_codes(br, work_area + lit_table_offset, work_area + dist_table_offset, output,
                           op, oend))
          return 0;
      } else {
        return 0;
      }
    }
    // The next stream, if any, starts at the byte after the last bit used.
    br.p -= br.bits / 8;
    br.val = 0;
    br.bits = 0;
  }
  if (op != oend)
    return 0;
  const unsigned char *check = input + input_length - 4;
  uint32_t expected =
      (static_cast<uint32_t>(check[0]) << 24) | (check[1] << 16) | (check[2] << 8) | check[3];
  return inflate_adler32(output, output_size) == expected ? 1 : 0;
}
