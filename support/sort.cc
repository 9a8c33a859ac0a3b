#include "support/sort.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

// Copies the elements that E[0..N) point at, in that order, to OUT; every
// element is read before any is written, so OUT may overlap them.
void reorder(const sort_context *c, char *const *e, size_t n, char *out) {
  size_t size = c->size;
  if (size == 8 || size == 4) {
    uint64_t words[5];
    for (size_t i = 0; i < n; ++i)
      memcpy(&words[i], e[i], size);
    for (size_t i = 0; i < n; ++i)
      memcpy(out + i * size, &words[i], size);
    return;
  }
  size_t offset = 0;
  for (; offset + 8 <= size; offset += 8) {
    uint64_t words[5];
    for (size_t i = 0; i < n; ++i)
      memcpy(&words[i], e[i] + offset, 8);
    for (size_t i = 0; i < n; ++i)
      memcpy(out + i * size + offset, &words[i], 8);
  }
  for (; offset < size; ++offset) {
    char bytes[5];
    for (size_t i = 0; i < n; ++i)
      bytes[i] = e[i][offset];
    for (size_t i = 0; i < n; ++i)
      out[i * size + offset] = bytes[i];
  }
}

void network_sort(char *in, sort_context *c, size_t n, char *out) {
  char *e[5];
  for (size_t i = 0; i < n; ++i)
    e[i] = in + i * c->size;
  // Swap the pointers A and B when B is less than A.
  auto cmp = [c](char *&a, char *&b) {
    uintptr_t mask = cmp_swap_mask(b, a, c->compare);
    a = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(a) ^ mask);
    b = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(b) ^ mask);
  };
  switch (n) {
  case 2:
    cmp(e[0], e[1]);
    break;
  case 3:
    cmp(e[0], e[1]);
    cmp(e[1], e[2]);
    cmp(e[0], e[1]);
    break;
  case 4:
    cmp(e[0], e[1]);
    cmp(e[2], e[3]);
    cmp(e[0], e[2]);
    cmp(e[1], e[3]);
    cmp(e[1], e[2]);
    break;
  case 5:
    cmp(e[0], e[1]);
    cmp(e[3], e[4]);
    cmp(e[2], e[4]);
    cmp(e[2], e[3]);
    cmp(e[0], e[3]);
    cmp(e[1], e[4]);
    cmp(e[0], e[2]);
    cmp(e[1], e[3]);
    cmp(e[1], e[2]);
    break;
  }
  reorder(c, e, n, out);
}

inline void move_element(char *to, const char *from, size_t size) {
  if (size == 8)
    memcpy(to, from, 8);
  else if (size == 4)
    memcpy(to, from, 4);
  else
    memcpy(to, from, size);
}

} // namespace

void merge_sort_step(char *in, sort_context *c, size_t n, char *out, char *tmp) {
  if (n <= c->network_limit) {
    network_sort(in, c, n, out);
    return;
  }
  size_t size = c->size;
  size_t nl = n / 2, nr = n - nl;
  char *mid = in + nl * size;
  char *r = out + nl * size;
  char *l = in == out ? tmp : in;
  // Sort the right half into the right half of OUT, then the left half into
  // L (the right half of IN is free by then and serves as scratch).
  merge_sort_step(mid, c, nr, r, l);
  merge_sort_step(in, c, nl, l, mid);

  char *l_end = l + nl * size;
  char *end = out + n * size;
  c->out = out;
  c->n = n;
  for (;;) {
    // Take the right element when it is less, else the left one (ties go left).
    uintptr_t mask = -static_cast<uintptr_t>(c->compare(r, l) < 0);
    const char *take = reinterpret_cast<const char *>(
        reinterpret_cast<uintptr_t>(l) ^
        ((reinterpret_cast<uintptr_t>(l) ^ reinterpret_cast<uintptr_t>(r)) & mask));
    move_element(out, take, size);
    out += size;
    r += size & mask;
    l += size & ~mask;
    if (r == end) {
      // The right run is used up: the rest of the left run goes at the end.
      memcpy(out, l, static_cast<size_t>(l_end - l));
      return;
    }
    if (l == l_end)
      return; // the remaining right elements are already in place
  }
}

void merge_sort_array(void *base, size_t n, size_t element_size, sort_compare_function compare) {
  if (n < 2)
    return;
  sort_context context = {compare, static_cast<char *>(base), n, element_size, 5};
  size_t scratch_size = n / 2 * element_size;
  alignas(16) char stack_scratch[256];
  char *scratch = scratch_size <= sizeof stack_scratch
                      ? stack_scratch
                      : static_cast<char *>(checked_malloc(scratch_size));
  merge_sort_step(static_cast<char *>(base), &context, n, static_cast<char *>(base), scratch);
  if (scratch != stack_scratch)
    free(scratch);
}
