// xz and LZMA2 decoder for MiniDebugInfo sections.
#include "backtrace/compress/xz.h"

#include "backtrace/compress/bytes.h"
#include "backtrace/compress/crc32.h"

#include <cstring>

namespace {

// Adaptive probabilities: 11-bit values, adapted with shift 5.
constexpr unsigned prob_bits = 11;
// Half of 2048, so a fresh probability treats 0 and 1 as equally likely. Adaptation then keeps it
// between 31 and 2017.
constexpr uint16_t prob_init = 1u << (prob_bits - 1);
constexpr unsigned move_bits = 5;
constexpr uint32_t top_value = 1u << 24;

constexpr unsigned num_states = 12;
constexpr unsigned pos_states_max = 16;
constexpr unsigned len_low_symbols = 8, len_mid_symbols = 8, len_high_symbols = 256;
constexpr unsigned min_match = 2;

// Offsets of the probability groups.
constexpr size_t p_is_match = 0;
constexpr size_t p_is_rep = p_is_match + num_states * pos_states_max;
constexpr size_t p_is_rep0 = p_is_rep + num_states;
constexpr size_t p_is_rep1 = p_is_rep0 + num_states;
constexpr size_t p_is_rep2 = p_is_rep1 + num_states;
constexpr size_t p_is_rep0_long = p_is_rep2 + num_states;
constexpr size_t p_dist_slot = p_is_rep0_long + num_states * pos_states_max;
constexpr size_t p_dist_special = p_dist_slot + 4 * 64;
constexpr size_t p_align = p_dist_special + 114;
// A length coder: choice, choice 2, low and mid trees per position state, high tree.
constexpr size_t len_choice = 0, len_choice2 = 1, len_low = 2;
constexpr size_t len_mid = len_low + pos_states_max * len_low_symbols;
constexpr size_t len_high = len_mid + pos_states_max * len_mid_symbols;
constexpr size_t len_size = len_high + len_high_symbols;
constexpr size_t p_match_len = p_align + 16;
constexpr size_t p_rep_len = p_match_len + len_size;
constexpr size_t p_literal = p_rep_len + len_size;
// A literal context takes 0x300 entries: a plain tree and two used after a match. lc + lp is held
// to 4, hence 16 contexts.
constexpr size_t num_probs = p_literal + 0x300 * 16;
// The buffer is allocated from the header's constant, so a layout change must alter both: 14134
// entries of 2 bytes are 28268.
static_assert(num_probs * 2 == lzma_probabilities_size);

// The range decoder of one chunk: reads bytes from [pos, limit) of the input.
struct range_decoder {
  const unsigned char *in;
  size_t pos;
  size_t limit;
  uint32_t range;
  uint32_t code;
  bool overrun;  // a byte was needed beyond the chunk
};

// One byte is enough to bring range back to 2^24 or more, since a single bit shrinks it by about
// 66 times at most. Past the chunk's end zeros are shifted in and overrun is set, for the callers
// to test later.
__attribute__((always_inline)) inline void normalize(range_decoder &rc) {
  if (rc.range < top_value) {
    rc.range <<= 8;
    if (rc.pos < rc.limit) {
      rc.code = (rc.code << 8) | rc.in[rc.pos++];
    } else {
      rc.code <<= 8;
      rc.overrun = true;
    }
  }
}

// Splits the range in proportion to the probability of a 0, then moves that probability 1/32 of
// the way towards the outcome. With range 0xffffffff and probability 1024 the bound is 0x7ffffc00;
// a code below it gives 0 and raises the probability to 1056, otherwise the bit is 1 and it falls
// to 992.
__attribute__((always_inline)) inline unsigned lzma_decode_bit(range_decoder &rc, uint16_t *prob) {
  normalize(rc);
  uint32_t bound = (rc.range >> prob_bits) * *prob;
  if (rc.code < bound) {
    rc.range = bound;
    *prob = static_cast<uint16_t>(*prob + (((1u << prob_bits) - *prob) >> move_bits));
    return 0;
  }
  rc.range -= bound;
  rc.code -= bound;
  *prob = static_cast<uint16_t>(*prob - (*prob >> move_bits));
  return 1;
}

// Walks a binary tree from node 1, highest bit first; entry 0 of PROBS is not used. For 3 bits
// read as 1, 0, 1 the node goes 1, 3, 6, 13, and 13 - 8 gives 5.
__attribute__((always_inline)) inline unsigned lzma_decode_tree(range_decoder &rc, uint16_t *probs,
                                                                unsigned bits) {
  unsigned m = 1;
  for (unsigned i = 0; i < bits; ++i)
    m = (m << 1) | lzma_decode_bit(rc, probs + m);
  return m - (1u << bits);
}

// The same walk, but the first bit read is the lowest of the result: 1, 1, 0 gives 3 where the
// forward tree gives 6.
__attribute__((always_inline)) inline unsigned
lzma_decode_reverse_tree(range_decoder &rc, uint16_t *probs, unsigned bits) {
  unsigned m = 1, symbol = 0;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned bit = lzma_decode_bit(rc, probs + m);
    m = (m << 1) | bit;
    symbol |= bit << i;
  }
  return symbol;
}

