// DEFLATE decoder for zlib-compressed debug sections.
//
// Decoding tables: entries 0-255 are indexed by the next 8 input bits.  An
// entry holds a 9-bit value, a 3-bit length field and a secondary flag.  With
// the flag clear the value is the symbol and the code is length + 1 bits long;
// with it set the value is the start of a secondary table at entry 256 + value,
// indexed by the next (length field) bits, whose entries hold the symbol and
// the code length - 8.
#include "backtrace/compress/inflate.h"

#include "backtrace/compress/bytes.h"

#include <array>
#include <cstring>

namespace {

// Decodes zlib-wrapped DEFLATE data into a buffer of known size. inflate_zlib_stream_status walks
// headers and blocks, copies stored blocks itself and hands Huffman blocks to inflate_codes, with
// either the compile-time fixed tables or tables that read_dynamic_tables has just built in the
// work area. One forward_bits reader and one output position pass from block to block, so matches
// can reach back into earlier blocks. The checksum is compared only after the output has been
// filled exactly.
constexpr uint16_t secondary_flag = 0x1000;
constexpr unsigned max_lit_codes = 286;
constexpr unsigned max_dist_codes = 30;
constexpr unsigned max_codes = max_lit_codes + max_dist_codes;  // 316

// Offsets into the work area, in 16-bit units.
constexpr size_t lit_table_offset = 0;
constexpr size_t dist_table_offset = 1024;
constexpr size_t links_offset = 2048;
// The links end at byte 2 * (2048 + 316) = 4728, and 316 length bytes from there end at 5044,
// which is inflate_work_area_size. Changing a table size or max_codes moves all of these together.
constexpr size_t lengths_byte_offset = 4728;

// Huffman codes are packed from their most significant bit, while the reader indexes tables from
// the least significant one, so codes are mirrored first: 110 of length 3 becomes 011.
constexpr unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Builds a table from code lengths alone. Symbols of equal length are chained through links in
// ascending order, which is the order canonical codes are handed out in. Needs count entries in
// links and 1024 in table. Incomplete and empty codes succeed; on a 0 return the table may be half
// written.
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
    // For lengths {1, 2, 2, 2} the first 2-bit code is (0 + 1) << 1 = 2, and 2 + 3 exceeds 4, so
    // the set is refused. Passing this test at every length also makes the codes prefix-free,
    // which the fills below rely on.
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
      // The index bits above the code belong to whatever follows it, so each of their values needs
      // a copy. The 2-bit code 10 reverses to 1 and fills entries 1, 5, 9 and so on.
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
      // Zero means that no code has claimed this prefix. A 1-bit code for symbol 0 is also stored
      // as zero, but a prefix-free code cannot have a longer code behind it.
      if (entry == 0) {
        // The start must fit the 9-bit value field. The largest table has 128 entries, so the last
        // one ends at or below 256 + 511 + 128 = 895, inside the 1024 entries.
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
      // A code shorter than the table's longest is repeated here too. With a 2-bit secondary
      // table, a 9-bit code whose ninth bit is 0 fills sub[0] and sub[2].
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

// Builds in a full-size scratch table, then keeps the first N entries. N must cover every
// secondary table: the literal code has 112 codes of 9 bits, two per table, giving 256 + 112 =
// 368. The 5-bit distance codes need only the primary 256.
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
// Extra bits are added to the base: index 8 has base 11 and one extra bit, so it means 11 or 12.
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The last index reaches 24577 + 8191 = 32768, the full DEFLATE window.
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block sends its code-length lengths. A count of 4 sends only those
// for 16, 17, 18 and 0.
constexpr unsigned char code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

using compress::forward_bits;

// Decodes one symbol with TABLE; -1 when its code runs past the input.
__attribute__((always_inline)) inline int decode_symbol(forward_bits &br, const uint16_t *table) {
  br.refill();
  unsigned e = table[br.val & 0xff];
  unsigned n;
  if ((e & secondary_flag) == 0) {
    n = ((e >> 9) & 7) + 1;
  } else {
    // The secondary index starts at bit 8 and is as wide as the primary entry's length field. A
    // field of 2 selects bits 8 and 9.
    unsigned sub = 256 + (e & 0x1ff) + ((br.val >> 8) & ((1u << ((e >> 9) & 7)) - 1));
    e = table[sub];
    n = ((e >> 9) & 7) + 8;
  }
  // Near the end of the input the lookup may have used positions beyond the valid bits, so the
  // code counts only if all its bits are really there. Nothing is consumed on failure.
  if (n > br.bits)
    return -1;
  br.val >>= n;
  br.bits -= n;
  return static_cast<int>(e & 0x1ff);
}

// Reads the code lengths of a dynamic block and builds its two tables.
decode_status read_dynamic_tables(forward_bits &br, uint16_t *work) {
  if (!br.need(14))
    return decode_status::truncated;
  unsigned nlit = br.take(5) + 257;
  unsigned ndist = br.take(5) + 1;
  unsigned nclen = br.take(4) + 4;
  // The 5-bit fields can give up to 288 and 32. This limit keeps the total within the 316 slots of
  // lengths and links.
  if (nlit > max_lit_codes || ndist > max_dist_codes)
    return decode_status::bad_table;
  unsigned char *lengths = reinterpret_cast<unsigned char *>(work) + lengths_byte_offset;
  uint16_t *links = work + links_offset;
  uint16_t *lit_table = work + lit_table_offset;
  // The work area is reused, so lengths the block does not send must be cleared, or values from an
  // earlier block would join the code.
  std::memset(lengths, 0, 19);
  for (unsigned i = 0; i < nclen; ++i) {
    if (!br.need(3))
      return decode_status::truncated;
    lengths[code_length_order[i]] = static_cast<unsigned char>(br.take(3));
  }
  // The literal table's space serves the code-length code for now. These lengths have 3 bits, so
  // no code exceeds 7 bits and the primary entries suffice. Once the table is built, the loop can
  // overwrite lengths.
  if (!build_table(lengths, 19, links, lit_table))
    return decode_status::bad_table;

  // Literal and distance lengths form one sequence, so a repeat may run across the boundary
  // between them.
  unsigned total = nlit + ndist;
  unsigned i = 0;
  while (i < total) {
    br.refill();
    unsigned e = lit_table[br.val & 0xff];
    if ((e & secondary_flag) != 0)
      return decode_status::bad_table;
    unsigned n = ((e >> 9) & 7) + 1;
    if (n > br.bits)
      return decode_status::truncated;
    br.take(n);
    unsigned sym = e & 0x1ff;
    if (sym < 16) {
      lengths[i++] = static_cast<unsigned char>(sym);
      continue;
    }
    unsigned repeat;
    unsigned char value = 0;
    if (sym == 16) {
      if (i == 0)
        return decode_status::bad_table;
      if (!br.need(2))
        return decode_status::truncated;
      repeat = 3 + br.take(2);
      value = lengths[i - 1];
    } else if (sym == 17) {
      if (!br.need(3))
        return decode_status::truncated;
      repeat = 3 + br.take(3);
    } else if (sym == 18) {
      if (!br.need(7))
        return decode_status::truncated;
      repeat = 11 + br.take(7);
    } else {
      return decode_status::bad_symbol;
    }
    // i is below total here, so the subtraction cannot wrap. With 8 slots left, a repeat of 11 is
    // refused before memset could pass the end.
    if (repeat > total - i)
      return decode_status::bad_table;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  // Symbol 256 ends a block; without a code for it the block could not finish normally. The index
  // is within the literal lengths because nlit is at least 257.
  if (lengths[256] == 0)
    return decode_status::bad_table;
  // The first build replaces the code-length table, which is no longer needed. Both builds share
  // links, which matter only while a table is being built.
  if (!build_table(lengths, nlit, links, lit_table) ||
      !build_table(lengths + nlit, ndist, links, work + dist_table_offset))
    return decode_status::bad_table;
  return decode_status::ok;
}

// Decodes the symbols of one Huffman-coded block.  The reader and the output
// position are worked on as locals so that stores to the output cannot make
// the compiler reload them.
decode_status inflate_codes(forward_bits &reader, const uint16_t *lit_table,
                            const uint16_t *dist_table, unsigned char *out,
                            unsigned char *&op_inout, unsigned char *oend) {
  forward_bits br = reader;
  unsigned char *op = op_inout;
  decode_status status;
  for (;;) {
    int sym = decode_symbol(br, lit_table);
    // Literals and the -1 of a truncated code share this one test, keeping the literal path short.
    if (sym < 256) {
      if (sym < 0) {
        status = decode_status::truncated;
        break;
      }
      if (op == oend) {
        status = decode_status::output_overrun;
        break;
      }
      *op++ = static_cast<unsigned char>(sym);
      continue;
    }
    if (sym == 256) {
      status = decode_status::ok;
      break;
    }
    sym -= 257;
    // Symbols 257 to 285 become 0 to 28. The fixed code also has symbols 286 and 287, which carry
    // no length and would index past length_base.
    if (sym >= 29) {
      status = decode_status::bad_symbol;
      break;
    }
    size_t length = length_base[sym];
    if (length_extra[sym] != 0) {
      if (!br.need(length_extra[sym])) {
        status = decode_status::truncated;
        break;
      }
      length += br.take(length_extra[sym]);
    }
    int dsym = decode_symbol(br, dist_table);
    if (dsym < 0) {
      status = decode_status::truncated;
      break;
    }
    // The fixed distance code has 32 symbols, but only 30 have a base.
    if (dsym >= 30) {
      status = decode_status::bad_symbol;
      break;
    }
    size_t distance = distance_base[dsym];
    if (distance_extra[dsym] != 0) {
      if (!br.need(distance_extra[dsym])) {
        status = decode_status::truncated;
        break;
      }
      distance += br.take(distance_extra[dsym]);
    }
    // The distance may reach back to the start of the whole output, not just of this block. With
    // 10 bytes written, 10 is the farthest allowed.
    if (distance > static_cast<size_t>(op - out)) {
      status = decode_status::distance_too_far;
      break;
    }
    size_t room = static_cast<size_t>(oend - op);
    if (length > room) {
      status = decode_status::output_overrun;
      break;
    }
    // Both limits must be checked before this call. The distance may be smaller than the length:
    // distance 1 with length 258 repeats the last byte 258 times.
    op = compress::copy_match(op, distance, length, room);
  }
  // Every exit from the loop comes through here, so the caller's reader and position are updated
  // on failure as well.
  reader = br;
  op_inout = op;
  return status;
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
  forward_bits br{*input_position, input_end, *bits_value, *bits_count};
  bool ok = br.fetch();
  *input_position = br.p;
  *bits_value = br.val;
  *bits_count = br.bits;
  return ok ? 1 : 0;
}

uint32_t inflate_adler32(const unsigned char *bytes, size_t length) {
  constexpr uint32_t base = 65521;
  // The longest run for which b fits 32 bits: with every byte 255 and both sums starting at 65520,
  // it ends at 4294690200, just under 2^32.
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

decode_status inflate_zlib_stream_status(const unsigned char *input, size_t input_length,
                                         uint16_t *work_area, unsigned char *output,
                                         size_t output_size) {
  if (input_length < 4)
    return decode_status::truncated;
  forward_bits br{input, input + input_length, 0, 0};
  unsigned char *op = output;
  unsigned char *oend = output + output_size;
  // The last 4 bytes are the Adler-32, so a header is sought only while more remain. Exactly 4
  // bytes of input hold no stream and can only match an empty output.
  while (br.end - br.p > 4) {
    unsigned cmf = br.p[0], flg = br.p[1];
    // Requires method 8, a window of at most 32 KiB and a header divisible by 31: 0x7801 is 30721
    // = 31 * 991.
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
      return decode_status::bad_header;
    if ((flg & 0x20) != 0)
      return decode_status::unsupported;
    br.p += 2;
    br.val = 0;
    br.bits = 0;
    bool last = false;
    while (!last) {
      if (!br.need(3))
        return decode_status::truncated;
      last = br.take(1) != 0;
      unsigned type = br.take(2);
      decode_status status = decode_status::ok;
      if (type == 0) {
        // Stored: back to the byte boundary, giving back the whole bytes.
        br.align_to_byte();
        if (br.end - br.p < 4)
          return decode_status::truncated;
        unsigned len = compress::load_le16(br.p);
        unsigned nlen = compress::load_le16(br.p + 2);
        if (len != (~nlen & 0xffff))
          return decode_status::bad_header;
        br.p += 4;
        if (len > static_cast<size_t>(br.end - br.p))
          return decode_status::truncated;
        if (len > static_cast<size_t>(oend - op))
          return decode_status::output_overrun;
        // With an output size of 0 the output may be null, which memcpy does not allow even for
        // zero bytes.
        if (len != 0)
          std::memcpy(op, br.p, len);
        op += len;
        br.p += len;
      } else if (type == 1) {
        status = inflate_codes(br, fixed_literal_table.entries.data(),
                               fixed_distance_table.entries.data(), output, op, oend);
      } else if (type == 2) {
        status = read_dynamic_tables(br, work_area);
        if (status == decode_status::ok)
          status = inflate_codes(br, work_area + lit_table_offset, work_area + dist_table_offset,
                                 output, op, oend);
      } else {
        return decode_status::bad_block_type;
      }
      if (status != decode_status::ok)
        return status;
    }
    // The next stream, if any, starts at the byte after the last bit used.
    br.align_to_byte();
  }
  // Must precede the checksum, which reads all output_size bytes, including any that were not
  // written.
  if (op != oend)
    return decode_status::output_short;
  if (inflate_adler32(output, output_size) != compress::load_be32(input + input_length - 4))
    return decode_status::checksum;
  return decode_status::ok;
}

int inflate_zlib_stream(const unsigned char *input, size_t input_length, uint16_t *work_area,
                        unsigned char *output, size_t output_size) {
  return inflate_zlib_stream_status(input, input_length, work_area, output, output_size) ==
                 decode_status::ok
             ? 1
             : 0;
}
