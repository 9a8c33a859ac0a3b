// The diagnostics context: the hub that owns the reference printer, the
// counters, the classification, the groups, the urlifiers, the output sinks
// and the call log, and the one road (report_diagnostic) by which every
// diagnostic reaches the user.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "diagnostics/diagnostic.h"
#include "diagnostics/message-text.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/printing/source-printing.h"
#include "support/vec.h"

class pretty_printer;
class source_file_cache;
class fixit_change_set;
namespace text_art {
class theme;
}
namespace json {
class object;
}

// Maps quoted text of a message to a documentation URL.
class urlifier {
public:
  virtual ~urlifier() = default;
  // A malloc'd URL for the LENGTH bytes of TEXT, or null.
  virtual char *url_for_quoted_text(const char *text, size_t length) const = 0;
};

namespace diagnostics {

class context;
class log_writer;
class text_sink;
class per_sink_buffer;
class diagram;
class client_data_hooks;
namespace digraphs {
class digraph;
}

enum class message_kind : int {
  unspecified = 0,
  ignored = 1,
  fatal = 2,
  ice = 3,
  error = 4,
  sorry = 5,
  warning = 6,
  anachronism = 7,
  note = 8,
  debug = 9,
  path = 10,
  pedwarn = 11,
  permerror = 12,
  werror = 13,
  ice_nobt = 14,
  // Only in the classification data: a pop entry of the history, and an
  // option recorded as enabled with its kind not overridden.
  pop = 16,
  any_enabled = 17,
};
constexpr int num_message_kinds = 15;

// The kind's name in the call log ("must-not-happen" for 15), the prefix the
// text sink prints ("error: ") and its colour name (null for none).
const char *kind_log_name(message_kind kind);
const char *kind_prefix_text(message_kind kind);
const char *kind_color_name(message_kind kind);

struct kind_counters {
  int m_count[num_message_kinds];
  void reset_all();
  int &operator[](message_kind kind) { return m_count[static_cast<int>(kind)]; }
  int operator[](message_kind kind) const { return m_count[static_cast<int>(kind)]; }
  void dump(FILE *out, int indent) const;
  void dump() const;
};

// A rule that a diagnostic cites (for example a coding-standard rule).
class metadata_rule {
public:
  virtual ~metadata_rule() = default;
  // malloc'd texts, or null.
  virtual char *make_description() const = 0;
  virtual char *make_url() const = 0;
};

struct diagnostic_metadata {
  unsigned cwe = 0;
  const metadata_rule *const *rules = nullptr;
  unsigned num_rules = 0;
  // For structured outputs: members a client adds to a SARIF result, and
  // graphs that belong to the diagnostic.
  void (*add_sarif_properties)(const diagnostic_metadata &, json::object &result) = nullptr;
  const digraphs::digraph *const *graphs = nullptr;
  unsigned num_graphs = 0;
};

// One diagnostic in flight.
struct diagnostic_record {
  message_text message;
  rich_loc *richloc = nullptr;
  const diagnostic_metadata *metadata = nullptr;
  void *extra_data = nullptr;
  message_kind kind = message_kind::unspecified;
  int option_id = 0;
  // The locations the diagnostic applies to, room for 8 inside the record.
  inline_vec<source_loc, 8> locations;
  bool all_locations_in_system_headers = false;

