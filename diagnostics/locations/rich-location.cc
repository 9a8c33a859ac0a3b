// Rich locations, fix-it hints and the machine-readable fix-it lines.

#include "diagnostics/locations/rich-location.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/locations/columns.h"
#include "diagnostics/pretty-print.h"
#include "support/alloc.h"

// Appends VALUE to an array whose first INLINE_COUNT elements live in
// INLINE_SLOTS and the rest in a heap array that starts with 16 elements and
// doubles when full.
template <typename T, int inline_count>
static void push_inline_then_heap(T (&inline_slots)[inline_count], T *&heap, int &allocated,
                                  int &count, const T &value) {
  // COUNT covers both parts, so the heap index is COUNT less the inline slots. Readers must split
  // at the same point, 3 for ranges and 2 for fix-its.
  if (count < inline_count) {
    inline_slots[count++] = value;
    return;
  }
  int index = count - inline_count;
  // Both start at 0 with a null heap, so the first spill allocates through realloc. For ranges,
  // the fourth has index 0 and gets 16 slots; the twentieth has index 16 and doubles them.
  // Elements are moved as raw bytes, so T must be trivially copyable.
  if (index == allocated) {
    allocated = allocated ? allocated * 2 : 16;
    heap = static_cast<T *>(checked_realloc(heap, size_t(allocated) * sizeof(T)));
  }
  heap[index] = value;
  count++;
}

// The caller gets its own copy to free; the label merely borrows m_text, which must outlive it.
char *text_range_label::get_text(unsigned) const { return checked_strdup(m_text); }

// File names are compared by pointer, so FILE must be a name taken from the table. The line of
// NEXT counts as touched even when NEXT is at its first column.
bool fixit_edit::touches_line(const line_map_table *table, const char *file, int line) const {
  resolved_location from = expand_location_1(table, start, false, location_aspect::start);
  resolved_location to = expand_location_1(table, next, false, location_aspect::start);
  return from.file == file && to.file == file && from.line <= line && to.line >= line;
}

rich_loc::rich_loc(const line_map_table *table, source_loc loc, const range_label *label,
                   const char *highlight_color)
    : m_table(table) {
  // The primary location becomes range 0, which get_loc() reads back, so it has to be added before
  // any other range.
  add_range(loc, range_display_kind::with_caret, label, highlight_color);
}

