/* A program without C library, for files with nothing but what the linker
   writes: a big-endian build and one stripped of every symbol. */
static volatile int sink;

__attribute__((noinline)) static int scale(int x) { return x * 3 + sink; }

__attribute__((noinline)) int accumulate(int n) {
  int total = 0;
  for (int i = 0; i < n; ++i)
    total += scale(i);
  return total;
}

void _start(void) {
  sink = accumulate(10);
  for (;;)
    ;
}
