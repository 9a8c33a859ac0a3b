// The text sink and its per-sink buffer.

#include "diagnostics/text-sink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics/color.h"
#include "diagnostics/printing/diagram.h"
#include "support/dump.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/intl.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/report.h"
#include "support/alloc.h"
#include "text-art/theme.h"


namespace diagnostics {

// The page of the CWE catalogue for one weakness.
static const char cwe_url_format[] = "https://cwe.mitre.org/data/definitions/%i.html";

// Takes the prefix away from PP without freeing it.
static char *take_prefix(pretty_printer *pp) {
  // Clearing the field leaves the caller as the only holder of the string, until it is handed back
  // with pp_replace_prefix.
  char *prefix = pp->m_prefix;
  pp->m_prefix = nullptr;
  return prefix;
}

// The sink prints through its own copy of the reference printer, so later changes to the reference
// reach it only through refresh_printer.
text_sink::text_sink(context &context, bool follows_reference_printer)
    : output_sink(context, context.get_reference_printer()->make_copy()),
      m_follows_reference_printer(follows_reference_printer) {
  // The column policy reads the context's file cache, which must exist.
  (void)context.get_file_cache();
}

text_sink::~text_sink() {
  // The closing line about warnings treated as errors is written here because the printer and the
  // context are both still alive; it appears only if at least one diagnostic was counted as such
  // an error.
  if (m_context.diagnostic_count(message_kind::werror) > 0) {
    pp_print_verbatim(m_printer,
                      m_context.m_warning_as_error_requested
                          ? translate("%s: all warnings being treated as errors")
                          : translate("%s: some warnings being treated as errors"),
                      program_name ? program_name : "");
    pp_put_newline_and_flush(m_printer);
  }
  delete m_includes_seen;
  // The base destructor deletes the extensions and the printer.
}

void text_sink::print_kind(FILE *out) const { fputs("text_sink", out); }

void text_sink::dump_state(FILE *out, int indent) const {
  dump_bool_field(out, indent, "m_follows_reference_printer", m_follows_reference_printer);
  dump_bool_field(out, indent, "m_show_nesting", m_show_nesting);
  dump_bool_field(out, indent, "m_show_locations_in_nesting", m_show_locations_in_nesting);
  dump_bool_field(out, indent, "m_show_nesting_levels", m_show_nesting_levels);
  output_sink::dump_state(out, indent);
  dump_heading(out, indent, "saved_output_buffer");
  if (m_saved_output_buffer)
    m_saved_output_buffer->dump(out, indent + 2);
  else
    dump_none_line(out, indent + 2);
}

per_sink_buffer *text_sink::make_buffer() { return new text_sink_buffer(*this); }

// Redirects the printer into a buffer, or back to its own one when given null. The buffer must be
// a text_sink_buffer, as made by make_buffer, and null is accepted only after some buffer has been
// set.
void text_sink::set_buffer(per_sink_buffer *buffer) {
  if (buffer) {
    // Only the first redirection saves the printer's own buffer. Setting A and then B must not
    // save A's, or a later null would return to A.
    if (!m_saved_output_buffer)
      m_saved_output_buffer = m_printer->m_buffer;
    m_printer->m_buffer = static_cast<text_sink_buffer *>(buffer)->m_output_buffer;
  } else {
    velk_assert(m_saved_output_buffer);
    m_printer->m_buffer = m_saved_output_buffer;
  }
}

// Writes one diagnostic in a fixed order: the starter installs the prefix, the message follows,
// then the bracketed suffixes for weakness, rules and option, and the finalizer ends the line. The
// message is not formatted here, so that must have happened in this printer beforehand.
void text_sink::on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind) {
  log_writer *log = m_context.get_logger();
  if (log)
    log->log_line("diagnostics::text_sink::on_report_diagnostic");
  auto_inc_log_depth depth(log);

  m_context.m_text_starter(*this, record);
  pretty_printer *pp = m_printer;
  pp_output_formatted_text(pp, m_context.current_urlifier());

  const char *kind_color = kind_color_name(record.kind);
  const char *color_start =
      kind_color ? color_start_code(pp->m_show_color, kind_color, strlen(kind_color)) : "";
  const char *color_end = pp->m_show_color ? color_end_code : "";

  // A weakness number of 0 means none. For 119 the suffix is " [CWE-119]", linked to its catalogue
  // page if the printer has a URL format. The prefix is off while the text is written.
  if (m_context.m_show_cwe && record.metadata && record.metadata->cwe) {
    char *saved = take_prefix(pp);
    pp_put_string(pp, " [");
    pp_put_string(pp, color_start);
    bool url = pp->m_url_format != url_format::none;
    if (url) {
      // The string is freed right after the call, so begin_url must not hold on to the pointer.
      char *cwe_url = alloc_printf(cwe_url_format, record.metadata->cwe);
      pp->begin_url(cwe_url);
      free(cwe_url);
    }
    char text[32];
    snprintf(text, sizeof text, "CWE-%i", record.metadata->cwe);
    pp_put_string(pp, text);
    pp_replace_prefix(pp, saved);
    if (url)
      pp->close_url();
    pp_put_string(pp, color_end);
    pp_put_char(pp, ']');
  }

  if (m_context.m_show_rules && record.metadata) {
    for (unsigned i = 0; i < record.metadata->num_rules; i++) {
      const metadata_rule *rule = record.metadata->rules[i];
      char *description = rule->make_description();
      // A rule without a description is skipped before the prefix is taken, so there is nothing to
      // restore.
      if (!description)
        continue;
      char *saved = take_prefix(pp);
      pp_put_string(pp, " [");
      pp_put_string(pp, color_start);
      char *url = pp->m_url_format != url_format::none ? rule->make_url() : nullptr;
      if (url) {
        pp->begin_url(url);
        pp_put_string(pp, description);
        pp->close_url();
      } else {
        pp_put_string(pp, description);
      }
      pp_replace_prefix(pp, saved);
      pp_put_string(pp, color_end);
      pp_put_char(pp, ']');
      free(description);
      free(url);
    }
  }

  if (m_context.m_show_option_requested && m_context.m_option_query) {
    // Both the original and the final kind are passed, so the name can reflect a change of kind. A
    // null name means no suffix; the name and the URL are freed here.
    if (char *name = m_context.m_option_query->option_name(record.option_id, orig_kind,
                                                           record.kind)) {
      pp_put_string(pp, " [");
      pp_put_string(pp, color_start);
      char *url = pp->m_url_format != url_format::none
                      ? m_context.m_option_query->option_url(record.option_id)
                      : nullptr;
      if (url) {
        pp->begin_url(url);
        pp_put_string(pp, name);
        pp->close_url();
      } else {
        pp_put_string(pp, name);
      }
      pp_put_string(pp, color_end);
      pp_put_char(pp, ']');
      free(name);
      free(url);
    }
  }

  // In a nested diagnostic the prefix carries no location, so the location gets a line of its own
  // after the message, unless it equals the last one shown or is 0 or 1.
  if (m_show_nesting && m_show_locations_in_nesting && m_context.m_diagnostic_nesting_level > 0) {
    pp_replace_prefix(pp, nullptr);
    char *indent = nesting_indent_prefix(false);
    source_loc loc = record.get_location();
    if (loc != m_context.m_last_location && loc > BUILTINS_LOCATION) {
      pp_put_newline(pp);
      char *where = location_text(record.richloc->expanded_primary_location());
      pp_put_string(pp, indent);
      pp_put_string(pp, where);
      free(where);
    }
    // The printer takes over the indent here, which is why it is not freed; whatever the finalizer
    // prints with a prefix lines up under the nested text.
    pp_replace_prefix(pp, indent);
  }

  m_context.m_text_finalizer(*this, record, orig_kind);

  // Stored only at the end, since the test above compares with the previous diagnostic's location.
  // A following nested diagnostic at the same place then omits its location line.
  if (m_show_nesting && m_show_locations_in_nesting)
    m_context.m_last_location = record.get_location();
}

