// A deterministic, branch-free merge sort with sorting networks for the
// small cases.  It is not stable.
#pragma once

#include <cstddef>
#include <cstdint>

using sort_compare_function = int (*)(const void *, const void *);

// Sorts N elements of ELEMENT_SIZE bytes at BASE in ascending order of
// COMPARE (only the sign of its result matters).  Scratch space of up to 256
// bytes lives on the stack; larger sorts allocate it.
void merge_sort_array(void *base, size_t n, size_t element_size, sort_compare_function compare);

// A XOR B (as addresses) when COMPARE (A, B) is negative, else 0.
inline uintptr_t cmp_swap_mask(const void *a, const void *b, sort_compare_function compare) {
  uintptr_t mask = -static_cast<uintptr_t>(compare(a, b) < 0);
  return (reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b)) & mask;
}

// State of one merge_sort_array call.
struct sort_context {
  sort_compare_function compare;
  char *out;          // current output pointer
  size_t n;           // current element count
  size_t size;        // element size
  size_t network_limit; // largest count sorted by a network (5)
};

// Sorts N elements from IN into OUT (which may equal IN), with TMP as scratch
// for N / 2 elements when IN equals OUT.
void merge_sort_step(char *in, sort_context *context, size_t n, char *out, char *tmp);
