// The structured-output side of diag-emit (see diag-outputs.h).
#include "tools/diag-outputs.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "diagnostics/client-data-hooks.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/outputs/output-spec.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/outputs/sarif-sink.h"
#include "formats/json.h"

namespace diag_outputs {

namespace {

// FIELDS of TEXT split at ','.
std::vector<std::string> split(const std::string &text, char separator = ',') {
  // The result has at least one field, and empty fields are kept: "a,,b" gives "a", "", "b", and
  // an empty text gives one empty field. Callers can therefore read the first field without
  // checking the size.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos)
      return fields;
    start = end + 1;
  }
}

// An empty string stands for an absent value throughout the state, so it becomes null here.
// Otherwise the result is a strdup copy, independent of the state.
char *dup_or_null(const std::string &text) { return text.empty() ? nullptr : strdup(text.c_str()); }
// The pointer borrows from TEXT, so it is good only while that string lives unchanged.
const char *text_or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

struct plugin {
  std::string name, full_name, version;
};

// PARENT holds the name under which another location is declared, not a pointer. It is looked up
// only when asked for, so a child may be declared before its parent.
struct logical_location {
  int kind;
  std::string short_name, scoped_name, internal_name, parent;
};

struct spec_option {
  bool set;
  std::string text;
};

// Options fill the first group of fields and these last for the whole run. The fields after the
// metadata comment are filled by '+' modifiers and emptied by end_report, except the graphs and
// the buffer, which outlive a report.
struct client_state {
  std::vector<spec_option> specs;
  std::string base_name;
  bool have_tool = false;
  std::string tool_name, tool_full_name, tool_version, tool_url;
  std::vector<plugin> plugins;
  std::map<int, std::pair<std::string, std::string>> options;
  // Addresses of the mapped values serve as logical location keys. A std::map does not move its
  // elements on insertion, so keys already handed out stay valid when event_function adds more; a
  // vector would break them.
  std::map<std::string, logical_location> logical_locations;
  std::vector<std::pair<std::string, std::string>> languages;
  std::vector<std::pair<std::string, std::string>> invocation_properties;
  std::string main_input;
  std::vector<std::string> global_graphs;
  std::string sarif_stream;
  std::string sarif_stream_version;
  // The report being made.
  diagnostics::diagnostic_metadata metadata;
  // Tells whether a modifier touched the metadata, so that a report without any passes null
  // instead of an empty record.
  bool have_metadata = false;
  int option_id = 0;
  const logical_location *current_logical = nullptr;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::unique_ptr<diagnostics::digraphs::digraph>> graphs;
  // The metadata wants a contiguous array of plain pointers, which the owning vector cannot
  // supply, so this one mirrors the current report's graphs.
  std::vector<const diagnostics::digraphs::digraph *> graph_pointers;
  diagnostics::diagnostic_buffer *buffer = nullptr;
};

client_state state;

// Each graph has the same two nodes joined by one edge; only the description varies, and an empty
// one is left unset. The references to the nodes stay usable because the graph owns the nodes by
// then.
std::unique_ptr<diagnostics::digraphs::digraph> make_graph(const std::string &description) {
  auto graph = std::make_unique<diagnostics::digraphs::digraph>();
  if (!description.empty())
    graph->set_description(description);
  auto &a = graph->add_node(std::make_unique<diagnostics::digraphs::node>("a"));
  a.set_label("first {node}");
  auto &b = graph->add_node(std::make_unique<diagnostics::digraphs::node>("b"));
  json::set_string_member(b.ensure_property_bag(), "velk/test/colour", "blue");
  graph->add_edge(std::make_unique<diagnostics::digraphs::edge>("a-b", a, b));
  return graph;
}

class version_info : public diagnostics::client_version_info {
public:
  // The const char * results point into the state, while the maybe_make functions return fresh
  // copies. Fields left empty in --tool come out as null from both.
  const char *get_tool_name() const override { return text_or_null(state.tool_name); }
  char *maybe_make_full_name() const override { return dup_or_null(state.tool_full_name); }
  const char *get_version_string() const override { return text_or_null(state.tool_version); }
  char *maybe_make_version_url() const override { return dup_or_null(state.tool_url); }
  void for_each_plugin(plugin_visitor &visitor) const override {
    for (const plugin &p : state.plugins)
      visitor.on_plugin(text_or_null(p.name), text_or_null(p.full_name), text_or_null(p.version));
  }
};

class location_manager : public diagnostics::logical_locations::manager {
  // A key is the address of a value in state.logical_locations with its type erased. The cast
  // holds only for non-null keys that came from that map.
  static const logical_location &get(diagnostics::logical_locations::key k) {
    return *static_cast<const logical_location *>(k);
  }

public:
  const char *get_short_name(diagnostics::logical_locations::key k) const override {
    return text_or_null(get(k).short_name);
  }
  const char *get_name_with_scope(diagnostics::logical_locations::key k) const override {
    return text_or_null(get(k).scoped_name);
  }
  const char *get_internal_name(diagnostics::logical_locations::key k) const override {
    return text_or_null(get(k).internal_name);
  }
  diagnostics::logical_locations::kind get_kind(diagnostics::logical_locations::key k) const
      override {
    return static_cast<diagnostics::logical_locations::kind>(get(k).kind);
  }
  diagnostics::logical_locations::key get_parent(diagnostics::logical_locations::key k) const
      override {
    // An empty or undeclared parent name normally finds no entry, and the null returned then ends
    // the chain of parents.
    auto found = state.logical_locations.find(get(k).parent);
    return found == state.logical_locations.end() ? nullptr : &found->second;
  }
};

class hooks : public diagnostics::client_data_hooks {
public:
  const diagnostics::client_version_info *get_any_version_info() const override {
    // Plugins are reached through the version info, so those given by --plugin are visited only if
    // --tool was given too.
    return state.have_tool ? &m_version : nullptr;
  }
  const diagnostics::logical_locations::manager *get_logical_location_manager() const override {
    return state.logical_locations.empty() ? nullptr : &m_locations;
  }
  diagnostics::logical_locations::key get_current_logical_location() const override {
    return state.current_logical;
  }
  const char *maybe_get_sarif_source_language(const char *filename) const override {
    size_t length = strlen(filename);
    // The length test comes first so that the pointer cannot fall before the start of the name.
    // For "x.cc" and suffix ".cc" the comparison starts at offset 4 - 3 = 1. Suffixes are tried in
    // command-line order and the first match wins.
    for (const auto &[suffix, language] : state.languages)
      if (length >= suffix.size() && filename + length - suffix.size() == suffix)
        return language.c_str();
    return nullptr;
  }
  void add_sarif_invocation_properties(json::object &invocation) const override {
    // Without this return the invocation would get an empty "properties" object.
    if (state.invocation_properties.empty())
      return;
    auto bag = json::make_json_object();
    for (const auto &[key, value] : state.invocation_properties)
      json::set_string_member(*bag, key.c_str(), value.c_str());
    invocation.set("properties", std::move(bag));
  }

private:
  version_info m_version;
  location_manager m_locations;
};

class query : public diagnostics::option_query {
public:
  // Every option counts as enabled, so this query never suppresses a warning; it only supplies
  // names and URLs.
  bool is_enabled(int) const override { return true; }
  char *option_name(int option_id, diagnostics::message_kind, diagnostics::message_kind) const
      override {
    auto found = state.options.find(option_id);
    return found == state.options.end() ? nullptr : strdup(found->second.first.c_str());
  }
  char *option_url(int option_id) const override {
    auto found = state.options.find(option_id);
    return found == state.options.end() ? nullptr : dup_or_null(found->second.second);
  }
};

// The callback ignores the metadata it is given and reads the pairs from the state, so it has to
// run before end_report clears them.
void add_result_properties(const diagnostics::diagnostic_metadata &, json::object &result) {
  json::object &bag = diagnostics::get_or_create_properties(result);
  for (const auto &[key, value] : state.properties)
    json::set_string_member(bag, key.c_str(), value.c_str());
}

// Status 2 marks bad usage, as in diag-emit's own failures, and differs from the 1 that main
// returns after a reported error.
[[noreturn]] void bad(const char *what, const std::string &text) {
  fprintf(stderr, "diag-emit: %s: %s\n", what, text.c_str());
  exit(2);
}

} // namespace