void text_sink::on_verbatim_text(message_text &text) {
  prefixing_rule saved_rule = m_printer->m_prefixing_rule;
  int saved_cutoff = m_printer->m_line_cutoff;
  // Verbatim text goes out without prefix or line cutoff. Both settings belong to the printer and
  // are put back for the next diagnostic.
  m_printer->m_prefixing_rule = prefixing_rule::never;
  m_printer->m_line_cutoff = 0;
  pp_format_message(m_printer, &text);
  pp_output_formatted_text(m_printer, nullptr);
  m_printer->m_prefixing_rule = saved_rule;
  m_printer->m_line_cutoff = saved_cutoff;
  pp_put_newline_and_flush(m_printer);
}

// A diagram's canvas, indented by two spaces, between blank lines.
void text_sink::emit_diagram(const diagram &d) {
  // With the prefix in place the blank lines and the canvas rows could start with the diagnostic's
  // location and kind.
  char *saved = take_prefix(m_printer);
  pp_put_newline(m_printer);
  d.get_canvas().print_to_printer(*m_printer, "  ");
  pp_put_newline(m_printer);
  pp_replace_prefix(m_printer, saved);
  pp_flush_to_stream(m_printer);
}

// The execution path of the record's rich location, if any.
void text_sink::finish_report(const diagnostic_record &record) { print_path_as_text(*this, record); }

