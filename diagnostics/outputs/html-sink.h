// The output sink that collects diagnostics into the XHTML report and
// writes it to its file when the sink is destroyed, and its per-sink buffer.
#pragma once

#include <memory>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/outputs/html-builder.h"
#include "diagnostics/outputs/pending-buffer.h"
#include "diagnostics/report.h"

namespace diagnostics {

class html_sink_buffer : public pending_buffer<xml::element, html_builder> {
public:
  using pending_buffer::pending_buffer;
  void dump_state(FILE *out, int indent) const override;
  void flush() override;
  size_t size() const { return m_items.size(); }
};

class html_sink : public output_sink {
public:
  void dump_state(FILE *out, int indent) const override;
  void set_main_input_filename(const char *name) override {
    m_builder.set_main_input_filename(name);
  }
  per_sink_buffer *make_buffer() override { return new html_sink_buffer(m_builder); }
  void set_buffer(per_sink_buffer *buffer) override {
    m_buffer = static_cast<html_sink_buffer *>(buffer);
  }
  void end_group() override;
  void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) override;
  void emit_diagram(const diagram &diagram) override { m_builder.emit_diagram(diagram); }
  void finish_report(const diagnostic_record &) override {}
  bool writes_to_stderr() const override { return false; }
  bool is_following_reference_printer() const override { return false; }
  void refresh_printer() override;
  void add_global_graph(digraphs::digraph *graph) override;
  void add_graph_for_logical_location(const void *logical_loc,
                                      digraphs::digraph *graph) override;

  html_builder &builder() { return m_builder; }

protected:
  html_sink(context &dc, const line_map_table *line_maps, const html_generation_options &options);
  html_builder m_builder;
  html_sink_buffer *m_buffer = nullptr;
};

class html_file_sink : public html_sink {
public:
  // The output file must have a stream and a name.
  html_file_sink(context &dc, const line_map_table *line_maps,
                 const html_generation_options &options, output_file file);
  // Writes the report and closes the file; a failure is reported on
  // standard error and counted as an error of the context.
  ~html_file_sink() override;
  void print_kind(FILE *out) const override;

private:
  output_file m_output_file;
};

} // namespace diagnostics