  source_loc get_location() const { return richloc->get_loc(); }
};

// Answers questions about options; none is installed in the drivers.
class option_query {
public:
  virtual ~option_query() = default;
  virtual bool is_enabled(int option_id) const = 0;
  virtual char *option_name(int option_id, message_kind orig_kind, message_kind kind) const = 0;
  virtual char *option_url(int option_id) const = 0;
};

class sink_extension {
public:
  virtual ~sink_extension() = default;
  virtual void dump_state(FILE *out, int indent) const = 0;
  virtual void finalize() = 0;
  void dump() const { dump_state(stderr, 0); }
};

// Where a sink writes while a diagnostic buffer is active.
class per_sink_buffer {
public:
  virtual ~per_sink_buffer() = default;
  virtual void dump_state(FILE *out, int indent) const = 0;
  virtual bool is_empty() const = 0;
  virtual void move_into(per_sink_buffer &dest) = 0;
  virtual void clear() = 0;
  virtual void flush() = 0;
  void dump() const { dump_state(stderr, 0); }
};

// An output of the context: the text sink here, SARIF and HTML elsewhere.
class output_sink {
public:
  virtual ~output_sink();
  virtual text_sink *as_text_sink() { return nullptr; }
  virtual void print_kind(FILE *out) const = 0;
  virtual void dump_state(FILE *out, int indent) const;
  virtual void set_main_input_filename(const char *) {}
  virtual per_sink_buffer *make_buffer() = 0;
  virtual void set_buffer(per_sink_buffer *buffer) = 0;
  virtual void begin_group() {}
  virtual void end_group() {}
  virtual void on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) = 0;
  virtual void on_verbatim_text(message_text &) {}
  virtual void emit_diagram(const diagram &diagram) = 0;
  virtual void finish_report(const diagnostic_record &record) = 0;
  virtual bool writes_to_stderr() const { return false; }
  virtual bool is_following_reference_printer() const = 0;
  virtual void refresh_printer() = 0;
  virtual void add_global_graph(digraphs::digraph *) {}
  virtual void add_graph_for_logical_location(const void *, digraphs::digraph *) {}

  context &get_context() const { return m_context; }
  pretty_printer *get_printer() const { return m_printer; }
  // Takes ownership.
  void add_extension(sink_extension *extension);
  void finalize_extensions();
  void dump() const;

protected:
  explicit output_sink(context &context, pretty_printer *printer);
  context &m_context;
  pretty_printer *m_printer;
  sink_extension **m_extensions = nullptr;
  unsigned m_num_extensions = 0;
};

// Counters and one per-sink buffer per sink: while active, reports are held
// back instead of printed.
class diagnostic_buffer {
public:
  explicit diagnostic_buffer(context &context);
  ~diagnostic_buffer();
  diagnostic_buffer(const diagnostic_buffer &) = delete;
  diagnostic_buffer &operator=(const diagnostic_buffer &) = delete;
  bool empty_p() const;
  void move_to(diagnostic_buffer &dest);
  void dump(FILE *out, int indent) const;
  void dump() const;

  context &m_context;
  kind_counters m_counters;
  per_sink_buffer **m_per_sink_buffers;
  unsigned m_num_per_sink_buffers;
};

// One entry of the classification history.
struct classification_change {
  source_loc location;
  int option;
  int kind;
};

// The context.  The one global instance is zeroed before main runs and set
// up by initialize.
class context {
public:
  constexpr context() = default;
  // Releases only the storage of the sink array; the sinks were deleted by
  // finish, or are left to the operating system.
  ~context();
  context(const context &) = delete;
  context &operator=(const context &) = delete;

  void initialize();
  // Flushes and deletes everything the context owns; safe to call again.
  void finish();
  bool initialized_p() const { return m_reference_printer != nullptr; }

  bool diagnostic_impl(rich_loc *richloc, const diagnostic_metadata *metadata, int option_id,
                       const char *gmsgid, va_list *args, message_kind kind);
  bool warning_impl(rich_loc *richloc, const diagnostic_metadata *metadata, int option_id,
                    const char *gmsgid, va_list *args);
  bool report_diagnostic(diagnostic_record &record);

  void begin_group();
  void end_group();
  void classify_diagnostics(int option_id, message_kind new_kind, source_loc where);
  // The number of options a client's classification covers; every option
  // starts unclassified.
  void set_option_count(int count);

