// Display widths and the column policy: how wide a character and a stretch
// of a source line are on a terminal, how a column is converted to the unit
// and origin the user chose, and the location text in front of a diagnostic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/locations/line-map.h"

class source_file_cache;

enum class column_unit : int { display = 0, byte = 1 };

class pretty_printer;

struct char_display_rules {
  int tab_width;
  int undecodable_width;
  int (*width)(uint32_t code_point);
  // How the source printer prints one character (text and HTML).
  void (*print_text)(pretty_printer *pp, uint32_t code_point, const char *start, size_t length);
  void (*print_html)(pretty_printer *pp, uint32_t code_point, const char *start, size_t length);
};

// 0, 1 or 2 columns.
int char_display_width(uint32_t code_point);
// Whether the code point has a nonzero canonical combining class.
bool is_combining_char(uint32_t code_point);
// The rows of the generated tables and the Unicode version they come from.
int width_table_rows();
int combining_table_rows();
const char *width_table_unicode_version();

// The rules the column conversions use: tab width TABSTOP, one column for an
// undecodable byte, char_display_width.
char_display_rules column_conversion_rules(int tabstop);

struct display_char_report {
  const char *start;
  const char *next;
  bool valid;
  uint32_t code_point;
};

// Walks a byte range character by character, counting display columns.
class cpp_display_width_computation {
public:
  cpp_display_width_computation(const char *start, size_t length, const char_display_rules &rules);
  // Consumes one character (a tab, an undecodable byte or a UTF-8 sequence)
  // and returns its width.
  int advance_one(display_char_report *report = nullptr);
  bool done() const { return m_remaining == 0; }
  int columns() const { return m_columns; }
  size_t bytes_left() const { return m_remaining; }
  size_t bytes_consumed() const { return size_t(m_cursor - m_start); }

private:
  const char *m_start;
  const char *m_cursor;
  size_t m_remaining;
  const char_display_rules &m_rules;
  int m_columns = 0;
};

int display_column_for_byte(const char *text, size_t length, int byte_column,
                            const char_display_rules &rules);
int display_column_of(source_file_cache &cache, const char *file, int line, int byte_column,
                      const char_display_rules &rules);

// The display columns taken by the whole character that holds byte column
// BYTE_COLUMN of TEXT, however far into the character the byte lies: FIRST
// is where the character starts and LAST where it ends (FIRST - 1 for a
// zero-width character).  So that two bytes of one character never give
// different places, and a later byte never an earlier place.  Byte columns
// beyond the end count one column each; 0 or less gives {0, -1}.
struct display_span {
  int first;
  int last;
};
display_span display_span_of_byte(const char *text, size_t length, int byte_column,
                                  const char_display_rules &rules);

struct display_location {
  resolved_location loc;
  int display_column;
  display_location(source_file_cache &cache, const resolved_location &where,
                   const char_display_rules &rules, location_aspect mode);
};

// The 1-based column, counted in UTF-16 code units, of the character that
// holds the byte at 1-based BYTE_COLUMN of the line TEXT (LENGTH bytes), or
// with PAST of the character after it.  A character above U+FFFF counts two
// units; every other character, a tab and each ill-formed stretch of UTF-8
// (strict_utf8_char_length) count one; so does each byte past the end of
// the line.  This is the column that structured-output readers count; -1
// for a byte column of 0 or less.
int utf16_column_for_byte(const char *text, size_t length, int byte_column, bool past);

// COLUMN in UNIT, or -1 for a column of 0 or less.
int convert_column_unit(source_file_cache &cache, column_unit unit, int tabstop, int column,
                        const char *file, int line);

// ":LINE:COL", ":LINE" or "", in a static buffer the next call overwrites.
const char *line_column_suffix(int line, int column);

struct location_column_policy {
  source_file_cache *cache;
  column_unit unit;
  int origin;
  int tabstop;

  int column_for_display(int column, const char *file, int line) const;
  // "FILE:LINE:COL:" (a malloc'd text owned by the caller), in the "locus"
  // colour when COLOR is set.
  char *location_text(const resolved_location &where, bool show_column, bool color) const;
};
