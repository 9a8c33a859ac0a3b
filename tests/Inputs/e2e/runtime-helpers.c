/*
 * Runs atomic read-modify-write operations on four static integers of different widths and prints
 * the values before and after, then prints how pairs of long doubles compare. The atomic steps
 * build on each other's results, so their order fixes what is printed.
 */
#include <stdio.h>

/* Atomic operations and long double comparisons, which the compiler turns into
   calls of the runtime's helpers. */
static unsigned char c8 = 0xf0;
static unsigned short c16 = 1000;
static unsigned int c32 = 7;
static unsigned long c64 = 1UL << 40;

static const char *order(long double a, long double b) {
  /* Shared by all calls, so a result must be printed before the next call. Seven marks and the
     terminator fill the 8 bytes. */
  static char text[8];
  int n = 0;
  text[n++] = a < b ? '<' : '.';
  text[n++] = a <= b ? 'l' : '.';
  text[n++] = a == b ? '=' : '.';
  text[n++] = a != b ? '!' : '.';
  text[n++] = a >= b ? 'g' : '.';
  text[n++] = a > b ? '>' : '.';
  text[n++] = __builtin_isunordered(a, b) ? 'u' : '.';
  text[n] = 0;
  return text;
}

int main(void) {
  unsigned char old8 = __atomic_fetch_and(&c8, 0x3c, __ATOMIC_SEQ_CST);
  unsigned short old16 = __atomic_fetch_add(&c16, 24, __ATOMIC_ACQUIRE);
  unsigned int old32 = __atomic_exchange_n(&c32, 9, __ATOMIC_RELEASE);
  unsigned int expected = 9;
  /* c32 holds the 9 just exchanged in, so this succeeds and stores 11. */
  int swapped = __atomic_compare_exchange_n(&c32, &expected, 11, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  unsigned int expected_wrong = 5;
  /* Fails because c32 is 11, not 5: c32 stays 11 and expected_wrong receives 11. */
  int not_swapped = __atomic_compare_exchange_n(&c32, &expected_wrong, 13, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  unsigned long old64 = __atomic_fetch_or(&c64, 3, __ATOMIC_RELAXED);
  unsigned long old64x = __atomic_fetch_xor(&c64, 1, __ATOMIC_SEQ_CST);
  printf("8: %#x -> %#x\n", old8, c8);
  printf("16: %u -> %u\n", old16, c16);
  printf("32: %u, cas %d %d, seen %u -> %u\n", old32, swapped, not_swapped, expected_wrong, c32);
  printf("64: %#lx %#lx -> %#lx\n", old64, old64x, c64);

  /* volatile forces real loads, so the comparisons cannot be folded into constants. */
  volatile long double one = 1, two = 2, minus_two = -2, minus_one = -1, zero = 0, minus_zero = -0.0L;
  volatile long double nan = __builtin_nanl(""), tiny = 1e-4950L;
  printf("1 2: %s\n", order(one, two));
  printf("2 1: %s\n", order(two, one));
  printf("2 2: %s\n", order(two, two));
  printf("-2 1: %s\n", order(minus_two, one));
  printf("-2 -1: %s\n", order(minus_two, minus_one));
  printf("-1 -2: %s\n", order(minus_one, minus_two));
  printf("-2 -2: %s\n", order(minus_two, minus_two));
  printf("-0 0: %s\n", order(minus_zero, zero));
  printf("tiny 0: %s\n", order(tiny, zero));
  /* With a NaN only != and the unordered test hold, giving "...!..u". */
  printf("nan 1: %s\n", order(nan, one));
  printf("1 nan: %s\n", order(one, nan));
  printf("%.2Lf %.1Lf\n", (long double)2.25L, minus_two);
  return 0;
}