// False means that the option is not one of these, and main then offers it to the next handler. A
// recognised option with a malformed value ends the run instead.
bool handle_option(const char *arg) {
  std::string text = arg;
  // The result points into ARG itself, just after the prefix. An empty value gives a pointer to
  // "", not null, so "--base-name=" still counts as a match.
  auto value_of = [&](const char *prefix) -> const char * {
    size_t length = strlen(prefix);
    return text.compare(0, length, prefix) == 0 ? arg + length : nullptr;
  };
  const char *value;
  if ((value = value_of("-fdiagnostics-add-output="))) {
    state.specs.push_back({false, value});
  } else if ((value = value_of("-fdiagnostics-set-output="))) {
    state.specs.push_back({true, value});
  } else if ((value = value_of("--base-name="))) {
    state.base_name = value;
  } else if ((value = value_of("--tool="))) {
    std::vector<std::string> f = split(value);
    // Padding makes the four reads below valid when fields are missing, and drops extra ones.
    // "--tool=cc,,1.2" gives name "cc" and version "1.2"; the full name and URL stay empty and are
    // later reported as null.
    f.resize(4);
    state.have_tool = true;
    state.tool_name = f[0];
    state.tool_full_name = f[1];
    state.tool_version = f[2];
    state.tool_url = f[3];
  } else if ((value = value_of("--plugin="))) {
    std::vector<std::string> f = split(value);
    f.resize(3);
    state.plugins.push_back({f[0], f[1], f[2]});
  } else if ((value = value_of("--option="))) {
    std::vector<std::string> f = split(value);
    // The number and the name are required and the URL is optional. Repeating a number replaces
    // its earlier entry.
    if (f.size() < 2)
      bad("bad --option", text);
    f.resize(3);
    state.options[atoi(f[0].c_str())] = {f[1], f[2]};
  } else if ((value = value_of("--logical-location="))) {
    std::vector<std::string> f = split(value);
    // The fields are the lookup name, the kind's number, the short, scoped and internal names, and
    // an optional parent. The first five must be present, though they may be empty.
    if (f.size() < 5)
      bad("bad --logical-location", text);
    f.resize(6);
    state.logical_locations[f[0]] = {atoi(f[1].c_str()), f[2], f[3], f[4], f[5]};
  } else if ((value = value_of("--source-language="))) {
    std::vector<std::string> f = split(value, '=');
    // Exactly one '=' is accepted, so neither the suffix nor the language can contain that
    // character.
    if (f.size() != 2)
      bad("bad --source-language", text);
    state.languages.emplace_back(f[0], f[1]);
  } else if ((value = value_of("--invocation-property="))) {
    std::vector<std::string> f = split(value, '=');
    if (f.size() != 2)
      bad("bad --invocation-property", text);
    state.invocation_properties.emplace_back(f[0], f[1]);
  } else if ((value = value_of("--main-input="))) {
    state.main_input = value;
  } else if ((value = value_of("--sarif-stream="))) {
    std::vector<std::string> f = split(value);
    state.sarif_stream = f[0];
    state.sarif_stream_version = f.size() > 1 ? f[1] : "";
  } else if ((value = value_of("--global-graph="))) {
    state.global_graphs.push_back(value);
  } else {
    return false;
  }
  return true;
}

