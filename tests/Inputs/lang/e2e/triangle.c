/* Named like a C source, compiled as C++: the caller's declaration has C++
   linkage, so the link only succeeds when both agree. */
int triangle(int n) { return n * (n + 1) / 2; }
