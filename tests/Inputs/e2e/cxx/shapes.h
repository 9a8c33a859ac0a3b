// Only the C library is available to these sources: what they use of it they
// declare themselves, as the C library declares it for C++ (no exceptions).
extern "C" int printf(const char *format, ...) noexcept;

// A value type with a constructor, and a template over it: C++ that needs no
// runtime beyond the C library.
class rect {
public:
  rect() : rect(0, 0) {}
  rect(int width, int height) : m_width(width), m_height(height) {}
  int area() const { return m_width * m_height; }

private:
  int m_width;
  int m_height;
};

template <typename T, int N> struct fixed_list {
  T items[N];
  int count = 0;
  void add(const T &item) {
    if (count < N)
      items[count++] = item;
  }
  template <typename F> long sum(F f) const {
    long total = 0;
    for (int i = 0; i < count; i++)
      total += f(items[i]);
    return total;
  }
};

long total_area(const fixed_list<rect, 4> &list);
