// zstd decoder for zstd-compressed debug sections.
//
// Work area: three sequence decoding tables (literal lengths, match lengths,
// offsets), the literal Huffman table and scratch space for reading table
// descriptions.  The literals of a block are decoded into the very end of the
// output buffer and copied down to the output position as the sequences use
// them, so a block needs no memory beyond its own output.
#include "backtrace/compress/zstd.h"

#include "backtrace/compress/bytes.h"

#include <array>
#include <cstring>

namespace {

// A sequence decoding table entry.
struct seq_entry {
  uint32_t baseline;
  uint8_t extra_bits;
  uint8_t state_bits;
  uint16_t next_base;
};
static_assert(sizeof(seq_entry) == 8);

// An FSE entry as read from a table description, before conversion.
struct fse_entry {
  uint8_t symbol;
  uint8_t state_bits;
  uint16_t next_base;
};

// The sequence loop shifts by variable counts; on x86-64 a second copy of it
// uses the BMI2 shifts where the processor has them.
#if defined(__x86_64__)
#define VELK_SHIFT_CLONES __attribute__((target_clones("default", "bmi2")))
#else
#define VELK_SHIFT_CLONES
#endif

constexpr size_t ll_table_offset = 0;
constexpr size_t ml_table_offset = 4096;
constexpr size_t of_table_offset = 8192;
constexpr size_t huf_table_offset = 10240;
constexpr size_t scratch_offset = 14336;

// Scratch layout while reading table descriptions.
constexpr size_t scratch_counts = 0;           // 256 normalised counts (int16)
constexpr size_t scratch_next = 512;           // 256 next-state counters (uint16)
constexpr size_t scratch_symbols = 1024;       // up to 512 spread symbols
constexpr size_t scratch_weights = 1536;       // up to 256 Huffman weights
constexpr size_t scratch_weight_table = 1792;  // 64 FSE entries for the weights

constexpr unsigned huf_max_bits = 11;
constexpr unsigned max_ll_symbol = 35, max_ml_symbol = 52, max_of_symbol = 31;
constexpr unsigned max_ll_log = 9, max_ml_log = 9, max_of_log = 8;

using compress::load_le64;

inline unsigned highbit(uint32_t v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

constexpr uint32_t ll_base[36] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,   12,   13,   14,   15,    16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t ll_bits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  1,  1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t ml_base[53] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t ml_bits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                                 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Conversions of an FSE symbol into the baseline and extra bits of a length
// or offset; false for a symbol beyond the kind's largest.
using conversion = bool (*)(unsigned symbol, seq_entry *entry);

constexpr bool zstd_build_literal_baseline(unsigned symbol, seq_entry *entry) {
  if (symbol > max_ll_symbol)
    return false;
  entry->baseline = ll_base[symbol];
  entry->extra_bits = ll_bits[symbol];
  return true;
}

constexpr bool zstd_build_match_baseline(unsigned symbol, seq_entry *entry) {
  if (symbol > max_ml_symbol)
    return false;
  entry->baseline = ml_base[symbol];
  entry->extra_bits = ml_bits[symbol];
  return true;
}

// Offsets: the baseline of a new offset (code 2 and up) already has the 3
// repeat values taken off; codes 0 and 1 give the repeat values 1 to 3.
constexpr bool zstd_build_offset_baseline(unsigned symbol, seq_entry *entry) {
  if (symbol > max_of_symbol)
    return false;
  entry->baseline = symbol <= 1 ? 1u << symbol : (1u << symbol) - 3;
  entry->extra_bits = static_cast<uint8_t>(symbol);
  return true;
}

// Spreads the symbols of a normalised distribution over a table of 2^LOG
// states and gives each state its next-state bits and base.  SYMBOLS has room
// for 2^LOG bytes, NEXT for COUNT counters.  Calls EMIT (state, symbol, bits,
// base) for every state.  False when the spread does not end at position 0.
template <typename Emit>
constexpr bool build_fse(const int16_t *counts, unsigned count, unsigned log,
                         unsigned char *symbols, uint16_t *next, Emit emit) {
  unsigned size = 1u << log;
  unsigned high = size - 1;
  for (unsigned s = 0; s < count; ++s) {
    if (counts[s] == -1) {
      symbols[high--] = static_cast<unsigned char>(s);
      next[s] = 1;
    } else {
      next[s] = static_cast<uint16_t>(counts[s]);
    }
  }
  unsigned step = (size >> 1) + (size >> 3) + 3;
  unsigned mask = size - 1;
  unsigned pos = 0;
  for (unsigned s = 0; s < count; ++s) {
    for (int i = 0; i < counts[s]; ++i) {
      symbols[pos] = static_cast<unsigned char>(s);
      do
        pos = (pos + step) & mask;
      while (pos > high);
    }
  }
  if (pos != 0)
    return false;
  for (unsigned u = 0; u < size; ++u) {
    unsigned s = symbols[u];
    unsigned state = next[s]++;
    unsigned bits = log - (31 - static_cast<unsigned>(__builtin_clz(state)));
    unsigned base = (state << bits) - size;
    emit(u, s, bits, base);
  }
  return true;
}

template <size_t N>
struct predefined_table {
  std::array<seq_entry, N> entries;
};

template <size_t N, size_t C>
constexpr predefined_table<N> make_predefined(const int16_t (&counts)[C], unsigned log,
                                              conversion convert) {
  predefined_table<N> table{};
  unsigned char symbols[N] = {};
  uint16_t next[C] = {};
  build_fse(counts, C, log, symbols, next,
            [&](unsigned u, unsigned s, unsigned bits, unsigned base) {
              convert(s, &table.entries[u]);
              table.entries[u].state_bits = static_cast<uint8_t>(bits);
              table.entries[u].next_base = static_cast<uint16_t>(base);
            });
  return table;
}

constexpr int16_t ll_default_counts[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                           2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                           2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t ml_default_counts[53] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr int16_t of_default_counts[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

constexpr predefined_table<64> ll_predefined =
    make_predefined<64>(ll_default_counts, 6, zstd_build_literal_baseline);
constexpr predefined_table<64> ml_predefined =
    make_predefined<64>(ml_default_counts, 6, zstd_build_match_baseline);
constexpr predefined_table<32> of_predefined =
    make_predefined<32>(of_default_counts, 5, zstd_build_offset_baseline);

// Reads a bit stream backwards, from its last byte towards its first.  The
// 64-bit container holds the 8 bytes at PTR; CONSUMED counts the bits already
// used from its top.  Bits before the stream's first byte read as zeros, and a
// read past them shows as a negative remaining() once PTR has reached START.
// zstd_backward_init and zstd_fetch_bits_backward are its entry points.
// A stream shorter than 8 bytes is read from a caller's 8-byte buffer holding
// it at its top, the PHANTOM bits below it being zeros.  The reader holds no
// storage of its own, so that as a local it lives in registers.
struct backward_reader {
  const unsigned char *start;
  const unsigned char *ptr;
  uint64_t container;
  unsigned consumed;
  unsigned phantom;

  // False for an empty stream or one whose last byte is 0.
  __attribute__((always_inline)) bool init(const unsigned char *begin, const unsigned char *end,
                                           unsigned char *small) {
    if (end <= begin || end[-1] == 0)
      return false;
    size_t length = static_cast<size_t>(end - begin);
    consumed = static_cast<unsigned>(__builtin_clz(end[-1])) - 24 + 1;
    if (length >= 8) {
      start = begin;
      ptr = end - 8;
      phantom = 0;
    } else {
      std::memset(small, 0, 8);
      std::memcpy(small + 8 - length, begin, length);
      start = ptr = small;
      phantom = static_cast<unsigned>(8 * (8 - length));
    }
    container = load_le64(ptr);
    return true;
  }
  __attribute__((always_inline)) void refill() {
    size_t back = consumed >> 3;
    size_t available = static_cast<size_t>(ptr - start);
    if (back > available)
      back = available;
    ptr -= back;
    consumed -= static_cast<unsigned>(back * 8);
    container = load_le64(ptr);
  }
  // The next N bits (N up to 57 - CONSUMED after a refill), without using them.
  __attribute__((always_inline)) unsigned peek(unsigned n) const {
    return static_cast<unsigned>(((container << (consumed & 63)) >> 1) >> (63 - n));
  }
  // The same for 1 to 57 - CONSUMED bits, with CONSUMED below 64.
  __attribute__((always_inline)) unsigned peek_fast(unsigned n) const {
    return static_cast<unsigned>((container << consumed) >> (64 - n));
  }
  __attribute__((always_inline)) unsigned read(unsigned n) {
    unsigned v = peek(n);
    consumed += n;
    return v;
  }
  // Bits still unread; negative after a read past the stream's start.
  __attribute__((always_inline)) long remaining() const {
    return static_cast<long>(ptr - start) * 8 + 64 - static_cast<long>(consumed + phantom);
  }
};

__attribute__((always_inline)) inline bool zstd_backward_init(backward_reader &br,
                                                              const unsigned char *begin,
                                                              const unsigned char *end,
                                                              unsigned char *small) {
  return br.init(begin, end, small);
}

__attribute__((always_inline)) inline void zstd_fetch_bits_backward(backward_reader &br) {
  br.refill();
}

struct seq_decoder {
  const seq_entry *table;
  int log;  // -1: no table yet in this frame
};

struct frame_state {
  unsigned char *work;
  seq_decoder ll, ml, of;
  unsigned huf_log;  // 0: no Huffman table yet
  size_t rep[3];
};

// Reads the normalised counts of an FSE table description with the forward
// reader; COUNTS gets one per symbol up to the last present one.
decode_status read_counts(const unsigned char **position, const unsigned char *end,
                          unsigned max_symbol, unsigned max_log, int16_t *counts,
                          unsigned *symbol_count, unsigned *log_out) {
  compress::forward_bits br{*position, end, 0, 0};
  br.fetch();
  if (br.bits < 4)
    return decode_status::truncated;
  unsigned log = 5 + br.take(4);
  if (log > max_log)
    return decode_status::bad_table;
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  unsigned nbits = log + 1;
  unsigned symbol = 0;
  bool previous_zero = false;
  while (remaining > 1) {
    if (previous_zero) {
      unsigned flag;
      do {
        br.fetch();
        if (br.bits < 2)
          return decode_status::truncated;
        flag = br.take(2);
        for (unsigned i = 0; i < flag; ++i) {
          if (symbol > max_symbol)
            return decode_status::bad_table;
          counts[symbol++] = 0;
        }
      } while (flag == 3);
    }
    if (symbol > max_symbol)
      return decode_status::bad_table;
    br.fetch();
    int max = (2 * threshold - 1) - remaining;
    int count;
    unsigned used;
    if (static_cast<int>(br.val & (threshold - 1)) < max) {
      count = static_cast<int>(br.val & (threshold - 1));
      used = nbits - 1;
    } else {
      count = static_cast<int>(br.val & (2 * threshold - 1));
      if (count >= threshold)
        count -= max;
      used = nbits;
    }
    if (used > br.bits)
      return decode_status::truncated;
    br.take(used);
    --count;
    remaining -= count < 0 ? -count : count;
    counts[symbol++] = static_cast<int16_t>(count);
    previous_zero = count == 0;
    if (remaining < 1)
      return decode_status::bad_table;
    while (remaining < threshold) {
      --nbits;
      threshold >>= 1;
    }
  }
  if (remaining != 1)
    return decode_status::bad_table;
  // The description ends at the byte after its last bit.
  br.align_to_byte();
  *position = br.p;
  *symbol_count = symbol;
  *log_out = log;
  return decode_status::ok;
}

// Reads an FSE table description into TABLE; *LOG holds the largest accuracy
// allowed on entry and the table's on return.
decode_status zstd_read_fse_table(const unsigned char **position, const unsigned char *end,
                                  unsigned char *scratch, unsigned max_symbol, fse_entry *table,
                                  unsigned *log) {
  int16_t *counts = reinterpret_cast<int16_t *>(scratch + scratch_counts);
  unsigned count, table_log;
  if (decode_status status =
          read_counts(position, end, max_symbol, *log, counts, &count, &table_log);
      status != decode_status::ok)
    return status;
  uint16_t *next = reinterpret_cast<uint16_t *>(scratch + scratch_next);
  if (!build_fse(counts, count, table_log, scratch + scratch_symbols, next,
                 [&](unsigned u, unsigned s, unsigned bits, unsigned base) {
                   table[u].symbol = static_cast<uint8_t>(s);
                   table[u].state_bits = static_cast<uint8_t>(bits);
                   table[u].next_base = static_cast<uint16_t>(base);
                 }))
    return decode_status::bad_table;
  *log = table_log;
  return decode_status::ok;
}

// Sets up one sequence decoder by its mode: predefined, run-length, FSE
// description or repeat.
decode_status zstd_unpack_sequence_entry(unsigned mode, const unsigned char **position,
                                         const unsigned char *end, const seq_entry *predefined,
                                         unsigned predefined_log, unsigned char *scratch,
                                         unsigned max_symbol, seq_entry *table, unsigned max_log,
                                         conversion convert, seq_decoder *decoder) {
  switch (mode) {
  case 0:
    decoder->table = predefined;
    decoder->log = static_cast<int>(predefined_log);
    return decode_status::ok;
  case 1: {
    if (*position >= end)
      return decode_status::truncated;
    unsigned symbol = *(*position)++;
    if (!convert(symbol, &table[0]))
      return decode_status::bad_symbol;
    table[0].state_bits = 0;
    table[0].next_base = 0;
    decoder->table = table;
    decoder->log = 0;
    return decode_status::ok;
  }
  case 2: {
    unsigned log = max_log;
    int16_t *counts = reinterpret_cast<int16_t *>(scratch + scratch_counts);
    unsigned count;
    if (decode_status status = read_counts(position, end, max_symbol, max_log, counts, &count, &log);
        status != decode_status::ok)
      return status;
    uint16_t *next = reinterpret_cast<uint16_t *>(scratch + scratch_next);
    bool ok = true;
    if (!build_fse(counts, count, log, scratch + scratch_symbols, next,
                   [&](unsigned u, unsigned s, unsigned bits, unsigned base) {
                     if (!convert(s, &table[u]))
                       ok = false;
                     table[u].state_bits = static_cast<uint8_t>(bits);
                     table[u].next_base = static_cast<uint16_t>(base);
                   }) ||
        !ok)
      return decode_status::bad_table;
    decoder->table = table;
    decoder->log = static_cast<int>(log);
    return decode_status::ok;
  }
  default:
    // Repeat: the previous table of this kind, which must exist.
    return decoder->log >= 0 ? decode_status::ok : decode_status::bad_table;
  }
}

// Decodes the FSE-compressed Huffman weights in [P, END): two interleaved
// states over one backward stream.  Stores the number of weights in *COUNT.
decode_status read_fse_weights(const unsigned char *p, const unsigned char *end,
                               unsigned char *scratch, unsigned char *weights, unsigned *count) {
  fse_entry *table = reinterpret_cast<fse_entry *>(scratch + scratch_weight_table);
  unsigned log = 6;
  if (decode_status status = zstd_read_fse_table(&p, end, scratch, 255, table, &log);
      status != decode_status::ok)
    return status;
  unsigned char small[8];
  backward_reader br;
  if (!zstd_backward_init(br, p, end, small))
    return decode_status::truncated;
  unsigned s1 = br.read(log);
  unsigned s2 = br.read(log);
  zstd_fetch_bits_backward(br);
  if (br.remaining() < 0)
    return decode_status::truncated;
  unsigned n = 0;
  for (;;) {
    if (n + 2 > 255)
      return decode_status::bad_table;
    weights[n++] = table[s1].symbol;
    unsigned b = table[s1].state_bits;
    if (br.remaining() < static_cast<long>(b)) {
      weights[n++] = table[s2].symbol;
      break;
    }
    s1 = table[s1].next_base + br.read(b);
    zstd_fetch_bits_backward(br);
    weights[n++] = table[s2].symbol;
    b = table[s2].state_bits;
    if (br.remaining() < static_cast<long>(b)) {
      if (n + 1 > 255)
        return decode_status::bad_table;
      weights[n++] = table[s1].symbol;
      break;
    }
    s2 = table[s2].next_base + br.read(b);
    zstd_fetch_bits_backward(br);
  }
  *count = n;
  return decode_status::ok;
}

// Reads a Huffman description at *POSITION (within END) and builds the table.
decode_status read_huffman(const unsigned char **position, const unsigned char *end,
                           unsigned char *work, unsigned *huf_log) {
  const unsigned char *p = *position;
  if (p >= end)
    return decode_status::truncated;
  unsigned header = *p++;
  unsigned char *scratch = work + scratch_offset;
  unsigned char *weights = scratch + scratch_weights;
  unsigned n;
  if (header < 128) {
    if (header > static_cast<size_t>(end - p))
      return decode_status::truncated;
    if (decode_status status = read_fse_weights(p, p + header, scratch, weights, &n);
        status != decode_status::ok)
      return status;
    p += header;
  } else {
    n = header - 127;
    size_t bytes = (n + 1) / 2;
    if (bytes > static_cast<size_t>(end - p))
      return decode_status::truncated;
    for (unsigned i = 0; i < n; i += 2) {
      weights[i] = p[i / 2] >> 4;
      weights[i + 1] = p[i / 2] & 15;
    }
    p += bytes;
  }
  uint32_t total = 0;
  unsigned rank[16] = {};
  for (unsigned i = 0; i < n; ++i) {
    unsigned w = weights[i];
    if (w > 12)
      return decode_status::bad_table;
    if (w != 0)
      total += 1u << (w - 1);
    ++rank[w];
  }
  if (total == 0 || total >= (1u << huf_max_bits))
    return decode_status::bad_table;
  unsigned log = highbit(total) + 1;
  uint32_t rest = (1u << log) - total;
  if ((rest & (rest - 1)) != 0)
    return decode_status::bad_table;
  unsigned last = highbit(rest) + 1;
  weights[n] = static_cast<unsigned char>(last);
  ++rank[last];
  if (rank[1] < 2 || (rank[1] & 1) != 0)
    return decode_status::bad_table;
  // Symbols of weight w fill 2^(w-1) entries each, lowest weights first.
  unsigned start[16] = {};
  unsigned position_in_table = 0;
  for (unsigned w = 1; w <= log; ++w) {
    start[w] = position_in_table;
    position_in_table += rank[w] << (w - 1);
  }
  uint16_t *table = reinterpret_cast<uint16_t *>(work + huf_table_offset);
  for (unsigned s = 0; s <= n; ++s) {
    unsigned w = weights[s];
    if (w == 0)
      continue;
    uint16_t entry = static_cast<uint16_t>((s << 8) | (log + 1 - w));
    unsigned length = 1u << (w - 1);
    for (unsigned i = 0; i < length; ++i)
      table[start[w] + i] = entry;
    start[w] += length;
  }
  *huf_log = log;
  *position = p;
  return decode_status::ok;
}

// Decodes one Huffman stream of COUNT literals into OUT.
template <unsigned Log>
bool decode_stream(const unsigned char *begin, const unsigned char *end, const uint16_t *table,
                   unsigned char *out, size_t count) {
  constexpr unsigned log = Log;
  unsigned char small[8];
  backward_reader br;
  if (!zstd_backward_init(br, begin, end, small))
    return false;
  unsigned char *o = out;
  unsigned char *oend = out + count;
  // Five symbols of up to 11 bits per refill while the stream is long enough.
  for (;;) {
    zstd_fetch_bits_backward(br);
    if (br.consumed > 7 || oend - o < 5)
      break;
    uint64_t bits = br.container << br.consumed;
    for (int k = 0; k < 5; ++k) {
      unsigned e = table[bits >> (64 - Log)];
      bits <<= e & 0xff;
      br.consumed += e & 0xff;
      o[k] = static_cast<unsigned char>(e >> 8);
    }
    o += 5;
  }
  while (o < oend) {
    zstd_fetch_bits_backward(br);
    unsigned e = table[br.peek(log)];
    br.consumed += e & 0xff;
    *o++ = static_cast<unsigned char>(e >> 8);
    if (br.remaining() < 0)
      return false;
  }
  return br.remaining() >= 0;
}

// Four streams decoded side by side.
template <unsigned Log>
bool decode_four_streams(const unsigned char *p, const unsigned char *end, const uint16_t *table,
                         unsigned char *out, size_t count) {
  constexpr unsigned log = Log;
  if (end - p < 6)
    return false;
  size_t s1 = compress::load_le16(p), s2 = compress::load_le16(p + 2),
         s3 = compress::load_le16(p + 4);
  p += 6;
  size_t total = static_cast<size_t>(end - p);
  if (s1 + s2 + s3 >= total)
    return false;
  size_t segment = (count + 3) / 4;
  if (3 * segment > count)
    return false;
  const unsigned char *b[5] = {p, p + s1, p + s1 + s2, p + s1 + s2 + s3, end};
  unsigned char *o[4] = {out, out + segment, out + 2 * segment, out + 3 * segment};
  unsigned char *oe[4] = {o[1], o[2], o[3], out + count};
  unsigned char small[4][8];
  backward_reader br0, br1, br2, br3;
  if (!zstd_backward_init(br0, b[0], b[1], small[0]) ||
      !zstd_backward_init(br1, b[1], b[2], small[1]) ||
      !zstd_backward_init(br2, b[2], b[3], small[2]) ||
      !zstd_backward_init(br3, b[3], b[4], small[3]))
    return false;
  unsigned char *o0 = o[0], *o1 = o[1], *o2 = o[2], *o3 = o[3];
  // The fourth stream is the shortest in output; while it has room for five
  // symbols, so have the others.
  for (;;) {
    zstd_fetch_bits_backward(br0);
    zstd_fetch_bits_backward(br1);
    zstd_fetch_bits_backward(br2);
    zstd_fetch_bits_backward(br3);
    if ((br0.consumed | br1.consumed | br2.consumed | br3.consumed) > 7 || oe[3] - o3 < 5)
      break;
    // The containers left-aligned at the next unread bit, so that a lookup
    // is one shift by a constant.
    uint64_t bits0 = br0.container << br0.consumed, bits1 = br1.container << br1.consumed;
    uint64_t bits2 = br2.container << br2.consumed, bits3 = br3.container << br3.consumed;
    for (int k = 0; k < 5; ++k) {
      unsigned e0 = table[bits0 >> (64 - Log)];
      unsigned e1 = table[bits1 >> (64 - Log)];
      unsigned e2 = table[bits2 >> (64 - Log)];
      unsigned e3 = table[bits3 >> (64 - Log)];
      bits0 <<= e0 & 0xff;
      bits1 <<= e1 & 0xff;
      bits2 <<= e2 & 0xff;
      bits3 <<= e3 & 0xff;
      br0.consumed += e0 & 0xff;
      br1.consumed += e1 & 0xff;
      br2.consumed += e2 & 0xff;
      br3.consumed += e3 & 0xff;
      o0[k] = static_cast<unsigned char>(e0 >> 8);
      o1[k] = static_cast<unsigned char>(e1 >> 8);
      o2[k] = static_cast<unsigned char>(e2 >> 8);
      o3[k] = static_cast<unsigned char>(e3 >> 8);
    }
    o0 += 5;
    o1 += 5;
    o2 += 5;
    o3 += 5;
  }
  auto finish = [&](backward_reader &br, unsigned char *out_pos, unsigned char *out_end) {
    while (out_pos < out_end) {
      zstd_fetch_bits_backward(br);
      unsigned e = table[br.peek(log)];
      br.consumed += e & 0xff;
      *out_pos++ = static_cast<unsigned char>(e >> 8);
      if (br.remaining() < 0)
        return false;
    }
    return br.remaining() >= 0;
  };
  if (!finish(br0, o0, oe[0]) || !finish(br1, o1, oe[1]) || !finish(br2, o2, oe[2]) ||
      !finish(br3, o3, oe[3]))
    return false;
  return true;
}

// Reads the literals section of a compressed block into the end of the output
// buffer and stores where they start.
decode_status zstd_read_literals(const unsigned char **position, const unsigned char *block_end,
                                 unsigned char *output_start, unsigned char *output_end,
                                 unsigned char *work, unsigned *huf_log,
                                 unsigned char **literals_start) {
  const unsigned char *p = *position;
  if (p >= block_end)
    return decode_status::truncated;
  unsigned type = p[0] & 3;
  unsigned format = (p[0] >> 2) & 3;
  size_t free_space = static_cast<size_t>(output_end - output_start);
  if (type <= 1) {
    size_t size;
    if ((format & 1) == 0) {
      size = p[0] >> 3;
      p += 1;
    } else if (format == 1) {
      if (block_end - p < 2)
        return decode_status::truncated;
      size = (p[0] >> 4) | (p[1] << 4);
      p += 2;
    } else {
      if (block_end - p < 3)
        return decode_status::truncated;
      size = (p[0] >> 4) | (p[1] << 4) | (static_cast<size_t>(p[2]) << 12);
      p += 3;
    }
    if (size > free_space)
      return decode_status::output_overrun;
    unsigned char *literals = output_end - size;
    if (type == 0) {
      if (size > static_cast<size_t>(block_end - p))
        return decode_status::truncated;
      if (size != 0)
        std::memcpy(literals, p, size);
      p += size;
    } else {
      if (p >= block_end)
        return decode_status::truncated;
      if (size != 0)
        std::memset(literals, *p, size);
      p += 1;
    }
    *literals_start = literals;
    *position = p;
    return decode_status::ok;
  }

  size_t header_size = format <= 1 ? 3 : format + 2;
  if (static_cast<size_t>(block_end - p) < header_size)
    return decode_status::truncated;
  uint64_t h = compress::load_le(p, header_size);
  unsigned size_bits = format <= 1 ? 10 : format == 2 ? 14 : 18;
  size_t regenerated = (h >> 4) & ((1u << size_bits) - 1);
  size_t compressed = (h >> (4 + size_bits)) & ((1u << size_bits) - 1);
  bool four_streams = format != 0;
  p += header_size;
  if (compressed > static_cast<size_t>(block_end - p))
    return decode_status::truncated;
  if (regenerated > free_space)
    return decode_status::output_overrun;
  const unsigned char *end = p + compressed;
  const unsigned char *streams = p;
  if (type == 2) {
    if (decode_status status = read_huffman(&streams, end, work, huf_log);
        status != decode_status::ok)
      return status;
  } else if (*huf_log == 0) {
    // Treeless literals with no earlier table to reuse.
    return decode_status::bad_table;
  }
  const uint16_t *table = reinterpret_cast<const uint16_t *>(work + huf_table_offset);
  unsigned char *literals = output_end - regenerated;
  bool ok = false;
  switch (*huf_log) {
#define VELK_HUFFMAN_CASE(n)                                                                       \
  case n:                                                                                          \
    ok = four_streams ? decode_four_streams<n>(streams, end, table, literals, regenerated)         \
                      : decode_stream<n>(streams, end, table, literals, regenerated);              \
    break;
    VELK_HUFFMAN_CASE(1)
    VELK_HUFFMAN_CASE(2)
    VELK_HUFFMAN_CASE(3)
    VELK_HUFFMAN_CASE(4)
    VELK_HUFFMAN_CASE(5)
    VELK_HUFFMAN_CASE(6)
    VELK_HUFFMAN_CASE(7)
    VELK_HUFFMAN_CASE(8)
    VELK_HUFFMAN_CASE(9)
    VELK_HUFFMAN_CASE(10)
    VELK_HUFFMAN_CASE(11)
#undef VELK_HUFFMAN_CASE
  default:
    return decode_status::bad_table;
  }
  // A Huffman stream that is too short for its literals.
  if (!ok)
    return decode_status::truncated;
  *literals_start = literals;
  *position = end;
  return decode_status::ok;
}

// Why a sequence failed the checks before its copies: the literals it takes
// run past those stored, its match would overwrite the literals still to be
// used, or its offset reaches before the output's start.
decode_status sequence_failure(size_t lit_length, size_t literals_left, size_t match, size_t gap) {
  if (lit_length > literals_left)
    return decode_status::size_mismatch;
  if (match > gap)
    return decode_status::output_overrun;
  return decode_status::distance_too_far;
}

VELK_SHIFT_CLONES decode_status decode_sequences(frame_state &fs, const unsigned char *p,
                                                 const unsigned char *block_end, unsigned char *out,
                                                 unsigned char *&op_inout, unsigned char *oend,
                                                 unsigned char *literals) {
  unsigned char *op = op_inout;
  if (p >= block_end)
    return decode_status::truncated;
  size_t count = *p++;
  if (count >= 128) {
    if (count < 255) {
      if (p >= block_end)
        return decode_status::truncated;
      count = ((count - 128) << 8) + *p++;
    } else {
      if (block_end - p < 2)
        return decode_status::truncated;
      count = compress::load_le16(p) + 0x7f00;
      p += 2;
    }
  }
  unsigned char *lit = literals;
  if (count > 0) {
    if (p >= block_end)
      return decode_status::truncated;
    unsigned modes = *p++;
    unsigned char *work = fs.work;
    unsigned char *scratch = work + scratch_offset;
    decode_status status = zstd_unpack_sequence_entry(
        modes >> 6, &p, block_end, ll_predefined.entries.data(), 6, scratch, max_ll_symbol,
        reinterpret_cast<seq_entry *>(work + ll_table_offset), max_ll_log,
        zstd_build_literal_baseline, &fs.ll);
    if (status == decode_status::ok)
      status = zstd_unpack_sequence_entry(
          (modes >> 4) & 3, &p, block_end, of_predefined.entries.data(), 5, scratch, max_of_symbol,
          reinterpret_cast<seq_entry *>(work + of_table_offset), max_of_log,
          zstd_build_offset_baseline, &fs.of);
    if (status == decode_status::ok)
      status = zstd_unpack_sequence_entry(
          (modes >> 2) & 3, &p, block_end, ml_predefined.entries.data(), 6, scratch, max_ml_symbol,
          reinterpret_cast<seq_entry *>(work + ml_table_offset), max_ml_log,
          zstd_build_match_baseline, &fs.ml);
    if (status != decode_status::ok)
      return status;

    unsigned char small[8];
    backward_reader br;
    if (!zstd_backward_init(br, p, block_end, small))
      return decode_status::truncated;
    const seq_entry *ll_table = fs.ll.table, *ml_table = fs.ml.table, *of_table = fs.of.table;
    unsigned ll_state = br.read(static_cast<unsigned>(fs.ll.log));
    unsigned of_state = br.read(static_cast<unsigned>(fs.of.log));
    unsigned ml_state = br.read(static_cast<unsigned>(fs.ml.log));
    size_t rep[3] = {fs.rep[0], fs.rep[1], fs.rep[2]};
    for (size_t n = 0; n < count; ++n) {
      // One refill leaves at least 57 bits: enough for the extra bits and
      // the three state updates unless the extra bits pass 31.
      zstd_fetch_bits_backward(br);
      const seq_entry ll_e = ll_table[ll_state];
      const seq_entry ml_e = ml_table[ml_state];
      const seq_entry of_e = of_table[of_state];
      size_t offset = of_e.baseline + br.read(of_e.extra_bits);
      size_t match, lit_length;
      if (of_e.extra_bits + ml_e.extra_bits + ll_e.extra_bits > 31) {
        zstd_fetch_bits_backward(br);
        match = ml_e.baseline + br.read(ml_e.extra_bits);
        lit_length = ll_e.baseline + br.read(ll_e.extra_bits);
        zstd_fetch_bits_backward(br);
      } else {
        match = ml_e.baseline + br.read(ml_e.extra_bits);
        lit_length = ll_e.baseline + br.read(ll_e.extra_bits);
      }
      if (of_e.extra_bits > 1) {
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = offset;
      } else {
        // Repeat codes 1 to 3, moved up by one when there are no literals
        // (only literal-length code 0 has baseline 0).
        unsigned ll0 = ll_e.baseline == 0 ? 1 : 0;
        if (of_e.extra_bits == 0) {
          offset = rep[ll0];
          rep[1] = rep[1 - ll0];
          rep[0] = offset;
        } else {
          size_t which = offset + ll0 - 1;
          size_t value = which == 3 ? rep[0] - 1 : rep[which];
          if (which != 1)
            rep[2] = rep[1];
          rep[1] = rep[0];
          rep[0] = offset = value;
        }
      }
      if (n + 1 < count) {
        ll_state = ll_e.next_base + br.read(ll_e.state_bits);
        ml_state = ml_e.next_base + br.read(ml_e.state_bits);
        of_state = of_e.next_base + br.read(of_e.state_bits);
      }

      // The literals still to use lie at [LIT, OEND); the output must not run
      // into them.
      size_t gap = static_cast<size_t>(lit - op);
      // An offset of 0 wraps round and fails with those beyond the output.
      if (lit_length > static_cast<size_t>(oend - lit) || match > gap ||
          offset - 1 >= static_cast<size_t>(op - out) + lit_length)
        return sequence_failure(lit_length, static_cast<size_t>(oend - lit), match, gap);
      if (gap >= match + 16 && static_cast<size_t>(oend - lit) >= lit_length + 16) {
        // Room for whole 16-byte pieces on both sides.
        op = compress::copy_pieces<16>(op, lit, op + lit_length);
        lit += lit_length;
        op = compress::copy_match(op, offset, match, gap);
        continue;
      }
      if (lit_length > 0 && op != lit)
        std::memmove(op, lit, lit_length);
      op += lit_length;
      lit += lit_length;
      op = compress::copy_match(op, offset, match, static_cast<size_t>(lit - op));
    }
    // Reads past the stream's start gave zeros; only now is that an error.
    if (br.remaining() < 0)
      return decode_status::truncated;
    fs.rep[0] = rep[0];
    fs.rep[1] = rep[1];
    fs.rep[2] = rep[2];
  }
  size_t rest = static_cast<size_t>(oend - lit);
  if (rest > 0 && op != lit)
    std::memmove(op, lit, rest);
  op_inout = op + rest;
  return decode_status::ok;
}

}  // namespace

namespace {

// A block never holds more than this, whatever the frame's window.
constexpr size_t zstd_block_maximum = 128 * 1024;

// Reads the frame header at INPUT: on success *POSITION is just past it and
// *CONTENT_SIZE holds the frame's content size.
decode_status read_frame_header(const unsigned char *input, size_t input_length,
                                const unsigned char **position, unsigned *descriptor_out,
                                uint64_t *content_size) {
  const unsigned char *p = input;
  const unsigned char *end = input + input_length;
  if (input_length < 4)
    return decode_status::truncated;
  if (compress::load_le32(p) != 0xfd2fb528u)
    return decode_status::bad_header;
  if (input_length < 5)
    return decode_status::truncated;
  unsigned descriptor = p[4];
  if ((descriptor & 0x08) != 0)
    return decode_status::bad_header;
  if ((descriptor & 0x03) != 0)
    return decode_status::unsupported;
  p += 5;
  // Without the single-segment flag a window descriptor comes first.  The
  // output always holds the whole content, so the window only has to be a
  // valid one; the content size must still be there to check against.
  bool single_segment = (descriptor & 0x20) != 0;
  unsigned size_flag = descriptor >> 6;
  if (!single_segment) {
    if (p >= end)
      return decode_status::truncated;
    ++p;
    if (size_flag == 0)
      return decode_status::unsupported;
  }
  static constexpr size_t size_bytes[4] = {1, 2, 4, 8};
  size_t n = size_bytes[size_flag];
  if (static_cast<size_t>(end - p) < n)
    return decode_status::truncated;
  uint64_t size = compress::load_le(p, n);
  if (n == 2)
    size += 256;
  *position = p + n;
  *descriptor_out = descriptor;
  *content_size = size;
  return decode_status::ok;
}

}  // namespace

int zstd_frame_can_produce(const unsigned char *input, size_t input_length, uint64_t output_size) {
  const unsigned char *p;
  unsigned descriptor;
  uint64_t content_size;
  if (read_frame_header(input, input_length, &p, &descriptor, &content_size) !=
          decode_status::ok ||
      content_size != output_size)
    return 0;
  // Each block header says how much its block can give: a raw or run-length
  // block its size, a compressed one at most a block's maximum.
  const unsigned char *end = input + input_length;
  uint64_t bound = 0;
  bool last = false;
  while (!last && bound < output_size) {
    if (end - p < 3)
      return 0;
    uint32_t header = static_cast<uint32_t>(compress::load_le(p, 3));
    p += 3;
    last = (header & 1) != 0;
    unsigned type = (header >> 1) & 3;
    size_t size = header >> 3;
    size_t stored = type == 0 ? size : type == 1 ? 1 : type == 2 ? size : 0;
    if (type == 3 || size > zstd_block_maximum || stored > static_cast<size_t>(end - p))
      return 0;
    bound += type == 2 ? zstd_block_maximum : size;
    p += stored;
  }
  return bound >= output_size;
}

decode_status zstd_decompress_frame_status(const unsigned char *input, size_t input_length,
                                          unsigned char *work_area, unsigned char *output,
                                          size_t output_size) {
  const unsigned char *p;
  const unsigned char *end = input + input_length;
  unsigned descriptor;
  uint64_t content_size;
  decode_status header_status =
      read_frame_header(input, input_length, &p, &descriptor, &content_size);
  if (header_status != decode_status::ok)
    return header_status;
  if (content_size != output_size)
    return decode_status::size_mismatch;

  frame_state fs;
  fs.work = work_area;
  fs.ll = fs.ml = fs.of = seq_decoder{nullptr, -1};
  fs.huf_log = 0;
  fs.rep[0] = 1;
  fs.rep[1] = 4;
  fs.rep[2] = 8;
  unsigned char *op = output;
  unsigned char *oend = output + output_size;
  bool last = false;
  while (!last) {
    if (end - p < 3)
      return decode_status::truncated;
    uint32_t header = static_cast<uint32_t>(compress::load_le(p, 3));
    p += 3;
    last = (header & 1) != 0;
    unsigned type = (header >> 1) & 3;
    size_t size = header >> 3;
    // A block's stored and decoded sizes are both bounded, which is what lets
    // zstd_frame_can_produce judge a claimed size from the block headers.
    if (size > zstd_block_maximum)
      return decode_status::bad_header;
    switch (type) {
    case 0:
      if (size > static_cast<size_t>(end - p))
        return decode_status::truncated;
      if (size > static_cast<size_t>(oend - op))
        return decode_status::output_overrun;
      if (size != 0)
        std::memcpy(op, p, size);
      op += size;
      p += size;
      break;
    case 1:
      if (p >= end)
        return decode_status::truncated;
      if (size > static_cast<size_t>(oend - op))
        return decode_status::output_overrun;
      if (size != 0)
        std::memset(op, *p, size);
      op += size;
      p += 1;
      break;
    case 2: {
      if (size > static_cast<size_t>(end - p))
        return decode_status::truncated;
      const unsigned char *block_end = p + size;
      unsigned char *block_oend =
          static_cast<size_t>(oend - op) > zstd_block_maximum ? op + zstd_block_maximum : oend;
      unsigned char *literals;
      decode_status status =
          zstd_read_literals(&p, block_end, op, block_oend, work_area, &fs.huf_log, &literals);
      if (status == decode_status::ok)
        status = decode_sequences(fs, p, block_end, output, op, block_oend, literals);
      if (status != decode_status::ok)
        return status;
      p = block_end;
      break;
    }
    default:
      return decode_status::bad_block_type;
    }
  }
  if ((descriptor & 0x04) != 0) {
    if (end - p < 4)
      return decode_status::truncated;
    p += 4;
  }
  if (p != end)
    return decode_status::trailing_data;
  if (op != oend)
    return decode_status::output_short;
  return decode_status::ok;
}

int zstd_decompress_frame(const unsigned char *input, size_t input_length, unsigned char *work_area,
                          unsigned char *output, size_t output_size) {
  return zstd_decompress_frame_status(input, input_length, work_area, output, output_size) ==
                 decode_status::ok
             ? 1
             : 0;
}
