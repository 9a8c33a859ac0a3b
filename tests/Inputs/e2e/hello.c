/*
 * Writes one fixed line to standard output and exits with 0.
 */
#include <stdio.h>

int main(void) {
  puts("hello, world");
  return 0;
}
