/*
 * Adds three rectangles to a fixed list, one using a value computed before main, then prints and
 * returns the count.
 */
#include "shapes.h"

// Initialised dynamically, before main.
static int initial_count = rect(2, 3).area();

int main() {
  fixed_list<rect, 4> list;
  list.add(rect(1, 2));
  list.add(rect(3, 4));
  list.add(rect(initial_count, 1));
  printf("main: %d shapes, total area %ld\n", list.count, total_area(list));
  return list.count;
}