  // Replaces all sinks by SINK (takes ownership).
  void set_sink(output_sink *sink);
  // Appends SINK (takes ownership).
  void add_sink(output_sink *sink);
  unsigned num_sinks() const { return m_sinks.length(); }
  output_sink &get_sink(unsigned i) const { return *m_sinks[i]; }

  void enable_highlight_colors(bool on);
  // Takes ownership of URLIFIER and makes it the current one.
  void push_owned_urlifier(::urlifier *urlifier);
  void pop_urlifier();
  const ::urlifier *current_urlifier() const;

  void set_caret_width_limit(int width);
  void set_diagnostic_buffer(diagnostic_buffer *buffer);
  void flush_diagnostic_buffer(diagnostic_buffer &buffer);
  void clear_diagnostic_buffer(diagnostic_buffer &buffer);
  diagnostic_buffer *get_diagnostic_buffer() const { return m_diagnostic_buffer; }

  source_file_cache &get_file_cache() const;
  pretty_printer *get_reference_printer() const { return m_reference_printer; }
  log_writer *get_logger() const { return m_logger; }
  int diagnostic_count(message_kind kind) const { return m_counters[kind]; }
  kind_counters &counters() { return m_counters; }
  const text_art::theme *get_text_art_theme() const { return m_text_art_theme; }

  void dump(FILE *out, int indent) const;
  void dump() const;

  // --- Settings written by option handlers of a client (none in the drivers).
  bool m_warning_as_error_requested = false;
  bool m_show_cwe = false;
  bool m_show_rules = false;
  bool m_show_option_requested = false;
  bool m_abort_on_error = false;
  bool m_show_column = false;
  bool m_pedantic_errors = false;
  int m_opt_permissive = 0;
  bool m_fatal_errors = false;
  bool m_inhibit_warnings = false;
  bool m_warn_system_headers = false;
  unsigned m_max_errors = 0;
  bool m_inhibit_notes = false;
  bool m_report_bug = false;
  // Column policy settings shared with the source printer.
  int m_column_unit = 0;
  int m_column_origin = 0;
  int m_tabstop = 0;
  // Quoted source lines (caret characters and maximum width included) and
  // execution paths: 0 Unicode or 1 byte escapes; path format 0 none, 1
  // separate events, 2 inline events.
  source_printing_options m_source_printing;
  int m_escape_format = 0;
  int m_path_format = 0;
  bool m_show_path_depths = false;
  // 0 none, 1 "fixits-v1", 2 "fixits-v2" (VELK_EXTRA_DIAGNOSTIC_OUTPUT).
  int m_extra_output_kind = 0;

  // Callbacks: the text starter and finalizer of the text sink.
  using text_starter_fn = void (*)(text_sink &sink, const diagnostic_record &record);
  using text_finalizer_fn = void (*)(text_sink &sink, const diagnostic_record &record,
                                     message_kind orig_kind);
  text_starter_fn m_text_starter = nullptr;
  text_finalizer_fn m_text_finalizer = nullptr;
  start_span_text_fn m_start_span_text = nullptr;
  start_span_html_fn m_start_span_html = nullptr;
  // Hooks for clients; this system installs none.
  using ice_handler_fn = void (*)(context &, const char *, va_list *);
  using adjust_record_fn = void (*)(context &, diagnostic_record &);
  using set_locations_fn = void (*)(context &, diagnostic_record &);
  ice_handler_fn m_internal_error = nullptr;
  adjust_record_fn m_adjust_diagnostic_info = nullptr;
  set_locations_fn m_set_locations_cb = nullptr;
  // The name of the macro a macro map holds (the map's opaque pointer), for
  // the "in expansion of macro" notes of execution paths; without it, or
  // when it gives null, those notes are left out.
  using macro_name_fn = const char *(*)(const void *macro);
  macro_name_fn m_macro_name = nullptr;
  option_query *m_option_query = nullptr;

