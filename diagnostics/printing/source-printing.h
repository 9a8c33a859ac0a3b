// Source printing: the quoted source lines under a diagnostic, with the
// ranges underlined, carets, labels, fix-it rows and execution-path edges.
// The options live in the context; a policy carries them with the file cache
// and column rules; a source_layout decides, for one rich location, which
// ranges, lines and fix-its are shown, how wide the line-number margin is and
// how far long lines scroll.  One walk over a layout prints it either as text
// to a pretty-printer or as an XHTML table through an xml::printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagnostics/locations/columns.h"
#include "diagnostics/locations/rich-location.h"
#include "text-art/theme.h"

class pretty_printer;
class source_file_cache;
namespace xml {
class printer;
}
namespace diagnostics {
class context;
enum class message_kind : int;
} // namespace diagnostics

struct source_printing_options {
  bool enabled = false;
  // 0 means unlimited.
  int max_width = 0;
  // For the first three ranges.
  char caret_chars[3] = {'^', '^', '^'};
  bool colorize_source = false;
  bool show_labels = false;
  bool show_line_numbers = false;
  int min_margin_width = 0;
  bool show_ruler = false;
  // Draw execution-path edges between labels.
  bool show_event_links = false;
};

// What the path printer and the source printer exchange about the edge that
// leads into the first label of a range and out of its last one.
struct source_effect_info {
  int leading_in_edge_column = -1;
  int trailing_out_edge_column = -1;
};

class source_printing_policy;
using start_span_text_fn = void (*)(const source_printing_policy &policy, pretty_printer *pp,
                                    const resolved_location &where);
using start_span_html_fn = void (*)(const source_printing_policy &policy, xml::printer &xp,
                                    const resolved_location &where);

class source_printing_policy {
public:
  // The context must have a file cache.
  explicit source_printing_policy(const diagnostics::context &dc);

  const source_printing_options *m_options;
  location_column_policy m_column_policy;
  bool m_show_column;
  start_span_text_fn m_text_start_span;
  start_span_html_fn m_html_start_span;
  source_file_cache *m_file_cache;
  const text_art::theme *m_theme;
  // 0 Unicode escapes, 1 byte escapes.
  int m_escape_format;
};

// The installed start-of-span printers: the location text and a newline, or
// a "span" with class "location".
void start_span_text(const source_printing_policy &policy, pretty_printer *pp,
                     const resolved_location &where);
void start_span_html(const source_printing_policy &policy, xml::printer &xp,
                     const resolved_location &where);
void print_rich_loc_as_html(xml::printer &xp, const diagnostics::context &dc,
                            const resolved_location &where);

// Prints the source lines of RICHLOC as text under a diagnostic of KIND.
void diagnostic_show_locus(diagnostics::context *dc, const source_printing_options *options,
                           rich_loc *richloc, diagnostics::message_kind kind,
                           pretty_printer *pp, source_effect_info *effects = nullptr);

struct layout_point {
  int line = 0;
  int byte_column = 0;
  int display_column = 0;
};

struct source_layout_range {
  layout_point start;
  layout_point finish;
  range_display_kind display_kind;
  layout_point caret;
  unsigned original_index;
  const range_label *label;
};

struct line_span {
  int first_line;
  int last_line;
};

enum class column_mode { byte, display };

class source_layout {
public:
  source_layout(const source_printing_policy &policy, rich_loc &richloc,
                source_effect_info *effects);
  source_layout(const source_layout &) = delete;
  source_layout &operator=(const source_layout &) = delete;

  bool maybe_add_location_range(const loc_range &range, unsigned original_index);
  bool locations_compatible(source_loc a, source_loc b) const;
  resolved_location get_expanded_location(const line_span &span) const;
  // The first range that covers the point: its position goes to *OUT.
  bool contains_point(int line, int column, int first_non_ws, int last_non_ws,
                      column_mode mode, int *out, bool *is_caret = nullptr) const;
  bool intersects_line_p(int line) const;
  int x_bound(int line, int caret_display_column, int last_non_ws) const;
  bool exact_range_for_columns(int line, int display_start, int display_finish) const;

  const source_printing_options *m_options;
  const line_map_table *m_table;
  source_file_cache *m_file_cache;
  text_art::ascii_theme m_fallback_theme;
  const text_art::theme *m_theme;
  source_effect_info *m_effects;
  char_display_rules m_rules;
  source_loc m_primary_loc;
  resolved_location m_primary;
  int m_primary_display_column;
  std::vector<source_layout_range> m_ranges;
  std::vector<const fixit_edit *> m_fixits;
  std::vector<line_span> m_spans;
  int m_linenum_width = 0;
  int m_x_offset = 0;
  bool m_escape;

private:
  void calculate_line_spans();
  void calculate_linenum_width();
  void calculate_x_offset();
};

// Builds the layout of RICHLOC and prints it as text, or as an XHTML table
// (class "locus") at the printer's current element.
void print_source_layout_text(const source_printing_policy &policy, pretty_printer *pp,
                              rich_loc &richloc, diagnostics::message_kind kind,
                              source_effect_info *effects);
// The HTML writer's hook, told where the text of each label starts and ends
// (RANGE_INDEX is the label's range in the rich location).
class html_label_writer {
public:
  virtual ~html_label_writer() = default;
  virtual void begin_label(unsigned range_index) = 0;
  virtual void end_label() = 0;
};

void print_source_layout_html(const source_printing_policy &policy, xml::printer &xp,
                              rich_loc &richloc, diagnostics::message_kind kind,
                              source_effect_info *effects, html_label_writer *labels = nullptr);

// The length of TEXT without trailing spaces, tabs, newlines, vertical tabs,
// form feeds and carriage returns.
int get_line_bytes_without_trailing_whitespace(const char *text, int length);

// The columns (byte or display) a hint replaces; an insertion gives
// (START, START - 1).
struct column_range {
  int start;
  int finish;
};
column_range fixit_column_range(source_file_cache &cache, const char_display_rules &rules,
                                const line_map_table *table, const fixit_edit &hint,
                                column_unit unit);

// The character printers and widths of the layouts; an undecodable byte is
// passed as undecodable_code_point.
constexpr uint32_t undecodable_code_point = 0xFFFFFFFFu;
void print_source_char(pretty_printer *pp, uint32_t code_point, const char *start, size_t length);
void print_escaped_byte(pretty_printer *pp, uint32_t code_point, const char *start, size_t length);
void print_escaped_unicode(pretty_printer *pp, uint32_t code_point, const char *start,
                           size_t length);
void print_source_char_html(pretty_printer *pp, uint32_t code_point, const char *start,
                            size_t length);
void print_escaped_byte_html(pretty_printer *pp, uint32_t code_point, const char *start,
                             size_t length);
void print_escaped_unicode_html(pretty_printer *pp, uint32_t code_point, const char *start,
                                size_t length);
int escaped_byte_width(uint32_t code_point);
int escaped_unicode_width(uint32_t code_point);