// Replaces the printer with a fresh copy of the reference. A sink that does not follow the
// reference keeps its own colour and URL settings and takes the rest from it. Pointers obtained
// earlier from get_printer are invalid afterwards.
void text_sink::refresh_printer() {
  const pretty_printer *source =
      m_follows_reference_printer ? m_context.get_reference_printer() : m_printer;
  // Both values are read before the delete below, because source may be the very printer that is
  // deleted.
  bool show_color = source->m_show_color;
  url_format format = source->m_url_format;
  pretty_printer *copy = m_context.get_reference_printer()->make_copy();
  delete m_printer;
  m_printer = copy;
  m_printer->m_show_color = show_color;
  m_printer->m_url_format = format;
}

// Returns a heap string in every case, even when empty, so callers can free it or give it to a
// printer without a check. Level 2 gives four spaces, then a bullet and a space, or two more
// spaces without a bullet.
char *text_sink::nesting_indent_prefix(bool with_bullet) const {
  int level = m_context.m_diagnostic_nesting_level;
  if (!m_show_nesting || level <= 0)
    return checked_strdup("");
  // Two bytes per level plus 32 for the rest, which needs at most 24: a three-byte bullet, a
  // space, "(level 2147483647):" and the NUL.
  size_t size = size_t(level) * 2 + 32;
  char *result = static_cast<char *>(checked_malloc(size));
  char *p = result;
  for (int i = 0; i < level; i++) {
    *p++ = ' ';
    *p++ = ' ';
  }
  if (with_bullet) {
    const text_art::theme *theme = m_context.get_text_art_theme();
    if (theme && theme->allows_unicode()) {
      memcpy(p, "\xe2\x80\xa2", 3);
      p += 3;
    } else {
      *p++ = '*';
    }
  } else {
    *p++ = ' ';
  }
  *p++ = ' ';
  *p = '\0';
  // This overwrites the NUL just stored, and the size passed is what remains after p.
  if (m_show_nesting_levels)
    snprintf(p, size - size_t(p - result), "(level %i):", level);
  return result;
}

location_column_policy text_sink::column_policy() const {
  return {&m_context.get_file_cache(), static_cast<column_unit>(m_context.m_column_unit),
          m_context.m_column_origin, m_context.m_tabstop};
}

char *text_sink::location_text(const resolved_location &loc) const {
  return column_policy().location_text(loc, m_context.m_show_column, m_printer->m_show_color);
}

// Builds one of two forms. A flat diagnostic gets its location, a space and the coloured kind
// text; a nested one gets the bullet indent in place of the location.
char *text_sink::build_prefix(const diagnostic_record &record) const {
  int kind = static_cast<int>(record.kind);
  velk_assert(kind >= 0 && kind < num_message_kinds);
  const char *text = translate(kind_prefix_text(record.kind));
  const char *color = kind_color_name(record.kind);
  bool show_color = m_printer->m_show_color;
  const char *start = color ? color_start_code(show_color, color, strlen(color)) : "";
  const char *end = color && show_color ? color_end_code : "";

  if (m_show_nesting && m_context.m_diagnostic_nesting_level > 0) {
    char *indent = nesting_indent_prefix(true);
    // A nested note is marked by its bullet alone. The indent is returned as it is, so the caller
    // now owns it.
    if (record.kind == message_kind::note)
      return indent;
    char *result = alloc_printf("%s%s%s%s", indent, start, text, end);
    free(indent);
    return result;
  }
  char *where = location_text(record.richloc->expanded_primary_location());
  char *result = alloc_printf("%s %s%s%s", where, start, text, end);
  free(where);
  return result;
}

