// The HTML-report part of diag-emit: an HTML sink beside the text sink,
// the logical locations and graphs a client supplies, and diagnostic
// metadata (CWE ids, rules, graphs).
//
// Options (before the first action):
//   --html-report=FILE   add an HTML sink writing its report to FILE when the
//                        context finishes (@finish)
//   --html-only          ... and make it the only sink
//   --html-flags=F,F...  no-css, no-javascript, state-diagrams, graph-sarif,
//                        graph-dot-src
//   --main-input=NAME    the main input file name the sinks are told
//   --logical-location=KIND:NAME
//                        the client's current logical location (KIND is a
//                        number of logical_locations::kind); events of a path
//                        with /fn=NAME name the same location
//   --global-graph=FILE, --graph-for=NAME=FILE
//                        a whole-run graph, a graph of the logical location
//                        NAME, both described in FILE (below)
//
// Modifiers of a located action:
//   +cwe=N, +rule=TEXT=URL, +graph=FILE   the diagnostic's metadata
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

#include "diagnostics/client-data-hooks.h"
#include "diagnostics/context.h"
#include "diagnostics/digraphs.h"
#include "diagnostics/html-sink.h"
#include "diagnostics/report.h"
#include "diagnostics/rich-location.h"
#include "formats/json.h"

namespace {

struct html_settings {
  std::string file, main_input;
  bool only = false;
  diagnostics::html_generation_options options;
  std::string current_kind, current_name;
  std::vector<std::string> global_graphs;
  std::vector<std::pair<std::string, std::string>> location_graphs;
} hopts;

[[noreturn]] void bad(const char *message, const std::string &what) {
  fprintf(stderr, "diag-emit: %s: %s\n", message, what.c_str());
  exit(2);
}

// Logical locations are the texts of their names, shared with the events of
// execution paths, whose keys point at std::string too.
class named_locations : public diagnostics::logical_locations::manager {
public:
  using key = diagnostics::logical_locations::key;
  const char *get_short_name(key k) const override { return text(k); }
  const char *get_name_with_scope(key k) const override { return text(k); }
  const char *get_internal_name(key) const override { return nullptr; }
  diagnostics::logical_locations::kind get_kind(key k) const override {
    auto found = m_kinds.find(*static_cast<const std::string *>(k));
    return found == m_kinds.end() ? diagnostics::logical_locations::kind::function
                                  : found->second;
  }
  key get_parent(key) const override { return nullptr; }
  std::map<std::string, diagnostics::logical_locations::kind> m_kinds;

private:
  static const char *text(key k) { return static_cast<const std::string *>(k)->c_str(); }
};

class test_hooks : public diagnostics::client_data_hooks {
public:
  const diagnostics::logical_locations::manager *get_logical_location_manager() const override {
    return &m_names;
  }
  diagnostics::logical_locations::key get_current_logical_location() const override {
    return m_current.empty() ? nullptr : &m_current;
  }
  named_locations m_names;
  std::string m_current;
};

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

bool html_report_option(const char *arg) {
  std::string key = arg, value;
  size_t eq = key.find('=');
  if (eq != std::string::npos) {
    value = key.substr(eq + 1);
    key = key.substr(0, eq);
  }
  if (key == "--html-report")
    hopts.file = value;
  else if (key == "--html-only")
    hopts.only = true;
  else if (key == "--main-input")
    hopts.main_input = value;
  else if (key == "--html-flags") {
    size_t start = 0;
    while (start < value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos)
        comma = value.size();
      std::string flag = value.substr(start, comma - start);
      if (flag == "no-css")
        hopts.options.m_css = false;
      else if (flag == "no-javascript")
        hopts.options.m_javascript = false;
      else if (flag == "state-diagrams")
        hopts.options.m_show_state_diagrams = true;
      else if (flag == "graph-sarif")
        hopts.options.m_show_graph_sarif = true;
      else if (flag == "graph-dot-src")
        hopts.options.m_show_graph_dot_src = true;
      else
        bad("bad HTML flag", flag);
      start = comma + 1;
    }
  } else if (key == "--logical-location") {
    size_t colon = value.find(':');
    if (colon == std::string::npos)
      bad("expected KIND:NAME in", value);
    hopts.current_kind = value.substr(0, colon);
    hopts.current_name = value.substr(colon + 1);
  } else if (key == "--global-graph")
    hopts.global_graphs.push_back(value);
  else if (key == "--graph-for") {
    size_t at = value.find('=');
    if (at == std::string::npos)
      bad("expected NAME=FILE in", value);
    hopts.location_graphs.emplace_back(value.substr(0, at), value.substr(at + 1));
  } else
    return false;
  return true;
}

void apply_html_report_options(diagnostics::context &dc, const line_map_table *table) {
  if (!hopts.current_name.empty()) {
    auto *hooks = new test_hooks();
    hooks->m_current = hopts.current_name;
    hooks->m_names.m_kinds[hopts.current_name] =
        diagnostics::logical_locations::kind(atoi(hopts.current_kind.c_str()));
    dc.m_client_data_hooks = hooks;
  }
  if (hopts.file.empty())
    return;
  diagnostics::output_file file = diagnostics::open_output_file_for_writing(dc, hopts.file.c_str());
  if (!file.get_open_file())
    exit(1);
  auto *sink = new diagnostics::html_file_sink(dc, table, hopts.options,
                                               static_cast<diagnostics::output_file &&>(file));
  sink->refresh_printer();
  if (hopts.only)
    dc.set_sink(sink);
  else
    dc.add_sink(sink);
  if (!hopts.main_input.empty())
    sink->set_main_input_filename(hopts.main_input.c_str());
  for (const std::string &graph : hopts.global_graphs)
    sink->add_global_graph(const_cast<diagnostics::digraphs::digraph *>(read_graph(graph)));
  for (const auto &[name, graph] : hopts.location_graphs)
    sink->add_graph_for_logical_location(
        new std::string(name), const_cast<diagnostics::digraphs::digraph *>(read_graph(graph)));
}

bool html_report_modifier(const std::string &key, const std::string &value) {
  if (key == "cwe") {
    next_metadata().metadata.cwe = unsigned(atoi(value.c_str()));
  } else if (key == "rule") {
    size_t eq = value.find('=');
    next_metadata().rules.push_back(new test_rule(
        value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1)));
  } else if (key == "graph") {
    next_metadata().graphs.push_back(read_graph(value));
  } else {
    return false;
  }
  return true;
}

// The metadata the modifiers of the current action made, or null.
const diagnostics::diagnostic_metadata *html_report_metadata() {
  if (!pending || pending->used)
    return nullptr;
  pending->used = true;
  pending->metadata.rules = pending->rules.data();
  pending->metadata.num_rules = unsigned(pending->rules.size());
  pending->metadata.graphs = pending->graphs.data();
  pending->metadata.num_graphs = unsigned(pending->graphs.size());
  return &pending->metadata;
}
