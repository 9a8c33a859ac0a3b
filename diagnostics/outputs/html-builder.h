// The XHTML report of the diagnostics: a document with a head (title,
// optional stylesheets and navigation script) and a body listing one element
// per diagnostic with its message, kind, metadata, option, logical location,
// position, quoted source, execution path, graphs and suggested patch.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/locations/line-map.h"
#include "diagnostics/logical-locations.h"
#include "formats/json.h"
#include "formats/xml.h"

namespace dot {
struct graph;
}

namespace diagnostics {

class execution_path;
class path_event;

struct html_generation_options {
  bool m_css = true;
  bool m_javascript = true;
  bool m_show_state_diagrams = false;
  bool m_show_graph_sarif = false;
  bool m_show_graph_dot_src = false;
};

// The report classes of a kind: the alert element's and its icon's.  Any kind
// other than the error, warning and note families is a broken invariant.
const char *get_pf_class_for_alert_div(message_kind kind);
const char *get_pf_class_for_alert_icon(message_kind kind);
// "Function", "Member" ... for kinds 1 to 18; null for kind 0.
const char *get_label_for_logical_location_kind(logical_locations::kind kind);

class html_builder {
public:
  html_builder(context &dc, pretty_printer &printer, const line_map_table *line_maps,
               const html_generation_options &options);
  html_builder(const html_builder &) = delete;
  html_builder &operator=(const html_builder &) = delete;

  std::unique_ptr<xml::element> make_element_for_diagnostic(const diagnostic_record &record,
                                                            message_kind orig_kind,
                                                            bool alert);
  void set_main_input_filename(const char *name);
  void emit_global_graph(const digraphs::digraph &graph);
  void add_graph_for_logical_loc(const digraphs::digraph &graph,
                                 logical_locations::key logical_loc);
  // Diagrams are not shown in the report; a current group must exist.
  void emit_diagram(const diagram &diagram);
  // Writes the document; false when the stream reports an error.
  bool flush_to_file(FILE *out);

  // The SVG picture of GRAPH (with its dot text before it when asked), added
  // to PARENT; nothing at all when no picture can be made.
  void make_digraph_element(const digraphs::digraph &graph, xml::element &parent);
  // The state graph of EVENT under the event's label.
  void add_state_diagram(xml::printer &xp, const path_event &event, const std::string &id);

  void set_printer(pretty_printer &printer) { m_printer = &printer; }
  xml::element &diagnostics_list() { return *m_diagnostics_element; }
  json::array &focus_ids() { return *m_ui_focus_ids; }
  const html_generation_options &options() const { return m_options; }
  void reset_last_logical_location() { m_last_logical_location = nullptr; }

  // The group being built (Part of the sink's nesting) and its open lists.
  std::unique_ptr<xml::element> m_cur_diagnostic_element;
  std::vector<xml::element *> m_cur_nesting_levels;

private:
  // The graph's SARIF form as indented JSON.
  std::string sarif_graph_text(const digraphs::digraph &graph);
  void add_path(xml::printer &xp, const execution_path &path, const std::string &diag_id,
                const line_map_table *table);
  void add_message(xml::printer &xp, const diagnostic_record &record, message_kind orig_kind,
                   bool alert);
  // The parts of a diagnostic get ids made from the diagnostic's own id, so
  // that every id of the document is unique.
  void add_position(xml::printer &xp, const diagnostic_record &record,
                    const std::string &diag_id, bool alert);
  void add_suggested_fix(xml::printer &xp, const diagnostic_record &record,
                         const std::string &diag_id);

  context &m_context;
  pretty_printer *m_printer;
  const line_map_table *m_line_maps;
  html_generation_options m_options;
  std::unique_ptr<xml::document> m_document;
  xml::element *m_head_element = nullptr;
  xml::element *m_title_element = nullptr;
  xml::element *m_body_element = nullptr;
  xml::element *m_diagnostics_element = nullptr;
  std::unique_ptr<json::array> m_ui_focus_ids;
  int m_next_diag_id = 0;
  logical_locations::key m_last_logical_location = nullptr;
  source_loc m_last_location = UNKNOWN_LOCATION;
  resolved_location m_last_expanded_location;
  std::map<logical_locations::key, xml::element *> m_per_logical_loc_graphs;
};

// A "pre" with class "source" holding TEXT; the same as a "span" shown as a
// block, for places where XHTML allows only inline elements.
void add_source_pre(xml::printer &xp, const char *text);
void add_source_block_span(xml::printer &xp, const char *text);

} // namespace diagnostics
