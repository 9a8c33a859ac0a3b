// The shared library of trace-walk-shared: two calls on the way to the walk.
extern "C" __attribute__((noinline)) int shared_inner(int (*walk)(int), int n) {
  int result = walk(n);  // line: shared inner
  asm volatile("" ::: "memory");
  return result + 1;
}

extern "C" __attribute__((visibility("default"))) int shared_call(int (*walk)(int), int n) {
  int result = shared_inner(walk, n + 1);  // line: shared call
  asm volatile("" ::: "memory");
  return result * 2;
}
