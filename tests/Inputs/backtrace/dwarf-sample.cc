// DWARF lookup fixture: inlined calls two and three deep, templates, a class
// with constructor and destructor, static and external functions in several
// sections.  It needs no C library, so that it links freestanding too.
#include "dwarf-sample.h"

namespace sample {

volatile int sink;

namespace {
int step(int v) { return clamp(v * 3, -50, 50) + scale(v, 2); }
}  // namespace

int walk_list(int n) {
  counter c;
  for (int i = 0; i < n; ++i)
    c.add(step(i));
  return c.total;
}

}  // namespace sample

#define MANY(n)                                                                 \
  __attribute__((noinline)) int f##n(int x) {                                   \
    return sample::clamp(x + n, -n, n) + sample::scale(x, n % 3);               \
  }
MANY(1) MANY(2) MANY(3) MANY(4) MANY(5) MANY(6) MANY(7) MANY(8)
MANY(9) MANY(10) MANY(11) MANY(12) MANY(13) MANY(14) MANY(15) MANY(16)

extern "C" int main() {
  int r = sample::walk_list(sample::sink + 5);
  r += f1(r) + f2(r) + f3(r) + f4(r) + f5(r) + f6(r) + f7(r) + f8(r);
  r += f9(r) + f10(r) + f11(r) + f12(r) + f13(r) + f14(r) + f15(r) + f16(r);
  return static_cast<int>(sample::mix(r, sample::sink)) & 1;
}