  // Nested diagnostics (text sink).
  source_loc m_last_location = 0;
  int m_diagnostic_nesting_level = 0;
  // Saved command line printed after an internal error (owned, null-ended).
  char **m_original_argv = nullptr;
  fixit_change_set *m_edit_context = nullptr;
  client_data_hooks *m_client_data_hooks = nullptr;
  text_art::theme *m_text_art_theme = nullptr;

private:
  friend void action_after_output(context &, message_kind);
  friend void set_text_art_charset(context &, int);
  friend bool print_notice_suppressed();
  bool diagnostic_enabled(diagnostic_record &record);
  message_kind update_effective_level_from_pragmas(diagnostic_record &record) const;
  message_kind get_current_override(int option_id) const;
  void inhibit_notes_in_group();
  bool notes_inhibited_in_group() const;
  void check_error_limit(message_kind kind);
  void abort_on_reentry();
  void log_line(const char *text) const;

  pretty_printer *m_reference_printer = nullptr;
  source_file_cache *m_file_cache = nullptr;
  kind_counters m_counters = {};
  // Classification.
  int m_n_opts = 0;
  int *m_classify_diagnostic = nullptr;
  vec<classification_change> m_history;
  // Saved history positions for push and pop.
  vec<int> m_push_list;
  // Urlifier stack.
  struct urlifier_stack_node {
    ::urlifier *m_urlifier;
    bool m_owned;
  };
  vec<urlifier_stack_node> *m_urlifier_stack = nullptr;
  int m_lock = 0;
  // Groups.
  int m_group_nesting_depth = 0;
  int m_emission_count = 0;
  int m_inhibiting_notes_from = 0;
  // Sinks, in the order they were added.
  vec<output_sink *> m_sinks;
  diagnostic_buffer *m_diagnostic_buffer = nullptr;
  log_writer *m_logger = nullptr;
};

// The one global context.
extern context *global_dc;

// What happens after a diagnostic of KIND was printed: nothing, "compilation
// terminated." and exit 1, or, after an internal error, the backtrace, the
// bug-report lines and exit 4.
void action_after_output(context &context, message_kind kind);

// Two group levels around one error (the option id is dropped).
bool report_in_nested_group(context &context, rich_loc &richloc, int option_id,
                            const char *gmsgid, ...);

// COLUMNS when set and positive, else the width of the window on descriptor
// 0, else INT_MAX.
int terminal_column_count();

// 0 no theme, 1 ASCII, 2 Unicode, 3 Unicode with emoji.
void set_text_art_charset(context &context, int charset);

} // namespace diagnostics

// Colour rules and URL rules.
enum : int {
  DIAGNOSTICS_COLOR_DEFAULT = -1,
  DIAGNOSTICS_COLOR_NO = 0,
  DIAGNOSTICS_COLOR_YES = 1,
  DIAGNOSTICS_COLOR_AUTO = 2,
  DIAGNOSTICS_URL_DEFAULT = -1,
  DIAGNOSTICS_URL_NO = 0,
  DIAGNOSTICS_URL_YES = 1,
  DIAGNOSTICS_URL_AUTO = 2,
};

// Decide colour from RULE (and TERM, VELK_COLORS, whether standard error is a
// terminal) and set it on the reference printer and the following sinks.
void colorize_init(diagnostics::context &context, int rule);
// Decide the hyperlink format from RULE (and VELK_URLS, TERM_URLS, TERM,
// COLORTERM) and set it the same way.
void determine_url_format(diagnostics::context &context, int rule);

// Build settings: where bug reports go, and the base URL of the option
// documentation.
extern const char *const bug_report_location;
extern const char *const documentation_base_url;

// The quote texts that %< and %> write: the catalogue's translations of the
// grave accent and the apostrophe, else U+2018 and U+2019 in a UTF-8 locale
// and the apostrophe otherwise.  Call after the locale is set.
void init_quote_characters();
extern const char *open_quote;
extern const char *close_quote;
