// The SARIF sinks and their per-sink buffer.
#include "diagnostics/outputs/sarif-sink.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/intl.h"
#include "support/alloc.h"
#include "support/dump.h"

namespace diagnostics {

// The base class is constructed first with its own copy of the context's printer, so m_printer is
// ready when the builder receives it. The builder keeps using that printer, which is why
// refresh_printer has to update both.
sarif_sink::sarif_sink(context &context, const line_map_table *line_maps,
                       std::unique_ptr<sarif_serialization> serialization,
                       const sarif_generation_options &options)
    : output_sink(context, context.get_reference_printer()->make_copy()),
      m_builder(context, m_printer, line_maps, std::move(serialization), options) {}

sarif_sink::~sarif_sink() = default;

void sarif_sink::dump_state(FILE *out, int indent) const {
  output_sink::dump_state(out, indent);
  dump_heading(out, indent, "sarif_builder");
  dump_heading(out, indent + 2, "serialization format");
  m_builder.get_serialization().dump_state(out, indent + 4);
  dump_heading(out, indent + 2, "SARIF generation options");
  dump_string_field(out, indent + 4, "m_version",
                    sarif_version_dump_name(m_builder.get_options().m_version));
  dump_bool_field(out, indent + 4, "m_state_graph", m_builder.get_options().m_state_graph);
}

void sarif_sink::set_main_input_filename(const char *name) {
  m_builder.set_main_input_filename(name);
}

// The buffer is tied to this sink's builder, to which its flush hands the results.
per_sink_buffer *sarif_sink::make_buffer() { return new sarif_sink_buffer(m_builder); }

// The cast is unchecked, so the argument must be null or a buffer of the SARIF kind, such as one
// from make_buffer.
void sarif_sink::set_buffer(per_sink_buffer *buffer) {
  m_buffer = static_cast<sarif_sink_buffer *>(buffer);
}

void sarif_sink::end_group() { m_builder.end_group(); }

void sarif_sink::on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) {
  m_builder.on_report_diagnostic(record, orig_kind, m_buffer);
}

void sarif_sink::emit_diagram(const diagram &d) { m_builder.emit_diagram(d); }

// Replaces the printer with a fresh copy of the context's reference printer. Colours and URLs are
// turned off because the text ends up in JSON strings, where escape sequences would be noise. The
// builder is given the new pointer last; without that step it would go on using the deleted
// printer.
void sarif_sink::refresh_printer() {
  pretty_printer *copy = m_context.get_reference_printer()->make_copy();
  delete m_printer;
  m_printer = copy;
  m_printer->m_show_color = false;
  m_printer->m_url_format = url_format::none;
  m_printer->m_token_printer = &m_builder.get_token_printer();
  m_builder.set_printer(m_printer);
}

void sarif_sink::add_global_graph(digraphs::digraph *graph) { m_builder.add_global_graph(*graph); }

void sarif_sink::add_graph_for_logical_location(const void *logical_location,
                                                digraphs::digraph *graph) {
  m_builder.add_graph_for_logical_location(*graph, logical_location);
}

// Reports to stderr and counts an error, so that a lost log shows up in the context's error total
// even though no sink sees it.
void report_output_write_failure(context &context, const char *name, int errno_value) {
  // The context may be finishing: no diagnostic machinery, one plain line.
  fprintf(stderr, "%s: %s", program_name ? program_name : "velk", translate("error: "));
  fprintf(stderr, translate("cannot write %s%s%s: %s"), open_quote, name, close_quote,
          strerror(errno_value));
  fputc('\n', stderr);
  context.counters()[message_kind::error]++;
}

void sarif_sink::write_log(FILE *out, const char *filename) {
  // Cleared first so that an old, unrelated error is not blamed for the failure. If the write
  // fails without setting errno, EIO stands in.
  errno = 0;
  if (!m_builder.flush_to_file(out))
    report_output_write_failure(m_context, filename, errno ? errno : EIO);
}

