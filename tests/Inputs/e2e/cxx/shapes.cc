#include "shapes.h"

// A static object whose constructor runs before main and whose destructor runs
// at exit, in the other translation unit than main.
namespace {
struct announcer {
  announcer() { printf("static constructor\n"); }
  ~announcer() { printf("static destructor\n"); }
} the_announcer;
} // namespace

long total_area(const fixed_list<rect, 4> &list) {
  return list.sum([](const rect &r) { return r.area(); });
}
