// What a diagnostic points at: a primary location, further ranges with
// optional labels, fix-it hints that propose edits, and an optional
// execution path.  The programs of this system only ever point at location 0
// or 1, with no line-map table, no fix-it hints and no path.
#pragma once

#include <cstddef>

#include "diagnostics/diagnostic.h"
#include "diagnostics/locations/line-map.h"

class pretty_printer;
class source_file_cache;
enum class column_unit : int;
namespace diagnostics {
class execution_path;
}

enum class range_display_kind : int { with_caret = 0, without_caret = 1, lines_only = 2 };

// Whether a labelled range has execution-path edges going in and out.
class label_effects {
public:
  virtual ~label_effects() = default;
  virtual bool has_in_edge(unsigned range_index) const = 0;
  virtual bool has_out_edge(unsigned range_index) const = 0;
};

// The text shown under a range.
class range_label {
public:
  virtual ~range_label() = default;
  // A malloc'd text, or null for none.
  virtual char *get_text(unsigned range_index) const = 0;
  virtual const label_effects *get_effects(unsigned range_index) const {
    (void)range_index;
    return nullptr;
  }
};

// A label with a fixed text.
class text_range_label : public range_label {
public:
  explicit text_range_label(const char *text) : m_text(text) {}
  char *get_text(unsigned range_index) const override;

private:
  const char *m_text;
};

struct loc_range {
  source_loc location = 0;
  range_display_kind display_kind = range_display_kind::with_caret;
  const range_label *label = nullptr;
  const char *highlight_color = nullptr;
};

// A fix-it hint: replace the text from START up to NEXT (the first location
// after it) by TEXT.  START equals NEXT for an insertion.
struct fixit_edit {
  source_loc start;
  source_loc next;
  char *text;
  size_t length;

  bool ends_with_newline() const { return length > 0 && text[length - 1] == '\n'; }
  bool touches_line(const line_map_table *table, const char *file, int line) const;
};

class rich_loc {
public:
  rich_loc(const line_map_table *table, source_loc loc, const range_label *label = nullptr,
           const char *highlight_color = nullptr);
  ~rich_loc();
  rich_loc(const rich_loc &) = delete;
  rich_loc &operator=(const rich_loc &) = delete;

  source_loc get_loc() const { return range_at(0).location; }
  int num_ranges() const { return m_num_ranges; }
  const loc_range &range_at(int i) const;
  void add_range(source_loc loc, range_display_kind kind = range_display_kind::without_caret,
                 const range_label *label = nullptr, const char *highlight_color = nullptr);
  // Capacity of the heap part of the range array (0 while the ranges fit inline).
  int range_heap_capacity() const { return m_ranges_alloc; }

  int num_fixit_hints() const { return m_num_fixits; }
  int fixit_heap_capacity() const { return m_fixits_alloc; }
  const fixit_edit &fixit_at(int i) const;
  // The operations by which a client proposes edits; an insertion has START
  // equal to NEXT.  A hint that cannot be expressed is not added and sets
  // seen_impossible_fixit instead: one whose START and NEXT lie on
  // different lines, whose NEXT comes before its START, or whose text holds
  // a newline anywhere but as the last byte of an insertion at column 1.
  void add_fixit(source_loc start, source_loc next, const char *text, size_t length);
  void add_fixit_insert_before(source_loc where, const char *text);
  void add_fixit_replace(source_loc start, source_loc next, const char *text);
  void add_fixit_remove(source_loc start, source_loc next);

  resolved_location expanded_primary_location();
  void set_column_override(int column) {
    m_column_override = column;
    m_have_expanded = false;
  }
  int get_column_override() const { return m_column_override; }
  const line_map_table *get_line_table() const { return m_table; }
  const diagnostics::execution_path *get_path() const { return m_path; }
  void set_path(const diagnostics::execution_path *path) { m_path = path; }

  bool seen_impossible_fixit = false;
  bool fixits_cannot_be_auto_applied = false;
  bool escape_on_output = false;

private:
  const line_map_table *m_table;
  int m_num_ranges = 0;
  int m_ranges_alloc = 0;
  loc_range m_inline_ranges[3];
  loc_range *m_heap_ranges = nullptr;
  int m_column_override = 0;
  bool m_have_expanded = false;
  resolved_location m_expanded;
  int m_num_fixits = 0;
  int m_fixits_alloc = 0;
  fixit_edit *m_inline_fixits[2] = {nullptr, nullptr};
  fixit_edit **m_heap_fixits = nullptr;
  const diagnostics::execution_path *m_path = nullptr;
};

// TEXT in double quotes with backslash escapes and octal escapes for every
// byte outside printable ASCII.
void print_escaped_string(pretty_printer *pp, const char *text, size_t length);
void print_escaped_string(pretty_printer *pp, const char *text);
// The machine-readable "fix-it:" lines of RICHLOC's hints.
void print_parseable_fixits(source_file_cache &cache, pretty_printer *pp, rich_loc *richloc,
                            column_unit unit, int tabstop);
