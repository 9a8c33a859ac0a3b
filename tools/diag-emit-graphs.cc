// The graph and rule part of diag-emit, for the HTML and SARIF outputs that
// output specifications make (diag-outputs.cc): graphs described in files,
// and the rules of a diagnostic's metadata.
//
// Options (before the first action):
//   --graph-file=FILE, --graph-file-for=NAME=FILE
//                        a whole-run graph, a graph of the logical location
//                        NAME, both described in FILE (below)
//   --dump-graph=FILE, --dump-graph-node=ID=FILE, --dump-graph-edge=ID=FILE
//                        the debug dump of the graph described in FILE, of
//                        its node ID or of its edge ID (its SARIF form on
//                        standard error), when the option is read
//
// Modifiers of a located action:
//   +rule=TEXT=URL, +graph-file=FILE   the diagnostic's metadata
//
// A graph file has one item a line:
//   description TEXT
//   node ID [PARENT]          (a child of PARENT when given)
//   label ID TEXT             (a node's or an edge's label)
//   edge ID SRC DST
//   prop ID|graph KEY VALUE   (an integer, [a,b,...] strings, or a string)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/graphs/property-keys.h"
#include "diagnostics/report.h"
#include "diagnostics/locations/rich-location.h"
#include "formats/json.h"

namespace {

struct graph_settings {
  std::vector<std::string> global_graphs;
  std::vector<std::pair<std::string, std::string>> location_graphs;
} gopts;

[[noreturn]] void bad(const char *message, const std::string &what) {
  fprintf(stderr, "diag-emit: %s: %s\n", message, what.c_str());
  exit(2);
}

class test_rule : public diagnostics::metadata_rule {
public:
  test_rule(std::string text, std::string url) : m_text(std::move(text)), m_url(std::move(url)) {}
  char *make_description() const override { return strdup(m_text.c_str()); }
  char *make_url() const override { return m_url.empty() ? nullptr : strdup(m_url.c_str()); }

private:
  std::string m_text, m_url;
};

// The metadata of the next located report; everything lives until exit.
struct pending_metadata {
  diagnostics::diagnostic_metadata metadata;
  std::vector<const diagnostics::metadata_rule *> rules;
  std::vector<const diagnostics::digraphs::digraph *> graphs;
  bool used = false;
} *pending = nullptr;

std::unique_ptr<json::value> parse_value(const std::string &text) {
  if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) {
    return std::make_unique<json::integer_number>(strtol(text.c_str(), nullptr, 10));
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    auto list = json::make_json_array();
    std::string inner = text.substr(1, text.size() - 2);
    size_t start = 0;
    while (!inner.empty() && start <= inner.size()) {
      size_t comma = inner.find(',', start);
      if (comma == std::string::npos)
        comma = inner.size();
      list->append_string(inner.substr(start, comma - start).c_str());
      start = comma + 1;
    }
    return list;
  }
  return std::make_unique<json::string>(text.c_str());
}

const diagnostics::digraphs::digraph *read_graph(const std::string &file) {
  using namespace diagnostics::digraphs;
  FILE *in = fopen(file.c_str(), "r");
  if (!in)
    bad("cannot read graph", file);
  auto *g = new digraph();
  std::map<std::string, node *> nodes;
  std::map<std::string, edge *> edges;
  char line[4096];
  while (fgets(line, sizeof line, in)) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    if (text.empty() || text[0] == '#')
      continue;
    auto word = [&](size_t *pos) {
      size_t end = text.find(' ', *pos);
      std::string w = text.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
      *pos = end == std::string::npos ? text.size() : end + 1;
      return w;
    };
    size_t pos = 0;
    std::string item = word(&pos);
    if (item == "description") {
      g->set_description(text.substr(pos));
    } else if (item == "node") {
      std::string id = word(&pos), parent = word(&pos);
      auto n = std::make_unique<node>(id);
      node *added;
      if (parent.empty()) {
        added = &g->add_node(std::move(n));
      } else {
        if (!nodes.count(parent))
          bad("unknown parent node", parent);
        added = &nodes[parent]->add_child(std::move(n));
      }
      nodes[id] = added;
      g->index_node(*added);
    } else if (item == "label") {
      std::string id = word(&pos);
      if (nodes.count(id))
        nodes[id]->set_label(text.substr(pos));
      else if (edges.count(id))
        edges[id]->set_label(text.substr(pos));
      else
        bad("label of nothing", id);
    } else if (item == "edge") {
      std::string id = word(&pos), src = word(&pos), dst = word(&pos);
      if (!nodes.count(src) || !nodes.count(dst))
        bad("edge between unknown nodes", text);
      edges[id] = &g->add_edge(std::make_unique<edge>(id, *nodes[src], *nodes[dst]));
    } else if (item == "prop") {
      std::string id = word(&pos), key = word(&pos), value = text.substr(pos);
      object *target = id == "graph" ? static_cast<object *>(g)
                       : nodes.count(id) ? static_cast<object *>(nodes[id])
                       : edges.count(id) ? static_cast<object *>(edges[id])
                                         : nullptr;
      if (!target)
        bad("property of nothing", id);
      target->ensure_property_bag().set(key.c_str(), parse_value(value));
    } else {
      bad("bad graph line", text);
    }
  }
  fclose(in);
  return g;
}

