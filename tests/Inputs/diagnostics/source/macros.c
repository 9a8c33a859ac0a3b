/*
 * Nested macros from two files compute *p * 2 + 1 + *p: 5 gives 16.
 */
#include "macros-sys.h"
#define TWICE(y) ((y) * 2)
#define CALL(x) TWICE(x) + 1
#define WRAP(q) SYS_LOAD(q)
int f(int *p)
{
  return CALL(*p) + WRAP(p);
}
