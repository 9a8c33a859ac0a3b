// Reading the graphs that diagnostics carry, and their debug dumps.

#include "diagnostics/graphs/digraphs.h"

#include "diagnostics/outputs/sarif-builder.h"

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

// The dumps convert without a builder: no log is being made.
void digraph::dump() const {
  json::json_dump_to_stderr(*make_sarif_graph(*this, nullptr, nullptr));
}

void node::dump() const { json::json_dump_to_stderr(*make_sarif_node(*this, nullptr, nullptr)); }

void edge::dump() const { json::json_dump_to_stderr(*make_sarif_edge(*this, nullptr)); }

} // namespace diagnostics::digraphs
