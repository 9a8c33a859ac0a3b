#include <stdio.h>
#include <string.h>

#include "stats.h"

/* Prints the scaled sum and the largest of its arguments' lengths; the exit
   status is the number of arguments. */
int main(int argc, char **argv) {
  int lengths[16] = {3, 1, 4, 1, 5};
  int count = 5;
  for (int i = 1; i < argc && count < 16; i++)
    lengths[count++] = (int)strlen(argv[i]);
  printf("sum %ld max %d scale %d\n", stats_sum(lengths, count), stats_max(lengths, count), SCALE);
  return argc - 1;
}