// Ends the life of an output file after the attempt to write it. The caller must clear errno
// before writing, since the value found on entry is taken as the cause of a failed write.
void close_written_output_file(context &context, output_file &file, bool written) {
  // A failed write is reported once, with its own error; the file written
  // so far is not kept.
  int write_error = errno ? errno : EIO;
  if (!written) {
    file.discard();
    report_output_write_failure(context, file.get_filename(), write_error);
    return;
  }
  errno = 0;
  // Closing can fail after every write seemed to succeed, because buffered data may reach the disk
  // only now.
  if (!file.close())
    report_output_write_failure(context, file.get_filename(), errno ? errno : EIO);
}

sarif_stream_sink::sarif_stream_sink(context &context, const line_map_table *line_maps,
                                     FILE *stream,
                                     std::unique_ptr<sarif_serialization> serialization,
                                     const sarif_generation_options &options)
    : sarif_sink(context, line_maps, std::move(serialization), options), m_stream(stream) {}

// The log is written when the sink is destroyed, so the stream must still be open then. The
// builder lives in the base class and is destroyed after this body runs. The stream is not closed
// here.
sarif_stream_sink::~sarif_stream_sink() {
  write_log(m_stream, m_stream == stderr ? "stderr" : "stream");
}

void sarif_stream_sink::print_kind(FILE *out) const { fprintf(out, "sarif_stream_sink"); }

// Takes over the file, which must already be open and have a name; both are needed when the
// destructor writes the log and reports errors.
sarif_file_sink::sarif_file_sink(context &context, const line_map_table *line_maps,
                                 std::unique_ptr<sarif_serialization> serialization,
                                 const sarif_generation_options &options, output_file file)
    : sarif_sink(context, line_maps, std::move(serialization), options),
      m_output_file(static_cast<output_file &&>(file)) {
  velk_assert(m_output_file.get_open_file());
  velk_assert(m_output_file.get_filename());
}

// Flushes directly instead of through write_log, because a failed write must also discard the
// file, not just be reported.
sarif_file_sink::~sarif_file_sink() {
  errno = 0;
  bool written = m_builder.flush_to_file(m_output_file.get_open_file());
  close_written_output_file(m_context, m_output_file, written);
}

void sarif_file_sink::print_kind(FILE *out) const {
  fprintf(out, "sarif_file_sink: %s", m_output_file.get_filename());
}

void sarif_sink_buffer::dump_state(FILE *out, int indent) const {
  dump_heading(out, indent, "sarif_sink_buffer");
  for (size_t i = 0; i < m_items.size(); i++) {
    dump_indent(out, indent + 2);
    fprintf(out, "result[%zu]:\n", i);
    json::json_dump_to_file(*m_items[i], out, true);
    fputc('\n', out);
  }
}

// Hands the held results to the builder in the order they were buffered. Moving leaves null
// pointers behind, so the list is cleared to make the buffer reusable.
void sarif_sink_buffer::flush() {
  for (std::unique_ptr<sarif_result> &result : m_items)
    m_builder.append_result(std::move(result));
  m_items.clear();
}

// Opens the log under the base name with ".sarif" appended, so "foo.c" gives "foo.c.sarif". A null
// name or a failed open is reported as a diagnostic and yields a default output_file, so callers
// have to check for an open file before building a sarif_file_sink, which asserts one.
output_file open_sarif_output_file(context &context, const line_map_table *line_maps,
                                   const char *base_name) {
  if (!base_name) {
    rich_loc richloc(line_maps, UNKNOWN_LOCATION);
    report_in_nested_group(context, richloc, 0, "unable to determine filename for SARIF output");
    return output_file();
  }
  output_file file = output_file::open_replacing(concat_strings(base_name, ".sarif", nullptr));
  if (file.get_open_file())
    return file;
  rich_loc richloc(line_maps, UNKNOWN_LOCATION);
  report_in_nested_group(context, richloc, 0, "unable to open %qs for diagnostic output: %m",
                         file.get_filename());
  return output_file();
}

// Prepares the printer before the context learns of the sink, so no diagnostic can arrive while
// the printer still has the settings of the plain copy made in the constructor.
sarif_sink *init_sarif_sink(context &context, sarif_sink *sink) {
  velk_assert(sink);
  sink->refresh_printer();
  context.set_sink(sink);
  return sink;
}

} // namespace diagnostics
