// Display widths, column conversion and location texts.

#include "diagnostics/locations/columns.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/locations/charset.h"
#include "diagnostics/color.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/intl.h"
#include "support/alloc.h"

namespace {
#include "diagnostics/locations/width-tables.inc"

// Finds the first row whose bound is not below CODE_POINT, so BOUNDS must ascend and each bound is
// the last code point of its row. With bounds {10, 20}, 11 and 20 both give row 1 and 21 gives -1.
template <size_t N>
int lookup_row(const uint32_t (&bounds)[N], uint32_t code_point) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (bounds[mid] < code_point)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < N ? int(lo) : -1;
}
} // namespace

int char_display_width(uint32_t code_point) {
  // Everything below U+0300 takes one column without a table search, control characters included.
  if (code_point < 0x300)
    return 1;
  int row = lookup_row(width_bounds, code_point);
  return row < 0 ? 1 : width_values[row];
}

bool is_combining_char(uint32_t code_point) {
  if (code_point < 0x300)
    return false;
  int row = lookup_row(combining_bounds, code_point);
  // The row is -1 above the last bound, so its sign has to be tested before it indexes the flags.
  return row >= 0 && combining_flags[row];
}

int width_table_rows() {
  static const int rows = int(sizeof width_bounds / sizeof width_bounds[0]);
  return rows;
}

int combining_table_rows() { return int(sizeof combining_bounds / sizeof combining_bounds[0]); }

const char *width_table_unicode_version() { return width_tables_unicode_version; }

char_display_rules column_conversion_rules(int tabstop) {
  // The two print functions stay null, so these rules serve for measuring and not for printing.
  return {tabstop, 1, char_display_width, nullptr, nullptr};
}

// The walker keeps a reference to RULES and a pointer to the text, so both must outlive it. The
// tab width must be at least 1 because advance_one divides by it.
cpp_display_width_computation::cpp_display_width_computation(const char *start, size_t length,
                                                             const char_display_rules &rules)
    : m_start(start), m_cursor(start), m_remaining(length), m_rules(rules) {
  velk_assert_named(rules.tab_width >= 1, "cpp_display_width_computation");
  velk_assert_named(rules.width, "cpp_display_width_computation");
}

// Reads the byte at the cursor without a check, so callers test done() first.
int cpp_display_width_computation::advance_one(display_char_report *report) {
  const char *first = m_cursor;
  int width;
  if (*m_cursor == '\t') {
    // A tab runs to the next multiple of the tab width: at width 8, after 3 columns it takes 5.
    // The count starts where the walker started, so tabs come out right only when that is the
    // start of the line.
    width = m_rules.tab_width - m_columns % m_rules.tab_width;
    m_cursor++;
    m_remaining--;
    if (report)
      *report = {first, m_cursor, true, '\t'};
  } else {
    auto *p = reinterpret_cast<const unsigned char *>(m_cursor);
    size_t left = m_remaining;
    uint32_t c;
    // The decoder works on copies, and on failure just one byte is consumed. That guarantees
    // progress, and a sequence cut off by the end of the range is counted byte by byte.
    if (decode_utf8_char(&p, &left, &c) != CONV_OK) {
      m_cursor++;
      m_remaining--;
      width = m_rules.undecodable_width;
      if (report)
        *report = {first, m_cursor, false, static_cast<unsigned char>(*first)};
    } else {
      m_cursor = reinterpret_cast<const char *>(p);
      m_remaining = left;
      width = m_rules.width(c);
      if (report)
        *report = {first, m_cursor, true, c};
    }
  }
  m_columns += width;
  return width;
}

// Measures the first BYTE_COLUMN bytes. A column inside a character cuts its sequence, and the
// pieces count as undecodable bytes: for a wide three-byte character under the
// column_conversion_rules, bytes 1, 2 and 3 give 1, 2 and 2.
int display_column_for_byte(const char *text, size_t length, int byte_column,
                            const char_display_rules &rules) {
  if (byte_column <= 0)
    return 0;
  size_t column = size_t(byte_column);
  int excess = column > length ? int(column - length) : 0;
  size_t walk = column < length ? column : length;
  cpp_display_width_computation walker(text, walk, rules);
  while (!walker.done())
    walker.advance_one();
  return excess + walker.columns();
}

