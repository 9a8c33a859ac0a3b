/*
 * Declares two array helpers and stops compilation unless SCALE is defined.
 */
#ifndef STATS_H
#define STATS_H

#ifndef SCALE
#error "SCALE must be defined on the command line"
#endif

long stats_sum(const int *values, int count);
int stats_max(const int *values, int count);

#endif
