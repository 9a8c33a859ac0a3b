/* Steps a pair of neighbouring terms n times; fibonacci(0) is 0. */
unsigned long fibonacci(unsigned n) {
  unsigned long a = 0, b = 1;
  while (n--) {
    unsigned long t = a + b;
    a = b;
    b = t;
  }
  return a;
}
