// Diagnostic graphs and control-flow graphs drawn as dot graphs.

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/graphs/graphs.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/graphs/property-keys.h"
#include "formats/xml.h"

using namespace diagnostics;
using namespace diagnostics::digraphs;
namespace pk = property_keys;

namespace {

// Builds small graphs in memory, converts them and checks the dot text that comes out. The generic
// and the main control-flow cases compare the whole output, while the edge styles, loop shades and
// block colours are checked by fragments. Helpers add nodes, basic blocks and edges, and they
// index the nodes because the search for entry and exit walks the index. The main control-flow
// case also renders its graph to SVG, which needs the dot program.
std::string dot_text(const dot::graph &g) {
  pretty_printer pp;
  dot::text_writer w(pp);
  g.print(w);
  return pp_current_text(&pp);
}

// Ownership moves to PARENT, or to the graph when PARENT is null, so callers go on with the
// returned reference.
node &add(digraph &g, node *parent, const char *id, const char *label = nullptr) {
  auto n = std::make_unique<node>(id);
  if (label)
    n->set_label(label);
  node &added = parent ? parent->add_child(std::move(n)) : g.add_node(std::move(n));
  // Nested nodes are indexed as well; cfg_find_entry_exit does not descend into children.
  g.index_node(added);
  return added;
}

// A null KIND or a negative INDEX leaves that property out, which lets a test check how the
// converter treats a missing one.
node &block(digraph &g, node *parent, const char *id, const char *kind, long index) {
  node &n = add(g, parent, id);
  set_property(n.ensure_property_bag(), pk::cfg_node_kind, "basic_block");
  if (kind)
    set_property(n.ensure_property_bag(), pk::cfg_basic_block_kind, kind);
  if (index >= 0)
    set_property(n.ensure_property_bag(), pk::cfg_basic_block_index, index);
  return n;
}

edge &connect(digraph &g, const node &a, const node &b, std::initializer_list<const char *> flags) {
  // The id comes from the edge count before the addition, so the edges of one graph are named e0,
  // e1 and so on.
  edge &e = g.add_edge(std::make_unique<edge>("e" + std::to_string(g.get_num_edges()), a, b));
  // With an empty list the flags property is not written at all, which tests the absent array
  // rather than an empty one.
  if (flags.size()) {
    auto array = json::make_json_array();
    for (const char *flag : flags)
      array->append_string(flag);
    set_property(e.ensure_property_bag(), pk::cfg_edge_flags, std::move(array));
  }
  return e;
}

} // namespace

// No edge touches "outer" or "leaf", so both become clusters, one inside the other. The edge makes
// "a" and "b" plain nodes, and "hidden_child" must be missing from the output because its parent
// is one of them.
TEST(DiagnosticGraphs, Generic) {
  digraph g;
  g.set_description("a graph");
  node &outer = add(g, nullptr, "outer", "Outer");
  add(g, &outer, "leaf");
  node &a = add(g, nullptr, "a", "A");
  add(g, &a, "hidden_child");
  node &b = add(g, nullptr, "b");
  connect(g, a, b, {}).set_label("a to b");
  EXPECT_EQ(dot_text(*make_dot_graph_from_diagnostic_graph(g)),
            "digraph {\n"
            "    label=\"a graph\";\n"
            "    \n"
            "    subgraph cluster_outer {\n"
            "        label=Outer;\n"
            "        \n"
            "        subgraph cluster_leaf {\n"
            "\n"
            "        };\n"
            "\n"
            "    };\n"
            "    a [label=A];\n"
            "    b;\n"
            "    a -> b [label=\"a to b\"];\n"
            "}\n");
}