rich_loc::~rich_loc() {
  for (int i = 0; i < m_num_fixits; i++) {
    // Each hint and its text are separate allocations owned here, and are freed before the array
    // that points to them. The table, labels and path are borrowed and left alone.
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
  push_inline_then_heap(m_inline_ranges, m_heap_ranges, m_ranges_alloc, m_num_ranges,
                        loc_range{loc, kind, label, highlight_color});
}

// Hints are allocated one by one and only their pointers sit in the array, so a returned reference
// survives later additions.
const fixit_edit &rich_loc::fixit_at(int i) const {
  return *(i < 2 ? m_inline_fixits[i] : m_heap_fixits[i - 2]);
}

// Whether a hint can be shown and applied: it stays on one line of one
// file, does not end before it starts, and holds a newline only as the last
// byte of an insertion at the start of a line (a line inserted before it).
// The source printer takes every hint it is given to be one of these.
static bool fixit_expressible(const line_map_table *table, source_loc start, source_loc next,
                              const char *text, size_t length) {
  resolved_location from = expand_location_1(table, start, false);
  resolved_location to = expand_location_1(table, next, false);
  if (from.line != to.line || to.column < from.column)
    return false;
  // Equal pointers, two nulls included, pass at once. Otherwise both names must be present and
  // have the same text, so one file under two pointers is still accepted.
  if (from.file != to.file && (!from.file || !to.file || strcmp(from.file, to.file) != 0))
    return false;
  const void *newline = length ? memchr(text, '\n', length) : nullptr;
  if (!newline)
    return true;
  // memchr finds the first newline, so requiring it to be the last byte also rules out a second
  // one: in "a\nb\n" it finds offset 1, not 3, and the hint is refused.
  return newline == text + length - 1 && start == next && from.column == 1;
}

void rich_loc::add_fixit(source_loc start, source_loc next, const char *text, size_t length) {
  // The check comes before any allocation, so a refused hint leaves nothing to free and the
  // earlier hints untouched.
  if (!fixit_expressible(m_table, start, next, text, length)) {
    seen_impossible_fixit = true;
    return;
  }
  auto *hint = static_cast<fixit_edit *>(checked_malloc(sizeof(fixit_edit)));
  hint->start = start;
  hint->next = next;
  hint->text = copy_counted_string(text, length);
  hint->length = length;
  push_inline_then_heap(m_inline_fixits, m_heap_fixits, m_fixits_alloc, m_num_fixits, hint);
}

void rich_loc::add_fixit_insert_before(source_loc where, const char *text) {
  add_fixit(where, where, text, strlen(text));
}

void rich_loc::add_fixit_replace(source_loc start, source_loc next, const char *text) {
  add_fixit(start, next, text, strlen(text));
}

void rich_loc::add_fixit_remove(source_loc start, source_loc next) {
  add_fixit(start, next, "", 0);
}

resolved_location rich_loc::expanded_primary_location() {
  // The expansion is done once and kept, with the column override applied to the kept copy.
  // set_column_override clears the flag so that a later override takes effect.
  if (!m_have_expanded) {
    m_expanded = expand_location_1(m_table, get_loc(), false);
    if (m_column_override)
      m_expanded.column = m_column_override;
    m_have_expanded = true;
  }
  return m_expanded;
}

void print_escaped_string(pretty_printer *pp, const char *text, size_t length) {
  velk_assert_named(pp, "print_escaped_string");
  velk_assert_named(text, "print_escaped_string");
  pp_put_char(pp, '"');
  for (size_t i = 0; i < length; i++) {
    // The unsigned type keeps bytes from 0x80 up from turning negative, which would spoil both the
    // range test and the shifts.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\\':
      pp_put_string(pp, "\\\\");
      break;
    case '\t':
      pp_put_string(pp, "\\t");
      break;
    case '\n':
      pp_put_string(pp, "\\n");
      break;
    case '"':
      pp_put_string(pp, "\\\"");
      break;
    default:
      if (c >= 0x20 && c <= 0x7e) {
        pp_put_char(pp, c);
      } else {
        char octal[8];
        // Three digits are written even for small values, so a digit that follows in the text
        // cannot be read as part of the escape. For 0xc3, 195 >> 6 is 3, 24 & 7 is 0 and 195 & 7
        // is 3, giving \303.
        snprintf(octal, sizeof octal, "\\%o%o%o", c >> 6, (c >> 3) & 7, c & 7);
        pp_put_string(pp, octal);
      }
    }
  }
  pp_put_char(pp, '"');
}

void print_escaped_string(pretty_printer *pp, const char *text) {
  // The check is needed here as well, because strlen reads the text before the other overload can
  // test it.
  velk_assert_named(text, "print_escaped_string");
  print_escaped_string(pp, text, strlen(text));
}

void print_parseable_fixits(source_file_cache &cache, pretty_printer *pp, rich_loc *richloc,
                            column_unit unit, int tabstop) {
  velk_assert_named(pp, "print_parseable_fixits");
  velk_assert_named(richloc, "print_parseable_fixits");
  char *saved_prefix = pp->m_prefix;
  // The prefix is cleared for the loop so that it does not get into the machine-readable lines,
  // and put back at the end for later output.
  pp->m_prefix = nullptr;
  const line_map_table *table = richloc->get_line_table();
  for (int i = 0; i < richloc->num_fixit_hints(); i++) {
    const fixit_edit &hint = richloc->fixit_at(i);
    resolved_location start = expand_location_1(table, hint.start, false);
    resolved_location next = expand_location_1(table, hint.next, false);
    pp_put_string(pp, "fix-it:");
    print_escaped_string(pp, start.file ? start.file : "");
    int start_column =
        convert_column_unit(cache, unit, tabstop, start.column, start.file, start.line);
    int next_column = convert_column_unit(cache, unit, tabstop, next.column, next.file, next.line);
    char numbers[80];
    // Four ints of at most 11 characters and 7 of punctuation make 51, so 80 bytes hold the
    // longest result.
    snprintf(numbers, sizeof numbers, ":{%i:%i-%i:%i}:", start.line, start_column, next.line,
             next_column);
    pp_put_string(pp, numbers);
    print_escaped_string(pp, hint.text, hint.length);
    pp_put_newline(pp);
  }
  pp->m_prefix = saved_prefix;
}
