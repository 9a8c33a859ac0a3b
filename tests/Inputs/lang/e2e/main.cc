#include <stdio.h>

int triangle(int n);

namespace {
// A class with a constructor and a member function: C++ that needs no runtime
// library beyond the C library.
class counter {
public:
  explicit counter(int start) : m_value(start) {}
  int next() { return m_value++; }

private:
  int m_value;
};
} // namespace

int main() {
  counter c(1);
  int total = 0;
  for (int i = 0; i < 4; i++)
    total += triangle(c.next());
  printf("sum of triangles: %d\n", total);
  return total == 20 ? 0 : 1;
}
