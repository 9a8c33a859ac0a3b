// Inline helpers of the DWARF lookup fixtures: calls into them from another
// file give inlined frames whose call positions lie in that file.
#pragma once

namespace sample {

extern volatile int sink;

template <typename T> inline T scale(T x, int by) {
  for (int i = 0; i < by; ++i)
    sink = sink + static_cast<int>(x);
  return x * static_cast<T>(by);
}

inline int clamp(int x, int lo, int hi) {
  if (x < lo)
    return scale(lo, 2);
  if (x > hi)
    return scale(hi, 3);
  return scale(x, 1);
}

struct counter {
  int total = 0;
  counter() { sink = sink + 1; }
  ~counter() { sink = sink - total; }
  void add(int v) { total += clamp(v, -100, 100); }
};

int walk_list(int n);
long mix(long a, long b);

}  // namespace sample