// Bits without a probability: each halves the range. The mask 0u - bit makes the subtraction take
// effect only for a 1.
__attribute__((always_inline)) inline uint32_t lzma_decode_direct(range_decoder &rc,
                                                                  unsigned bits) {
  uint32_t result = 0;
  for (unsigned i = 0; i < bits; ++i) {
    normalize(rc);
    rc.range >>= 1;
    uint32_t bit = rc.code >= rc.range ? 1 : 0;
    rc.code -= rc.range & (0u - bit);
    result = (result << 1) | bit;
  }
  return result;
}

// A length of 2 to 273.
__attribute__((always_inline)) inline unsigned
lzma_decode_length(range_decoder &rc, uint16_t *probs, unsigned pos_state) {
  // The two choice bits split the lengths into 2 to 9, 10 to 17 and 18 to 273. Only the first two
  // groups have a tree per position state.
  if (lzma_decode_bit(rc, probs + len_choice) == 0)
    return min_match + lzma_decode_tree(rc, probs + len_low + pos_state * len_low_symbols, 3);
  if (lzma_decode_bit(rc, probs + len_choice2) == 0)
    return min_match + len_low_symbols +
           lzma_decode_tree(rc, probs + len_mid + pos_state * len_mid_symbols, 3);
  return min_match + len_low_symbols + len_mid_symbols + lzma_decode_tree(rc, probs + len_high, 8);
}

// Why a match failed: the range decoder ran out of its chunk, the distance
// reaches before the dictionary, or the length runs past the output.
decode_status match_failure(const range_decoder &rc, bool too_far) {
  // Tested first because the zeros fed in after the chunk's end make the decoded distance and
  // length meaningless.
  if (rc.overrun)
    return decode_status::truncated;
  return too_far ? decode_status::distance_too_far : decode_status::output_overrun;
}

// What survives from one LZMA chunk to the next within a block. The distances in rep are stored
// less one, so 0 means the previous byte. The probabilities belong to elf_unpack_xz_status, which
// frees them.
struct lzma_state {
  uint16_t *probs;
  unsigned lc, lp, pb;
  unsigned state;
  uint32_t rep[4];
  size_t dict_start;  // output position where the current dictionary starts
};

// Leaves lc, lp, pb and dict_start alone, because the LZMA2 control byte governs those separately.
void reset_state(lzma_state &s) {
  for (size_t i = 0; i < num_probs; ++i)
    s.probs[i] = prob_init;
  s.state = 0;
  s.rep[0] = s.rep[1] = s.rep[2] = s.rep[3] = 0;
}

