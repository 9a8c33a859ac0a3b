// Property keys, and state graphs drawn as dot graphs.

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/pretty-print.h"
#include "diagnostics/graphs/property-keys.h"
#include "diagnostics/graphs/state-graphs.h"
#include "formats/xml.h"

using namespace diagnostics;
using digraphs::digraph;
using digraphs::node;
namespace pk = property_keys;

namespace {

// Checks how property bags are read and what dot text comes out for small hand-built state graphs.
// The helpers create nodes, give them properties and join them with edges; dot_text then prints
// the finished graph to a string. One test compares the complete output, while the others search
// it for fragments that must or must not appear. The logical location manager here is a stub that
// supplies just what frame titles need. The frames test also renders its graph to SVG, so it needs
// the dot program installed.
class test_manager : public logical_locations::manager {
public:
  const char *get_short_name(logical_locations::key k) const override {
    // The key is itself the name: a test stores the string "main" in m_logical_loc and gets the
    // title "Frame: main" back.
    return static_cast<const char *>(k);
  }
  const char *get_name_with_scope(logical_locations::key) const override { return nullptr; }
  const char *get_internal_name(logical_locations::key) const override { return nullptr; }
  logical_locations::kind get_kind(logical_locations::key) const override {
    return logical_locations::kind::function;
  }
  logical_locations::key get_parent(logical_locations::key) const override { return nullptr; }
};

// Ownership goes to the parent, or to the graph when parent is null, so n is empty after the move
// and the returned reference is the one to use. The kind is set first, while n still holds the
// node.
node &add(digraph &g, node *parent, const char *id, state_node_kind kind) {
  auto n = std::make_unique<node>(id);
  set_property(n->ensure_property_bag(), pk::state_node_kind_key, kind);
  node &added = parent ? parent->add_child(std::move(n)) : g.add_node(std::move(n));
  g.index_node(added);
  return added;
}

void set(node &n, const string_property &key, const char *value) {
  set_property(n.ensure_property_bag(), key, value);
}

// The edge id comes from the current count, so successive calls give "e0", "e1" and so on. The
// nodes must already be in g, as the edge refers to them.
void point(digraph &g, const node &from, const node &to) {
  g.add_edge(std::make_unique<digraphs::edge>("e" + std::to_string(g.get_num_edges()), from, to));
}

std::string dot_text(const dot::graph &g) {
  pretty_printer pp;
  dot::text_writer w(pp);
  g.print(w);
  // The text is copied into the returned string before pp, which holds the buffer, is destroyed.
  return pp_current_text(&pp);
}

} // namespace

TEST(PropertyKeys, TextsAndKinds) {
  // The key texts can't be derived from the C++ names: "dynamic-extents" has a hyphen where
  // "probability_pc" keeps its underscore.
  EXPECT_STREQ(pk::graph_kind.get_key(), "velk/digraphs/graph/kind");
  EXPECT_STREQ(pk::cfg_basic_block_gimple_phis.get_key(), "velk/cfg/basic_block/gimple/phis");
  EXPECT_STREQ(pk::cfg_edge_probability_pc.get_key(), "velk/cfg/edge/probability_pc");
  EXPECT_STREQ(pk::state_node_dynamic_extents.get_key(),
               "velk/diagnostic_state_node/dynamic-extents");
  EXPECT_STREQ(pk::state_node_dynalloc_state_key.get_key(),
               "velk/diagnostic_state_node/dynalloc-state");

  // One bag serves the whole test, so later steps add to it or overwrite what earlier ones stored.
  auto bag = json::make_json_object();
  // A member of the wrong JSON kind reads as absent.
  json::set_integer_member(*bag, pk::cfg_basic_block_kind.get_key(), 3);
  EXPECT_EQ(get_string_property(bag.get(), pk::cfg_basic_block_kind), nullptr);
  json::set_string_member(*bag, pk::cfg_basic_block_index.get_key(), "7");
  // The string "7" is not converted to a number: a member must have the JSON kind that its key
  // asks for.
  EXPECT_FALSE(get_integer_property(bag.get(), pk::cfg_basic_block_index).has_value());
  set_property(*bag, pk::cfg_loop_depth, 4);
  EXPECT_EQ(get_integer_property(bag.get(), pk::cfg_loop_depth), 4);
  EXPECT_EQ(get_array_property(bag.get(), pk::cfg_edge_flags), nullptr);
  auto flags = json::make_json_array();
  flags->append_string("FAKE");
  // The bag takes over the array, and flags is null from here on.
  set_property(*bag, pk::cfg_edge_flags, std::move(flags));
  ASSERT_NE(get_array_property(bag.get(), pk::cfg_edge_flags), nullptr);
  // A null bag reads like an empty one, so the drawing code can pass on a node's bag without
  // testing it first.
  EXPECT_EQ(get_string_property(nullptr, pk::graph_kind), nullptr);

  EXPECT_EQ(get_state_node_kind(nullptr, pk::state_node_kind_key), state_node_kind::other);
  json::set_string_member(*bag, pk::state_node_kind_key.get_key(), "stack-frame");
  EXPECT_EQ(get_state_node_kind(bag.get(), pk::state_node_kind_key), state_node_kind::stack_frame);
  json::set_string_member(*bag, pk::state_node_kind_key.get_key(), "thread-local");
  // The enumerator ends in an underscore because thread_local is a C++ keyword; the text in the
  // bag has none.
  EXPECT_EQ(get_state_node_kind(bag.get(), pk::state_node_kind_key), state_node_kind::thread_local_);
  // Matching is case-sensitive, and an unknown text falls back to other instead of failing.
  json::set_string_member(*bag, pk::state_node_kind_key.get_key(), "Stack");
  EXPECT_EQ(get_state_node_kind(bag.get(), pk::state_node_kind_key), state_node_kind::other);
  // A number is not taken as an enumerator value, so the state reads as unknown.
  json::set_integer_member(*bag, pk::state_node_dynalloc_state_key.get_key(), 3);
  EXPECT_EQ(get_dynalloc_state(bag.get(), pk::state_node_dynalloc_state_key),
            state_node_dynalloc_state::unknown);
  json::set_string_member(*bag, pk::state_node_dynalloc_state_key.get_key(), "unchecked");
  EXPECT_EQ(get_dynalloc_state(bag.get(), pk::state_node_dynalloc_state_key),
            state_node_dynalloc_state::unchecked);
}

