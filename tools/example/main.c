/* The example program of the main job: two translation units, the C library, and an
   exit status that says whether the arithmetic came out right. */
#include <stdio.h>

unsigned long fibonacci(unsigned n);

int main(void) {
  unsigned long f = fibonacci(50);
  printf("hello from AArch64: fibonacci(50) = %lu\n", f);
  return f == 12586269025UL ? 0 : 1;
}