// Decodes one LZMA chunk from [POS, POS + PACKED) into OUT until OUT_POS
// reaches CHUNK_END.  Stores the input position after it in *NEXT.
decode_status decode_lzma_chunk(lzma_state &s, const unsigned char *in, size_t pos, size_t packed,
                                unsigned char *out, size_t &out_pos, size_t chunk_end,
                                size_t out_size, size_t *next) {
  if (packed < 5)
    return decode_status::truncated;
  range_decoder rc{in, pos + 5, pos + packed, 0xffffffffu, 0, false};
  rc.code = compress::load_be32(in + pos + 1);
  uint16_t *probs = s.probs;
  const unsigned pb_mask = (1u << s.pb) - 1;
  const unsigned lp_mask = (1u << s.lp) - 1;
  const unsigned lc = s.lc;
  unsigned state = s.state;
  uint32_t rep0 = s.rep[0], rep1 = s.rep[1], rep2 = s.rep[2], rep3 = s.rep[3];
  size_t op = out_pos;
  decode_status status = decode_status::ok;
  while (op < chunk_end) {
    unsigned pos_state = static_cast<unsigned>(op) & pb_mask;
    if (lzma_decode_bit(rc, probs + p_is_match + state * pos_states_max + pos_state) == 0) {
      unsigned prev = op > 0 ? out[op - 1] : 0;
      // The context joins the low lp bits of the position with the high lc bits of the previous
      // byte. With lc 3, lp 0 and a previous byte 0x61, the index is 0x61 >> 5 = 3 and the group
      // starts at 3 * 0x300.
      uint16_t *lit = probs + p_literal +
                      0x300 * (((static_cast<unsigned>(op) & lp_mask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
      // States 7 and up mean that the last item was a match. While the decoded bits agree with the
      // byte at the last distance, that byte's next bit picks the tree at 0x100 or 0x200; after
      // the first difference the plain tree finishes the literal.
      if (state >= 7) {
        unsigned match_byte = rep0 + 1 <= op ? out[op - rep0 - 1] : 0;
        do {
          unsigned match_bit = (match_byte >> 7) & 1;
          match_byte <<= 1;
          unsigned bit = lzma_decode_bit(rc, lit + ((1 + match_bit) << 8) + symbol);
          symbol = (symbol << 1) | bit;
          if (match_bit != bit)
            break;
        } while (symbol < 0x100);
      }
      while (symbol < 0x100)
        symbol = (symbol << 1) | lzma_decode_bit(rc, lit + symbol);
      if (op >= out_size) {
        status = decode_status::output_overrun;
        break;
      }
      out[op++] = static_cast<unsigned char>(symbol);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      if (rc.overrun) {
        status = decode_status::truncated;
        break;
      }
      continue;
    }

    unsigned length;
    if (lzma_decode_bit(rc, probs + p_is_rep + state) == 0) {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      length = lzma_decode_length(rc, probs + p_match_len, pos_state);
      state = state < 7 ? 7 : 10;
      unsigned len_state = length - min_match < 3 ? length - min_match : 3;
      unsigned slot = lzma_decode_tree(rc, probs + p_dist_slot + len_state * 64, 6);
      if (slot < 4) {
        rep0 = slot;
      } else {
        // Slots from 4 give the top two bits of the distance and the number of bits below them.
        // Slot 10 has 4 more bits and base 2 << 4 = 32, so rep0 ends up between 32 and 47.
        unsigned direct = (slot >> 1) - 1;
        rep0 = (2 | (slot & 1)) << direct;
        if (slot < 14) {
          // The extra - 1 makes up for tree nodes starting at 1: slot 4 begins at entry 0 of the
          // group, and slot 13 ends at 82 + 31 = 113, the last of its 114.
          rep0 += lzma_decode_reverse_tree(rc, probs + p_dist_special + rep0 - slot - 1, direct);
        } else {
          // From slot 14 only the low 4 bits use probabilities. Slot 14 has 6 extra bits: 2 direct
          // ones, shifted up by 4, then 4 from the align tree.
          rep0 += lzma_decode_direct(rc, direct - 4) << 4;
          rep0 += lzma_decode_reverse_tree(rc, probs + p_align, 4);
        }
      }
    } else if (lzma_decode_bit(rc, probs + p_is_rep0 + state) == 0) {
      if (lzma_decode_bit(rc, probs + p_is_rep0_long + state * pos_states_max + pos_state) == 0) {
        // A single byte from the last distance.
        state = state < 7 ? 9 : 11;
        // A distance used before still needs this check: an uncompressed chunk may have moved
        // dict_start up since, and after a state reset rep0 is 0 even when there is no output yet.
        if (rc.overrun || static_cast<size_t>(rep0) + 1 > op - s.dict_start || op >= out_size) {
          status = match_failure(rc, static_cast<size_t>(rep0) + 1 > op - s.dict_start);
          break;
        }
        out[op] = out[op - rep0 - 1];
        ++op;
        continue;
      }
      length = lzma_decode_length(rc, probs + p_rep_len, pos_state);
      state = state < 7 ? 8 : 11;
    } else {
      // The chosen distance moves to the front and those before it shift down. With 5, 9, 20, 7
      // and rep2 chosen, the order becomes 20, 5, 9, 7.
      uint32_t distance;
      if (lzma_decode_bit(rc, probs + p_is_rep1 + state) == 0) {
        distance = rep1;
      } else {
        if (lzma_decode_bit(rc, probs + p_is_rep2 + state) == 0) {
          distance = rep2;
        } else {
          distance = rep3;
          rep3 = rep2;
        }
        rep2 = rep1;
      }
      rep1 = rep0;
      rep0 = distance;
      length = lzma_decode_length(rc, probs + p_rep_len, pos_state);
      state = state < 7 ? 8 : 11;
    }

    // Widened before the addition, so with a 64-bit size_t a rep0 of 0xffffffff becomes 2^32 and
    // is refused instead of wrapping to 0.
    size_t distance = static_cast<size_t>(rep0) + 1;
    // These tests must precede the copy. op stays between dict_start and out_size, so neither
    // subtraction can wrap.
    if (rc.overrun || distance > op - s.dict_start || length > out_size - op) {
      status = match_failure(rc, distance > op - s.dict_start);
      break;
    }
    compress::copy_match(out + op, distance, length, out_size - op);
    op += length;
  }
  if (status == decode_status::ok) {
    // The last bit may leave a byte shift pending. Doing it here lets rc.pos count that byte too,
    // which decode_block needs when it compares the position with the packed size.
    normalize(rc);
    if (rc.overrun)
      status = decode_status::truncated;
  }
  s.state = state;
  s.rep[0] = rep0;
  s.rep[1] = rep1;
  s.rep[2] = rep2;
  s.rep[3] = rep3;
  out_pos = op;
  *next = rc.pos;
  return status;
}

using compress::load_le32;

// The most the LZMA2 chunks of the block at offset 12 can give, read from
// their headers alone (each chunk states its unpacked and packed sizes), or 0
// when the headers do not lead to the end marker before LIMIT.  The decoder
// holds every chunk to these sizes, so an index that claims more is a lie
// found before anything is allocated.
uint64_t lzma2_output_bound(const unsigned char *in, size_t limit) {
  // The caller has checked that the block header fits. Its first byte is the size in 4-byte units
  // less one: 0x02 means 12 bytes, so the chunks start at offset 24.
  size_t pos = 12 + (static_cast<size_t>(in[12]) + 1) * 4;
  uint64_t bound = 0;
  while (pos < limit) {
    unsigned control = in[pos++];
    if (control == 0)
      return bound;
    size_t unpacked, stored;
    if (control < 0x80) {
      if (control > 2 || limit - pos < 2)
        return 0;
      unpacked = stored = static_cast<size_t>(compress::load_be16(in + pos)) + 1;
      pos += 2;
    } else {
      if (limit - pos < 4)
        return 0;
      // The size less one has 21 bits, the top 5 from the control byte. Control 0xe1 followed by
      // two zero bytes gives 0x10000 + 1 = 65537.
      unpacked = ((static_cast<size_t>(control & 0x1f) << 16) | compress::load_be16(in + pos)) + 1;
      stored = static_cast<size_t>(compress::load_be16(in + pos + 2)) + 1;
      pos += control >= 0xc0 ? 5 : 4;
    }
    // Only 4 bytes were checked above, so the property byte can put pos past LIMIT; without the
    // first test the subtraction would wrap to a huge value.
    if (pos > limit || stored > limit - pos)
      return 0;
    pos += stored;
    bound += unpacked;
  }
  return 0;
}

// Decodes the block that starts at offset 12 and must end at BLOCK_END.
decode_status decode_block(const unsigned char *in, size_t size, size_t block_end,
                           unsigned check_type, lzma_state &s, unsigned char *out,
                           size_t out_size) {
  size_t pos = 12;
  size_t header_size = (static_cast<size_t>(in[pos]) + 1) * 4;
  if (header_size > size - pos)
    return decode_status::truncated;
  if (header_size < 8)
    return decode_status::bad_header;
  const unsigned char *header = in + pos;
  size_t header_data = header_size - 4;
  if (elf_section_crc32(header, header_data) != load_le32(header + header_data))
    return decode_status::checksum;
  unsigned flags = header[1];
  if ((flags & 0x3c) != 0)
    return decode_status::bad_header;
  if ((flags & 0x03) != 0)
    return decode_status::unsupported;
  size_t hp = 2;
  uint64_t value;
  if ((flags & 0x40) != 0 && !lzma_read_varint(header, header_data, &hp, &value))
    return decode_status::bad_header;
  if ((flags & 0x80) != 0 && !lzma_read_varint(header, header_data, &hp, &value))
    return decode_status::bad_header;
  uint64_t filter, property_size;
  if (!lzma_read_varint(header, header_data, &hp, &filter))
    return decode_status::bad_header;
  if (filter != 0x21)
    return decode_status::unsupported;
  // The property byte encodes the dictionary size. It only has to be in range, since matches read
  // straight from the output buffer.
  if (!lzma_read_varint(header, header_data, &hp, &property_size) || property_size != 1 ||
      hp >= header_data || header[hp] > 40)
    return decode_status::bad_header;
  ++hp;
  for (; hp < header_data; ++hp)
    if (header[hp] != 0)
      return decode_status::bad_header;
  pos += header_size;

  size_t op = 0;
  s.lc = s.lp = s.pb = 0;
  s.dict_start = 0;
  reset_state(s);
  for (;;) {
    if (pos >= size)
      return decode_status::truncated;
    unsigned control = in[pos++];
    if (control == 0)
      break;
    if (control < 0x80) {
      if (control > 2)
        return decode_status::bad_block_type;
      if (size - pos < 2)
        return decode_status::truncated;
      size_t length = static_cast<size_t>(compress::load_be16(in + pos)) + 1;
      pos += 2;
      if (length > size - pos)
        return decode_status::truncated;
      if (length > out_size - op)
        return decode_status::output_overrun;
      if (control == 1)
        s.dict_start = op;
      std::memcpy(out + op, in + pos, length);
      op += length;
      pos += length;
      continue;
    }
    if (size - pos < 4)
      return decode_status::truncated;
    size_t unpacked =
        ((static_cast<size_t>(control & 0x1f) << 16) | compress::load_be16(in + pos)) + 1;
    size_t packed = static_cast<size_t>(compress::load_be16(in + pos + 2)) + 1;
    pos += 4;
    // The control ranges build on each other: from 0xa0 the state is reset, from 0xc0 new
    // properties come as well, and from 0xe0 the dictionary also restarts. 0x80 to 0x9f keeps
    // everything.
    if (control >= 0xc0) {
      if (pos >= size)
        return decode_status::truncated;
      unsigned props = in[pos++];
      if (props > 224)
        return decode_status::bad_header;
      // Properties pack as (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2. The limit of 224
      // keeps pb at 4 or less, and so position states below 16.
      unsigned lc = props % 9, lp = (props / 9) % 5, pb = props / 45;
      // A larger sum would index past the 16 literal contexts of the table.
      if (lc + lp > 4)
        return decode_status::bad_header;
      s.lc = lc;
      s.lp = lp;
      s.pb = pb;
    }
    if (control >= 0xa0)
      reset_state(s);
    if (control >= 0xe0)
      s.dict_start = op;
    if (packed > size - pos)
      return decode_status::truncated;
    size_t chunk_start = pos;
    decode_status status =
        decode_lzma_chunk(s, in, pos, packed, out, op, op + unpacked, out_size, &pos);
    if (status != decode_status::ok)
      return status;
    // A chunk uses exactly its packed bytes, so the next one starts where
    // the chunk headers say (lzma2_output_bound relies on it).
    if (pos != chunk_start + packed)
      return decode_status::size_mismatch;
  }
  // The output must be complete.
  if (op != out_size)
    return decode_status::output_short;

  pos = (pos + 3) & ~static_cast<size_t>(3);
  if (check_type != 0 && check_type != 1 && check_type != 4)
    return decode_status::unsupported;
  size_t check_size = check_type == 0 ? 0 : check_type == 1 ? 4 : 8;
  if (pos > size || check_size > size - pos)
    return decode_status::truncated;
  if (check_type == 1 && elf_section_crc32(out, out_size) != load_le32(in + pos))
    return decode_status::checksum;
  pos += check_size;
  return pos == block_end ? decode_status::ok : decode_status::size_mismatch;
}

}  // namespace

// Nine groups of 7 bits fill 63 bits, so the value cannot overflow. Bytes 0x80 0x01 give 0 + (1 <<
// 7) = 128. On failure *POSITION and *VALUE stay untouched.
int lzma_read_varint(const unsigned char *input, size_t input_size, size_t *position,
                     uint64_t *value) {
  size_t pos = *position;
  uint64_t result = 0;
  for (unsigned i = 0; i < 9; ++i) {
    if (pos >= input_size)
      return 0;
    unsigned byte = input[pos++];
    result |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      *position = pos;
      *value = result;
      return 1;
    }
  }
  return 0;
}

// Checks the stream header, the footer and the index that the footer locates, and only then
// allocates and decodes the block. The outputs are cleared first, so a failure leaves null and 0.
decode_status elf_unpack_xz_status(trace_state *state, const unsigned char *input,
                                   size_t input_size, trace_error_callback error_callback,
                                   void *data, unsigned char **output, size_t *output_size) {
  *output = nullptr;
  *output_size = 0;
  static constexpr unsigned char header_magic[6] = {0xfd, '7', 'z', 'X', 'Z', 0};
  if (input_size < 24)
    return decode_status::truncated;
  if (std::memcmp(input, header_magic, 6) != 0 || input[6] != 0 || input[7] > 7)
    return decode_status::bad_header;
  if (elf_section_crc32(input + 6, 2) != load_le32(input + 8))
    return decode_status::checksum;
  unsigned check_type = input[7];
  const unsigned char *footer = input + input_size - 12;
  if (footer[10] != 'Y' || footer[11] != 'Z' || footer[8] != 0 || footer[9] != check_type)
    return decode_status::bad_header;
  if (elf_section_crc32(footer + 4, 6) != load_le32(footer))
    return decode_status::checksum;
  size_t index_size = (static_cast<size_t>(load_le32(footer + 4)) + 1) * 4;
  if (input_size - 12 < index_size + 12)
    return decode_status::size_mismatch;
  size_t index_start = input_size - 12 - index_size;
  const unsigned char *index = input + index_start;
  size_t index_limit = index_size;
  if (index[0] != 0)
    return decode_status::bad_header;
  if (index[1] == 0)
    return decode_status::ok;
  if (index[1] != 1)
    return decode_status::unsupported;
  size_t ip = 2;
  uint64_t unpadded, uncompressed;
  if (!lzma_read_varint(index, index_limit, &ip, &unpadded) ||
      !lzma_read_varint(index, index_limit, &ip, &uncompressed))
    return decode_status::bad_header;
  ip = (ip + 3) & ~static_cast<size_t>(3);
  if (ip + 4 != index_size)
    return decode_status::size_mismatch;
  if (elf_section_crc32(index, ip) != load_le32(index + ip))
    return decode_status::checksum;
  // The unpadded size counts block header, chunks and check. A size of 26 rounds up to 28, and the
  // 12-byte stream header makes 40, where the index must start. Testing unpadded against
  // index_start first keeps the + 3 from wrapping.
  if (unpadded > index_start || ((unpadded + 3) & ~static_cast<uint64_t>(3)) + 12 != index_start)
    return decode_status::size_mismatch;
  if (uncompressed > SIZE_MAX / 2)
    return decode_status::size_mismatch;
  // The block header must lie before the index for its chunks to be walked.
  if ((static_cast<size_t>(input[12]) + 1) * 4 > index_start - 12)
    return decode_status::truncated;
  if (uncompressed > lzma2_output_bound(input, index_start))
    return decode_status::size_mismatch;

  size_t size = static_cast<size_t>(uncompressed);
  // An empty output still gets one byte. Whoever releases the buffer, the caller included, has to
  // pass the same adjusted size, because trace_free is told the size.
  auto *out =
      static_cast<unsigned char *>(trace_alloc(state, size == 0 ? 1 : size, error_callback, data));
  if (out == nullptr)
    return decode_status::out_of_memory;
  auto *probs =
      static_cast<uint16_t *>(trace_alloc(state, lzma_probabilities_size, error_callback, data));
  if (probs == nullptr) {
    trace_free(state, out, size == 0 ? 1 : size, error_callback, data);
    return decode_status::out_of_memory;
  }
  lzma_state s{};
  s.probs = probs;
  decode_status status = decode_block(input, input_size, index_start, check_type, s, out, size);
  trace_free(state, probs, lzma_probabilities_size, error_callback, data);
  if (status != decode_status::ok) {
    trace_free(state, out, size == 0 ? 1 : size, error_callback, data);
    return status;
  }
  *output = out;
  *output_size = size;
  return decode_status::ok;
}

int elf_unpack_xz(trace_state *state, const unsigned char *input, size_t input_size,
                  trace_error_callback error_callback, void *data, unsigned char **output,
                  size_t *output_size) {
  return elf_unpack_xz_status(state, input, input_size, error_callback, data, output,
                              output_size) == decode_status::ok
             ? 1
             : 0;
}
