// The SARIF sinks, which feed a SARIF builder and write its log when they are
// destroyed, the per-sink buffer that holds results back, and the opener of
// the log file.
#pragma once

#include <memory>
#include <vector>

#include "diagnostics/outputs/pending-buffer.h"
#include "diagnostics/report.h"
#include "diagnostics/outputs/sarif-builder.h"

namespace diagnostics {

class sarif_sink : public output_sink {
public:
  ~sarif_sink() override;
  void dump_state(FILE *out, int indent) const override;
  void set_main_input_filename(const char *name) override;
  per_sink_buffer *make_buffer() override;
  void set_buffer(per_sink_buffer *buffer) override;
  void end_group() override;
  void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) override;
  void emit_diagram(const diagram &diagram) override;
  void finish_report(const diagnostic_record &) override {}
  bool is_following_reference_printer() const override { return false; }
  void refresh_printer() override;
  void add_global_graph(digraphs::digraph *graph) override;
  void add_graph_for_logical_location(const void *logical_location,
                                      digraphs::digraph *graph) override;
  sarif_builder &get_builder() { return m_builder; }

protected:
  sarif_sink(context &context, const line_map_table *line_maps,
             std::unique_ptr<sarif_serialization> serialization,
             const sarif_generation_options &options);
  // Writes the log to OUT; on a write error reports one line naming FILENAME
  // and the system's error, and counts it as an error.
  void write_log(FILE *out, const char *filename);

  sarif_builder m_builder;
  sarif_sink_buffer *m_buffer = nullptr;
};

// Writes to a stream it does not own.
class sarif_stream_sink : public sarif_sink {
public:
  sarif_stream_sink(context &context, const line_map_table *line_maps, FILE *stream,
                    std::unique_ptr<sarif_serialization> serialization,
                    const sarif_generation_options &options);
  ~sarif_stream_sink() override;
  void print_kind(FILE *out) const override;
  bool writes_to_stderr() const override { return m_stream == stderr; }

private:
  FILE *m_stream;
};

// Writes to an output file it owns.
class sarif_file_sink : public sarif_sink {
public:
  sarif_file_sink(context &context, const line_map_table *line_maps,
                  std::unique_ptr<sarif_serialization> serialization,
                  const sarif_generation_options &options, output_file file);
  ~sarif_file_sink() override;
  void print_kind(FILE *out) const override;

private:
  output_file m_output_file;
};

class sarif_sink_buffer : public pending_buffer<sarif_result, sarif_builder> {
public:
  using pending_buffer::pending_buffer;
  void dump_state(FILE *out, int indent) const override;
  void flush() override;
};

// BASE_NAME followed by ".sarif", opened for writing; reports and gives an
// output file without a stream when that fails or there is no base name.
output_file open_sarif_output_file(context &context, const line_map_table *line_maps,
                                   const char *base_name);

// Makes SINK the context's only sink (takes ownership).
sarif_sink *init_sarif_sink(context &context, sarif_sink *sink);

// Reports that writing NAME failed with ERRNO_VALUE and counts the error, so
// that the exit status shows it.
void report_output_write_failure(context &context, const char *name, int errno_value);

// Ends the writing of a file sink's log: WRITTEN false (errno telling why)
// or a failed close reports the failure once and keeps nothing of the log.
void close_written_output_file(context &context, output_file &file, bool written);

} // namespace diagnostics