pending_metadata &next_metadata() {
  if (!pending || pending->used)
    pending = new pending_metadata();
  return *pending;
}

} // namespace

bool graph_file_option(const char *arg) {
  std::string key = arg, value;
  size_t eq = key.find('=');
  if (eq != std::string::npos) {
    value = key.substr(eq + 1);
    key = key.substr(0, eq);
  }
  if (key == "--graph-file")
    gopts.global_graphs.push_back(value);
  else if (key == "--dump-graph")
    read_graph(value)->dump();
  else if (key == "--dump-graph-node" || key == "--dump-graph-edge") {
    size_t at = value.find('=');
    if (at == std::string::npos)
      bad("expected ID=FILE in", value);
    std::string id = value.substr(0, at);
    const diagnostics::digraphs::digraph *g = read_graph(value.substr(at + 1));
    if (key == "--dump-graph-node") {
      auto found = g->get_node_index().find(id);
      if (found == g->get_node_index().end())
        bad("no such node", id);
      found->second->dump();
    } else {
      size_t i = 0;
      while (i < g->get_num_edges() && g->get_edge(i).get_id() != id)
        i++;
      if (i == g->get_num_edges())
        bad("no such edge", id);
      g->get_edge(i).dump();
    }
  } else if (key == "--graph-file-for") {
    size_t at = value.find('=');
    if (at == std::string::npos)
      bad("expected NAME=FILE in", value);
    gopts.location_graphs.emplace_back(value.substr(0, at), value.substr(at + 1));
  } else
    return false;
  return true;
}

// After the outputs exist: gives every sink the graphs of the options.
void apply_graph_file_options(diagnostics::context &dc) {
  for (unsigned i = 0; i < dc.num_sinks(); i++) {
    diagnostics::output_sink &sink = dc.get_sink(i);
    for (const std::string &graph : gopts.global_graphs)
      sink.add_global_graph(const_cast<diagnostics::digraphs::digraph *>(read_graph(graph)));
    for (const auto &[name, graph] : gopts.location_graphs)
      sink.add_graph_for_logical_location(
          new std::string(name), const_cast<diagnostics::digraphs::digraph *>(read_graph(graph)));
  }
}

bool graph_file_modifier(const std::string &key, const std::string &value) {
  if (key == "rule") {
    size_t eq = value.find('=');
    next_metadata().rules.push_back(new test_rule(
        value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1)));
  } else if (key == "graph-file") {
    next_metadata().graphs.push_back(read_graph(value));
  } else {
    return false;
  }
  return true;
}

const diagnostics::diagnostic_metadata *
graph_file_metadata(const diagnostics::diagnostic_metadata *base) {
  if (!pending || pending->used)
    return base;
  pending->used = true;
  if (base) {
    pending->metadata = *base;
    pending->graphs.insert(pending->graphs.begin(), base->graphs, base->graphs + base->num_graphs);
  }
  pending->metadata.rules = pending->rules.data();
  pending->metadata.num_rules = unsigned(pending->rules.size());
  pending->metadata.graphs = pending->graphs.data();
  pending->metadata.num_graphs = unsigned(pending->graphs.size());
  return &pending->metadata;
}

// The state at an event: the globals holding one variable named TEXT whose
// value is 42.
diagnostics::digraphs::digraph *make_test_state_graph(const std::string &text) {
  using namespace diagnostics;
  namespace pk = property_keys;
  auto *g = new digraphs::digraph();
  auto globals = std::make_unique<digraphs::node>("globals");
  set_property(globals->ensure_property_bag(), pk::state_node_kind_key, state_node_kind::globals);
  auto variable = std::make_unique<digraphs::node>("v");
  set_property(variable->ensure_property_bag(), pk::state_node_kind_key,
               state_node_kind::variable);
  set_property(variable->ensure_property_bag(), pk::state_node_name, text.c_str());
  set_property(variable->ensure_property_bag(), pk::state_node_value_str, "42");
  digraphs::node &added = g->add_node(std::move(globals));
  g->index_node(added);
  g->index_node(added.add_child(std::move(variable)));
  return g;
}
