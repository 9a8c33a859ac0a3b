// The SARIF builder: turns the diagnostics reported to a SARIF sink into one
// SARIF log (results, rules, CWE taxa, locations, fixes, artifacts, logical
// locations, graphs and the invocation), and the SARIF objects it is made of.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/logical-locations.h"
#include "diagnostics/pretty-print.h"
#include "formats/json.h"

struct line_map_table;

namespace diagnostics {

class execution_path;
namespace digraphs {
class digraph;
class node;
class edge;
} // namespace digraphs

enum class sarif_version : int { v2_1_0 = 0, v2_2_prerelease_2024_08_08 = 1 };

struct sarif_generation_options {
  sarif_version m_version = sarif_version::v2_1_0;
  bool m_state_graph = false;
};

// Writes a log; the only form is JSON, compact or indented.
class sarif_serialization {
public:
  virtual ~sarif_serialization() = default;
  // False (errno set) when the stream took an error.
  virtual bool write_log(FILE *out, const json::value &log) = 0;
  virtual void dump_state(FILE *out, int indent) const = 0;
};

class sarif_json_serialization : public sarif_serialization {
public:
  explicit sarif_json_serialization(bool formatted) : m_formatted(formatted) {}
  bool write_log(FILE *out, const json::value &log) override;
  void dump_state(FILE *out, int indent) const override;
  bool m_formatted;
};

enum class sarif_serialization_kind : int { json = 0 };
std::unique_ptr<sarif_serialization> make_sarif_serialization_object(sarif_serialization_kind kind);

// Artifact roles by bit number, and relationship kinds by bit number.
enum class artifact_role : int {
  analysis_target = 0,
  debug_output_file = 1,
  result_file = 2,
  scanned_file = 3,
  traced_file = 4
};
enum class relationship_kind : int { includes = 0, is_included_by = 1, relevant = 2 };

class sarif_builder;
class sarif_location;
class sarif_sink_buffer;

class sarif_object : public json::object {};

// A container made on first insertion: the many results and locations that
// never link locations pay one pointer for it, and clear gives it back.
template <typename C>
class lazily_made {
public:
  using iterator = typename C::iterator;
  template <typename K>
  iterator find(const K &key) {
    return m_container ? m_container->find(key) : none().end();
  }
  iterator end() { return m_container ? m_container->end() : none().end(); }
  template <typename K>
  auto &operator[](const K &key) {
    return made()[key];
  }
  void push_back(const typename C::value_type &item) { made().push_back(item); }
  size_t size() const { return m_container ? m_container->size() : 0; }
  void clear() { m_container.reset(); }

private:
  C &made() {
    if (!m_container)
      m_container = std::make_unique<C>();
    return *m_container;
  }
  // Where a search finds nothing while there is no container; never filled.
  static C &none() {
    static C empty;
    return empty;
  }
  std::unique_ptr<C> m_container;
};

// An object that owns related locations, and the work of linking locations
// to the places their files were included from.
class sarif_location_manager : public sarif_object {
public:
  enum class worklist_kind : int { included_from = 0, unlabelled_secondary_location = 1 };
  struct worklist_item {
    worklist_kind kind;
    sarif_location *location_object;
    source_loc where;
  };
  virtual void add_related_location(std::unique_ptr<sarif_location> location,
                                    sarif_builder &builder);
  void add_relationship_to_worklist(sarif_location *location_object, worklist_kind kind,
                                    source_loc where);
  void process_worklist(sarif_builder &builder);
  void process_worklist_item(sarif_builder &builder, const worklist_item &item);
  int take_next_location_id() { return m_next_location_id++; }

protected:
  json::array *m_related_locations = nullptr;

private:
  lazily_made<std::vector<worklist_item>> m_worklist;
  lazily_made<std::map<source_loc, sarif_location *>> m_unlabelled_secondary_locations;
  lazily_made<std::map<source_loc, sarif_location *>> m_included_from_locations;
  int m_next_location_id = 0;
};

class sarif_result : public sarif_location_manager {
public:
  explicit sarif_result(unsigned index) : m_result_index(index) {}
  void on_nested_diagnostic(const diagnostic_record &record, sarif_builder &builder);
  unsigned m_result_index;
};

class sarif_notification : public sarif_location_manager {
public:
  void add_related_location(std::unique_ptr<sarif_location> location,
                            sarif_builder &builder) override;
};

class sarif_location : public sarif_object {
public:
  // The "id" member, or -1.
  long get_id() const;
  json::object &lazily_add_relationship_object(sarif_location &target,
                                               sarif_location_manager &manager);
  void lazily_add_relationship(sarif_location &target, relationship_kind kind,
                               sarif_location_manager &manager);

private:
  struct relationship {
    json::object *object;
    json::array *kinds;
    unsigned kind_bits;
  };
  lazily_made<std::map<sarif_location *, relationship>> m_relationships;
};

class sarif_artifact : public sarif_object {
public:
  explicit sarif_artifact(const char *filename) : m_filename(filename) {}
  void add_role(artifact_role role, bool embed_contents);
  const std::string &get_filename() const { return m_filename; }
  bool embed_contents() const { return m_embed_contents; }
  unsigned roles() const { return m_roles; }

private:
  std::string m_filename;
  unsigned m_roles = 0;
  bool m_embed_contents = false;
};

// An array whose equal elements are kept once, with their indices.
class sarif_unique_array : public json::array {
public:
  // The index of an element equal to V, appending V when there is none.
  long append_uniquely(std::unique_ptr<json::value> v);

private:
  struct less {
    bool operator()(const json::value *a, const json::value *b) const {
      return json::value::compare(*a, *b) < 0;
    }
  };
  std::map<const json::value *, long, less> m_index;
};

// Prints the tokens of a formatted message as SARIF message text: quotes as
// quote characters, links in the bracket-parenthesis form, no colour.
class sarif_builder_token_printer : public token_printer {
public:
  explicit sarif_builder_token_printer(sarif_builder &builder) : m_builder(builder) {}
  void print_tokens(pretty_printer *pp, const pp_token_chain &tokens) override;

private:
  sarif_builder &m_builder;
};

// Where each event of the code flow being built sits: its thread flow and
// its place in that thread flow's locations.
struct sarif_code_flow_state {
  unsigned result_index;
  std::vector<std::pair<unsigned, unsigned>> event_places;
};

// The SARIF form of a diagnostic graph; without a builder the description,
// labels and locations are left out.  RESULT, when given, receives the
// related locations of node locations.
std::unique_ptr<json::object> make_sarif_graph(const digraphs::digraph &graph,
                                               sarif_builder *builder,
                                               sarif_location_manager *result);
std::unique_ptr<json::object> make_sarif_node(const digraphs::node &node, sarif_builder *builder,
                                              sarif_location_manager *result);
std::unique_ptr<json::object> make_sarif_edge(const digraphs::edge &edge, sarif_builder *builder);

// Sets KEY of TARGET to TEXT with each brace doubled.
void make_message_text_escaped(json::object &target, const char *key, const char *text);
std::unique_ptr<json::object> make_message_object(const char *text);
std::unique_ptr<json::object> make_multiformat_message_string(const char *text);
json::object &get_or_create_properties(json::object &object);
// NAME as a URI reference: every byte outside the unreserved characters, the
// sub-delimiters, '@' and '/' percent-encoded.
std::string percent_encode_uri(const char *name);
// "%04i-%02i-%02iT%02i:%02i:%02iZ" of the current time in UTC.
std::string make_utc_timestamp();
const char *sarif_version_schema(sarif_version version);
const char *sarif_version_text(sarif_version version);
const char *sarif_version_dump_name(sarif_version version);

class sarif_builder {
public:
  sarif_builder(context &context, pretty_printer *printer, const line_map_table *line_maps,
                std::unique_ptr<sarif_serialization> serialization,
                const sarif_generation_options &options);
  ~sarif_builder();
  sarif_builder(const sarif_builder &) = delete;
  sarif_builder &operator=(const sarif_builder &) = delete;

