// The HTML sink, which collects diagnostics into the report of an HTML builder
// and writes it to its file when destroyed, and its per-sink buffer.
#pragma once

#include <memory>
#include <vector>

#include "diagnostics/html-builder.h"
#include "diagnostics/pending-buffer.h"
#include "diagnostics/report.h"

namespace diagnostics {

class html_sink_buffer;

class html_file_sink : public output_sink {
public:
  html_file_sink(context &context, const line_map_table *line_maps,
                 const html_generation_options &options, output_file file);
  ~html_file_sink() override;
  void print_kind(FILE *out) const override;
  void dump_state(FILE *out, int indent) const override;
  void set_main_input_filename(const char *name) override;
  per_sink_buffer *make_buffer() override;
  void set_buffer(per_sink_buffer *buffer) override;
  void end_group() override;
  void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) override;
  void emit_diagram(const diagram &) override;
  void finish_report(const diagnostic_record &) override {}
  bool is_following_reference_printer() const override { return false; }
  void refresh_printer() override;
  void add_global_graph(digraphs::digraph *graph) override;
  void add_graph_for_logical_location(const void *logical_location,
                                      digraphs::digraph *graph) override;

private:
  html_builder m_builder;
  html_sink_buffer *m_buffer = nullptr;
  std::unique_ptr<xml::element> m_cur_group;
  // The open lists of nesting levels, each with its last item.
  struct nesting_list {
    xml::element *list;
    xml::element *last_item;
  };
  std::vector<nesting_list> m_nesting;
  output_file m_output_file;
};

class html_sink_buffer : public pending_buffer<xml::element, html_builder> {
public:
  using pending_buffer::pending_buffer;
  void dump_state(FILE *out, int indent) const override;
  void flush() override;
};

} // namespace diagnostics
