// The backtrace reader's sort: a quicksort that recurses into the smaller
// part only, so that its stack depth stays logarithmic on any input.
#include "backtrace/state.h"

namespace {

void swap_bytes(unsigned char *a, unsigned char *b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

void trace_sort(void *base_arg, size_t count, size_t size,
                int (*compare)(const void *, const void *)) {
  auto *base = static_cast<unsigned char *>(base_arg);
  for (;;) {
    if (count < 2)
      return;
    // The middle element is the pivot, moved to the front.
    swap_bytes(base, base + (count / 2) * size, size);
    size_t mid = 0;
    for (size_t i = 1; i < count; ++i) {
      if (compare(base, base + i * size) > 0) {
        ++mid;
        if (i != mid)
          swap_bytes(base + mid * size, base + i * size, size);
      }
    }
    if (mid > 0)
      swap_bytes(base, base + mid * size, size);
    if (2 * mid < count) {
      trace_sort(base, mid, size, compare);
      base += (mid + 1) * size;
      count -= mid + 1;
    } else {
      trace_sort(base + (mid + 1) * size, count - mid - 1, size, compare);
      count = mid;
    }
  }
}
