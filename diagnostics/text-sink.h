// The text sink: prints diagnostics as lines of text on standard error (the
// program name, the kind and the message), and its per-sink buffer.
#pragma once

#include "diagnostics/locations/columns.h"
#include "diagnostics/context.h"
#include "diagnostics/pretty-print.h"
#include "support/hash-table.h"

namespace diagnostics {

class text_sink;

class text_sink_buffer : public per_sink_buffer {
public:
  explicit text_sink_buffer(text_sink &sink);
  ~text_sink_buffer() override;
  void dump_state(FILE *out, int indent) const override;
  bool is_empty() const override;
  void move_into(per_sink_buffer &dest) override;
  void clear() override;
  void flush() override;

  text_sink &m_sink;
  pp_text_buffer *m_output_buffer;
};

class text_sink : public output_sink {
public:
  text_sink(context &context, bool follows_reference_printer);
  ~text_sink() override;
  text_sink *as_text_sink() override { return this; }
  void print_kind(FILE *out) const override;
  void dump_state(FILE *out, int indent) const override;
  per_sink_buffer *make_buffer() override;
  void set_buffer(per_sink_buffer *buffer) override;
  void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) override;
  void on_verbatim_text(message_text &text) override;
  void emit_diagram(const diagram &diagram) override;
  void finish_report(const diagnostic_record &record) override;
  bool is_following_reference_printer() const override { return m_follows_reference_printer; }
  void refresh_printer() override;

  // The prefix of a diagnostic line (owned by the caller).
  char *build_prefix(const diagnostic_record &record) const;
  char *nesting_indent_prefix(bool with_bullet) const;
  // The location text in front of a diagnostic: "FILE:LINE:COL:" or, without
  // a file, the program name and ':', in the "locus" colour.
  char *location_text(const resolved_location &loc) const;
  // The context's column unit, origin and tab stop over its file cache.
  location_column_policy column_policy() const;
  // The "In file included from" lines in front of a diagnostic whose
  // primary location lies in an included file.
  void print_include_chain(const diagnostic_record &record);
  bool mark_include_seen(source_loc include_location);
  // A note printed straight through this sink, at LOC of TABLE (which may
  // be null for locations 0 and 1).
  void emit_note(const line_map_table *table, source_loc loc, const char *gmsgid, ...);

  bool m_show_nesting = false;
  bool m_show_locations_in_nesting = false;
  bool m_show_nesting_levels = false;

private:
  pp_text_buffer *m_saved_output_buffer = nullptr;
  bool m_follows_reference_printer;
  // Include locations already printed; created on first use.  Empty slots
  // hold 0 and removed ones 1.
  using location_set = hash_set<int_key_traits<source_loc, 0, 1>>;
  location_set *m_includes_seen = nullptr;
  const line_map_ordinary *m_last_module = nullptr;
  bool include_seen_p(const line_map_table *table, const line_map_ordinary *map);
};

void standard_text_starter(text_sink &sink, const diagnostic_record &record);
void standard_text_finalizer(text_sink &sink, const diagnostic_record &record,
                             message_kind orig_kind);

} // namespace diagnostics
