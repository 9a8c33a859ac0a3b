/*
 * Computes a scaled sum and a maximum over an int array.
 */
#include "stats.h"

long stats_sum(const int *values, int count) {
  long total = 0;
  for (int i = 0; i < count; i++)
    total += values[i];
  return total * SCALE;
}

int stats_max(const int *values, int count) {
  /* Read before count is looked at, so count must be at least 1. */
  int best = values[0];
  for (int i = 1; i < count; i++)
    if (values[i] > best)
      best = values[i];
  return best;
}
