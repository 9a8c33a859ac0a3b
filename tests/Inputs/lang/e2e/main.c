/*
 * Checks that triangle(1) to triangle(4), 1 + 3 + 6 + 10, add up to 20.
 */
#include <stdio.h>

int triangle(int n);

int main(void) {
  int total = 0;
  for (int i = 1; i <= 4; i++)
    total += triangle(i);
  printf("sum of triangles: %d\n", total);
  return total == 20 ? 0 : 1;
}