display_span display_span_of_byte(const char *text, size_t length, int byte_column,
                                  const char_display_rules &rules) {
  if (byte_column <= 0)
    return {0, -1};
  size_t column = size_t(byte_column);
  // The walker gets the whole text, not a range cut at the column, so the character holding the
  // byte is decoded in full.
  cpp_display_width_computation walker(text, length, rules);
  while (!walker.done()) {
    int before = walker.columns();
    int width = walker.advance_one();
    if (walker.bytes_consumed() >= column)
      return {before + 1, before + width};
  }
  // The loop returns for any column within the text, so COLUMN exceeds LENGTH here and the
  // subtraction cannot wrap.
  int beyond = walker.columns() + int(column - length);
  return {beyond, beyond};
}

int display_column_of(source_file_cache &cache, const char *file, int line, int byte_column,
                      const char_display_rules &rules) {
  if (!file || !*file || line == 0 || byte_column == 0)
    return byte_column;
  text_span text = cache.read_line_num(file, size_t(line));
  // An unreadable line is measured as empty text, which makes a positive byte column come back
  // unchanged.
  return display_column_for_byte(text.bytes ? text.bytes : "", size_t(text.length), byte_column,
                                 rules);
}

display_location::display_location(source_file_cache &cache, const resolved_location &where,
                                    const char_display_rules &rules, location_aspect mode)
    : loc(where) {
  // A start or caret is the column after everything before the byte, the first one its character
  // takes. A finish includes the byte itself: a wide character in bytes 1 to 3 starts at 1 and
  // finishes at 2.
  if (where.column > 0 && mode != location_aspect::finish)
    display_column = display_column_of(cache, where.file, where.line, where.column - 1, rules) + 1;
  else
    display_column = display_column_of(cache, where.file, where.line, where.column, rules);
}

int utf16_column_for_byte(const char *text, size_t length, int byte_column, bool past) {
  if (byte_column <= 0)
    return -1;
  size_t target = size_t(byte_column) - 1;
  auto *bytes = reinterpret_cast<const unsigned char *>(text);
  int units = 0;
  size_t at = 0;
  while (at < length) {
    uint32_t value;
    bool well_formed;
    size_t next = at + strict_utf8_char_length(bytes + at, length - at, &value, &well_formed);
    // The character [AT, NEXT) comes before the column when it ends at or
    // before the target byte, or with PAST when it starts there.
    if (past ? at > target : next > target)
      return units + 1;
    units += well_formed && value > 0xffff ? 2 : 1;
    at = next;
  }
  // With PAST, the target may lie in the line's last character.
  if (target < length)
    return units + 1;
  // Reached when the target lies past the text: for "ab" and byte column 4, TARGET is 3 and the
  // result is 2 + 1 + 1 = 4, or 5 with PAST.
  return units + int(target - length) + (past ? 1 : 0) + 1;
}

int convert_column_unit(source_file_cache &cache, column_unit unit, int tabstop, int column,
                        const char *file, int line) {
  if (column <= 0)
    return -1;
  switch (unit) {
  case column_unit::byte:
    return column;
  case column_unit::display:
    return display_column_of(cache, file, line, column, column_conversion_rules(tabstop));
  }
  velk_assert_named(false, "convert_column_unit");
  return -1;
}

const char *line_column_suffix(int line, int column) {
  static char buffer[32];
  if (line == 0)
    return "";
  // Only a negative column is left out; column 0 is printed.
  if (column < 0)
    snprintf(buffer, sizeof buffer, ":%d", line);
  else
    snprintf(buffer, sizeof buffer, ":%d:%d", line, column);
  return buffer;
}

int location_column_policy::column_for_display(int column, const char *file, int line) const {
  int k = convert_column_unit(*cache, unit, tabstop, column, file, line);
  // The converted column is 1-based and is shifted to the user's origin: with origin 0, column 10
  // becomes 9. A missing column stays -1 for any origin, which line_column_suffix then omits.
  return k <= 0 ? -1 : origin + k - 1;
}

char *location_column_policy::location_text(const resolved_location &where, bool show_column,
                                            bool color) const {
  const char *file = where.file ? where.file : program_name;
  if (!file)
    file = "";
  int line = 0;
  int column = -1;
  // The name is compared with the translated text, so a built-in location must carry the
  // translated name. Its line stays 0, which empties the suffix.
  if (strcmp(file, translate("<built-in>")) != 0) {
    line = where.line;
    // Takes the original file name, not the program name put in for a null one, so no file named
    // like the program is opened to measure a column.
    if (show_column)
      column = column_for_display(where.column, where.file, where.line);
  }
  return alloc_printf("%s%s%s:%s", color_start_code(color, "locus", 5), file,
                      line_column_suffix(line, column), color ? color_end_code : "");
}
