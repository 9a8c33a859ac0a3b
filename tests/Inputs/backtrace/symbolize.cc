// Functions for the symbolizer comparisons: external and internal ones, a
// namespace (mangled linkage names), and small helpers that an optimised
// build inlines into their callers.
namespace shapes {

static inline int square(int x) { return x * x; }

static inline int sum_of_squares(int a, int b) {
  int total = square(a);
  total += square(b);
  return total;
}

__attribute__((noinline)) int area(int w, int h) {
  int result = 0;
  for (int i = 0; i < h; ++i)
    result += sum_of_squares(w, i) % 7;
  return result;
}

}  // namespace shapes

extern "C" __attribute__((noinline)) int plain_c_function(int n) {
  int acc = 1;
  for (int i = 1; i <= n; ++i)
    acc = acc * 3 + shapes::area(i, n);
  return acc;
}

static __attribute__((noinline)) int internal_helper(int n) { return plain_c_function(n) ^ 0x55; }

int main(int argc, char **) { return internal_helper(argc) == 12345; }
