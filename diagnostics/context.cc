// The diagnostics context and the reporting path.

#include "diagnostics/context.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "diagnostics/color.h"
#include "support/dump.h"
#include "diagnostics/locations/changes.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/intl.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "diagnostics/text-sink.h"
#include "support/alloc.h"
#include "text-art/theme.h"


// The path of this module as compiled in: assertion messages show source
// paths relative to it.
extern const char *const context_module_path;
const char *const context_module_path = __FILE__;

const char *const bug_report_location = VELK_BUG_URL;
const char *const documentation_base_url = VELK_DOC_URL;

// Programs set this at start-up; it stays null in a program that never does.
__attribute__((weak)) const char *program_name = nullptr;

namespace diagnostics {

namespace {

// The context's file cache reads every file as it is.
const char *no_input_charset(const char *) { return nullptr; }

// The color member is a name for the colour dictionary, or null for a kind without a colour of its
// own.
struct kind_info {
  const char *log_name;
  const char *prefix;
  const char *color;
};

// Indexed by the numeric value of message_kind, so the order must match the enumeration. The extra
// last row serves kind_log_name, which accepts num_message_kinds itself; the prefix and colour
// lookups assert that the kind is below it.
constexpr kind_info kind_table[num_message_kinds + 1] = {
    {"unspecified", "", nullptr},
    {"ignored", "", nullptr},
    {"fatal", "fatal error: ", "error"},
    {"ice", "internal compiler error: ", "error"},
    {"error", "error: ", "error"},
    {"sorry", "sorry, unimplemented: ", "error"},
    {"warning", "warning: ", "warning"},
    {"anachronism", "anachronism: ", "warning"},
    {"note", "note: ", "note"},
    {"debug", "debug: ", "note"},
    {"path", "path: ", "path"},
    {"pedwarn", "pedwarn: ", nullptr},
    {"permerror", "permerror: ", nullptr},
    {"werror", "error: ", nullptr},
    {"ice_nobt", "internal compiler error: ", "error"},
    {"must-not-happen", "", nullptr},
};

// Constant initialization means the context can be used by code that runs before main, without
// depending on the order of static constructors. Reports made before initialize take the plain
// path in report_without_context.
constinit context the_global_context;

// The status a fatal or internal-error exit is ending the process with; -1
// while the process is not exiting through one.  A report made by an exit
// handler after that must not change it.
int exiting_status = -1;

[[noreturn]] void exit_with_status(int status) {
  exiting_status = status;
  exit(status);
}

// Every end of the process after diagnostics were reported finishes the
// context first: the structured sinks write their logs only when they are
// deleted, and a log left unwritten loses every diagnostic it collected.
[[noreturn]] void finish_and_exit(context &dc, int status) {
  exiting_status = status;
  dc.finish();
  exit(status);
}

[[noreturn]] void finish_and_abort(context &dc) {
  // abort does not run exit handlers, so the logs would be lost if the context were not finished
  // explicitly here.
  dc.finish();
  abort();
}

// The same for an exit() that does not pass through the reporting path (out
// of memory, a support routine giving up, a client returning from main):
// once a sink that writes at its deletion exists, the exit handlers finish
// the global context.  A context finished already is left alone.
void finish_global_context_at_exit() {
  if (the_global_context.initialized_p())
    the_global_context.finish();
}

} // namespace

context *global_dc = &the_global_context;

// Tolerates out-of-range values, unlike the two lookups below, so that logging an odd kind does
// not itself fail an assertion.
const char *kind_log_name(message_kind kind) {
  int k = static_cast<int>(kind);
  return k >= 0 && k <= num_message_kinds ? kind_table[k].log_name : "must-not-happen";
}

const char *kind_prefix_text(message_kind kind) {
  int k = static_cast<int>(kind);
  velk_assert_named(k >= 0 && k < num_message_kinds, "kind_prefix_text");
  return kind_table[k].prefix;
}

const char *kind_color_name(message_kind kind) {
  int k = static_cast<int>(kind);
  velk_assert_named(k >= 0 && k < num_message_kinds, "kind_color_name");
  return kind_table[k].color;
}

void kind_counters::reset_all() {
  for (int &count : m_count)
    count = 0;
}

void kind_counters::dump(FILE *out, int indent) const {
  bool any = false;
  for (int i = 0; i < num_message_kinds; i++)
    if (m_count[i] > 0) {
      fprintf(out, "%*s%s%i\n", indent, "", kind_table[i].prefix, m_count[i]);
      any = true;
    }
  if (!any)
    dump_none_line(out, indent);
}

void kind_counters::dump() const { dump(stderr, 0); }

output_sink::output_sink(context &context, pretty_printer *printer)
    : m_context(context), m_printer(printer) {}

// The sink owns its printer and its extensions. The extensions go first, while the printer still
// exists.
output_sink::~output_sink() {
  for (unsigned i = 0; i < m_num_extensions; i++)
    delete m_extensions[i];
  free(m_extensions);
  delete m_printer;
}

// Takes ownership: the extension is deleted together with the sink.
void output_sink::add_extension(sink_extension *extension) {
  m_extensions = static_cast<sink_extension **>(
      checked_realloc(m_extensions, (m_num_extensions + 1) * sizeof(sink_extension *)));
  m_extensions[m_num_extensions++] = extension;
}

void output_sink::finalize_extensions() {
  for (unsigned i = 0; i < m_num_extensions; i++)
    m_extensions[i]->finalize();
}

void output_sink::dump_state(FILE *out, int indent) const {
  dump_heading(out, indent, "printer");
  m_printer->dump(out, indent + 2);
  dump_heading(out, indent, "extensions");
  if (m_num_extensions == 0)
    dump_none_line(out, indent + 2);
  for (unsigned i = 0; i < m_num_extensions; i++)
    m_extensions[i]->dump_state(out, indent + 2);
}

void output_sink::dump() const { dump_state(stderr, 0); }

// Makes one buffer per sink, paired by index with the sinks present now. A sink added to the
// context later has no counterpart here, and set_diagnostic_buffer gives it null.
diagnostic_buffer::diagnostic_buffer(context &context)
    : m_context(context), m_counters{}, m_num_per_sink_buffers(context.num_sinks()) {
  m_per_sink_buffers = static_cast<per_sink_buffer **>(
      checked_calloc(m_num_per_sink_buffers ? m_num_per_sink_buffers : 1, sizeof(void *)));
  for (unsigned i = 0; i < m_num_per_sink_buffers; i++)
    m_per_sink_buffers[i] = context.get_sink(i).make_buffer();
}

diagnostic_buffer::~diagnostic_buffer() {
  for (unsigned i = 0; i < m_num_per_sink_buffers; i++)
    delete m_per_sink_buffers[i];
  free(m_per_sink_buffers);
}

// Looks at the per-sink buffers and not at the counters; with no sinks it is true even if
// something was counted.
bool diagnostic_buffer::empty_p() const {
  for (unsigned i = 0; i < m_num_per_sink_buffers; i++)
    if (!m_per_sink_buffers[i]->is_empty())
      return false;
  return true;
}

// Counts are added to the destination and zeroed here, so a diagnostic is not counted twice.
// Buffers are matched by index, as far as both sides have one, so both should have been made for
// the same sinks.
void diagnostic_buffer::move_to(diagnostic_buffer &dest) {
  for (int i = 0; i < num_message_kinds; i++) {
    dest.m_counters.m_count[i] += m_counters.m_count[i];
    m_counters.m_count[i] = 0;
  }
  for (unsigned i = 0; i < m_num_per_sink_buffers && i < dest.m_num_per_sink_buffers; i++)
    m_per_sink_buffers[i]->move_into(*dest.m_per_sink_buffers[i]);
}

void diagnostic_buffer::dump(FILE *out, int indent) const {
  dump_heading(out, indent, "m_counts");
  m_counters.dump(out, indent + 2);
  dump_heading(out, indent, "m_per_sink_buffers");
  for (unsigned i = 0; i < m_num_per_sink_buffers; i++)
    m_per_sink_buffers[i]->dump_state(out, indent + 2);
}

void diagnostic_buffer::dump() const { dump(stderr, 0); }

context::~context() {
  // Only the storage of the sink array: the sinks themselves were deleted by
  // finish, or are left to the operating system.
  m_sinks.release();
}

void context::log_line(const char *text) const {
  if (m_logger)
    m_logger->log_line("%s", text);
}

// Sets each option to its start value and creates the owned helpers. The order matters: the
// reference printer must exist before the caret width is computed from its stream, and the text
// sink is added once the settings are in place.
void context::initialize() {
  // A context that is already set up is finished first, so that it never
  // holds two text sinks.
  if (initialized_p())
    finish();
  m_reference_printer = new pretty_printer();
  m_file_cache = new source_file_cache(no_input_charset, false);
  m_counters.reset_all();
  m_warning_as_error_requested = false;
  m_n_opts = 0;
  m_classify_diagnostic = nullptr;
  m_history.release();
  m_push_list.release();
  set_caret_width_limit(m_reference_printer->m_line_cutoff);

  m_show_cwe = m_show_rules = m_show_option_requested = false;
  m_abort_on_error = m_show_column = m_pedantic_errors = false;
  m_opt_permissive = 0;
  m_fatal_errors = m_inhibit_warnings = m_warn_system_headers = false;
  m_max_errors = 0;
  m_text_starter = standard_text_starter;
  m_text_finalizer = standard_text_finalizer;
  m_internal_error = nullptr;
  m_adjust_diagnostic_info = nullptr;
  m_set_locations_cb = nullptr;
  m_option_query = nullptr;
  m_urlifier_stack = new vec<urlifier_stack_node>();
  m_lock = 0;
  m_inhibit_notes = false;
  {
    // The width was computed by set_caret_width_limit above; resetting the source printing options
    // as a whole would lose it, so it is carried across.
    int width = m_source_printing.max_width;
    m_source_printing = source_printing_options();
    m_source_printing.max_width = width;
  }
  m_escape_format = 0;
  m_path_format = 0;
  m_show_path_depths = false;
  m_start_span_text = start_span_text;
  m_start_span_html = start_span_html;
  m_column_unit = 0;
  m_column_origin = 1;
  m_tabstop = 8;
  m_report_bug = false;

  const char *extra = getenv("VELK_EXTRA_DIAGNOSTIC_OUTPUT");
  m_extra_output_kind = 0;
  if (extra && strcmp(extra, "fixits-v1") == 0)
    m_extra_output_kind = 1;
  else if (extra && strcmp(extra, "fixits-v2") == 0)
    m_extra_output_kind = 2;

  m_edit_context = nullptr;
  m_group_nesting_depth = m_diagnostic_nesting_level = 0;
  m_emission_count = m_inhibiting_notes_from = 0;
  add_sink(new text_sink(*this, true));
  m_client_data_hooks = nullptr;
  m_original_argv = nullptr;
  m_diagnostic_buffer = nullptr;
  m_logger = nullptr;

  const char *lang = getenv("LANG");
  // Only LANG set to exactly "C" selects ASCII art. Other values, and an unset variable, select
  // the emoji theme.
  set_text_art_charset(*this, lang && strcmp(lang, "C") == 0 ? 1 : 3);

  if (const char *log_name = getenv("VELK_DIAGNOSTICS_LOG")) {
    // An empty value sends the log to standard error; otherwise it names a file, which is
    // overwritten. If the file cannot be opened, logging stays off and nothing is reported.
    if (!*log_name) {
      m_logger = new log_writer(output_file(stderr, false, const_cast<char *>("stderr"), false));
    } else if (FILE *stream = fopen(log_name, "w")) {
      m_logger = new log_writer(output_file(stream, true, checked_strdup(log_name), true));
    }
  }
  log_line("diagnostics::context::initialize");

  // Broken invariants of the support library report like our own.
  support_assertion_handler = assertion_failure;
}

// Tears everything down in dependency order and leaves null pointers behind, so that a second call
// finds nothing to delete. The counters are kept, which lets any_error_reported still answer
// afterwards.
void context::finish() {
  if (m_logger) {
    m_logger->log_line("diagnostics::context::finish");
    m_logger->inc_depth();
    // Dumped first, while the sinks and printers it describes still exist.
    dump(m_logger->get_stream(), m_logger->depth() * 2);
  }
  // Extensions are finalized before the groups are closed and the sinks deleted, because they
  // belong to the sinks.
  for (output_sink *sink : m_sinks)
    sink->finalize_extensions();
  // Open groups are closed properly so that sinks that were told of a group's beginning also hear
  // of its end.
  while (m_group_nesting_depth > 0)
    end_group();
  if (m_diagnostic_buffer) {
    velk_assert_named(m_group_nesting_depth == 0, "set_diagnostic_buffer");
    velk_assert_named(m_diagnostic_nesting_level == 0, "set_diagnostic_buffer");
    // Detaches the sinks from the buffer before they are deleted. The buffer itself is not deleted
    // here.
    set_diagnostic_buffer(nullptr);
  }
  while (!m_sinks.is_empty())
    delete m_sinks.pop();

  delete m_text_art_theme;
  m_text_art_theme = nullptr;
  delete m_file_cache;
  m_file_cache = nullptr;
  free(m_classify_diagnostic);
  m_classify_diagnostic = nullptr;
  m_history.release();
  m_push_list.release();
  delete m_reference_printer;
  m_reference_printer = nullptr;
  delete m_edit_context;
  m_edit_context = nullptr;
  // Client data hooks are made only by clients that build their modules;
  // none exists here to delete.
  m_client_data_hooks = nullptr;
  delete m_option_query;
  m_option_query = nullptr;
  if (m_urlifier_stack) {
    while (!m_urlifier_stack->is_empty())
      pop_urlifier();
    delete m_urlifier_stack;
    m_urlifier_stack = nullptr;
  }
  // The array is terminated by a null pointer, and both it and its strings belong to the context.
  // An internal-error exit takes it away before calling finish, so that it can still print the
  // command line.
  if (m_original_argv) {
    for (char **p = m_original_argv; *p; p++)
      free(*p);
    free(m_original_argv);
    m_original_argv = nullptr;
  }
  // The logger goes last because the steps above may still write to it, for example when end_group
  // logs a line.
  delete m_logger;
  m_logger = nullptr;
}

// The context takes ownership of the sink. The exit handler is registered at most once per
// process, and only for the global context when a sink other than a text sink is added.
void context::add_sink(output_sink *sink) {
  m_sinks.push(sink);
  static bool finishing_at_exit = false;
  if (!finishing_at_exit && this == &the_global_context && !sink->as_text_sink()) {
    finishing_at_exit = true;
    atexit(finish_global_context_at_exit);
  }
}

// Replaces all present sinks, deleting them. The new one must not already belong to the context,
// or it would be deleted before being added again.
void context::set_sink(output_sink *sink) {
  if (m_logger) {
    m_logger->log_line("diagnostics::context::set_sink");
    auto_inc_log_depth depth(m_logger);
    sink->dump_state(m_logger->get_stream(), m_logger->depth() * 2);
  }
  while (!m_sinks.is_empty())
    delete m_sinks.pop();
  add_sink(sink);
}

void context::enable_highlight_colors(bool on) {
  if (m_reference_printer)
    m_reference_printer->m_show_highlight_colors = on;
  for (output_sink *sink : m_sinks)
    if (sink->is_following_reference_printer())
      sink->get_printer()->m_show_highlight_colors = on;
}

// Needs an initialized context. The urlifier is deleted when it is popped, or by finish if it is
// still on the stack then.
void context::push_owned_urlifier(::urlifier *urlifier) {
  velk_assert(m_urlifier_stack);
  m_urlifier_stack->push({urlifier, true});
}

void context::pop_urlifier() {
  velk_assert(m_urlifier_stack && !m_urlifier_stack->is_empty());
  urlifier_stack_node node = m_urlifier_stack->pop();
  if (node.m_owned)
    delete node.m_urlifier;
}

const ::urlifier *context::current_urlifier() const {
  if (!m_urlifier_stack || m_urlifier_stack->is_empty())
    return nullptr;
  return (*m_urlifier_stack)[m_urlifier_stack->length() - 1].m_urlifier;
}

// A positive COLUMNS wins over the terminal's own answer. Values such as "0" or "abc" convert to 0
// and are ignored; when the terminal gives no width either, the result is INT_MAX, meaning no
// limit.
int terminal_column_count() {
  if (const char *columns = getenv("COLUMNS")) {
    int value = atoi(columns);
    if (value > 0)
      return value;
  }
  struct winsize w;
  if (ioctl(0, TIOCGWINSZ, &w) == 0 && w.ws_col > 0)
    return w.ws_col;
  return INT_MAX;
}

void context::set_caret_width_limit(int width) {
  // Zero asks for automatic detection: the terminal width if the reference printer writes to a
  // terminal, otherwise no limit.
  if (width == 0)
    width = isatty(fileno(m_reference_printer->m_buffer->m_stream)) ? terminal_column_count()
                                                                      : INT_MAX;
  // One column is held back: a width of 80 gives 79. A width of 1 or a negative one would leave
  // nothing to print in, so it becomes no limit.
  width = width - 1;
  m_source_printing.max_width = width <= 0 ? INT_MAX : width;
}

source_file_cache &context::get_file_cache() const {
  velk_assert(m_file_cache);
  return *m_file_cache;
}

// Null returns the sinks to direct output. Buffers are matched to sinks by index, and a sink
// beyond the buffer's count gets null.
void context::set_diagnostic_buffer(diagnostic_buffer *buffer) {
  m_diagnostic_buffer = buffer;
  for (unsigned i = 0; i < m_sinks.length(); i++)
    m_sinks[i]->set_buffer(buffer && i < buffer->m_num_per_sink_buffers
                               ? buffer->m_per_sink_buffers[i]
                               : nullptr);
}

// The buffered counts join the context's totals only now, so the error limit and
// any_error_reported do not see errors while they wait in a buffer. Flushing does not run
// action_after_output for them.
void context::flush_diagnostic_buffer(diagnostic_buffer &buffer) {
  for (int i = 0; i < num_message_kinds; i++) {
    m_counters.m_count[i] += buffer.m_counters.m_count[i];
    buffer.m_counters.m_count[i] = 0;
  }
  for (unsigned i = 0; i < buffer.m_num_per_sink_buffers; i++)
    buffer.m_per_sink_buffers[i]->flush();
}

void context::clear_diagnostic_buffer(diagnostic_buffer &buffer) {
  buffer.m_counters.reset_all();
  for (unsigned i = 0; i < buffer.m_num_per_sink_buffers; i++)
    buffer.m_per_sink_buffers[i]->clear();
}

void context::begin_group() { m_group_nesting_depth++; }

void context::end_group() {
  if (--m_group_nesting_depth == 0) {
    // Sinks are told of a group only when something was emitted in it, matching the delayed
    // begin_group call in report_diagnostic. A group whose diagnostics were all rejected stays
    // invisible to them.
    if (m_emission_count > 0) {
      log_line("diagnostics::context::end_group: ending group");
      auto_inc_log_depth depth(m_logger);
      for (output_sink *sink : m_sinks)
        sink->end_group();
    }
    m_emission_count = 0;
  }
  // Suppression of notes ends once the nesting falls below the level where it began.
  if (m_inhibiting_notes_from &&
      m_group_nesting_depth + m_diagnostic_nesting_level < m_inhibiting_notes_from)
    m_inhibiting_notes_from = 0;
}

void context::inhibit_notes_in_group() {
  if (m_inhibiting_notes_from != 0)
    return;
  velk_assert(m_group_nesting_depth >= 1);
  // Counts from the group around the one the rejected report runs in, so that notes following the
  // report are silenced too. At depth 2 this stores 1: leaving the inner group keeps notes off,
  // and leaving the outer one turns them on again. A stored 0 means no suppression.
  m_inhibiting_notes_from = m_group_nesting_depth + m_diagnostic_nesting_level - 1;
}

bool context::notes_inhibited_in_group() const {
  return m_inhibiting_notes_from &&
         m_group_nesting_depth + m_diagnostic_nesting_level >= m_inhibiting_notes_from;
}

// A zero location sets the option for the whole run. Any other location records a change that
// holds from there on and leaves the base classification for earlier code. Options or kinds out of
// range are ignored, which covers every option until set_option_count is called.
void context::classify_diagnostics(int option_id, message_kind new_kind, source_loc where) {
  if (m_logger) {
    log_param_list params(m_logger, "diagnostics::context::classify_diagnostics");
    params.add_option_id("option_id", option_id);
    params.add_kind("new_kind", new_kind);
    params.add_location("where", where);
    params.finish_call();
  }
  int kind = static_cast<int>(new_kind);
  if (option_id < 0 || option_id >= m_n_opts || kind < 0 || kind >= num_message_kinds)
    return;
  if (where == 0) {
    m_classify_diagnostic[option_id] = kind;
    return;
  }
  // The first located change fixes the option's base state, so that the places before it keep the
  // behaviour they had.
  if (m_classify_diagnostic[option_id] == 0) {
    bool enabled = !m_option_query || m_option_query->is_enabled(option_id);
    m_classify_diagnostic[option_id] = enabled ? static_cast<int>(message_kind::any_enabled)
                                               : static_cast<int>(message_kind::ignored);
  }
  m_history.push({where, option_id, kind});
}

// Discards earlier classifications, since the new array starts out zeroed, meaning unclassified.
// It must be called before a warning with a nonzero option is reported, because
// get_current_override asserts the range.
void context::set_option_count(int count) {
  free(m_classify_diagnostic);
  m_n_opts = count;
  m_classify_diagnostic =
      static_cast<int *>(checked_calloc(count > 0 ? size_t(count) : 1, sizeof(int)));
}

// The classification history walk.  An entry applies at its location and
// at every later one, in the order of the record's line-map table; without a
// table only equal locations can be ordered.
message_kind context::update_effective_level_from_pragmas(diagnostic_record &record) const {
  const line_map_table *table = record.richloc->get_line_table();
  for (source_loc loc : record.locations) {
    // Newest entries first, so the latest applicable change wins.
    for (int i = int(m_history.length()) - 1; i >= 0; i--) {
      const classification_change &entry = m_history[i];
      // Skips entries that come after the location. Positions 0 and 1 take no part in the ordering
      // and match only an equal location.
      if (entry.location != loc &&
          (!table || entry.location < 2 || compare_locations(table, entry.location, loc) > 0))
        continue;
      if (entry.kind == static_cast<int>(message_kind::pop)) {
        // A pop entry stores a history index in its option field, and the loop's decrement then
        // continues just below it. A pop holding 2 makes entry 1 the next one examined, so the
        // changes between push and pop are passed over.
        i = entry.option;
        continue;
      }
      // Option 0 in an entry stands for all options. A matching entry of kind 0 ends the search as
      // unspecified, and the caller falls back to the option's base classification.
      if (entry.option == 0 || entry.option == record.option_id) {
        if (entry.kind != 0)
          return static_cast<message_kind>(entry.kind);
        return message_kind::unspecified;
      }
    }
  }
  return message_kind::unspecified;
}

message_kind context::get_current_override(int option_id) const {
  velk_assert(option_id >= 0 && option_id < m_n_opts);
  return static_cast<message_kind>(m_classify_diagnostic[option_id]);
}

// Decides in three steps: the option query can reject outright, then a located change from the
// history sets the kind, and only without one does the base classification apply. It may rewrite
// the record's kind, for example turning a warning into an error.
bool context::diagnostic_enabled(diagnostic_record &record) {
  if (m_option_query && !m_option_query->is_enabled(record.option_id))
    return false;
  message_kind from_history = message_kind::unspecified;
  if (!m_history.is_empty())
    from_history = update_effective_level_from_pragmas(record);
  if (from_history != message_kind::unspecified) {
    record.kind = from_history;
  } else {
    message_kind over = get_current_override(record.option_id);
    // any_enabled says only that the option is on, so the record keeps the kind it came with.
    if (over != message_kind::unspecified && over != message_kind::any_enabled)
      record.kind = over;
  }
  return record.kind != message_kind::ignored;
}

void context::check_error_limit(message_kind) {
  // Runs before the current report is counted, so with a limit of 2 two errors are printed and the
  // next report that reaches this check ends the process with status 1. Warnings turned into
  // errors count as well.
  int count = m_counters[message_kind::error] + m_counters[message_kind::sorry] +
              m_counters[message_kind::werror];
  if (m_max_errors != 0 && unsigned(count) >= m_max_errors) {
    print_notice(stderr, "compilation terminated due to -fmax-errors=%u.\n", m_max_errors);
    finish_and_exit(*this, 1);
  }
}

void context::abort_on_reentry() {
  // Finishes the interrupted line, but not at a deeper nesting, where using the printer again
  // could cause yet another re-entry.
  if (m_lock < 3) {
    pp_put_newline(m_reference_printer);
    pp_flush_to_stream(m_reference_printer);
  }
  print_notice(stderr, "internal compiler error: error reporting routines re-entered.\n");
  action_after_output(*this, message_kind::ice);
  abort();
}

// A report that arrives when the context is not set up (before initialize,
// or after finish, for example from an exit handler) prints in the plain
// text form: the program name, the kind and the message.  It never changes
// an exit status that is already decided.
static bool report_without_context(context &dc, const char *gmsgid, va_list *args,
                                   message_kind kind, int saved_errno) {
  int k = static_cast<int>(kind);
  if (k < 0 || k >= num_message_kinds)
    return false;
  // Counted even without a context so that any_error_reported sees them. A later initialize sets
  // the counters back to zero.
  if (kind == message_kind::error || kind == message_kind::sorry)
    dc.counters()[kind]++;
  pretty_printer pp;
  message_text text;
  text.format = translate(gmsgid);
  text.args = args;
  text.saved_errno = saved_errno;
  pp_format_message(&pp, &text);
  pp_put_string(&pp, program_name ? program_name : "");
  pp_put_string(&pp, ": ");
  pp_put_string(&pp, translate(kind_prefix_text(kind)));
  pp_output_formatted_text(&pp, nullptr);
  pp_put_newline_and_flush(&pp);
  bool fatal = kind == message_kind::fatal;
  if (fatal || kind == message_kind::ice || kind == message_kind::ice_nobt) {
    // The process is already exiting, and calling exit again from an exit handler is undefined
    // behaviour. _exit ends it with the status decided earlier; it does not flush stdio, hence the
    // fflush before it.
    if (exiting_status >= 0) {
      fflush(stderr);
      _exit(exiting_status);
    }
    if (fatal)
      fputs(translate("compilation terminated.\n"), stderr);
    exit_with_status(fatal ? 1 : 4);
  }
  return true;
}

bool context::diagnostic_impl(rich_loc *richloc, const diagnostic_metadata *metadata,
                              int option_id, const char *gmsgid, va_list *args,
                              message_kind kind) {
  // Taken before anything else, because logging and translation may change errno while the message
  // may want to print the caller's value.
  int saved_errno = errno;
  if (!initialized_p())
    return report_without_context(*this, gmsgid, args, kind, saved_errno);
  if (m_logger) {
    log_param_list params(m_logger, "diagnostics::context::diagnostic_impl");
    params.add_option_id("option_id", option_id);
    params.add_kind("kind", kind);
    params.add_gmsgid(gmsgid);
    params.finish_call();
  }
  auto_inc_log_depth depth(m_logger);

  diagnostic_record record;
  errno = saved_errno;
  record.message.format = translate(gmsgid);
  record.message.args = args;
  record.message.saved_errno = errno;
  record.message.richloc = richloc;
  record.richloc = richloc;
  record.metadata = metadata;
  record.kind = kind;
  // Only warnings keep their option, so other kinds skip the classification in report_diagnostic
  // even if the caller passed one, such as the -1 from report_in_nested_group.
  record.option_id = kind == message_kind::warning ? option_id : 0;

  bool result = report_diagnostic(record);
  if (m_logger)
    m_logger->log_bool_result(result, "diagnostics::context::diagnostic_impl");
  return result;
}

bool context::warning_impl(rich_loc *richloc, const diagnostic_metadata *metadata, int option_id,
                           const char *gmsgid, va_list *args) {
  return diagnostic_impl(richloc, metadata, option_id, gmsgid, args, message_kind::warning);
}

// Runs a record through filters that may reject it or change its kind, then counts it, hands it to
// each sink and performs the consequences of its kind. Must be called inside a group. It returns
// false for a rejected record and true once it was emitted or buffered; fatal and internal errors
// do not return after emission.
bool context::report_diagnostic(diagnostic_record &record) {
  log_line("diagnostics::context::report_diagnostic");
  auto_inc_log_depth depth(m_logger);

  // Kept apart from the kind in the record, which the hook, the pedantic setting and the
  // classification may change. A warning promoted to an error is still filtered as a warning
  // further down.
  const message_kind entry_kind = record.kind;
  message_kind orig_kind = record.kind;
  velk_assert(m_group_nesting_depth >= 1);

  if ((entry_kind == message_kind::warning || entry_kind == message_kind::pedwarn) &&
      m_inhibit_warnings) {
    inhibit_notes_in_group();
    log_line("rejecting: inhibiting warnings");
    return false;
  }
  if (m_adjust_diagnostic_info)
    m_adjust_diagnostic_info(*this, record);
  if (record.kind == message_kind::pedwarn) {
    record.kind = m_pedantic_errors ? message_kind::error : message_kind::warning;
    // A pedwarn is treated as if it had arrived in its resolved form. One that becomes an error
    // under the pedantic setting is thus counted as a plain error and not as a promoted warning.
    orig_kind = record.kind;
  }
  if (record.kind == message_kind::note && m_inhibit_notes) {
    log_line("rejecting: inhibiting notes");
    return false;
  }
  // Comes before the classification, so that a setting for the particular option can still make it
  // a warning again.
  if (record.kind == message_kind::warning && m_warning_as_error_requested)
    record.kind = message_kind::error;

  record.message.data = &record.extra_data;

  if (m_set_locations_cb) {
    m_set_locations_cb(*this, record);
  } else {
    // Default when no callback supplies locations: the record's own location alone is used for the
    // history walk and the system header test.
    record.locations.push(record.get_location());
    record.all_locations_in_system_headers =
        location_in_system_header(record.richloc->get_line_table(), record.get_location());
  }

  if (record.option_id != 0 && record.option_id != m_opt_permissive) {
    if (!diagnostic_enabled(record)) {
      log_line("rejecting: diagnostic not enabled");
      // Notes that explain a rejected warning would make no sense alone, so they are dropped with
      // it.
      inhibit_notes_in_group();
      return false;
    }
  }

  // Testing the entry kind keeps promoted warnings quiet in system headers. Testing the current
  // kind also catches diagnostics that the hook or the classification turned into warnings.
  if (entry_kind == message_kind::warning || entry_kind == message_kind::pedwarn ||
      record.kind == message_kind::warning) {
    if ((!m_warn_system_headers && record.all_locations_in_system_headers) ||
        m_inhibit_warnings) {
      log_line("rejecting: warning in system header");
      return false;
    }
  }

  bool internal = record.kind == message_kind::ice || record.kind == message_kind::ice_nobt;
  if (record.kind == message_kind::note) {
    if (notes_inhibited_in_group()) {
      log_line("rejecting: notes inhibited within group");
      return false;
    }
    if (m_lock > 0)
      abort_on_reentry();
  } else {
    // An internal error is let through whatever the limit, so that it is not hidden by the
    // termination message.
    if (record.kind != message_kind::ice)
      check_error_limit(record.kind);
    if (m_lock > 0) {
      // One internal error may interrupt a report in progress, since a crash inside the reporting
      // code has to be shown. A second one, or another kind of diagnostic, is treated as re-entry.
      if (internal && m_lock == 1) {
        // Finish the line of the interrupted diagnostic.
        pp_put_newline(m_reference_printer);
        pp_flush_to_stream(m_reference_printer);
      } else {
        abort_on_reentry();
      }
    }
  }

  if (m_inhibiting_notes_from &&
      m_group_nesting_depth + m_diagnostic_nesting_level < m_inhibiting_notes_from)
    m_inhibiting_notes_from = 0;
  // Held while the sinks run; a report arriving from inside them is recognised by it.
  m_lock++;

  if (internal) {
    // An internal error after ordinary errors is likely a consequence of them, so only a short
    // message is printed and the process ends with status 4. With m_abort_on_error it is always
    // reported in full.
    if ((m_counters[message_kind::error] == 0 && m_counters[message_kind::sorry] == 0) ||
        m_abort_on_error) {
      if (m_internal_error)
        m_internal_error(*this, record.message.format, record.message.args);
    } else {
      resolved_location where = record.richloc->expanded_primary_location();
      if (where.file)
        print_notice(stderr, "%s:%d: confused by earlier errors, bailing out\n", where.file,
                     where.line);
      else
        print_notice(stderr, "%s: confused by earlier errors, bailing out\n",
                     program_name ? program_name : "");
      finish_and_exit(*this, 4);
    }
  }

  // While buffering, the count goes to the buffer, so that clearing the buffer also forgets its
  // errors.
  kind_counters &counters = m_diagnostic_buffer ? m_diagnostic_buffer->m_counters : m_counters;
  if (record.kind == message_kind::error && orig_kind == message_kind::warning)
    counters[message_kind::werror]++;
  else
    counters[record.kind]++;

  // The group is announced with its first emitted diagnostic and not in begin_group, because later
  // filters may leave it empty.
  if (m_emission_count == 0) {
    log_line("diagnostics::context: beginning group");
    auto_inc_log_depth group_depth(m_logger);
    for (output_sink *sink : m_sinks)
      sink->begin_group();
  }
  m_emission_count++;

  va_list *caller_args = record.message.args;
  for (unsigned i = 0; i < m_sinks.length(); i++) {
    // Every sink formats from a fresh copy of the caller's arguments.
    va_list copy;
    if (caller_args) {
      va_copy(copy, *caller_args);
      record.message.args = &copy;
    }
    pp_format_message(m_sinks[i]->get_printer(), &record.message);
    m_sinks[i]->on_report_diagnostic(record, orig_kind);
    if (caller_args)
      va_end(copy);
  }
  // The record still points at the last copy, which has been ended, so the caller's pointer is put
  // back.
  record.message.args = caller_args;

  if (m_extra_output_kind != 0) {
    print_parseable_fixits(get_file_cache(), m_reference_printer, record.richloc,
                           m_extra_output_kind == 1 ? column_unit::byte : column_unit::display,
                           m_tabstop);
    pp_flush_to_stream(m_reference_printer);
  }

  // Buffered diagnostics must not end the process, as they may yet be discarded. Internal errors
  // do so regardless.
  if (!m_diagnostic_buffer || internal)
    action_after_output(*this, record.kind);

  record.message.data = nullptr;
  // Fix-its of a buffered diagnostic are not collected, because it may never be shown.
  if (m_edit_context && !record.richloc->fixits_cannot_be_auto_applied && !m_diagnostic_buffer)
    m_edit_context->add_fixit_hints(*record.richloc);
  m_lock--;
  // Runs after the lock is released, so a report made from here is not mistaken for re-entry.
  if (!m_diagnostic_buffer)
    for (output_sink *sink : m_sinks)
      sink->finish_report(record);
  return true;
}

// Carries out what a kind demands after it has been printed: nothing for warnings and notes,
// possibly ending the process for errors, always for fatal and internal errors. Kinds not listed,
// such as pedwarn, fail the assertion; report_diagnostic resolves pedwarn before calling this.
void action_after_output(context &context, message_kind kind) {
  switch (kind) {
  case message_kind::debug:
  case message_kind::note:
  case message_kind::anachronism:
  case message_kind::warning:
    return;
  case message_kind::error:
  case message_kind::sorry:
    if (context.m_abort_on_error)
      finish_and_abort(context);
    if (context.m_fatal_errors) {
      print_notice(stderr, "compilation terminated due to -Wfatal-errors.\n");
      finish_and_exit(context, 1);
    }
    return;
  case message_kind::fatal:
    if (context.m_abort_on_error)
      finish_and_abort(context);
    print_notice(stderr, "compilation terminated.\n");
    finish_and_exit(context, 1);
  case message_kind::ice:
  case message_kind::ice_nobt: {
    static bool finished_once = false;
    static char **saved_argv = nullptr;
    // A further internal error can arrive while finish is running; the flag keeps the context from
    // being finished twice.
    if (!finished_once) {
      finished_once = true;
      // Moved out of the context first, since finish would free the arguments that are printed
      // below.
      saved_argv = context.m_original_argv;
      context.m_original_argv = nullptr;
      exiting_status = 4;
      context.finish();
    }
    int frames = 0;
    // Only the plain internal error prints a backtrace; ice_nobt leaves the frame count at zero,
    // which also drops the request to include one.
    if (kind == message_kind::ice)
      internal_error_backtrace_walker(2, print_backtrace_frame, print_backtrace_error, &frames);
    if (context.m_abort_on_error)
      abort();
    if (saved_argv) {
      for (char **p = saved_argv; *p; p++)
        print_notice(stderr, p == saved_argv ? "%s" : " %s", *p);
      print_notice(stderr, "\n");
      for (char **p = saved_argv; *p; p++)
        free(*p);
      free(saved_argv);
      // Cleared because the pointer is static, so another pass would otherwise print and free the
      // same strings again.
      saved_argv = nullptr;
    }
    if (context.m_report_bug)
      print_notice(stderr, "Please submit a full bug report, with preprocessed source.\n");
    else
      print_notice(stderr, "Please submit a full bug report, with preprocessed source "
                           "(by using -freport-bug).\n");
    if (frames > 0)
      print_notice(stderr, "Please include the complete backtrace with any bug report.\n");
    print_notice(stderr, "See %s for instructions.\n", bug_report_location);
    exit_with_status(4);
  }
  default:
    velk_assert(false);
  }
}

bool report_in_nested_group(context &context, rich_loc &richloc, int, const char *gmsgid, ...) {
  // Two levels, so that if the report is rejected the suppression level is 1 and not 0, which
  // would mean none.
  context.begin_group();
  context.begin_group();
  va_list ap;
  va_start(ap, gmsgid);
  bool result = context.diagnostic_impl(&richloc, nullptr, -1, gmsgid, &ap, message_kind::error);
  va_end(ap);
  context.end_group();
  context.end_group();
  return result;
}

// Codes 0 to 3 stand for no theme, ASCII, Unicode and emoji. The old theme is deleted first, so
// the function can be called repeatedly; other codes fail the assertion.
void set_text_art_charset(context &context, int charset) {
  delete context.m_text_art_theme;
  context.m_text_art_theme = nullptr;
  switch (charset) {
  case 0:
    return;
  case 1:
    context.m_text_art_theme = new text_art::ascii_theme();
    return;
  case 2:
    context.m_text_art_theme = new text_art::unicode_theme();
    return;
  case 3:
    context.m_text_art_theme = new text_art::emoji_theme();
    return;
  default:
    velk_assert(false);
  }
}

// Handles absent members, so it also works on a context that was never initialized or is already
// finished.
void context::dump(FILE *out, int indent) const {
  dump_heading(out, indent, "diagnostics::context");
  dump_heading(out, indent + 2, "counts");
  m_counters.dump(out, indent + 4);
  dump_heading(out, indent + 2, "reference printer");
  if (m_reference_printer)
    m_reference_printer->dump(out, indent + 4);
  else
    dump_none_line(out, indent + 4);
  dump_heading(out, indent + 2, "output sinks");
  if (m_sinks.is_empty())
    dump_none_line(out, indent + 4);
  for (unsigned i = 0; i < m_sinks.length(); i++) {
    fprintf(out, "%*ssink %i (", indent + 4, "", int(i));
    m_sinks[i]->print_kind(out);
    fputs("):\n", out);
    m_sinks[i]->dump_state(out, indent + 6);
  }
  dump_heading(out, indent + 2, "diagnostic buffer");
  if (m_diagnostic_buffer)
    m_diagnostic_buffer->dump(out, indent + 4);
  else
    dump_none_line(out, indent + 4);
  dump_heading(out, indent + 2, "file cache");
  if (m_file_cache)
    m_file_cache->dump(out, indent + 4);
  else
    dump_none_line(out, indent + 4);
  dump_heading(out, indent + 2, "client data hooks");
  dump_none_line(out, indent + 4);
}

void context::dump() const { dump(stderr, 0); }

} // namespace diagnostics

// Warnings turned into errors are counted under werror and do not make this true, nor do errors
// still held in a diagnostic buffer.
bool any_error_reported() {
  return diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error) > 0 ||
         diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::sorry) > 0;
}