  void set_printer(pretty_printer *printer) { m_printer = printer; }
  const line_map_table *get_line_maps() const { return m_line_maps; }
  pretty_printer *get_printer() const { return m_printer; }
  sarif_builder_token_printer &get_token_printer() { return m_token_printer; }
  const sarif_generation_options &get_options() const { return m_options; }
  const sarif_serialization &get_serialization() const { return *m_serialization; }
  context &get_context() const { return m_context; }

  void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind,
                            sarif_sink_buffer *buffer);
  void end_group();
  // The diagram as a related location of the current group's result: its
  // alternative text, and its canvas as Markdown preformatted text.
  void emit_diagram(const diagram &d);
  void set_main_input_filename(const char *name);
  void add_global_graph(const digraphs::digraph &graph);
  void add_graph_for_logical_location(const digraphs::digraph &graph,
                                      logical_locations::key logical_location);
  // Assembles the log and writes it; false (errno set) when writing failed.
  bool flush_to_file(FILE *out);
  std::unique_ptr<json::object> flush_to_object();
  void append_result(std::unique_ptr<sarif_result> result);
  bool has_current_group_result() const { return m_cur_group_result != nullptr; }

  std::unique_ptr<sarif_result> build_result_object(const diagnostic_record &record,
                                                    message_kind orig_kind, unsigned index);

