// Rich locations and the expansion of the two locations that need no table.

#include "diagnostics/rich-location.h"

#include <cstdlib>

#include "diagnostics/intl.h"
#include "support/alloc.h"

// A fix-it hint: replace the text from START up to NEXT by TEXT.
struct fixit_edit {
  source_loc start;
  source_loc next;
  char *text;
  size_t length;
};

resolved_location expand_location_no_table(source_loc loc) {
  resolved_location result;
  if (loc == BUILTINS_LOCATION)
    result.file = translate("<built-in>");
  return result;
}

rich_loc::rich_loc(const line_map_table *table, source_loc loc) : m_table(table) {
  add_range(loc, range_display_kind::with_caret);
}

rich_loc::~rich_loc() {
  for (int i = 0; i < m_num_fixits; i++) {
    fixit_edit *hint = i < 2 ? m_inline_fixits[i] : m_heap_fixits[i - 2];
    free(hint->text);
    free(hint);
  }
  free(m_heap_fixits);
  free(m_heap_ranges);
}

const loc_range &rich_loc::range_at(int i) const {
  return i < 3 ? m_inline_ranges[i] : m_heap_ranges[i - 3];
}

void rich_loc::add_range(source_loc loc, range_display_kind kind, const range_label *label,
                         const char *highlight_color) {
  loc_range range{loc, kind, label, highlight_color};
  if (m_num_ranges < 3) {
    m_inline_ranges[m_num_ranges++] = range;
    return;
  }
  int index = m_num_ranges - 3;
  if (index == m_ranges_alloc) {
    m_ranges_alloc = m_ranges_alloc ? m_ranges_alloc * 2 : 16;
    m_heap_ranges = static_cast<loc_range *>(
        checked_realloc(m_heap_ranges, size_t(m_ranges_alloc) * sizeof(loc_range)));
  }
  m_heap_ranges[index] = range;
  m_num_ranges++;
}

// Locations above 1 need a line-map table, which no program of this system
// builds; they expand like location 0.
resolved_location rich_loc::expanded_primary_location() {
  if (!m_have_expanded) {
    m_expanded = expand_location_no_table(get_loc() <= BUILTINS_LOCATION ? get_loc() : 0);
    if (m_column_override)
      m_expanded.column = m_column_override;
    m_have_expanded = true;
  }
  return m_expanded;
}
