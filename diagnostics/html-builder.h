// The HTML builder: an XHTML report of the diagnostics as an XML document,
// with a head (title, optional stylesheets and navigation script) and a list
// of diagnostic elements (message, kind, metadata, option, logical location,
// position, source lines, graphs and a suggested patch).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "diagnostics/context.h"
#include "diagnostics/logical-locations.h"
#include "formats/json.h"
#include "formats/xml.h"

struct line_map_table;
class pretty_printer;

namespace diagnostics {

class execution_path;
namespace digraphs {
class digraph;
}

struct html_generation_options {
  bool m_css = true;
  bool m_javascript = true;
  bool m_show_state_diagrams = false;
  bool m_show_graph_sarif = false;
  bool m_show_graph_dot_src = false;
};

class replaceable_text;

class html_builder {
public:
  html_builder(context &context, pretty_printer *printer, const line_map_table *line_maps,
               const html_generation_options &options);
  html_builder(const html_builder &) = delete;
  html_builder &operator=(const html_builder &) = delete;

  void set_printer(pretty_printer *printer) { m_printer = printer; }
  const html_generation_options &get_options() const { return m_options; }
  std::unique_ptr<xml::element> make_element_for_diagnostic(const diagnostic_record &record,
                                                            message_kind orig_kind, bool alert);
  void set_main_input_filename(const char *name);
  void emit_global_graph(const digraphs::digraph &graph);
  void add_graph_for_logical_loc(const digraphs::digraph &graph, logical_locations::key key);
  void emit_diagram();
  // Adds ELEMENT to the list of diagnostics.
  void add_to_list(std::unique_ptr<xml::element> element);
  // Writes the document; false (errno set) when the stream took an error.
  bool flush_to_file(FILE *out);
  void reset_last_logical_location() { m_last_logical_location = nullptr; }

private:
  void make_digraph_element(const digraphs::digraph &graph, xml::element &parent);
  void add_position(xml::printer &xp, const diagnostic_record &record, bool alert);
  void add_execution_path(xml::printer &xp, const execution_path &path,
                          const std::string &diag_id);

  context &m_context;
  pretty_printer *m_printer;
  const line_map_table *m_line_maps;
  html_generation_options m_options;
  std::unique_ptr<xml::document> m_document;
  xml::element *m_head = nullptr;
  replaceable_text *m_title = nullptr;
  xml::element *m_body = nullptr;
  xml::element *m_diagnostics_list = nullptr;
  std::unique_ptr<json::array> m_focus_ids;
  int m_next_diag_id = 0;
  logical_locations::key m_last_logical_location = nullptr;
  resolved_location m_last_location;
  source_loc m_last_printed_location = 0;
  std::map<logical_locations::key, xml::element *> m_logical_location_elements;
};

} // namespace diagnostics
