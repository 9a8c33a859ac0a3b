// Diagnostic graphs converted to dot graphs for SVG pictures: a generic
// conversion (nodes that no edge touches become clusters of their children)
// and the control-flow-graph conversion with its styling of loops, basic
// blocks and edges, chosen when the graph's kind property is "cfg".
#pragma once

#include <map>
#include <memory>
#include <set>

#include "diagnostics/graphs/digraphs.h"
#include "formats/dot.h"

namespace diagnostics::digraphs {

class digraph_to_dot_converter {
public:
  virtual ~digraph_to_dot_converter() = default;
  virtual std::unique_ptr<dot::graph> make_dot_graph(const digraph &g);

  // False leaves the graph's description out of the dot graph.
  bool m_label_with_description = true;

protected:
  virtual void add_any_cluster_attrs(const node &, dot::subgraph &) {}
  virtual void add_any_node_attrs(const node &, dot::node_stmt &) {}
  virtual void add_any_edge_attrs(const edge &, dot::edge_stmt &) {}

  std::unique_ptr<dot::stmt> add_dot_node_recursive(const node &n);
  // The node's id when an edge touches it, else "cluster_" and the id.
  std::string make_cluster_id(const node &n) const;
  // With a port of that compass point when COMPASS names one.
  dot::node_id make_dot_node_id(const node &n, const char *compass) const;

  std::set<const node *> m_nodes_in_edges;
  std::map<const node *, dot::stmt *> m_node_map;
};

class cfg_to_dot_converter : public digraph_to_dot_converter {
public:
  std::unique_ptr<dot::graph> make_dot_graph(const digraph &g) override;

protected:
  void add_any_cluster_attrs(const node &n, dot::subgraph &sub) override;
  void add_any_node_attrs(const node &n, dot::node_stmt &stmt) override;
  void add_any_edge_attrs(const edge &e, dot::edge_stmt &stmt) override;
};

// The CFG conversion when the graph's kind is "cfg", else the generic one.
// Without WITH_DESCRIPTION the description is no label of the graph, for a
// page that shows it as the picture's heading (dot would also repeat a root
// label in every cluster that has none of its own).
std::unique_ptr<dot::graph> make_dot_graph_from_diagnostic_graph(const digraph &g,
                                                                 bool with_description = true);

// The edge's "velk/cfg/edge/flags" hold FLAG.
bool cfg_edge_has_flag(const edge &e, const char *flag);
// The first basic block, by ascending id, whose block kind is KIND.
const node *cfg_find_entry_exit(const digraph &g, const char *kind);

} // namespace diagnostics::digraphs