// Runs once from main, after all options are parsed and the context is initialised, since it turns
// the collected state into hooks and sinks.
void apply(diagnostics::context &dc, const line_map_table *line_maps) {
  dc.set_option_count(1024);
  // The context forgets its hooks when finished; they live as long as the tool.
  static hooks client_hooks;
  dc.m_client_data_hooks = &client_hooks;
  // With no --option given, the context keeps whatever option query it had.
  if (!state.options.empty())
    dc.m_option_query = new query();
  namespace spec = diagnostics::output_spec;
  spec::shared_key_handler shared;
  for (const spec_option &option : state.specs) {
    const char *name = option.set ? "-fdiagnostics-set-output=" : "-fdiagnostics-add-output=";
    spec::option_spec_context ctxt(dc, name, option.text.c_str(), line_maps, UNKNOWN_LOCATION,
                                   state.base_name.empty() ? nullptr : state.base_name.c_str());
    std::unique_ptr<diagnostics::output_sink> sink =
        spec::make_sink_from_spec(ctxt, dc, option.text.c_str(), shared);
    // A spec that yields no sink is skipped, and the remaining ones are still applied.
    if (!sink)
      continue;
    if (option.set)
      dc.set_sink(sink.release());
    else
      dc.add_sink(sink.release());
  }
  if (!state.sarif_stream.empty()) {
    // A compact log on a stream the tool owns: standard error for "-".
    FILE *stream = state.sarif_stream == "-" ? stderr : fopen(state.sarif_stream.c_str(), "w");
    if (!stream)
      bad("cannot open", state.sarif_stream);
    diagnostics::sarif_generation_options options;
    // Any text other than "2.2", including none, leaves the version at the default of the options.
    if (state.sarif_stream_version == "2.2")
      options.m_version = diagnostics::sarif_version::v2_2_prerelease_2024_08_08;
    auto *sink = new diagnostics::sarif_stream_sink(
        dc, line_maps, stream,
        diagnostics::make_sarif_serialization_object(diagnostics::sarif_serialization_kind::json),
        options);
    sink->refresh_printer();
    dc.add_sink(sink);
  }
  // This comes after all sinks are in place, so the settings reach those from the specs, the
  // stream sink and any the context already had.
  for (unsigned i = 0; i < dc.num_sinks(); i++) {
    if (!state.main_input.empty())
      dc.get_sink(i).set_main_input_filename(state.main_input.c_str());
    // Each sink gets a newly built graph that is destroyed at the end of the statement, so a sink
    // must take what it needs during the call.
    for (const std::string &description : state.global_graphs)
      dc.get_sink(i).add_global_graph(make_graph(description).get());
  }
}

