/* A second unit of the DWARF lookup fixtures, in C: names without linkage
   names, and a function that is inlined into its caller. */
extern volatile int _ZN6sample4sinkE;

static inline long rotate(long v, int by) {
  for (int i = 0; i < by; ++i)
    v = (v << 1) | (v < 0);
  return v;
}

long _ZN6sample3mixEll(long a, long b) {
  if (a > b)
    return rotate(a - b, 3) + _ZN6sample4sinkE;
  return rotate(b - a, 5);
}