TEST(DiagnosticGraphs, ControlFlowGraph) {
  digraph g;
  set_property(g.ensure_property_bag(), pk::graph_kind, "cfg");
  node &function = add(g, nullptr, "fn");
  // The converter styles only loops and basic blocks, so the function's cluster is expected
  // without attributes.
  set_property(function.ensure_property_bag(), pk::cfg_node_kind, "function");
  // The entry, the loop and the exit are added in this order, and the expected text lists them in
  // the same order.
  node &entry = block(g, &function, "b0", "entry", 0);
  node &loop = add(g, &function, "loop1");
  set_property(loop.ensure_property_bag(), pk::cfg_node_kind, "loop");
  set_property(loop.ensure_property_bag(), pk::cfg_loop_num, 1);
  // Depth 4 wraps round to the first shade: (4 - 1) % 3 = 0, grey88.
  set_property(loop.ensure_property_bag(), pk::cfg_loop_depth, 4);
  node &body = block(g, &loop, "b2", "hot", 2);
  auto stmts = json::make_json_array();
  stmts->append_string("x = y < z;");
  stmts->append(std::make_unique<json::integer_number>(5));  // not a string: skipped
  stmts->append_string("goto <bb 3>;");
  set_property(body.ensure_property_bag(), pk::cfg_basic_block_gimple_stmts, std::move(stmts));
  node &exit = block(g, &function, "b1", "exit", 1);
  connect(g, entry, body, {"FALLTHRU"});
  // A self-edge: it gets weight 10 and no constraint, and the 90 set below must show as the label
  // "[90%]".
  edge &back = connect(g, body, body, {"DFS_BACK"});
  set_property(back.ensure_property_bag(), pk::cfg_edge_probability_pc, 90);
  // FALLTHRU sets the weight to 100 although FAKE alone would give 0; the style and colour still
  // come from FAKE.
  connect(g, body, exit, {"FAKE", "FALLTHRU"});

  std::string text = dot_text(*make_dot_graph_from_diagnostic_graph(g));
  // Covers the escaping of "<" and ">" in table cells and the skipped number among the statements.
  // The invisible edge stands last because it is appended after the base conversion has finished.
  EXPECT_EQ(text,
            "digraph {\n"
            "    \n"
            "    subgraph cluster_fn {\n"
            "        b0 [shape=Mdiamond; fillcolor=white; label=ENTRY];\n"
            "        \n"
            "        subgraph cluster_loop1 {\n"
            "            label=\"loop 1\";\n"
            "            fillcolor=grey88;\n"
            "            style=filled;\n"
            "            color=darkgreen;\n"
            "            labeljust=l;\n"
            "            penwidth=\"2\";\n"
            "            b2 [shape=none; margin=\"0\"; fillcolor=lightpink; label=<<table "
            "border=\"0\" cellborder=\"1\" cellspacing=\"0\">"
            "<tr><td align=\"left\">&lt;bb 2&gt;:</td></tr>"
            "<tr><td align=\"left\">x = y &lt; z;</td></tr>"
            "<tr><td align=\"left\">goto &lt;bb 3&gt;;</td></tr></table>>];\n"
            "\n"
            "        };\n"
            "        b1 [shape=Mdiamond; fillcolor=white; label=EXIT];\n"
            "\n"
            "    };\n"
            "    b0 -> b2 [style=\"solid,bold\"; color=black; weight=\"100\"; constraint=true];\n"
            "    b2 -> b2 [style=\"dotted,bold\"; color=blue; weight=\"10\"; constraint=false; "
            "label=\"[90%]\"];\n"
            "    b2 -> b1 [style=dotted; color=green; weight=\"100\"; constraint=false];\n"
            "    b0:s -> b1:n [style=invis; constraint=true];\n"
            "}\n");
  // Only the presence of a result is checked, not the drawing, whose details depend on the
  // installed dot.
  std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(
      *make_dot_graph_from_diagnostic_graph(g));
  ASSERT_NE(svg, nullptr) << "dot -Tsvg must be on PATH (Debian package graphviz)";
}

