// Converting diagnostic graphs to dot graphs.

#include "diagnostics/graphs/graphs.h"

#include <cstring>

#include "diagnostics/graphs/property-keys.h"
#include "formats/xml.h"
#include "support/alloc.h"

namespace diagnostics::digraphs {

namespace pk = property_keys;

namespace {

// Converts a diagnostic graph to a dot graph in three passes: it collects the nodes that edges
// touch, emits the node tree recursively, then emits the edges. The first pass has to finish
// before the others, because the set it fills decides whether a node becomes a plain dot node or a
// cluster, and which id it gets. Virtual hooks run while the statements are built, and the
// control-flow variant uses them to add attributes read from the property bags. The entry point
// picks the converter by the graph's kind and makes a fresh one per call, so the collected set
// belongs to one graph.
bool string_property_is(const object &o, const string_property &key, const char *text) {
  const char *value = get_string_property(o.get_property_bag(), key);
  return value && strcmp(value, text) == 0;
}

// FORMAT must hold exactly one %li conversion. A 64-bit long takes at most 20 characters, which
// leaves room in the buffer for the short texts used here; snprintf would cut anything longer.
std::string format_long(const char *format, long value) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

} // namespace

// Meaningful only once m_nodes_in_edges is filled; before that every node would get the prefix.
// Dot draws a subgraph as a box when its name begins with "cluster".
std::string digraph_to_dot_converter::make_cluster_id(const node &n) const {
  return m_nodes_in_edges.count(&n) ? n.get_id() : "cluster_" + n.get_id();
}

dot::node_id digraph_to_dot_converter::make_dot_node_id(const node &n, const char *compass) const {
  // The position of a text is cast to dot::compass_pt, so this order must match the enumerators:
  // "s" gives 4. The loop bound must follow the table's length.
  static const char *const points[] = {"n", "ne", "e", "se", "s", "sw", "w", "nw", "c"};
  dot::id id(make_cluster_id(n));
  if (compass)
    for (int i = 0; i < 9; i++)
      if (strcmp(compass, points[i]) == 0)
        return dot::node_id(id, dot::port(dot::compass_pt(i)));
  // Reached for a null COMPASS and also for a text that is not in the table; neither gives a port.
  return dot::node_id(id);
}

std::unique_ptr<dot::stmt> digraph_to_dot_converter::add_dot_node_recursive(const node &n) {
  // Returning here skips the child loop below, so the children of a node that an edge touches do
  // not appear in the picture.
  if (m_nodes_in_edges.count(&n)) {
    auto stmt = std::make_unique<dot::node_stmt>(dot::id(make_cluster_id(n)));
    if (n.get_label())
      stmt->set_label(*n.get_label());
    // The map holds a bare pointer while the caller gets the ownership. Moving the unique_ptr does
    // not move the statement, so the entry stays valid as long as the statement itself lives.
    m_node_map[&n] = stmt.get();
    add_any_node_attrs(n, *stmt);
    return stmt;
  }
  auto sub = std::make_unique<dot::subgraph>(dot::id("cluster_" + n.get_id()));
  m_node_map[&n] = sub.get();
  if (n.get_label())
    sub->add_attr("label", *n.get_label());
  add_any_cluster_attrs(n, *sub);
  for (size_t i = 0; i < n.get_num_children(); i++)
    sub->add_stmt(add_dot_node_recursive(n.get_child(i)));
  return sub;
}

std::unique_ptr<dot::graph> digraph_to_dot_converter::make_dot_graph(const digraph &g) {
  auto result = std::make_unique<dot::graph>();
  if (g.get_description() && m_label_with_description)
    result->m_stmt_list.add_attr("label", *g.get_description());
  // An edge from a node to itself inserts the same pointer twice, which the set reduces to one
  // entry.
  for (size_t i = 0; i < g.get_num_edges(); i++) {
    m_nodes_in_edges.insert(&g.get_edge(i).get_src());
    m_nodes_in_edges.insert(&g.get_edge(i).get_dst());
  }
  // Only top-level nodes are visited here; the recursion reaches their descendants.
  for (size_t i = 0; i < g.get_num_nodes(); i++)
    result->add_stmt(add_dot_node_recursive(g.get_node(i)));
  for (size_t i = 0; i < g.get_num_edges(); i++) {
    const edge &e = g.get_edge(i);
    auto stmt = std::make_unique<dot::edge_stmt>(make_dot_node_id(e.get_src(), nullptr),
                                                 make_dot_node_id(e.get_dst(), nullptr));
    if (e.get_label())
      stmt->set_label(*e.get_label());
    add_any_edge_attrs(e, *stmt);
    result->add_stmt(std::move(stmt));
  }
  return result;
}

// Compares whole texts, case included. A missing array counts as no flags, and entries that are
// not strings are passed over.
bool cfg_edge_has_flag(const edge &e, const char *flag) {
  const json::array *flags = get_array_property(e.get_property_bag(), pk::cfg_edge_flags);
  if (!flags)
    return false;
  for (size_t i = 0; i < flags->size(); i++)
    if (const json::string *s = (*flags)[i]->as_string())
      if (strcmp(s->get_string(), flag) == 0)
        return true;
  return false;
}

// Searches the graph's node index rather than the tree, so a block nested in function or loop
// nodes is found too, provided it was indexed.
const node *cfg_find_entry_exit(const digraph &g, const char *kind) {
  for (const auto &[id, n] : g.get_node_index())
    if (string_property_is(*n, pk::cfg_node_kind, "basic_block") &&
        string_property_is(*n, pk::cfg_basic_block_kind, kind))
      return n;
  return nullptr;
}

// The base conversion must come first, since make_dot_node_id relies on the set of edge nodes that
// it fills.
std::unique_ptr<dot::graph> cfg_to_dot_converter::make_dot_graph(const digraph &g) {
  std::unique_ptr<dot::graph> result = digraph_to_dot_converter::make_dot_graph(g);
  const node *entry = cfg_find_entry_exit(g, "entry");
  const node *exit = cfg_find_entry_exit(g, "exit");
  if (entry && exit) {
    // Keeps the exit block below the entry block.
    auto stmt =
        std::make_unique<dot::edge_stmt>(make_dot_node_id(*entry, "s"), make_dot_node_id(*exit, "n"));
    // Dot still lays out an invisible edge, so together with the constraint it affects the ranks
    // without being drawn.
    stmt->m_attrs.add("style", "invis");
    stmt->m_attrs.add("constraint", "true");
    result->add_stmt(std::move(stmt));
  }
  return result;
}

void cfg_to_dot_converter::add_any_cluster_attrs(const node &n, dot::subgraph &sub) {
  if (!string_property_is(n, pk::cfg_node_kind, "loop"))
    return;
  const json::object *bag = n.get_property_bag();
  if (std::optional<long> num = get_integer_property(bag, pk::cfg_loop_num))
    sub.add_attr("label", format_long("loop %li", *num));
  // Maps the depth to 0, 1 or 2. Depth 4 gives (3 % 3 + 3) % 3 = 0, grey88; depth 0 gives (-1 + 3)
  // % 3 = 2, grey66. Without the added 3 the negative remainder would index before the array.
  if (std::optional<long> depth = get_integer_property(bag, pk::cfg_loop_depth)) {
    static const char *const greys[3] = {"grey88", "grey77", "grey66"};
    // A depth below 1 continues the cycle downwards.
    long index = ((*depth - 1) % 3 + 3) % 3;
    sub.add_attr("fillcolor", greys[index]);
  }
  sub.add_attr("style", "filled");
  sub.add_attr("color", "darkgreen");
  sub.add_attr("labeljust", "l");
  sub.add_attr("penwidth", "2");
}

void cfg_to_dot_converter::add_any_node_attrs(const node &n, dot::node_stmt &stmt) {
  if (!string_property_is(n, pk::cfg_node_kind, "basic_block"))
    return;
  const json::object *bag = n.get_property_bag();
  const char *kind = get_string_property(bag, pk::cfg_basic_block_kind);
  // Entry and exit blocks return early, so their index and statements are not listed.
  if (kind && (strcmp(kind, "entry") == 0 || strcmp(kind, "exit") == 0)) {
    stmt.m_attrs.add("shape", "Mdiamond");
    stmt.m_attrs.add("fillcolor", "white");
    stmt.m_attrs.add("label", strcmp(kind, "entry") == 0 ? "ENTRY" : "EXIT");
    return;
  }
  // The table in the label draws its own cell borders, so the node gets neither an outline nor a
  // margin.
  stmt.m_attrs.add("shape", "none");
  stmt.m_attrs.add("margin", "0");
  stmt.m_attrs.add("fillcolor", kind && strcmp(kind, "hot") == 0    ? "lightpink"
                                : kind && strcmp(kind, "cold") == 0 ? "lightblue"
                                                                     : "lightgrey");
  auto table = xml::make_xml_element("table", false);
  table->set_attribute("border", "0");
  table->set_attribute("cellborder", "1");
  table->set_attribute("cellspacing", "0");
  {
    // The inner scope ends the printer's life before the label is built from the table.
    xml::printer xp(*table);
    auto row = [&](const char *text) {
      xp.open_tag("tr");
      xp.open_tag("td");
      // The attribute has to be set while the cell is the innermost open tag, before its text is
      // added.
      xp.set_attribute("align", "left");
      xp.add_text_node(text);
      xp.pop_tag("td");
      xp.pop_tag("tr");
    };
    if (std::optional<long> index = get_integer_property(bag, pk::cfg_basic_block_index))
      row(format_long("<bb %li>:", *index).c_str());
    // The array order fixes the row order: phis, then statements, then instructions. Absent arrays
    // add no rows.
    for (const array_property *key :
         {&pk::cfg_basic_block_gimple_phis, &pk::cfg_basic_block_gimple_stmts,
          &pk::cfg_basic_block_rtl_insns})
      if (const json::array *lines = get_array_property(bag, *key))
        for (size_t i = 0; i < lines->size(); i++)
          if (const json::string *s = (*lines)[i]->as_string())
            row(s->get_string());
  }
  stmt.m_attrs.add("label", dot::id(*table));
}

void cfg_to_dot_converter::add_any_edge_attrs(const edge &e, dot::edge_stmt &stmt) {
  bool fake = cfg_edge_has_flag(e, "FAKE");
  bool back = cfg_edge_has_flag(e, "DFS_BACK");
  const char *style, *color;
  int weight;
  // A back edge wins over FAKE, and its branch does not look at FALLTHRU, TRUE_VALUE or
  // FALSE_VALUE.
  if (back) {
    style = "dotted,bold";
    color = "blue";
    weight = 10;
  } else {
    style = fake ? "dotted" : "solid,bold";
    color = fake ? "green" : "black";
    // FALLTHRU outranks the true and false colours. Dot keeps heavier edges shorter and
    // straighter, so 100 favours a straight line to the next block. FAKE together with FALLTHRU
    // keeps its dotted green look but weighs 100, not 0.
    if (cfg_edge_has_flag(e, "FALLTHRU")) {
      weight = 100;
    } else {
      weight = fake ? 0 : 10;
      if (cfg_edge_has_flag(e, "TRUE_VALUE"))
        color = "forestgreen";
      else if (cfg_edge_has_flag(e, "FALSE_VALUE"))
        color = "darkorange";
    }
  }
  // Comes last so that red replaces whichever colour was chosen above; style and weight stay as
  // they were.
  if (cfg_edge_has_flag(e, "ABNORMAL"))
    color = "red";
  stmt.m_attrs.add("style", style);
  stmt.m_attrs.add("color", color);
  stmt.m_attrs.add("weight", std::to_string(weight));
  // Without the constraint dot ignores the edge when it ranks nodes, so a back edge does not pull
  // a loop's head below its body.
  stmt.m_attrs.add("constraint", fake || back ? "false" : "true");
  if (std::optional<long> pc =
          get_integer_property(e.get_property_bag(), pk::cfg_edge_probability_pc))
    stmt.m_attrs.add("label", format_long("[%li%%]", *pc));
}

std::unique_ptr<dot::graph> make_dot_graph_from_diagnostic_graph(const digraph &g,
                                                                 bool with_description) {
  cfg_to_dot_converter cfg;
  digraph_to_dot_converter generic;
  // Binding a reference to the base class avoids slicing, so the virtual calls reach the
  // control-flow overrides.
  digraph_to_dot_converter &converter =
      string_property_is(g, pk::graph_kind, "cfg") ? cfg : generic;
  converter.m_label_with_description = with_description;
  return converter.make_dot_graph(g);
}

} // namespace diagnostics::digraphs