// Locations 0 and 1 must not be passed, as the set uses them to mark empty and removed slots;
// include_seen_p filters them out. The call records the location as well as testing it, so a
// second call with the same value answers differently.
bool text_sink::mark_include_seen(source_loc include_location) {
  if (!m_includes_seen) {
    m_includes_seen = new location_set(13);
    m_includes_seen->set_second_flag(true);
  }
  return !m_includes_seen->add(include_location);
}

// The source lines under a diagnostic (none for locations 0 and 1).
static void show_locus(text_sink &sink, const rich_loc &richloc, message_kind kind) {
  context &dc = sink.get_context();
  // The cast is needed because the callee takes a non-const rich location.
  diagnostic_show_locus(&dc, &dc.m_source_printing, const_cast<rich_loc *>(&richloc), kind,
                        sink.get_printer());
}

// Prints a note without the context's starter and finalizer, so it gets no include chain and no
// bracketed suffixes. When notes are inhibited nothing is written.
void text_sink::emit_note(const line_map_table *table, source_loc loc, const char *gmsgid, ...) {
  va_list ap;
  va_start(ap, gmsgid);
  rich_loc richloc(table, loc);
  diagnostic_record record;
  record.message.format = translate(gmsgid);
  record.message.args = &ap;
  record.message.saved_errno = errno;
  record.message.richloc = &richloc;
  record.richloc = &richloc;
  record.kind = message_kind::note;
  if (!m_context.m_inhibit_notes) {
    // The prefix of the diagnostic being printed is set aside and put back before the newline, so
    // the surrounding report goes on as before.
    char *saved = take_prefix(m_printer);
    pp_replace_prefix(m_printer, build_prefix(record));
    pp_format_message(m_printer, &record.message);
    pp_output_formatted_text(m_printer, nullptr);
    pp_replace_prefix(m_printer, saved);
    pp_put_newline(m_printer);
    show_locus(*this, richloc, message_kind::note);
    pp_flush_to_stream(m_printer);
  }
  va_end(ap);
}

// The include-chain texts, by (was a module ? 6 : is a module ? 4 : the
// first "included" line ? 2 : 0) + (first line ? 0 : 1).
static const char *const include_chain_texts[8] = {
    nullptr,
    "                 from",
    "In file included from",
    "        included from",
    "In module",
    "of module",
    "In module imported at",
    "imported at",
};

bool text_sink::include_seen_p(const line_map_table *table, const line_map_ordinary *map) {
  // A renamed stretch is not an inclusion of its own, so the walk moves outward to the map around
  // it, stopping early if none is found.
  while (map->reason == LC_RENAME) {
    const line_map_ordinary *includer = find_ordinary_map(table, map->included_from);
    if (!includer)
      break;
    map = includer;
  }
  // Modules are never recorded as seen, so they do not cut a chain short. A map with no real
  // include location, below 2, counts as unseen too.
  if (map->reason == LC_MODULE)
    return false;
  if (map->included_from < 2)
    return false;
  return mark_include_seen(map->included_from);
}

// Walks outward from the map holding the diagnostic and prints one entry per includer. It stops at
// the outermost file or at an include location that was already printed.
void text_sink::print_include_chain(const diagnostic_record &record) {
  const line_map_table *table = record.richloc->get_line_table();
  if (!table)
    return;
  const line_map_ordinary *map = nullptr;
  resolve_location(table, record.get_location(), location_resolution_kind::definition, &map);
  if (!map || map == m_last_module)
    return;
  // Remembered even if nothing is printed below, so a run of diagnostics in one map prints its
  // chain at most once.
  m_last_module = map;
  if (map->included_from < 2 || include_seen_p(table, map))
    return;
  pretty_printer *pp = m_printer;
  location_column_policy policy = column_policy();
  bool first = true, need_include = true, was_module = map->reason == LC_MODULE;
  for (;;) {
    source_loc where = map->included_from;
    const line_map_ordinary *includer = find_ordinary_map(table, where);
    if (!includer)
      break;
    bool is_module = includer->reason == LC_MODULE;
    resolved_location at = linemap_expand_location(table, includer, where);
    int column = -1;
    if (first && m_context.m_show_column)
      column = policy.column_for_display(at.column, at.file, at.line);
    // For c.h included by b.h included by a.c, the first round gives index 2, "In file included
    // from" b.h, and the second gives 1, "from" a.c. If the innermost map is a module, the first
    // index is 6 and the next, after an ordinary file, is 3, "included from". Index 0 is never
    // reached, because need_include starts out true.
    int index = (was_module ? 6 : is_module ? 4 : need_include ? 2 : 0) + (first ? 0 : 1);
    const char *separator = first ? "" : was_module ? ", " : ",\n";
    pp_print_verbatim(pp, "%s%s %r%s%s%R", separator, translate(include_chain_texts[index]),
                      "locus", at.file, line_column_suffix(at.line, column));
    first = false;
    // After a module the next line has to say "included" again, since "from" alone would have no
    // verb to continue.
    need_include = was_module;
    was_module = is_module;
    map = includer;
    if (map->included_from < 2 || include_seen_p(table, map))
      break;
  }
  pp_print_verbatim(pp, ":");
  pp_put_newline(pp);
}