// Rows with two flags pin down which one wins. FALLTHRU with TRUE_VALUE stays black, for example,
// while ABNORMAL turns a back edge red but leaves its dotted style and weight 10.
TEST(DiagnosticGraphs, EdgeStyles) {
  struct row {
    // The arrays behind these lists live as long as ROWS, since aggregate initialisation extends
    // them like a temporary bound to a reference. A copy of a row that outlived ROWS would dangle.
    std::initializer_list<const char *> flags;
    const char *attrs;
  } rows[] = {
      {{}, "[style=\"solid,bold\"; color=black; weight=\"10\"; constraint=true]"},
      {{"TRUE_VALUE"}, "[style=\"solid,bold\"; color=forestgreen; weight=\"10\"; constraint=true]"},
      {{"FALSE_VALUE"}, "[style=\"solid,bold\"; color=darkorange; weight=\"10\"; constraint=true]"},
      {{"FALLTHRU", "TRUE_VALUE"}, "[style=\"solid,bold\"; color=black; weight=\"100\"; constraint=true]"},
      {{"FAKE"}, "[style=dotted; color=green; weight=\"0\"; constraint=false]"},
      {{"FAKE", "FALSE_VALUE"}, "[style=dotted; color=darkorange; weight=\"0\"; constraint=false]"},
      {{"DFS_BACK", "FAKE"}, "[style=\"dotted,bold\"; color=blue; weight=\"10\"; constraint=false]"},
      {{"ABNORMAL", "DFS_BACK"}, "[style=\"dotted,bold\"; color=red; weight=\"10\"; constraint=false]"},
      {{"ABNORMAL", "TRUE_VALUE"}, "[style=\"solid,bold\"; color=red; weight=\"10\"; constraint=true]"},
  };
  for (const row &r : rows) {
    digraph g;
    set_property(g.ensure_property_bag(), pk::graph_kind, "cfg");
    // The self-edge below is enough to make this block a plain node, so one block serves for each
    // row.
    node &a = block(g, nullptr, "a", nullptr, -1);
    connect(g, a, a, r.flags);
    std::string text = dot_text(*make_dot_graph_from_diagnostic_graph(g));
    // The pattern runs from the indentation to the closing semicolon, so an extra, missing or
    // reordered attribute fails the row.
    EXPECT_NE(text.find(std::string("    a -> a ") + r.attrs + ";\n"), std::string::npos)
        << r.attrs << "\n"
        << text;
  }
}

// The entry block exists but no exit does, so the invisible edge must be left out.
TEST(DiagnosticGraphs, LoopsBlocksAndMissingExit) {
  digraph g;
  set_property(g.ensure_property_bag(), pk::graph_kind, "cfg");
  block(g, nullptr, "b0", "entry", 0);
  node &cold = block(g, nullptr, "b5", "cold", -1);
  // An integer where a text belongs reads as absent: a plain grey block.
  node &odd = block(g, nullptr, "b6", nullptr, 6);
  set_property(odd.ensure_property_bag(), pk::cfg_basic_block_index, 6);
  // Writes through the key's text because the typed set_property for this key takes a string, not
  // a number.
  json::set_integer_member(odd.ensure_property_bag(), pk::cfg_basic_block_kind.get_key(), 7);
  // Without this edge both blocks would become clusters and get no node attributes to look for.
  connect(g, cold, odd, {});
  // These loops have no number and so no label, which makes fillcolor the first attribute; the
  // searches below rely on it directly following the opening brace.
  for (long depth : {1, 2, 3}) {
    node &loop = add(g, nullptr, ("l" + std::to_string(depth)).c_str());
    set_property(loop.ensure_property_bag(), pk::cfg_node_kind, "loop");
    set_property(loop.ensure_property_bag(), pk::cfg_loop_depth, depth);
  }
  std::string text = dot_text(*make_dot_graph_from_diagnostic_graph(g));
  EXPECT_NE(text.find("b5 [shape=none; margin=\"0\"; fillcolor=lightblue;"), std::string::npos);
  EXPECT_NE(text.find("b6 [shape=none; margin=\"0\"; fillcolor=lightgrey;"), std::string::npos);
  EXPECT_NE(text.find("&lt;bb 6&gt;:"), std::string::npos);
  EXPECT_NE(text.find("subgraph cluster_l1 {\n        fillcolor=grey88;"), std::string::npos);
  EXPECT_NE(text.find("subgraph cluster_l2 {\n        fillcolor=grey77;"), std::string::npos);
  EXPECT_NE(text.find("subgraph cluster_l3 {\n        fillcolor=grey66;"), std::string::npos);
  EXPECT_EQ(text.find("invis"), std::string::npos) << "no exit block, no invisible edge";
  EXPECT_EQ(cfg_find_entry_exit(g, "exit"), nullptr);
  // The result is dereferenced unchecked, so a failed search would crash here rather than report a
  // mismatch.
  EXPECT_EQ(cfg_find_entry_exit(g, "entry")->get_id(), "b0");

  // Without the "cfg" kind the same graph gets no styling.
  digraph plain;
  // The block keeps its "entry" kind, but the generic converter reads no block properties, and
  // with no edge it becomes an empty cluster.
  block(plain, nullptr, "b0", "entry", 0);
  EXPECT_EQ(dot_text(*make_dot_graph_from_diagnostic_graph(plain)),
            "digraph {\n    \n    subgraph cluster_b0 {\n\n    };\n}\n");
}
