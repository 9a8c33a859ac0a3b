// The HTML sink: groups nest their diagnostics in lists by nesting level,
// buffered diagnostics wait as ready elements, and the report is written
// once, when the sink goes away.

#include "diagnostics/outputs/html-sink.h"

#include <cerrno>

#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/intl.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/outputs/sarif-sink.h"
#include "support/dump.h"

namespace diagnostics {

// Prints each waiting element under its index; the cast matches the %i format, and the element's
// own markup is not indented by INDENT.
void html_sink_buffer::dump_state(FILE *out, int indent) const {
  dump_heading(out, indent, "html_sink_buffer");
  for (size_t i = 0; i < m_items.size(); i++) {
    dump_indent(out, indent + 2);
    fprintf(out, "result[%i]:\n", int(i));
    xml::node_dump_to_file(*m_items[i], out);
    fputc('\n', out);
  }
}

// Hands the elements to the report's list in the order they were added. The moved-from pointers
// are null, so they must be cleared, or a second flush would pass them on again.
void html_sink_buffer::flush() {
  for (auto &item : m_items)
    m_builder.diagnostics_list().add_child(std::move(item));
  m_items.clear();
}

namespace {

// XHTML has no attribute for the level, so a class names it.
void set_nesting_level(xml::element &e, int level) {
  e.set_attribute("class", ("velk-nesting-level-" + std::to_string(level)).c_str());
}

// A list may hold only items: a deeper list goes into the last item of LIST,
// or into a new item of LIST's level when LIST has none yet.
xml::element &list_item_for_sublist(xml::element &list, int level) {
  // Only the last child counts, so a sublist lands under the item most recently added to LIST.
  if (!list.children().empty())
    if (xml::element *last = list.children().back()->as_element())
      if (last->get_kind() == "li")
        return *last;
  auto item = xml::make_xml_element("li", false);
  set_nesting_level(*item, level);
  xml::element &added = *item;
  list.add_child(std::move(item));
  return added;
}

} // namespace

// The base class is constructed first, so m_printer is already set when the builder takes a
// reference to it.
html_sink::html_sink(context &dc, const line_map_table *line_maps,
                     const html_generation_options &options)
    : output_sink(dc, dc.get_reference_printer()->make_copy()),
      m_builder(dc, *m_printer, line_maps, options) {}

void html_sink::dump_state(FILE *out, int indent) const {
  output_sink::dump_state(out, indent);
  dump_heading(out, indent, "html_builder");
  dump_heading(out, indent + 2, "HTML generation options");
  const html_generation_options &options = m_builder.options();
  dump_bool_field(out, indent + 4, "m_css", options.m_css);
  dump_bool_field(out, indent + 4, "m_javascript", options.m_javascript);
  dump_bool_field(out, indent + 4, "m_show_state_diagrams", options.m_show_state_diagrams);
  dump_bool_field(out, indent + 4, "m_show_graph_sarif", options.m_show_graph_sarif);
  dump_bool_field(out, indent + 4, "m_show_graph_dot_src", options.m_show_graph_dot_src);
}

// The group's element joins the report only here. The level pointers refer to lists inside that
// element and must not carry over to the next group. After buffered diagnostics there is no
// current element and nothing happens.
void html_sink::end_group() {
  if (m_builder.m_cur_diagnostic_element) {
    m_builder.diagnostics_list().add_child(std::move(m_builder.m_cur_diagnostic_element));
    m_builder.m_cur_nesting_levels.clear();
  }
}

// The builder keeps its own pointer to the printer, so it must be given the new copy once the old
// one is deleted. Colour and URL escapes are off because the text goes into markup.
void html_sink::refresh_printer() {
  pretty_printer *copy = m_context.get_reference_printer()->make_copy();
  delete m_printer;
  m_printer = copy;
  m_printer->m_show_color = false;
  m_printer->m_url_format = url_format::none;
  m_builder.set_printer(*m_printer);
}

void html_sink::add_global_graph(digraphs::digraph *graph) {
  if (graph)
    m_builder.emit_global_graph(*graph);
}

void html_sink::add_graph_for_logical_location(const void *logical_loc,
                                               digraphs::digraph *graph) {
  if (graph)
    m_builder.add_graph_for_logical_loc(*graph, logical_loc);
}

void html_sink::on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) {
  log_writer *logger = m_context.get_logger();
  if (logger)
    logger->log_line("diagnostics::html_sink::on_report_diagnostic");
  auto_inc_log_depth depth(logger);

  if (record.kind == message_kind::ice || record.kind == message_kind::ice_nobt)
    print_notice(stderr, "Internal compiler error:\n");

  // The first diagnostic of a group is an alert whatever its level; later ones are alerts only at
  // level 0.
  int level = m_context.m_diagnostic_nesting_level;
  bool alert;
  if (m_builder.m_cur_diagnostic_element) {
    alert = level < 1;
  } else {
    m_builder.reset_last_logical_location();
    alert = true;
  }
  std::unique_ptr<xml::element> element =
      m_builder.make_element_for_diagnostic(record, orig_kind, alert);

  // A buffered diagnostic stays a separate element and never opens a group, so each one is built
  // as an alert.
  if (m_buffer) {
    velk_assert(!m_builder.m_cur_diagnostic_element);
    m_buffer->add(std::move(element));
    return;
  }
  if (!m_builder.m_cur_diagnostic_element) {
    m_builder.m_cur_diagnostic_element = std::move(element);
    m_builder.m_cur_nesting_levels.clear();
    return;
  }
  velk_assert(level >= 0);
  std::vector<xml::element *> &levels = m_builder.m_cur_nesting_levels;
  // Opens the missing lists one level at a time. For a first nested diagnostic at level 2, a level
  // 1 list goes into the group's element, gets an empty level 1 item, and that item holds the
  // level 2 list.
  while (int(levels.size()) < level) {
    auto list = xml::make_xml_element("ul", false);
    set_nesting_level(*list, int(levels.size()) + 1);
    xml::element *added = list.get();
    if (levels.empty())
      m_builder.m_cur_diagnostic_element->add_child(std::move(list));
    else
      list_item_for_sublist(*levels.back(), int(levels.size())).add_child(std::move(list));
    levels.push_back(added);
  }
  // Dropping a pointer only closes the list; its element stays in the tree. With levels 1, 2, 1, 2
  // the last diagnostic gets a new list inside the second level 1 item.
  while (int(levels.size()) > level)
    levels.pop_back();
  if (level > 0) {
    auto item = xml::make_xml_element("li", false);
    set_nesting_level(*item, level);
    item->add_child(std::move(element));
    levels.back()->add_child(std::move(item));
  } else {
    m_builder.m_cur_diagnostic_element->add_child(std::move(element));
  }
}

html_file_sink::html_file_sink(context &dc, const line_map_table *line_maps,
                               const html_generation_options &options, output_file file)
    : html_sink(dc, line_maps, options), m_output_file(static_cast<output_file &&>(file)) {
  velk_assert(m_output_file.get_open_file());
  velk_assert(m_output_file.get_filename());
}

// Runs while the builder and the output file still exist, as members are destroyed after this
// body. errno is cleared so that a value left by earlier calls is not taken for a failure of this
// write. Groups must be closed by now, since an open group's element is not yet in the report's
// list.
html_file_sink::~html_file_sink() {
  errno = 0;
  bool written = m_builder.flush_to_file(m_output_file.get_open_file());
  close_written_output_file(m_context, m_output_file, written);
  velk_assert(!m_builder.m_cur_diagnostic_element);
}

void html_file_sink::print_kind(FILE *out) const {
  fprintf(out, "html_file_sink: %s", m_output_file.get_filename());
}

} // namespace diagnostics