// The include chain goes out before the new prefix is installed, so its lines do not carry this
// diagnostic's location and kind. The printer takes over the string from build_prefix.
void standard_text_starter(text_sink &sink, const diagnostic_record &record) {
  pretty_printer *pp = sink.get_printer();
  if (pp->m_need_newline) {
    pp_put_newline(pp);
    pp->m_need_newline = false;
  }
  if (record.get_location() > BUILTINS_LOCATION)
    sink.print_include_chain(record);
  pp_replace_prefix(pp, sink.build_prefix(record));
}

void standard_text_finalizer(text_sink &sink, const diagnostic_record &record, message_kind) {
  pretty_printer *pp = sink.get_printer();
  // The prefix is off so that the quoted source lines do not repeat it; it is put back before the
  // flush.
  char *saved = take_prefix(pp);
  pp_put_newline(pp);
  show_locus(sink, *record.richloc, record.kind);
  pp_replace_prefix(pp, saved);
  pp_flush_to_stream(pp);
}

// The buffer is constructed in memory from checked_calloc, so the destructor must destroy it
// explicitly and then free it; a plain delete would not match. The cleared flush flag makes text
// stay in the buffer until flush is called.
text_sink_buffer::text_sink_buffer(text_sink &sink)
    : m_sink(sink),
      m_output_buffer(new (checked_calloc(sizeof(pp_text_buffer))) pp_text_buffer()) {
  m_output_buffer->m_flush_p = false;
}

text_sink_buffer::~text_sink_buffer() {
  m_output_buffer->~pp_text_buffer();
  free(m_output_buffer);
}

void text_sink_buffer::dump_state(FILE *out, int indent) const {
  dump_heading(out, indent, "text_sink_buffer");
  m_output_buffer->dump(out, indent + 2);
}

bool text_sink_buffer::is_empty() const { return m_output_buffer->empty_p(); }

// Appends this buffer's bytes to the other one and leaves this one empty. The destination must be
// a text_sink_buffer too.
void text_sink_buffer::move_into(per_sink_buffer &dest_base) {
  auto &dest = static_cast<text_sink_buffer &>(dest_base);
  velk::obstack *source = m_output_buffer->m_obstack;
  dest.m_output_buffer->append_bytes(velk::obstack_base(source), velk::obstack_object_size(source));
  // Growing by a negative amount drops the object's bytes but keeps its storage: 40 bytes held
  // means growing by -40. The size is made signed before it is negated.
  velk::obstack_blank_fast(source, -static_cast<ptrdiff_t>(velk::obstack_object_size(source)));
  m_output_buffer->m_line_length = 0;
}

// The printer's functions act on its current buffer, so this one is swapped in for the call and
// the old one put back. It therefore works whether or not this buffer is the installed one.
void text_sink_buffer::clear() {
  pretty_printer *pp = m_sink.get_printer();
  pp_text_buffer *old = pp->m_buffer;
  pp->m_buffer = m_output_buffer;
  pp_discard_text(pp);
  velk_assert(m_output_buffer->empty_p());
  pp->m_buffer = old;
}

void text_sink_buffer::flush() {
  pretty_printer *pp = m_sink.get_printer();
  pp_text_buffer *old = pp->m_buffer;
  pp->m_buffer = m_output_buffer;
  // The printer's line state stems from text written to another buffer, so it is reset before this
  // buffer's text goes out.
  pp->m_indent_skip = 0;
  pp->m_emitted_prefix = false;
  pp_write_pending_text(pp);
  fflush(m_output_buffer->m_stream);
  velk_assert(m_output_buffer->empty_p());
  pp->m_buffer = old;
}

} // namespace diagnostics
