#include <stdlib.h>

/* Ends with the status given as its argument. */
int main(int argc, char **argv) {
  return argc > 1 ? atoi(argv[1]) : 0;
}