  // Locations, artifacts and logical locations.
  std::unique_ptr<json::array> make_locations_array(sarif_location_manager &manager,
                                                    const diagnostic_record &record);
  std::unique_ptr<sarif_location> make_location_object(sarif_location_manager *manager,
                                                       const rich_loc &richloc,
                                                       logical_locations::key logical_location,
                                                       artifact_role role);
  std::unique_ptr<sarif_location> make_location_for_include_site(sarif_location_manager &manager,
                                                                 source_loc where);
  // RENDER_FOR, when given, is the rich location whose printed source lines
  // the snippet also carries.
  std::unique_ptr<json::object> make_physical_location(source_loc loc, artifact_role role,
                                                       int column_override,
                                                       const rich_loc *render_for = nullptr);
  std::unique_ptr<json::object> render_snippet(const rich_loc &richloc);
  std::unique_ptr<json::object> make_region(source_loc loc, int column_override);
  std::unique_ptr<json::object> make_context_region(source_loc loc, const rich_loc *render_for);
  std::unique_ptr<json::object> make_artifact_location(const char *filename);
  // The SARIF column of the character at byte COLUMN of that line, or with
  // PAST of the one after it (an exclusive end): UTF-16 code units, as the
  // run's "columnKind" says.
  int convert_column(const char *file, int line, int column, bool past = false) const;
  sarif_artifact &find_or_make_artifact(const char *filename, artifact_role role,
                                        bool embed_contents);
  void queue_include_chain_work(sarif_location_manager &manager, sarif_location &location_object,
                                source_loc where);
  long ensure_sarif_logical_location_for(logical_locations::key key);
  std::unique_ptr<json::object> make_minimal_sarif_logical_location(logical_locations::key key);
  // The same with the names of MANAGER.
  long ensure_sarif_logical_location_for(logical_locations::key key,
                                         const logical_locations::manager &manager);
  std::unique_ptr<json::object>
  make_minimal_sarif_logical_location(logical_locations::key key,
                                      const logical_locations::manager &manager);
  // The code flow of an execution path with at least one event.
  std::unique_ptr<json::object> make_code_flow(const execution_path &path, sarif_result &result);
  const sarif_code_flow_state *get_code_flow_state() const { return m_cur_code_flow; }
  std::unique_ptr<json::object> make_fix_object(const rich_loc &richloc);

  // The printer's text as a message; the output is then cleared.
  std::unique_ptr<json::object> take_message_from_printer();

private:
  const logical_locations::manager *logical_location_manager() const;
  void add_tool_component_version(json::object &component, const char *name, char *full_name,
                                  const char *version, char *url);

  context &m_context;
  pretty_printer *m_printer;
  const line_map_table *m_line_maps;
  sarif_builder_token_printer m_token_printer;
  std::unique_ptr<json::object> m_invocation;
  std::unique_ptr<json::array> m_notifications;
  bool m_success = true;
  std::unique_ptr<json::array> m_results;
  std::unique_ptr<sarif_result> m_cur_group_result;
  std::vector<std::unique_ptr<sarif_artifact>> m_artifacts;
  std::map<std::string, sarif_artifact *> m_artifact_index;
  bool m_seen_relative_path = false;
  std::set<std::string> m_rule_ids;
  std::unique_ptr<json::array> m_rules;
  std::set<unsigned> m_cwe_ids;
  std::unique_ptr<sarif_unique_array> m_logical_locations;
  std::unique_ptr<json::array> m_graphs;
  std::unique_ptr<sarif_serialization> m_serialization;
  sarif_generation_options m_options;
  unsigned m_next_result_index = 0;
  const sarif_code_flow_state *m_cur_code_flow = nullptr;
};

} // namespace diagnostics
