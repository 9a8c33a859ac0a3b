// What a diagnostic points at: a primary location and further ranges.  The
// programs of this system only ever point at location 0 or 1, with no line-map
// table, no fix-it hints and no execution path.
#pragma once

#include "diagnostics/diagnostic.h"

class line_map_table;
namespace diagnostics {
class execution_path;
}

// A place expanded into file, line and column.  The file is null for
// UNKNOWN_LOCATION.
struct resolved_location {
  const char *file = nullptr;
  int line = 0;
  int column = 0;
  void *data = nullptr;
  bool sysp = false;
};

// Expansion without a line-map table: knows exactly locations 0 and 1.
resolved_location expand_location_no_table(source_loc loc);

enum class range_display_kind : int { with_caret = 0, without_caret = 1, lines_only = 2 };

class range_label;

struct loc_range {
  source_loc location = 0;
  range_display_kind display_kind = range_display_kind::with_caret;
  const range_label *label = nullptr;
  const char *highlight_color = nullptr;
};

struct fixit_edit;

class rich_loc {
public:
  rich_loc(const line_map_table *table, source_loc loc);
  ~rich_loc();
  rich_loc(const rich_loc &) = delete;
  rich_loc &operator=(const rich_loc &) = delete;

  source_loc get_loc() const { return range_at(0).location; }
  int num_ranges() const { return m_num_ranges; }
  const loc_range &range_at(int i) const;
  void add_range(source_loc loc, range_display_kind kind = range_display_kind::without_caret,
                 const range_label *label = nullptr, const char *highlight_color = nullptr);
  int num_fixit_hints() const { return m_num_fixits; }
  int fixit_heap_capacity() const { return m_fixits_alloc; }
  // Capacity of the heap part of the range array (0 while the ranges fit inline).
  int range_heap_capacity() const { return m_ranges_alloc; }

  resolved_location expanded_primary_location();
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
