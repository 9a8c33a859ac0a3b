// The HTML sink: how the diagnostics of one group nest in the report.
#include "diagnostics/html-sink.h"

#include <cerrno>

#include "diagnostics/digraphs.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/sarif-sink.h"
#include "support/dump.h"

namespace diagnostics {

// The base class is constructed first, so its m_printer copy already exists when it is passed to
// the builder. The output file must arrive open and named.
html_file_sink::html_file_sink(context &context, const line_map_table *line_maps,
                               const html_generation_options &options, output_file file)
    : output_sink(context, context.get_reference_printer()->make_copy()),
      m_builder(context, m_printer, line_maps, options),
      m_output_file(static_cast<output_file &&>(file)) {
  velk_assert(m_output_file.get_open_file());
  velk_assert(m_output_file.get_filename());
}

// The report is written here, so the last group must already have been closed with end_group. Each
// step clears errno first, so that a stale value is not reported as the cause; a failure that
// leaves it zero is reported as EIO. The close is attempted even when the write failed.
html_file_sink::~html_file_sink() {
  velk_assert(!m_cur_group);
  errno = 0;
  if (!m_builder.flush_to_file(m_output_file.get_open_file()))
    report_output_write_failure(m_context, m_output_file.get_filename(), errno ? errno : EIO);
  errno = 0;
  if (!m_output_file.close())
    report_output_write_failure(m_context, m_output_file.get_filename(), errno ? errno : EIO);
}

void html_file_sink::print_kind(FILE *out) const {
  fprintf(out, "html_file_sink: %s", m_output_file.get_filename());
}

void html_file_sink::dump_state(FILE *out, int indent) const {
  output_sink::dump_state(out, indent);
  dump_heading(out, indent, "html_builder");
  dump_heading(out, indent + 2, "HTML generation options");
  const html_generation_options &o = m_builder.get_options();
  dump_bool_field(out, indent + 4, "m_css", o.m_css);
  dump_bool_field(out, indent + 4, "m_javascript", o.m_javascript);
  dump_bool_field(out, indent + 4, "m_show_state_diagrams", o.m_show_state_diagrams);
  dump_bool_field(out, indent + 4, "m_show_graph_sarif", o.m_show_graph_sarif);
  dump_bool_field(out, indent + 4, "m_show_graph_dot_src", o.m_show_graph_dot_src);
}

void html_file_sink::set_main_input_filename(const char *name) {
  m_builder.set_main_input_filename(name);
}

per_sink_buffer *html_file_sink::make_buffer() { return new html_sink_buffer(m_builder); }

// The cast is unchecked, so a non-null buffer must be one that make_buffer created. Null makes
// later diagnostics go straight into groups again.
void html_file_sink::set_buffer(per_sink_buffer *buffer) {
  m_buffer = static_cast<html_sink_buffer *>(buffer);
}

void html_file_sink::end_group() {
  // Moving the group out leaves m_cur_group null, which marks that no group is open. A group
  // without unbuffered diagnostics adds nothing.
  if (m_cur_group)
    m_builder.add_to_list(std::move(m_cur_group));
}

void html_file_sink::on_report_diagnostic(const diagnostic_record &record,
                                          message_kind orig_kind) {
  log_writer *logger = m_context.get_logger();
  if (logger)
    logger->log_line("diagnostics::html_sink::on_report_diagnostic");
  auto_inc_log_depth depth(logger);
  if (record.kind == message_kind::ice || record.kind == message_kind::ice_nobt)
    print_notice(stderr, "Internal compiler error:\n");
  int level = m_context.m_diagnostic_nesting_level;
  bool alert;
  if (m_cur_group) {
    alert = level < 1;
  } else {
    m_builder.reset_last_logical_location();
    alert = true;
  }
  std::unique_ptr<xml::element> element =
      m_builder.make_element_for_diagnostic(record, orig_kind, alert);
  // Buffered elements never open a group, so each is built as an alert and none is nested.
  if (m_buffer) {
    velk_assert(!m_cur_group);
    m_buffer->add(std::move(element));
    return;
  }
  if (!m_cur_group) {
    m_cur_group = std::move(element);
    // The entries point into the previous group's elements, which this sink no longer owns.
    m_nesting.clear();
    return;
  }
  // A negative level would turn into a huge size_t below and the loop would go on adding lists.
  velk_assert(level >= 0);
  // Open one list per missing level. If the first nested diagnostic has level 2, a level 1 list
  // goes into the group, gets an empty item, and that item holds the level 2 list.
  while (m_nesting.size() < size_t(level)) {
    auto list = xml::make_xml_element("ul", false);
    // XHTML 1.0 Strict has no attribute of that name: the level is a class.
    list->set_attribute("class", ("nesting-level-" + std::to_string(m_nesting.size() + 1)).c_str());
    xml::element *raw = list.get();
    if (m_nesting.empty()) {
      m_cur_group->add_child(std::move(list));
    } else {
      // A list holds only items: a deeper list goes into the last item.
      nesting_list &top = m_nesting.back();
      if (!top.last_item) {
        auto item = xml::make_xml_element("li", false);
        top.last_item = item.get();
        top.list->add_child(std::move(item));
      }
      top.last_item->add_child(std::move(list));
    }
    m_nesting.push_back({raw, nullptr});
  }
  // Close deeper lists: after level 3, a level 1 diagnostic leaves one list open and becomes its
  // next item. Level 0 closes them all, so a later nested diagnostic starts a new list.
  while (m_nesting.size() > size_t(level))
    m_nesting.pop_back();
  if (level > 0) {
    auto item = xml::make_xml_element("li", false);
    item->set_attribute("class", ("nesting-level-" + std::to_string(level)).c_str());
    item->add_child(std::move(element));
    // Keep the raw pointer before the move below empties item; a deeper list will be attached to
    // it.
    m_nesting.back().last_item = item.get();
    m_nesting.back().list->add_child(std::move(item));
  } else {
    m_cur_group->add_child(std::move(element));
  }
}

void html_file_sink::emit_diagram(const diagram &) {
  // The diagram's content is not used, but an unbuffered diagnostic must have opened a group
  // first.
  velk_assert(m_cur_group);
  m_builder.emit_diagram();
}

void html_file_sink::refresh_printer() {
  pretty_printer *copy = m_context.get_reference_printer()->make_copy();
  delete m_printer;
  m_printer = copy;
  m_printer->m_show_color = false;
  m_printer->m_url_format = url_format::none;
  // The builder keeps a raw pointer to the printer just deleted, so it must get the new one before
  // it is used again.
  m_builder.set_printer(m_printer);
}

void html_file_sink::add_global_graph(digraphs::digraph *graph) {
  m_builder.emit_global_graph(*graph);
}

void html_file_sink::add_graph_for_logical_location(const void *logical_location,
                                                    digraphs::digraph *graph) {
  m_builder.add_graph_for_logical_loc(*graph, logical_location);
}

void html_sink_buffer::dump_state(FILE *out, int indent) const {
  dump_heading(out, indent, "html_sink_buffer");
  for (size_t i = 0; i < m_items.size(); i++) {
    dump_indent(out, indent + 2);
    fprintf(out, "result[%zu]:\n", i);
    xml::node_dump_to_file(*m_items[i], out);
    fputc('\n', out);
  }
}

void html_sink_buffer::flush() {
  // Each element becomes an entry of its own in the report's list, bypassing the current group.
  // The moves leave null pointers behind, which the clear removes.
  for (std::unique_ptr<xml::element> &element : m_items)
    m_builder.add_to_list(std::move(element));
  m_items.clear();
}

} // namespace diagnostics
