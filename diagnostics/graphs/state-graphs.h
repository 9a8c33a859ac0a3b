// The state of the program at an execution-path event, drawn as a dot graph:
// memory regions become labelled clusters; stack frames, variables and
// buffers become tables in HTML-like labels; pointers become edges from the
// value that holds them to what they point to, coloured by the state of the
// buffer pointed to.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/graphs/property-keys.h"
#include "formats/dot.h"

namespace xml {
class printer;
}

namespace diagnostics::state_graphs {

// "#ec7a08" for an unchecked buffer, "#cc0000" for a freed one, else null.
const char *get_color_for_dynalloc_state(state_node_dynalloc_state state);

class state_dot_graph : public dot::graph {
public:
  state_dot_graph(const digraphs::digraph &state_graph, const logical_locations::manager &manager);

private:
  void add_memory_regions(dot::stmt_list &parent, const digraphs::node &n);
  void on_node_in_table(const dot::id &table_id, xml::printer &xp, const digraphs::node &n,
                        int depth, int colspan);
  void add_title_row(const dot::id &table_id, xml::printer &xp, int colspan,
                     const digraphs::node &n, const std::string &text, int style,
                     state_node_dynalloc_state state);
  void add_ports(const dot::id &table_id, xml::printer &xp, const digraphs::node &n);

  const logical_locations::manager &m_manager;
  std::set<const digraphs::node *> m_src_nodes;
  std::set<const digraphs::node *> m_dst_nodes;
  std::map<const digraphs::node *, dot::node_id> m_value_ports;
  std::map<const digraphs::node *, dot::node_id> m_node_ports;
};

std::unique_ptr<state_dot_graph> make_state_dot_graph(const digraphs::digraph &state_graph,
                                                      const logical_locations::manager &manager);

// The node's id, with "cluster_" in front when CLUSTER is set.
std::string make_state_node_dot_id(const digraphs::node &n, bool cluster);

} // namespace diagnostics::state_graphs
