// Reading the graphs that diagnostics carry.

#include "diagnostics/graphs/digraphs.h"

namespace diagnostics::digraphs {

int node_depth(const node &n) {
  int deepest = 0;
  for (size_t i = 0; i < n.get_num_children(); i++) {
    int d = node_depth(n.get_child(i));
    if (d > deepest)
      deepest = d;
  }
  return 1 + deepest;
}

} // namespace diagnostics::digraphs
