// xz and LZMA2 decoder for MiniDebugInfo sections.
#include "backtrace/compress/xz.h"

#include "backtrace/compress/crc32.h"

#include <cstring>

namespace {

// Adaptive probabilities: 11-bit values, adapted with shift 5.
constexpr unsigned prob_bits = 11;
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
constexpr size_t num_probs = p_literal + 0x300 * 16;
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

__attribute__((always_inline)) inline unsigned lzma_decode_tree(range_decoder &rc, uint16_t *probs,
                                                                unsigned bits) {
  unsigned m = 1;
  for (unsigned i = 0; i < bits; ++i)
    m = (m << 1) | lzma_decode_bit(rc, probs + m);
  return m - (1u << bits);
}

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
  if (lzma_decode_bit(rc, probs + len_choice) == 0)
    return min_match + lzma_decode_tree(rc, probs + len_low + pos_state * len_low_symbols, 3);
  if (lzma_decode_bit(rc, probs + len_choice2) == 0)
    return min_match + len_low_symbols +
           lzma_decode_tree(rc, probs + len_mid + pos_state * len_mid_symbols, 3);
  return min_match + len_low_symbols + len_mid_symbols + lzma_decode_tree(rc, probs + len_high, 8);
}

struct lzma_state {
  uint16_t *probs;
  unsigned lc, lp, pb;
  unsigned state;
  uint32_t rep[4];
  size_t dict_start;  // output position where the current dictionary starts
};

void reset_state(lzma_state &s) {
  for (size_t i = 0; i < num_probs; ++i)
    s.probs[i] = prob_init;
  s.state = 0;
  s.rep[0] = s.rep[1] = s.rep[2] = s.rep[3] = 0;
}

