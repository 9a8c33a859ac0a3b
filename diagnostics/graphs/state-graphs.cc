// Drawing state graphs as dot graphs.

#include "diagnostics/graphs/state-graphs.h"

#include "diagnostics/intl.h"
#include "formats/xml.h"
#include "support/alloc.h"

namespace diagnostics::state_graphs {

namespace pk = property_keys;

namespace {

// Draws a graph of program state as dot statements, in passes that the state_dot_graph constructor
// runs in a fixed order. It first notes which nodes the edges leave and reach, then walks the node
// tree, turning memory regions into clusters and stacks, variables and buffers into tables, and
// last draws the edges. The table pass uses the noted nodes to decide which cells get a port and
// records those ports; the edge pass looks them up. Nodes are matched by address, so edges must
// refer to the node objects held in the graph itself.
state_node_kind kind_of(const digraphs::node &n) {
  return get_state_node_kind(n.get_property_bag(), pk::state_node_kind_key);
}

state_node_dynalloc_state state_of(const digraphs::node &n) {
  return get_dynalloc_state(n.get_property_bag(), pk::state_node_dynalloc_state_key);
}

// The value in blue.
void add_blue_text(xml::printer &xp, const char *text) {
  xp.open_tag("font");
  xp.set_attribute("color", "blue");
  xp.add_text_node(text);
  xp.pop_tag("font");
}

// Takes one or two strings. With a single %s in the format, b is a surplus argument, which
// printf-style formatting ignores. A translated format must keep the order of its %s directives:
// type first, then extents.
std::string format(const char *format, const char *a, const char *b = nullptr) {
  char *text = alloc_printf(format, a, b);
  std::string result(text);
  free(text);
  return result;
}

} // namespace

// Null means that the state has no colour of its own: add_title_row then falls back to the colour
// of its style, and an edge gets no color attribute.
const char *get_color_for_dynalloc_state(state_node_dynalloc_state state) {
  switch (state) {
  case state_node_dynalloc_state::unknown:
  case state_node_dynalloc_state::nonnull:
    return nullptr;
  case state_node_dynalloc_state::unchecked:
    return "#ec7a08";
  case state_node_dynalloc_state::freed:
    return "#cc0000";
  }
  support_assertion_failure(__FILE__, __LINE__, "get_color_for_dynalloc_state");
}

// Graphviz draws a box around a subgraph whose name starts with "cluster", so a region "g" becomes
// "cluster_g", while a table uses the bare id.
std::string make_state_node_dot_id(const digraphs::node &n, bool cluster) {
  return cluster ? "cluster_" + n.get_id() : n.get_id();
}

state_dot_graph::state_dot_graph(const digraphs::digraph &state_graph,
                                 const logical_locations::manager &manager)
    : m_manager(manager) {
  auto node_attrs = std::make_unique<dot::attr_stmt>(dot::attr_stmt::kind::node);
  node_attrs->m_attrs.add("shape", "plaintext");
  add_stmt(std::move(node_attrs));

  // Must come before the tables are built: a cell gets a port only if its node is already in one
  // of these sets.
  for (size_t i = 0; i < state_graph.get_num_edges(); i++) {
    const digraphs::edge &e = state_graph.get_edge(i);
    m_src_nodes.insert(&e.get_src());
    m_dst_nodes.insert(&e.get_dst());
  }

  auto regions = std::make_unique<dot::subgraph>(dot::id("cluster_memory_regions"));
  for (size_t i = 0; i < state_graph.get_num_nodes(); i++)
    add_memory_regions(regions->m_stmt_list, state_graph.get_node(i));
  add_stmt(std::move(regions));

  // An edge runs from the value cell of its source to the port of its destination. An end without
  // a recorded port has no cell to attach to, so the edge is dropped. That happens when the source
  // has no value, or when the target is of kind other.
  for (size_t i = 0; i < state_graph.get_num_edges(); i++) {
    const digraphs::edge &e = state_graph.get_edge(i);
    auto src = m_value_ports.find(&e.get_src());
    auto dst = m_node_ports.find(&e.get_dst());
    if (src == m_value_ports.end() || dst == m_node_ports.end())
      continue;
    auto edge = std::make_unique<dot::edge_stmt>(src->second, dst->second);
    if (const char *color = get_color_for_dynalloc_state(state_of(e.get_dst())))
      edge->m_attrs.add("color", color);
    add_stmt(std::move(edge));
  }
}

// A stack, a buffer or a variable becomes one table that also holds its descendants as rows. Other
// kinds become a cluster, and the recursion looks for tables among their children; kinds without a
// label below give an unlabelled cluster. Globals "g" holding variable "p" thus gives cluster_g
// around a table p.
void state_dot_graph::add_memory_regions(dot::stmt_list &parent, const digraphs::node &n) {
  state_node_kind kind = kind_of(n);
  if (kind != state_node_kind::stack && kind != state_node_kind::dynalloc_buffer &&
      kind != state_node_kind::variable) {
    auto sub = std::make_unique<dot::subgraph>(dot::id(make_state_node_dot_id(n, true)));
    const char *label = kind == state_node_kind::globals ? "Globals"
                        : kind == state_node_kind::code  ? "Code"
                        : kind == state_node_kind::heap  ? "Heap"
                                                         : nullptr;
    if (label)
      sub->add_attr("label", translate(label));
    for (size_t i = 0; i < n.get_num_children(); i++)
      add_memory_regions(sub->m_stmt_list, n.get_child(i));
    parent.add_stmt(std::move(sub));
    return;
  }

  auto table = xml::make_xml_element("table", false);
  table->set_attribute("border", "0");
  table->set_attribute("cellborder", "1");
  table->set_attribute("cellspacing", "0");
  dot::id table_id(make_state_node_dot_id(n, false));
  {
    xml::printer xp(*table);
    // The column count fits the deepest row: a spacer as wide as its depth, then name, type and
    // value. For stack, frame, variable and field, node_depth is 4 and the field sits at depth 3,
    // so 3 + 3 = 4 + 2 = 6 columns.
    on_node_in_table(table_id, xp, n, 0, digraphs::node_depth(n) + 2);
  }
  auto node = std::make_unique<dot::node_stmt>(table_id);
  node->m_attrs.add("shape", "plaintext");
  node->set_label(dot::id(*table));
  parent.add_stmt(std::move(node));
}

// Marks the element that is open in xp as the place where edges to n arrive. A second call for the
// same node keeps the first map entry, but still sets the attribute on the element then open.
void state_dot_graph::add_ports(const dot::id &table_id, xml::printer &xp,
                                const digraphs::node &n) {
  if (!m_dst_nodes.count(&n))
    return;
  m_node_ports.emplace(&n, dot::node_id(table_id, dot::port(dot::id(n.get_id()))));
  xp.set_attribute("port", n.get_id().c_str());
}

void state_dot_graph::add_title_row(const dot::id &table_id, xml::printer &xp, int colspan,
                                    const digraphs::node &n, const std::string &text, int style,
                                    state_node_dynalloc_state state) {
  xp.open_tag("tr");
  xp.open_tag("td");
  xp.set_attribute("colspan", std::to_string(colspan).c_str());
  xp.set_attribute("cellpadding", "5");
  const char *color = get_color_for_dynalloc_state(state);
  // The colour of the buffer's state wins over the style, where 1 is the dark title and other
  // values give the blue one.
  xp.set_attribute("bgcolor", color ? color : style == 1 ? "#393f44" : "#0088ce");
  xp.open_tag("font");
  xp.set_attribute("color", "white");
  xp.add_text_node(text.empty() ? " " : text.c_str());
  xp.pop_tag("font");
  // The font element is closed by now, so the port attribute lands on the td.
  add_ports(table_id, xp, n);
  xp.pop_tag("td");
  xp.pop_tag("tr");
}

// Writes the row for n, then those of its children one level deeper. A break in the switch goes on
// to the children; a return leaves out the whole subtree. colspan stays the same for the entire
// table, while depth sets the indentation.
void state_dot_graph::on_node_in_table(const dot::id &table_id, xml::printer &xp,
                                       const digraphs::node &n, int depth, int colspan) {
  const json::object *bag = n.get_property_bag();
  const char *type = get_string_property(bag, pk::state_node_type);
  switch (kind_of(n)) {
  case state_node_kind::stack:
    add_title_row(table_id, xp, colspan, n, translate("Stack"), 0,
                  state_node_dynalloc_state::unknown);
    break;
  case state_node_kind::stack_frame:
    // A frame without a location or a name gets no title row, but its children are still drawn.
    if (n.m_logical_loc)
      if (const char *name = m_manager.get_short_name(n.m_logical_loc))
        add_title_row(table_id, xp, colspan, n, format(translate("Frame: %s"), name), 1,
                      state_node_dynalloc_state::unknown);
    break;
  case state_node_kind::dynalloc_buffer: {
    const char *extents = get_string_property(bag, pk::state_node_dynamic_extents);
    state_node_dynalloc_state state = state_of(n);
    std::string text;
    // An unchecked buffer with a type but no extents leaves the text empty, which add_title_row
    // turns into a blank title.
    if (state == state_node_dynalloc_state::unchecked) {
      if (type && extents)
        text = format(translate("%s (unchecked %s byte allocation)"), type, extents);
      else if (extents)
        text = format(translate("Unchecked %s byte allocation"), extents);
    } else if (state == state_node_dynalloc_state::freed) {
      text = translate("Freed buffer");
    } else if (type && extents) {
      text = format(translate("%s (%s byte allocation)"), type, extents);
    } else if (type) {
      text = type;
    } else if (extents) {
      text = format(translate("%s byte allocation"), extents);
    }
    add_ports(table_id, xp, n);
    add_title_row(table_id, xp, colspan, n, text, 1, state);
    break;
  }
  case state_node_kind::padding:
  case state_node_kind::other:
    return;
  default: {
    xp.open_tag("tr");
    add_ports(table_id, xp, n);
    if (depth > 0) {
      xp.open_tag("td");
      xp.set_attribute("colspan", std::to_string(depth).c_str());
      xp.add_text_node(" ");
      xp.pop_tag("td");
    }
    state_node_kind kind = kind_of(n);
    if (kind == state_node_kind::variable || kind == state_node_kind::field ||
        kind == state_node_kind::element) {
      std::string text;
      if (kind == state_node_kind::element) {
        const char *index = get_string_property(bag, pk::state_node_index);
        SUPPORT_ASSERT(index, "on_node_in_table");
        text = std::string("[") + index + "]";
      } else {
        const char *name = get_string_property(bag, pk::state_node_name);
        SUPPORT_ASSERT(name, "on_node_in_table");
        text = kind == state_node_kind::field ? std::string(".") + name : std::string(name);
      }
      xp.open_tag("td");
      add_ports(table_id, xp, n);
      add_blue_text(xp, text.c_str());
      xp.pop_tag("td");
    }
    if (type) {
      xp.open_tag("td");
      xp.set_attribute("align", "right");
      add_blue_text(xp, type);
      xp.pop_tag("td");
    }
    const char *value = get_string_property(bag, pk::state_node_value_str);
    if (value) {
      xp.open_tag("td");
      xp.set_attribute("align", "left");
      // The port sits on the value cell, since that is where the pointer is held, and the compass
      // point makes the edge leave on the east side, as in "p:p:e".
      if (m_src_nodes.count(&n)) {
        m_value_ports.emplace(&n, dot::node_id(table_id, dot::port(dot::id(n.get_id()),
                                                                   dot::compass_pt::e)));
        xp.set_attribute("port", n.get_id().c_str());
      }
      add_blue_text(xp, value);
      xp.pop_tag("td");
    }
    xp.pop_tag("tr");
    // A value stands for the whole node: its parts are not drawn.
    if (value)
      return;
    break;
  }
  }
  for (size_t i = 0; i < n.get_num_children(); i++)
    on_node_in_table(table_id, xp, n.get_child(i), depth + 1, colspan);
}

std::unique_ptr<state_dot_graph> make_state_dot_graph(const digraphs::digraph &state_graph,
                                                      const logical_locations::manager &manager) {
  return std::make_unique<state_dot_graph>(state_graph, manager);
}

} // namespace diagnostics::state_graphs