// Apart from +escape, which acts on RICHLOC at once, the modifiers gather in the state until
// report_rich passes them on. False lets add_modifier try the next handler.
bool handle_modifier(rich_loc &richloc, const std::string &key, const std::string &value) {
  if (key == "option") {
    // The option number travels beside the metadata, not in it, so +option alone leaves
    // have_metadata false.
    state.option_id = atoi(value.c_str());
  } else if (key == "cwe") {
    state.metadata.cwe = unsigned(atoi(value.c_str()));
    state.have_metadata = true;
  } else if (key == "logical") {
    auto found = state.logical_locations.find(value);
    if (found == state.logical_locations.end())
      bad("unknown logical location", value);
    state.current_logical = &found->second;
  } else if (key == "property") {
    std::vector<std::string> f = split(value, '=');
    if (f.size() != 2)
      bad("bad +property", value);
    state.properties.emplace_back(f[0], f[1]);
    state.metadata.add_sarif_properties = add_result_properties;
    state.have_metadata = true;
  } else if (key == "graph") {
    state.graphs.push_back(make_graph(value));
    state.graph_pointers.push_back(state.graphs.back().get());
    // Adding a pointer can reallocate the vector, so the address and the count are taken again for
    // each graph. After a second +graph the metadata sees both, with a count of 2.
    state.metadata.graphs = state.graph_pointers.data();
    state.metadata.num_graphs = unsigned(state.graph_pointers.size());
    state.have_metadata = true;
  } else if (key == "escape") {
    richloc.escape_on_output = true;
  } else {
    return false;
  }
  return true;
}

// Tried before diag-emit's own actions; false passes KIND on to them. An action without '='
// arrives with its whole word as VALUE, which matters only for nesting: "@nesting=2" sets level 2,
// while a bare "@nesting" gives atoi no digits and sets 0.
bool run_action(const std::string &kind, const std::string &value) {
  diagnostics::context &dc = *diagnostics::global_dc;
  if (kind == "buffer") {
    // One buffer is made on first use and serves every later @buffer, so repeated buffering and
    // flushing work on the same object.
    if (!state.buffer)
      state.buffer = new diagnostics::diagnostic_buffer(dc);
    dc.set_diagnostic_buffer(state.buffer);
  } else if (kind == "flush" || kind == "clear") {
    if (!state.buffer)
      bad("no buffer to", kind);
    // The buffer is detached before it is emptied, so reports after this action are no longer
    // collected in it. It still exists, and a further @flush or @clear is accepted.
    dc.set_diagnostic_buffer(nullptr);
    if (kind == "flush")
      dc.flush_diagnostic_buffer(*state.buffer);
    else
      dc.clear_diagnostic_buffer(*state.buffer);
  } else if (kind == "group-begin") {
    dc.begin_group();
  } else if (kind == "group-end") {
    dc.end_group();
  } else if (kind == "nesting") {
    dc.m_diagnostic_nesting_level = atoi(value.c_str());
  } else {
    return false;
  }
  return true;
}

// Nothing is reset here, nor in take_option_id; end_report does that. report_rich calls both in
// one argument list, where the order of evaluation is not fixed, and the pointer must stay valid
// during the report.
const diagnostics::diagnostic_metadata *take_metadata() {
  return state.have_metadata ? &state.metadata : nullptr;
}

int take_option_id() { return state.option_id; }

diagnostics::logical_locations::key event_function(const std::string &name) {
  // With no logical locations declared the hooks offer no manager to interpret a key, so none is
  // made.
  if (state.logical_locations.empty())
    return nullptr;
  auto found = state.logical_locations.find(name);
  // An undeclared name is added as a function with only a short name. Asking for it again finds
  // the same entry and so gives the same key.
  if (found == state.logical_locations.end())
    found = state.logical_locations
                .emplace(name, logical_location{int(diagnostics::logical_locations::kind::function),
                                                name, "", "", ""})
                .first;
  return &found->second;
}

const diagnostics::logical_locations::manager *client_logical_location_manager() {
  diagnostics::client_data_hooks *hooks = diagnostics::global_dc->m_client_data_hooks;
  // Null covers both a context without hooks and hooks with no logical locations to manage.
  return hooks ? hooks->get_logical_location_manager() : nullptr;
}

// Called by report_rich once the report is made, so that one report's modifiers do not leak into
// the next. Resetting the metadata also drops its pointer into graph_pointers, which is emptied
// below.
void end_report() {
  state.metadata = {};
  state.have_metadata = false;
  state.option_id = 0;
  state.current_logical = nullptr;
  state.properties.clear();
  state.graph_pointers.clear();
  // The graphs stay alive: a buffered result may still point at them.
}

void finish(diagnostics::context &dc) {
  // The context is finished here only if an output option was given; otherwise that is left to an
  // explicit @finish.
  if (!state.specs.empty() || !state.sarif_stream.empty())
    dc.finish();
}

} // namespace diag_outputs