// Decodes one LZMA chunk from [POS, POS + PACKED) into OUT until OUT_POS
// reaches CHUNK_END.  Returns the input position after it, or 0 on failure.
size_t decode_lzma_chunk(lzma_state &s, const unsigned char *in, size_t pos, size_t packed,
                         unsigned char *out, size_t &out_pos, size_t chunk_end, size_t out_size) {
  if (packed < 5)
    return 0;
  range_decoder rc{in, pos + 5, pos + packed, 0xffffffffu, 0, false};
  rc.code = (static_cast<uint32_t>(in[pos + 1]) << 24) | (in[pos + 2] << 16) | (in[pos + 3] << 8) |
            in[pos + 4];
  uint16_t *probs = s.probs;
  const unsigned pb_mask = (1u << s.pb) - 1;
  const unsigned lp_mask = (1u << s.lp) - 1;
  const unsigned lc = s.lc;
  unsigned state = s.state;
  uint32_t rep0 = s.rep[0], rep1 = s.rep[1], rep2 = s.rep[2], rep3 = s.rep[3];
  size_t op = out_pos;
  bool ok = true;
  while (op < chunk_end) {
    unsigned pos_state = static_cast<unsigned>(op) & pb_mask;
    if (lzma_decode_bit(rc, probs + p_is_match + state * pos_states_max + pos_state) == 0) {
      unsigned prev = op > 0 ? out[op - 1] : 0;
      uint16_t *lit = probs + p_literal +
                      0x300 * (((static_cast<unsigned>(op) & lp_mask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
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
        ok = false;
        break;
      }
      out[op++] = static_cast<unsigned char>(symbol);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      if (rc.overrun) {
        ok = false;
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
        unsigned direct = (slot >> 1) - 1;
        rep0 = (2 | (slot & 1)) << direct;
        if (slot < 14) {
          rep0 += lzma_decode_reverse_tree(rc, probs + p_dist_special + rep0 - slot - 1, direct);
        } else {
          rep0 += lzma_decode_direct(rc, direct - 4) << 4;
          rep0 += lzma_decode_reverse_tree(rc, probs + p_align, 4);
        }
      }
    } else if (lzma_decode_bit(rc, probs + p_is_rep0 + state) == 0) {
      if (lzma_decode_bit(rc, probs + p_is_rep0_long + state * pos_states_max + pos_state) == 0) {
        // A single byte from the last distance.
        state = state < 7 ? 9 : 11;
        if (rc.overrun || static_cast<size_t>(rep0) + 1 > op - s.dict_start || op >= out_size) {
          ok = false;
          break;
        }
        out[op] = out[op - rep0 - 1];
        ++op;
        continue;
      }
      length = lzma_decode_length(rc, probs + p_rep_len, pos_state);
      state = state < 7 ? 8 : 11;
    } else {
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

    size_t distance = static_cast<size_t>(rep0) + 1;
    if (rc.overrun || distance > op - s.dict_start || length > out_size - op) {
      ok = false;
      break;
    }
    unsigned char *dst = out + op;
    const unsigned char *src = dst - distance;
    if (distance == 1) {
      std::memset(dst, src[0], length);
    } else if (distance >= length) {
      std::memcpy(dst, src, length);
    } else {
      for (unsigned i = 0; i < length; ++i)
        dst[i] = src[i];
    }
    op += length;
  }
  if (ok) {
    normalize(rc);
    ok = !rc.overrun;
  }
  s.state = state;
  s.rep[0] = rep0;
  s.rep[1] = rep1;
  s.rep[2] = rep2;
  s.rep[3] = rep3;
  out_pos = op;
  return ok ? rc.pos : 0;
}

inline uint32_t load32le(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Decodes the block that starts at offset 12 and must end at BLOCK_END.
bool decode_block(const unsigned char *in, size_t size, size_t block_end, unsigned check_type,
                  lzma_state &s, unsigned char *out, size_t out_size) {
  size_t pos = 12;
  size_t header_size = (static_cast<size_t>(in[pos]) + 1) * 4;
  if (header_size > size - pos || header_size < 8)
    return false;
  const unsigned char *header = in + pos;
  size_t header_data = header_size - 4;
  if (elf_section_crc32(header, header_data) != load32le(header + header_data))
    return false;
  unsigned flags = header[1];
  if ((flags & 0x3c) != 0 || (flags & 0x03) != 0)
    return false;
  size_t hp = 2;
  uint64_t value;
  if ((flags & 0x40) != 0 && !lzma_read_varint(header, header_data, &hp, &value))
    return false;
  if ((flags & 0x80) != 0 && !lzma_read_varint(header, header_data, &hp, &value))
    return false;
  uint64_t filter, property_size;
  if (!lzma_read_varint(header, header_data, &hp, &filter) || filter != 0x21 ||
      !lzma_read_varint(header, header_data, &hp, &property_size) || property_size != 1 ||
      hp >= header_data || header[hp] > 40)
    return false;
  ++hp;
  for (; hp < header_data; ++hp)
    if (header[hp] != 0)
      return false;
  pos += header_size;

  size_t op = 0;
  s.lc = s.lp = s.pb = 0;
  s.dict_start = 0;
  reset_state(s);
  for (;;) {
    if (pos >= size)
      return false;
    unsigned control = in[pos++];
    if (control == 0)
      break;
    if (control < 0x80) {
      if (control > 2 || size - pos < 2)
        return false;
      size_t length = ((static_cast<size_t>(in[pos]) << 8) | in[pos + 1]) + 1;
      pos += 2;
      if (length > size - pos || length > out_size - op)
        return false;
      if (control == 1)
        s.dict_start = op;
      std::memcpy(out + op, in + pos, length);
      op += length;
      pos += length;
      continue;
    }
    if (size - pos < 4)
      return false;
    size_t unpacked = ((static_cast<size_t>(control & 0x1f) << 16) |
                       (static_cast<size_t>(in[pos]) << 8) | in[pos + 1]) +
                      1;
    size_t packed = ((static_cast<size_t>(in[pos + 2]) << 8) | in[pos + 3]) + 1;
    pos += 4;
    if (control >= 0xc0) {
      if (pos >= size)
        return false;
      unsigned props = in[pos++];
      if (props > 224)
        return false;
      unsigned lc = props % 9, lp = (props / 9) % 5, pb = props / 45;
      if (lc + lp > 4)
        return false;
      s.lc = lc;
      s.lp = lp;
      s.pb = pb;
    }
    if (control >= 0xa0)
      reset_state(s);
    if (control >= 0xe0)
      s.dict_start = op;
    if (packed > size - pos)
      return false;
    pos = decode_lzma_chunk(s, in, pos, packed, out, op, op + unpacked, out_size);
    if (pos == 0)
      return false;
  }
  // The output must be complete.
  if (op != out_size)
    return false;

  pos = (pos + 3) & ~static_cast<size_t>(3);
  size_t check_size = check_type == 0 ? 0 : check_type == 1 ? 4 : check_type == 4 ? 8 : 99;
  if (check_size == 99 || pos > size || check_size > size - pos)
    return false;
  if (check_type == 1 && elf_section_crc32(out, out_size) != load32le(in + pos))
    return false;
  pos += check_size;
  return pos == block_end;
}

}  // namespace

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

int elf_unpack_xz(trace_state *state, const unsigned char *input, size_t input_size,
                  trace_error_callback error_callback, void *data, unsigned char **output,
                  size_t *output_size) {
  *output = nullptr;
  *output_size = 0;
  static constexpr unsigned char header_magic[6] = {0xfd, '7', 'z', 'X', 'Z', 0};
  if (input_size < 24 || std::memcmp(input, header_magic, 6) != 0 || input[6] != 0 ||
      input[7] > 7 || elf_section_crc32(input + 6, 2) != load32le(input + 8))
    return 0;
  unsigned check_type = input[7];
  const unsigned char *footer = input + input_size - 12;
  if (footer[10] != 'Y' || footer[11] != 'Z' || footer[8] != 0 || footer[9] != check_type ||
      elf_section_crc32(footer + 4, 6) != load32le(footer))
    return 0;
  size_t index_size = (static_cast<size_t>(load32le(footer + 4)) + 1) * 4;
  if (input_size - 12 < index_size + 12)
    return 0;
  size_t index_start = input_size - 12 - index_size;
  const unsigned char *index = input + index_start;
  size_t index_limit = index_size;
  if (index[0] != 0)
    return 0;
  if (index[1] == 0)
    return 1;
  if (index[1] != 1)
    return 0;
  size_t ip = 2;
  uint64_t unpadded, uncompressed;
  if (!lzma_read_varint(index, index_limit, &ip, &unpadded) ||
      !lzma_read_varint(index, index_limit, &ip, &uncompressed))
    return 0;
  ip = (ip + 3) & ~static_cast<size_t>(3);
  if (ip + 4 != index_size || elf_section_crc32(index, ip) != load32le(index + ip))
    return 0;
  if (unpadded > index_start || ((unpadded + 3) & ~static_cast<uint64_t>(3)) + 12 != index_start)
    return 0;
  if (uncompressed > SIZE_MAX / 2)
    return 0;

  size_t size = static_cast<size_t>(uncompressed);
  auto *out =
      static_cast<unsigned char *>(trace_alloc(state, size == 0 ? 1 : size, error_callback, data));
  if (out == nullptr)
    return 0;
  auto *probs =
      static_cast<uint16_t *>(trace_alloc(state, lzma_probabilities_size, error_callback, data));
  if (probs == nullptr) {
    trace_free(state, out, size == 0 ? 1 : size, error_callback, data);
    return 0;
  }
  lzma_state s{};
  s.probs = probs;
  bool ok = decode_block(input, input_size, index_start, check_type, s, out, size);
  trace_free(state, probs, lzma_probabilities_size, error_callback, data);
  if (!ok) {
    trace_free(state, out, size == 0 ? 1 : size, error_callback, data);
    return 0;
  }
  *output = out;
  *output_size = size;
  return 1;
}
