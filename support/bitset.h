// A bit set of a size fixed at compile time, with its debug printers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/alloc.h"

template <unsigned N>
struct fixed_bit_set {
  static_assert(N > 0);
  uint32_t n_bits = N;
  uint32_t n_words = (N + 63) / 64;
  uint64_t words[(N + 63) / 64] = {}; // bit i is bit i % 64 of word i / 64

  bool test(unsigned bit) const {
    SUPPORT_ASSERT(bit < N, "test");
    return (words[bit / 64] >> (bit % 64)) & 1;
  }
  void set(unsigned bit) {
    SUPPORT_ASSERT(bit < N, "set");
    words[bit / 64] |= uint64_t(1) << (bit % 64);
  }
  void reset(unsigned bit) {
    SUPPORT_ASSERT(bit < N, "reset");
    words[bit / 64] &= ~(uint64_t(1) << (bit % 64));
  }
};

template <unsigned N>
void fixed_bit_set_clear(fixed_bit_set<N> &bits) {
  memset(bits.words, 0, bits.n_words * 8);
}

// Two spaces, then every bit as 0 or 1, with a space before bits 10, 20, ...
template <unsigned N>
void fixed_bit_set_dump_bits(FILE *out, const fixed_bit_set<N> &bits) {
  fprintf(out, "  ");
  for (unsigned i = 0; i < bits.n_bits; ++i) {
    if (i > 0 && i % 10 == 0)
      fputc(' ', out);
    fprintf(out, "%d", bits.test(i) ? 1 : 0);
  }
  fputc('\n', out);
}

// "n_bits = N, set = {" and the numbers of the set bits, wrapped after
// column 70, then "}".
template <unsigned N>
void fixed_bit_set_dump_set(FILE *out, const fixed_bit_set<N> &bits) {
  fprintf(out, "n_bits = %d, set = {", static_cast<int>(bits.n_bits));
  int column = 30;
  for (unsigned i = 0; i < bits.n_bits; ++i) {
    if (!bits.test(i))
      continue;
    if (column > 70) {
      fprintf(out, "\n  ");
      column = 0;
    }
    column += fprintf(out, "%d ", static_cast<int>(i));
  }
  fprintf(out, "}\n");
}

// Standard-error forms for use from a debugger; the pointer forms print
// "<nil>" for a null set.
template <unsigned N>
void fixed_bit_set_debug_bits(const fixed_bit_set<N> &bits) {
  fixed_bit_set_dump_bits(stderr, bits);
}
template <unsigned N>
void fixed_bit_set_debug_bits(const fixed_bit_set<N> *bits) {
  if (bits)
    fixed_bit_set_dump_bits(stderr, *bits);
  else
    fprintf(stderr, "<nil>\n");
}
template <unsigned N>
void fixed_bit_set_debug_set(const fixed_bit_set<N> &bits) {
  fixed_bit_set_dump_set(stderr, bits);
}
template <unsigned N>
void fixed_bit_set_debug_set(const fixed_bit_set<N> *bits) {
  if (bits)
    fixed_bit_set_dump_set(stderr, *bits);
  else
    fprintf(stderr, "<nil>\n");
}