TEST(StateGraphs, PointerToAFreedBuffer) {
  digraph g;
  node &globals = add(g, nullptr, "g", state_node_kind::globals);
  node &p = add(g, &globals, "p", state_node_kind::variable);
  set(p, pk::state_node_name, "p");
  set(p, pk::state_node_type, "int *");
  set(p, pk::state_node_value_str, "0x1");
  node &heap = add(g, nullptr, "h", state_node_kind::heap);
  node &buffer = add(g, &heap, "b", state_node_kind::dynalloc_buffer);
  set_property(buffer.ensure_property_bag(), pk::state_node_dynalloc_state_key,
               state_node_dynalloc_state::freed);
  // This edge makes p a source and the buffer a destination, which is why the expected text has a
  // port on p's value cell and on the buffer, and none on p's name.
  point(g, p, buffer);
  test_manager manager;
  // The graph is a temporary that lives until the end of this statement, by which time the text
  // has been copied out.
  std::string text = dot_text(*state_graphs::make_state_dot_graph(g, manager));
  // The buffer has no children, so its title spans 1 + 2 = 3 columns. Its port shows up on both
  // the table and the title cell, and the freed colour is used for the title and for the edge.
  EXPECT_EQ(text, "digraph {\n"
                  "    node [shape=plaintext];\n"
                  "    \n"
                  "    subgraph cluster_memory_regions {\n"
                  "        \n"
                  "        subgraph cluster_g {\n"
                  "            label=Globals;\n"
                  "            p [shape=plaintext; label=<<table border=\"0\" cellborder=\"1\" "
                  "cellspacing=\"0\"><tr><td><font color=\"blue\">p</font></td>"
                  "<td align=\"right\"><font color=\"blue\">int *</font></td>"
                  "<td align=\"left\" port=\"p\"><font color=\"blue\">0x1</font></td>"
                  "</tr></table>>];\n"
                  "\n"
                  "        };\n"
                  "        \n"
                  "        subgraph cluster_h {\n"
                  "            label=Heap;\n"
                  "            b [shape=plaintext; label=<<table border=\"0\" cellborder=\"1\" "
                  "cellspacing=\"0\" port=\"b\"><tr>"
                  "<td colspan=\"3\" cellpadding=\"5\" bgcolor=\"#cc0000\" port=\"b\">"
                  "<font color=\"white\">Freed buffer</font></td></tr></table>>];\n"
                  "\n"
                  "        };\n"
                  "\n"
                  "    };\n"
                  "    p:p:e -> b:b [color=\"#cc0000\"];\n"
                  "}\n");
}

TEST(StateGraphs, FramesValuesAndHiddenNodes) {
  digraph g;
  node &stack = add(g, nullptr, "stack", state_node_kind::stack);
  node &named = add(g, &stack, "f1", state_node_kind::stack_frame);
  named.m_logical_loc = "main";
  // No location is set, so this frame must appear without a title.
  node &anonymous = add(g, &stack, "f2", state_node_kind::stack_frame);
  node &s = add(g, &named, "s", state_node_kind::variable);
  set(s, pk::state_node_name, "s");
  node &field = add(g, &s, "s.a", state_node_kind::field);
  set(field, pk::state_node_name, "a");
  set(field, pk::state_node_value_str, "42");
  // With neither type nor value, the row consists of the spacer and the name cell "[3]".
  node &element = add(g, &anonymous, "arr", state_node_kind::element);
  set(element, pk::state_node_index, "3");
  node &v = add(g, &anonymous, "v", state_node_kind::variable);
  set(v, pk::state_node_name, "v");
  set(v, pk::state_node_value_str, "{...}");
  // Its parent v has a value, which stands for the whole node, so this field must not be drawn.
  node &hidden = add(g, &v, "v.x", state_node_kind::field);
  set(hidden, pk::state_node_name, "hidden_field");
  // Name and value are both set, to show that it is the kind that keeps the node out of the table.
  node &padding = add(g, &anonymous, "pad", state_node_kind::padding);
  set(padding, pk::state_node_name, "padding_name");
  set(padding, pk::state_node_value_str, "padding_value");
  node &heap = add(g, nullptr, "heap", state_node_kind::heap);
  node &other = add(g, &heap, "o", state_node_kind::other);
  point(g, field, other);  // the target is never drawn: no edge
  node &unchecked = add(g, &heap, "u", state_node_kind::dynalloc_buffer);
  set(unchecked, pk::state_node_type, "char");
  set(unchecked, pk::state_node_dynamic_extents, "16");
  set_property(unchecked.ensure_property_bag(), pk::state_node_dynalloc_state_key,
               state_node_dynalloc_state::unchecked);
  point(g, v, unchecked);

  test_manager manager;
  auto graph = state_graphs::make_state_dot_graph(g, manager);
  std::string text = dot_text(*graph);
  // The deepest chain is stack, f1, s and s.a, so four levels plus two give a colspan of 6.
  EXPECT_NE(text.find("<td colspan=\"6\" cellpadding=\"5\" bgcolor=\"#0088ce\">"
                      "<font color=\"white\">Stack"),
            std::string::npos);
  EXPECT_NE(text.find("bgcolor=\"#393f44\"><font color=\"white\">Frame: main"),
            std::string::npos);
  // An unnamed frame must not leave a title with an empty name behind.
  EXPECT_EQ(text.find("Frame: <"), std::string::npos);
  // Children of the unnamed frame are drawn, indented by a spacer cell.
  EXPECT_NE(text.find("<td colspan=\"2\"> </td>"), std::string::npos);
  EXPECT_NE(text.find(">[3]<"), std::string::npos);
  EXPECT_NE(text.find(">.a<"), std::string::npos);
  EXPECT_EQ(text.find("hidden_field"), std::string::npos);
  // The shared prefix covers both the name and the value given to the padding node.
  EXPECT_EQ(text.find("padding_"), std::string::npos);
  EXPECT_NE(text.find("char (unchecked 16 byte allocation)"), std::string::npos);
  // The edge starts at "stack:v", not "v:v", because the rows of frames and their variables belong
  // to the one table named after the stack node.
  EXPECT_NE(text.find("    stack:v:e -> u:u [color=\"#ec7a08\"];\n"), std::string::npos);
  EXPECT_EQ(text.find("-> stack:o"), std::string::npos);
  EXPECT_EQ(text.find(":s.a:e"), std::string::npos);

  // This runs the real dot program, so it also shows that Graphviz accepts the generated labels.
  std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(*graph);
  ASSERT_NE(svg, nullptr) << "dot -Tsvg must be on PATH (Debian package graphviz)";
}

// Each row gives a buffer's properties and the title they must produce. Freed wins over type and
// extents, and a state other than unchecked or freed leaves the wording to whichever of the two is
// present.
TEST(StateGraphs, BufferTitles) {
  struct row {
    const char *type;
    const char *extents;
    state_node_dynalloc_state state;
    const char *title;
  } rows[] = {
      {"char", "16", state_node_dynalloc_state::unchecked, "char (unchecked 16 byte allocation)"},
      {nullptr, "16", state_node_dynalloc_state::unchecked, "Unchecked 16 byte allocation"},
      {"char", nullptr, state_node_dynalloc_state::unchecked, " "},
      {"char", "16", state_node_dynalloc_state::freed, "Freed buffer"},
      {"char", "16", state_node_dynalloc_state::nonnull, "char (16 byte allocation)"},
      {"char", nullptr, state_node_dynalloc_state::unknown, "char"},
      {nullptr, "8", state_node_dynalloc_state::unknown, "8 byte allocation"},
      {nullptr, nullptr, state_node_dynalloc_state::unknown, " "},
  };
  // A fresh graph for each row keeps properties of one case from leaking into the next.
  for (const row &r : rows) {
    digraph g;
    node &heap = add(g, nullptr, "heap", state_node_kind::heap);
    node &buffer = add(g, &heap, "b", state_node_kind::dynalloc_buffer);
    // Null leaves the property out altogether, which is not the same as setting an empty string.
    if (r.type)
      set(buffer, pk::state_node_type, r.type);
    if (r.extents)
      set(buffer, pk::state_node_dynamic_extents, r.extents);
    set_property(buffer.ensure_property_bag(), pk::state_node_dynalloc_state_key, r.state);
    test_manager manager;
    std::string text = dot_text(*state_graphs::make_state_dot_graph(g, manager));
    // The surrounding tags make the match exact: a title "char (16 byte allocation)" would not
    // pass for the row that expects "char".
    EXPECT_NE(text.find(std::string("<font color=\"white\">") + r.title + "</font>"),
              std::string::npos)
        << r.title << "\n"
        << text;
  }
}
