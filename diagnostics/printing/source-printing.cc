// Source printing: options and policy, the layout of one rich location, and
// the walk that prints a layout as text or as an XHTML table.

#include "diagnostics/printing/source-printing.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "diagnostics/color.h"
#include "diagnostics/context.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/pretty-print.h"
#include "formats/xml.h"
#include "support/sort.h"
#include "text-art/types.h"

// ---------------------------------------------------------------------------
// Policy and start-of-span printers.

source_printing_policy::source_printing_policy(const diagnostics::context &dc)
    : m_options(&dc.m_source_printing),
      m_column_policy{&dc.get_file_cache(), column_unit(dc.m_column_unit), dc.m_column_origin,
                      dc.m_tabstop},
      m_show_column(dc.m_show_column), m_text_start_span(dc.m_start_span_text),
      m_html_start_span(dc.m_start_span_html), m_file_cache(&dc.get_file_cache()),
      m_theme(dc.get_text_art_theme()), m_escape_format(dc.m_escape_format) {}

// The text from location_text is malloc'd, so it is freed here once its bytes are in the buffer.
// The prefix goes out first because this heading is a row of its own.
void start_span_text(const source_printing_policy &policy, pretty_printer *pp,
                     const resolved_location &where) {
  char *text = policy.m_column_policy.location_text(where, policy.m_show_column, pp->m_show_color);
  pp_emit_prefix_if_needed(pp);
  pp->m_buffer->append_bytes(text, strlen(text));
  free(text);
  pp_put_newline(pp);
}

// Colour is off whatever the context says: escape sequences would end up as characters of the text
// node.
void start_span_html(const source_printing_policy &policy, xml::printer &xp,
                     const resolved_location &where) {
  char *text = policy.m_column_policy.location_text(where, policy.m_show_column, false);
  xp.open_tag_with_class("span", "location");
  xp.add_text_node(text);
  xp.pop_tag("span");
  free(text);
}

// Goes through the policy's HTML hook, so a client that replaced the hook also changes this
// output; with a null hook nothing is written.
void print_rich_loc_as_html(xml::printer &xp, const diagnostics::context &dc,
                            const resolved_location &where) {
  source_printing_policy policy(dc);
  if (policy.m_html_start_span)
    policy.m_html_start_span(policy, xp, where);
}

// Returning early leaves EFFECTS untouched, and a call that stops because printing is disabled or
// the location is reserved does not change m_last_location either. A caller must therefore give
// EFFECTS its starting values itself.
void diagnostic_show_locus(diagnostics::context *dc, const source_printing_options *options,
                           rich_loc *richloc, diagnostics::message_kind kind,
                           pretty_printer *pp, source_effect_info *effects) {
  velk_assert(dc);
  velk_assert(richloc);
  velk_assert(pp);
  source_loc loc = richloc->get_loc();
  if (!options || !options->enabled || loc <= BUILTINS_LOCATION)
    return;
  // The same place again, with nothing more to show than its caret.
  if (loc == dc->m_last_location && richloc->num_fixit_hints() == 0 &&
      richloc->num_ranges() == 1 && !richloc->range_at(0).label)
    return;
  // Recorded before printing, so the next call at this location with one unlabelled range and no
  // hints prints nothing. An unusual repeat, with a label or a fix-it, still gets through the test
  // above.
  dc->m_last_location = loc;
  source_printing_policy policy(*dc);
  // The constructor took the context's own options; the caller's replace them here, before the
  // layout reads widths and margins from the policy.
  policy.m_options = options;
  print_source_layout_text(policy, pp, *richloc, kind, effects);
}

// ---------------------------------------------------------------------------
// Character printers and widths.

static void put_bytes(pretty_printer *pp, const char *bytes, size_t length) {
  pp->m_buffer->append_bytes(bytes, length);
}

static void put_text(pretty_printer *pp, const char *text) { put_bytes(pp, text, strlen(text)); }

// A NUL or carriage return becomes one blank, since the raw byte could upset the row on a
// terminal. Other characters are copied byte for byte, so START and LENGTH must cover the whole
// encoded character.
void print_source_char(pretty_printer *pp, uint32_t code_point, const char *start,
                       size_t length) {
  if (code_point == 0 || code_point == '\r')
    put_bytes(pp, " ", 1);
  else
    put_bytes(pp, start, length);
}

static bool printable_ascii(uint32_t c) { return c >= 0x20 && c <= 0x7e; }

// Writes four columns per byte unless the character is printable ASCII. For example U+00E9, stored
// as c3 a9, becomes <c3><a9>, eight columns, which is what escaped_byte_width gives for it; the
// two must stay in step or the underlines drift.
void print_escaped_byte(pretty_printer *pp, uint32_t code_point, const char *start,
                        size_t length) {
  if (code_point != undecodable_code_point && printable_ascii(code_point)) {
    put_bytes(pp, start, 1);
    return;
  }
  for (size_t i = 0; i < length; i++) {
    char buf[8];
    snprintf(buf, sizeof buf, "<%02x>", unsigned(static_cast<unsigned char>(start[i])));
    put_text(pp, buf);
  }
}

// Bytes that decode to nothing have no code point to name, so they fall back to the byte form.
// U+00E9 becomes <U+00E9>; code points above U+FFFF take five or six digits, as
// escaped_unicode_width counts.
void print_escaped_unicode(pretty_printer *pp, uint32_t code_point, const char *start,
                           size_t length) {
  if (code_point == undecodable_code_point || printable_ascii(code_point)) {
    print_escaped_byte(pp, code_point, start, length);
    return;
  }
  char buf[16];
  snprintf(buf, sizeof buf, "<U+%04X>", unsigned(code_point));
  put_text(pp, buf);
}

// The HTML forms write the same characters; the XML writer escapes them when
// the document is written.
void print_source_char_html(pretty_printer *pp, uint32_t code_point, const char *start,
                            size_t length) {
  print_source_char(pp, code_point, start, length);
}

void print_escaped_byte_html(pretty_printer *pp, uint32_t code_point, const char *start,
                             size_t length) {
  print_escaped_byte(pp, code_point, start, length);
}

void print_escaped_unicode_html(pretty_printer *pp, uint32_t code_point, const char *start,
                                size_t length) {
  print_escaped_unicode(pp, code_point, start, length);
}

// Four columns for each byte of the character's UTF-8 form, so the limits are those where the
// encoding grows: U+07FF takes two bytes and 8 columns, U+0800 three bytes and 12 columns.
int escaped_byte_width(uint32_t c) {
  if (printable_ascii(c))
    return 1;
  if (c < 0x80)
    return 4;
  if (c < 0x800)
    return 8;
  if (c < 0x10000)
    return 12;
  return 16;
}

// Counts "<U+", the hex digits and ">": four digits make 8 columns, five make 9 and six make 10.
// The digits are at least four because of the %04X in print_escaped_unicode.
int escaped_unicode_width(uint32_t c) {
  if (printable_ascii(c))
    return 1;
  if (c <= 0xFFFF)
    return 8;
  if (c <= 0xFFFFF)
    return 9;
  return 10;
}

// Pairs a width function with the printers that produce that width. The layout measures with one
// and the walk prints with the other, so a new escape format has to set both. A tab stop of zero
// or less falls back to 8.
static char_display_rules make_char_policy(const source_printing_policy &policy, bool escape) {
  char_display_rules rules{policy.m_column_policy.tabstop > 0 ? policy.m_column_policy.tabstop : 8,
                           1, char_display_width, print_source_char, print_source_char_html};
  if (!escape)
    return rules;
  // An undecodable byte is shown as <xx> in both escape formats, hence four columns instead of
  // one.
  rules.undecodable_width = 4;
  switch (policy.m_escape_format) {
  case 0:
    rules.width = escaped_unicode_width;
    rules.print_text = print_escaped_unicode;
    rules.print_html = print_escaped_unicode_html;
    break;
  case 1:
    rules.width = escaped_byte_width;
    rules.print_text = print_escaped_byte;
    rules.print_html = print_escaped_byte_html;
    break;
  default:
    velk_unreachable();
  }
  return rules;
}

// ---------------------------------------------------------------------------
// Layout.

// Sorts V in ascending order of the key KEY gives each element.
template <typename T, typename K, K (*key)(const T &)>
static void sort_by_key(std::vector<T> &v) {
  // KEY is a template argument so that the comparison captures nothing and can be passed as a
  // plain function pointer. Callers that care about the order of equal elements put an index into
  // the key rather than rely on the sort.
  if (v.size() > 1)
    merge_sort_array(v.data(), v.size(), sizeof(T), [](const void *a, const void *b) {
      K x = key(*static_cast<const T *>(a)), y = key(*static_cast<const T *>(b));
      return x < y ? -1 : y < x ? 1 : 0;
    });
}

// Two null names count as the same file, while a null and a non-null name do not. The pointer test
// comes first, which also keeps strcmp away from nulls.
static bool same_file(const char *a, const char *b) {
  return a == b || (a && b && strcmp(a, b) == 0);
}

// Returns 0 for a line of blanks only. The result is a byte count, and TEXT needs no terminator
// because nothing past LENGTH is read.
int get_line_bytes_without_trailing_whitespace(const char *text, int length) {
  velk_assert(length >= 0);
  while (length > 0) {
    char c = text[length - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
      break;
    length--;
  }
  return length;
}

// Turns the half-open hint into an inclusive range. An insertion comes out with its finish one
// before its start: inserting at column 5 gives 5 to 4, and callers recognise insertions by
// exactly that.
column_range fixit_column_range(source_file_cache &cache, const char_display_rules &rules,
                                const line_map_table *table, const fixit_edit &hint,
                                column_unit unit) {
  resolved_location start = expand_location_1(table, hint.start, false);
  resolved_location next = expand_location_1(table, hint.next, false);
  column_range result{start.column, next.column - 1};
  // Without a file or a line there is no text to measure, so the byte columns are returned even
  // when display columns were asked for.
  if (unit == column_unit::display && start.file && *start.file && start.line != 0) {
    // A hint starts where the character at its first byte starts (a tab's
    // first column, not its last) and ends where the character holding its
    // last replaced byte ends; both lie on the start's line, which the hint
    // never leaves.  Bytes inside one character all take its place, so the
    // columns never go backwards from one byte to the next.
    text_span line = cache.read_line_num(start.file, size_t(start.line));
    const char *bytes = line.bytes ? line.bytes : "";
    size_t length = line.bytes ? size_t(line.length) : 0;
    result.start = display_span_of_byte(bytes, length, start.column, rules).first;
    // Measuring the byte before an insertion would go wrong in two places: at column 1 there is no
    // such byte, and inside a multibyte character both bytes share one span, which would make the
    // insertion look like a replacement of that character.
    if (hint.start == hint.next)
      result.finish = result.start - 1;
    else
      result.finish = display_span_of_byte(bytes, length, next.column - 1, rules).last;
  }
  velk_assert_named(result.finish >= result.start || result.start == result.finish + 1,
                    "column_range");
  return result;
}

namespace {
// A pointer to a hint together with its place in the list being sorted. The index is the last part
// of both sort keys, so hints that tie keep their earlier order.
struct indexed_hint {
  const fixit_edit *hint;
  size_t index;
  // The byte column of its start, for ordering the hints of one line.
  int column = 0;
};
std::pair<source_loc, size_t> hint_order(const indexed_hint &h) { return {h.hint->start, h.index}; }
std::pair<int, size_t> hint_column_order(const indexed_hint &h) { return {h.column, h.index}; }
std::pair<int, int> span_order(const line_span &s) { return {s.first_line, s.last_line}; }
} // namespace

// The steps depend on each other: ranges are filtered against the primary location, the line spans
// need the accepted ranges and hints, the number width needs the last span, and the horizontal
// offset needs that width for its margin. RICHLOC must outlive the layout, because m_fixits keeps
// pointers to its hints.
source_layout::source_layout(const source_printing_policy &policy, rich_loc &richloc,
                             source_effect_info *effects)
    : m_options(policy.m_options), m_table(richloc.get_line_table()),
      m_file_cache(policy.m_file_cache),
      m_theme(policy.m_theme ? policy.m_theme : &m_fallback_theme), m_effects(effects),
      m_rules(make_char_policy(policy, richloc.escape_on_output)),
      m_primary_loc(richloc.get_loc()), m_primary(richloc.expanded_primary_location()),
      m_escape(richloc.escape_on_output) {
  // Measured before the ranges are added; calculate_x_offset and the bound of the underline row
  // both use it later.
  m_primary_display_column =
      display_location(*m_file_cache, m_primary, m_rules, location_aspect::caret).display_column;

  // A range can be rejected, so its place in m_ranges may differ from its place in the rich
  // location. The original index is passed along because labels are asked for their text by that
  // number.
  for (int i = 0; i < richloc.num_ranges(); i++)
    maybe_add_location_range(richloc.range_at(i), unsigned(i));

  std::vector<indexed_hint> hints;
  for (int i = 0; i < richloc.num_fixit_hints(); i++) {
    const fixit_edit &hint = richloc.fixit_at(i);
    resolved_location start = expand_location_1(m_table, hint.start, false);
    resolved_location next = expand_location_1(m_table, hint.next, false);
    // A hint with either end in another file is dropped, since the layout reads all its lines from
    // the primary location's file.
    if (same_file(start.file, m_primary.file) && same_file(next.file, m_primary.file))
      hints.push_back({&hint, hints.size()});
  }
  // By start location, compared as the 64-bit values they are; hints at the
  // same place keep the order the client gave them.
  sort_by_key<indexed_hint, std::pair<source_loc, size_t>, hint_order>(hints);
  for (const indexed_hint &h : hints)
    m_fixits.push_back(h.hint);

  calculate_line_spans();
  calculate_linenum_width();
  calculate_x_offset();
}

// Returns false when the range is dropped. The first range to be stored is treated more leniently
// than later ones: where a later range would be rejected for its ends, the first is reduced to its
// caret, so that the main location still shows.
bool source_layout::maybe_add_location_range(const loc_range &range, unsigned original_index) {
  source_range src = location_source_range(m_table, range.location);
  resolved_location start = expand_location_1(m_table, src.start, false, location_aspect::start);
  resolved_location finish =
      expand_location_1(m_table, src.finish, false, location_aspect::finish);
  resolved_location caret = expand_location_1(m_table, range.location, false);
  if (!same_file(start.file, m_primary.file) || !same_file(finish.file, m_primary.file))
    return false;
  range_display_kind kind = range.display_kind;
  if (kind == range_display_kind::with_caret) {
    if (!same_file(caret.file, m_primary.file))
      return false;
    // A second caret from an unrelated macro expansion would point at text that has nothing to do
    // with the primary caret, so such a range is left out altogether.
    if (!m_ranges.empty() && !locations_compatible(range.location, m_primary_loc))
      return false;
  }
  // Column 0 means the column is unknown. The range still brings its lines into the output through
  // the line spans, but contains_point skips it, so nothing is underlined for it.
  if (start.column == 0 || finish.column == 0 || caret.column == 0)
    kind = range_display_kind::lines_only;

  display_location dstart(*m_file_cache, start, m_rules, location_aspect::start);
  display_location dfinish(*m_file_cache, finish, m_rules, location_aspect::finish);
  display_location dcaret(*m_file_cache, caret, m_rules, location_aspect::caret);
  layout_point pcaret{caret.line, caret.column, dcaret.display_column};
  layout_point pstart{start.line, start.column, dstart.display_column};
  layout_point pfinish{finish.line, finish.column, dfinish.display_column};
  if (!(finish.line >= start.line && locations_compatible(src.start, m_primary_loc) &&
        locations_compatible(src.finish, m_primary_loc))) {
    if (!m_ranges.empty())
      return false;
    pstart = pfinish = pcaret;
  }
  m_ranges.push_back({pstart, pfinish, kind, pcaret, original_index, range.label});
  return true;
}

// Tells whether two locations can sensibly be joined by one underline. Both are stepped out of the
// same macro expansion together until they reach an ordinary map or part ways; in ordinary maps
// they agree when the maps name the same file.
bool source_layout::locations_compatible(source_loc a, source_loc b) const {
  a = location_locus(m_table, a);
  b = location_locus(m_table, b);
  for (;;) {
    // The reserved locations below 2 belong to no map, so they are compatible only with
    // themselves. The same fallback serves when there is no table or no map is found.
    if (a < 2 || b < 2 || !m_table)
      return a == b;
    const line_map *map_a = find_line_map(m_table, a);
    const line_map *map_b = find_line_map(m_table, b);
    if (!map_a || !map_b)
      return a == b;
    if (map_a == map_b) {
      if (!is_macro_map(map_a))
        return true;
      // One token written in the macro's body and the other coming from an argument have no common
      // line of text, so the search ends here.
      bool def_a = location_in_macro_definition(m_table, a);
      bool def_b = location_in_macro_definition(m_table, b);
      if (def_a != def_b)
        return false;
      // Step to the first location of each token's pair.
      auto *macro = static_cast<const line_map_macro *>(map_a);
      unsigned ta = unsigned(a - macro->start_location);
      unsigned tb = unsigned(b - macro->start_location);
      // Keeps the index into the pair array in bounds: token 3, for instance, reads entry 6.
      if (ta >= macro->token_count || tb >= macro->token_count)
        return a == b;
      source_loc na = macro->locations[2 * ta], nb = macro->locations[2 * tb];
      // Neither location moved, so another round would repeat this one for ever.
      if (na == a && nb == b)
        return true;
      a = location_locus(m_table, na);
      b = location_locus(m_table, nb);
      continue;
    }
    if (is_macro_map(map_a) || is_macro_map(map_b))
      return false;
    return static_cast<const line_map_ordinary *>(map_a)->file_name ==
           static_cast<const line_map_ordinary *>(map_b)->file_name;
  }
}

// Collects the lines wanted by the primary location, the ranges and the hints, sorts them by first
// line and merges neighbours. The result is ascending and disjoint, which the number width and the
// row loop in print rely on. The primary line is a candidate of its own, so the list is not empty
// even when the ranges were rejected.
void source_layout::calculate_line_spans() {
  velk_assert(m_spans.empty());
  std::vector<line_span> candidates;
  candidates.push_back({m_primary.line, m_primary.line});
  for (const source_layout_range &range : m_ranges) {
    velk_assert(range.finish.line >= range.start.line);
    candidates.push_back({range.start.line, range.finish.line});
  }
  for (const fixit_edit *hint : m_fixits) {
    velk_assert(hint);
    int first = expand_location_1(m_table, hint->start, false).line;
    int last = expand_location_1(m_table, hint->next, false).line;
    if (hint->ends_with_newline() && first > 1)
      first--;
    velk_assert(last >= first);
    candidates.push_back({first, last});
  }
  sort_by_key<line_span, std::pair<int, int>, span_order>(candidates);
  int join = 1 + (m_options->show_line_numbers ? 1 : 0);
  line_span current = candidates[0];
  for (size_t i = 1; i < candidates.size(); i++) {
    const line_span &next = candidates[i];
    velk_assert(next.first_line >= current.first_line);
    if (next.first_line <= current.last_line + join) {
      if (next.last_line > current.last_line)
        current.last_line = next.last_line;
    } else {
      m_spans.push_back(current);
      current = next;
    }
  }
  m_spans.push_back(current);
  for (size_t i = 0; i < m_spans.size(); i++) {
    velk_assert(m_spans[i].first_line <= m_spans[i].last_line);
    // After merging, a gap wider than the join distance must be left between two spans; anything
    // closer should have been merged above.
    if (i > 0)
      velk_assert(m_spans[i - 1].last_line + join < m_spans[i].first_line);
  }
}

// The spans are ascending, so the last line of the last one has the most digits: 1234 needs 4
// columns. With several spans at least 3 are kept, so that the gap row, one dot longer than this,
// is at least four dots.
void source_layout::calculate_linenum_width() {
  velk_assert(!m_spans.empty());
  int last = m_spans.back().last_line;
  int width = 1;
  for (int n = last; n >= 10; n /= 10)
    width++;
  if (m_spans.size() > 1 && width < 3)
    width = 3;
  if (width < m_options->min_margin_width - 1)
    width = m_options->min_margin_width - 1;
  m_linenum_width = width;
}

// Chooses how many display columns to cut off at the left so that the primary caret fits into
// max_width. 0 means no scrolling, which is also the answer when there is no limit or the line
// cannot be read.
void source_layout::calculate_x_offset() {
  m_x_offset = 0;
  int max_width = m_options->max_width;
  if (max_width <= 0)
    return;
  text_span line = m_file_cache->read_line_num(m_primary.file, size_t(m_primary.line));
  if (!line.bytes)
    return;
  int bytes = get_line_bytes_without_trailing_whitespace(line.bytes, int(line.length));
  cpp_display_width_computation walker(line.bytes, size_t(bytes), m_rules);
  while (!walker.done())
    walker.advance_one();
  long w = walker.columns();
  long p = m_primary_display_column;
  // The columns before the source text: the number cell, the two columns of " |" and the leftmost
  // column, or the leftmost column alone when no numbers are shown.
  long m = m_options->show_line_numbers ? m_linenum_width + 3 : 1;
  long x = max_width;
  // Nothing is scrolled when the caret's column is unknown or beyond the text, or when the whole
  // line fits beside the margin.
  if (p == 0 || p > w || w + m <= x)
    return;
  // Up to 10 columns right of the caret should stay visible, fewer when the line ends sooner. With
  // w = 200, p = 100, m = 7 and x = 80, r is 10 and the offset is 100 + 7 + 10 - 80 = 37, so
  // columns 38 to 110 fill the 73 columns left beside the margin.
  long r = w - p < 10 ? w - p : 10;
  if (r + m < x && p + m > x - r) {
    m_x_offset = int(p + m + r - x);
    if (w - m_x_offset < 2)
      m_x_offset = 0;
  }
  // A fix-it that starts left of the scrolled-off part would have nowhere to
  // go: scroll only so far that every hint's first column stays in view.  (A
  // hint at column 0 has no column to keep in view; it goes to the left
  // edge.)
  for (const fixit_edit *hint : m_fixits) {
    if (m_x_offset == 0)
      break;
    // Such text is printed as a row of its own from the left edge, so it has no column that
    // scrolling could hide.
    if (hint->ends_with_newline())
      continue;
    int start =
        fixit_column_range(*m_file_cache, m_rules, m_table, *hint, column_unit::display).start;
    // A hint at column 20 with an offset of 37 lowers the offset to 19, which makes column 20 the
    // first one shown. The offset only ever shrinks in this loop, so hints already handled stay in
    // view.
    if (start >= 1 && start <= m_x_offset)
      m_x_offset = start - 1;
  }
}

// Picks the place named in a span's heading, preferring the primary location, then a range that
// starts in the span, then a hint. A span is built from those same candidates, so one of them is
// found.
resolved_location source_layout::get_expanded_location(const line_span &span) const {
  if (m_primary.line >= span.first_line && m_primary.line <= span.last_line)
    return m_primary;
  for (const source_layout_range &range : m_ranges)
    if (range.start.line >= span.first_line && range.start.line <= span.last_line) {
      // Accepted ranges lie in the primary location's file, so its copy supplies the file and only
      // the line and column change.
      resolved_location where = m_primary;
      where.line = range.start.line;
      where.column = range.start.byte_column;
      return where;
    }
  for (const fixit_edit *hint : m_fixits) {
    resolved_location start = expand_location_1(m_table, hint->start, false);
    if (start.line >= span.first_line && start.line <= span.last_line)
      return start;
  }
  velk_unreachable();
  return m_primary;
}

// Finds the first range that covers the column and lets that range alone decide: later ranges are
// not tried even when the answer is false for being in leading or trailing blanks. OUT is written
// as soon as a range covers the point, and not at all otherwise, so callers read it only after a
// true result.
bool source_layout::contains_point(int line, int column, int first_non_ws, int last_non_ws,
                                   column_mode mode, int *out, bool *is_caret) const {
  for (size_t i = 0; i < m_ranges.size(); i++) {
    const source_layout_range &range = m_ranges[i];
    if (range.display_kind == range_display_kind::lines_only)
      continue;
    velk_assert(range.start.line <= range.finish.line);
    if (line < range.start.line || line > range.finish.line)
      continue;
    bool bytes = mode == column_mode::byte;
    int start = bytes ? range.start.byte_column : range.start.display_column;
    int finish = bytes ? range.finish.byte_column : range.finish.display_column;
    int caret = bytes ? range.caret.byte_column : range.caret.display_column;
    if (line == range.start.line && column < start)
      continue;
    if (line == range.finish.line && column > finish)
      continue;
    *out = int(i);
    bool at_caret = range.display_kind == range_display_kind::with_caret &&
                    line == range.caret.line && column == caret;
    if (is_caret)
      *is_caret = at_caret;
    // The caret counts even outside the non-blank text, so a caret at the end of a line, such as
    // one for a missing semicolon, is still drawn.
    if (at_caret)
      return true;
    return first_non_ws <= column && column <= last_non_ws;
  }
  return false;
}

bool source_layout::intersects_line_p(int line) const {
  for (const source_layout_range &range : m_ranges) {
    if (range.display_kind == range_display_kind::lines_only)
      return false;
    velk_assert(range.start.line <= range.finish.line);
    if (line >= range.start.line && line <= range.finish.line)
      return true;
  }
  return false;
}

// The result is exclusive: the underline row stops one column before it. With the caret at 7 and a
// range finishing on this line at 12 the bound is 13. A range that goes on to later lines reaches
// only to the last non-blank column here.
int source_layout::x_bound(int line, int caret_display_column, int last_non_ws) const {
  int bound = caret_display_column + 1;
  for (const source_layout_range &range : m_ranges) {
    if (range.start.line > line)
      continue;
    if (range.finish.line == line) {
      if (range.finish.display_column >= bound)
        bound = range.finish.display_column + 1;
    } else if (range.finish.line > line) {
      if (last_non_ws >= bound)
        bound = last_non_ws + 1;
    }
  }
  return bound;
}

// Lets print_trailing_fixits leave out its row of dashes when the underline already marks
// precisely the columns being replaced.
bool source_layout::exact_range_for_columns(int line, int display_start,
                                            int display_finish) const {
  for (const source_layout_range &range : m_ranges)
    if (range.start.line == line && range.finish.line == line &&
        range.start.display_column == display_start &&
        range.finish.display_column == display_finish)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Fix-it corrections of one line.

namespace {

int text_display_width(const char *text, size_t length, const char_display_rules &rules) {
  cpp_display_width_computation walker(text, length, rules);
  while (!walker.done())
    walker.advance_one();
  return walker.columns();
}

// One edit as it will be drawn. The byte range picks source text, the display range says which
// columns are replaced, and the printed range is the room the drawing takes, which is what decides
// whether two edits collide.
struct correction {
  column_range bytes;
  column_range display;
  column_range printed;
  std::string text;
  int display_width;
  bool insertion_p() const { return bytes.start == bytes.finish + 1; }
  // Must be called after the text or a range changes. Replacing columns 5 to 9 by "ab" gives a
  // printed finish of 6 from the text, raised to 9 because the dashes under the old text reach
  // that far.
  void recompute(const char_display_rules &rules) {
    display_width = text_display_width(text.data(), text.size(), rules);
    printed.finish = printed.start + display_width - 1;
    if (!insertion_p() && printed.finish < display.finish)
      printed.finish = display.finish;
  }
};

// Collects the edits of one line and joins those whose drawings would overlap, so that they read
// as one replacement rather than as scattered pieces.
struct line_corrections {
  source_file_cache &cache;
  const char_display_rules &rules;
  const line_map_table *table;
  const char *file;
  int line;
  // The first column of the rows: a hint that starts left of it (one at
  // column 0, which has no column) is printed from there.
  int left_edge;
  std::vector<correction> items;

  // Hints must arrive in ascending order of their first byte, as only the last correction is
  // looked at for a collision.
  void add_hint(const fixit_edit &hint) {
    correction next;
    next.bytes = fixit_column_range(cache, rules, table, hint, column_unit::byte);
    next.display = fixit_column_range(cache, rules, table, hint, column_unit::display);
    next.printed.start = next.display.start > left_edge ? next.display.start : left_edge;
    next.text.assign(hint.text, hint.length);
    next.recompute(rules);
    if (!items.empty()) {
      correction &prev = items.back();
      velk_assert(next.bytes.start >= prev.bytes.start);
      velk_assert(next.printed.start >= prev.printed.start);
      // Printed columns may collide while the bytes do not. Inserting "abcdef" at column 5 fills
      // columns 5 to 10 and meets an insertion of ")" at 8; source bytes 5 to 7 are put between
      // the texts, and the pair becomes one replacement of columns 5 to 7. Hints whose bytes
      // overlap are kept apart instead.
      if (prev.printed.finish >= next.printed.start && next.bytes.start > prev.bytes.finish) {
        text_span source = cache.read_line_num(file, size_t(line));
        // The bytes between must lie within the line (a hint at column 0
        // ends before it).
        if (source.bytes && prev.bytes.finish >= 0 &&
            next.bytes.start - 1 <= int(source.length)) {
          // Join the two with the source text between them.
          prev.text.append(source.bytes + prev.bytes.finish, source.bytes + next.bytes.start - 1);
          prev.text += next.text;
          prev.bytes.finish = next.bytes.finish;
          prev.display.finish = next.display.finish;
          prev.recompute(rules);
          return;
        }
      }
    }
    items.push_back(std::move(next));
  }
};

} // namespace

// ---------------------------------------------------------------------------
// The two outputs of the walk.

namespace {

enum class row_mode { annotation = 0, fixit_insertion = 1, ruler = 2 };

// What the walk needs from a target. The order within a row is fixed: begin_row, the number cell
// if there is one, begin_left_margin, begin_content, end_row. The HTML side closes the margin cell
// in begin_content, so a call left out or swapped breaks its nesting.
class layout_output {
public:
  virtual ~layout_output() = default;
  // The printer the character printers write into.
  virtual pretty_printer *pp() = 0;
  virtual bool html_p() const = 0;
  virtual void color(const char *code) = 0;
  virtual void begin_highlight(const char *name) = 0;
  virtual void end_highlight() = 0;
  virtual void begin_table() = 0;
  virtual void end_table() = 0;
  virtual void begin_ruler() = 0;
  virtual void end_ruler() = 0;
  virtual void begin_span() = 0;
  virtual void end_span() = 0;
  virtual void span_gap(int linenum_width) = 0;
  virtual void start_span(const source_printing_policy &policy, const resolved_location &where) = 0;
  // A row: its line-number cell (when line numbers are shown), its left
  // margin, then its content.
  virtual void begin_row() = 0;
  virtual void linenum_cell(const std::string &text) = 0;
  virtual void begin_left_margin() = 0;
  virtual void begin_content(const char *html_class) = 0;
  virtual void end_row() = 0;
  // Around the text of the label of range RANGE_INDEX.
  virtual void begin_label_text(int) {}
  virtual void end_label_text() {}
};

// Writes straight into the caller's printer. The table, span and highlight calls are empty because
// plain text has only rows, and the colour codes themselves carry the highlighting.
class text_output : public layout_output {
public:
  explicit text_output(pretty_printer *pp) : m_pp(pp) {}
  pretty_printer *pp() override { return m_pp; }
  bool html_p() const override { return false; }
  void color(const char *code) override { put_text(m_pp, code); }
  void begin_highlight(const char *) override {}
  void end_highlight() override {}
  void begin_table() override {}
  void end_table() override {}
  void begin_ruler() override {}
  void end_ruler() override {}
  void begin_span() override {}
  void end_span() override {}
  void span_gap(int linenum_width) override {
    pp_emit_prefix_if_needed(m_pp);
    // One dot more than the number width: a width of 3 gives "....".
    put_text(m_pp, std::string(size_t(linenum_width + 1), '.').c_str());
    pp_put_newline(m_pp);
  }
  void start_span(const source_printing_policy &policy, const resolved_location &where) override {
    if (policy.m_text_start_span)
      policy.m_text_start_span(policy, m_pp, where);
  }
  void begin_row() override { pp_emit_prefix_if_needed(m_pp); }
  void linenum_cell(const std::string &text) override {
    put_text(m_pp, text.c_str());
    put_text(m_pp, " |");
  }
  void begin_left_margin() override {}
  void begin_content(const char *) override {}
  void end_row() override { pp_put_newline(m_pp); }

private:
  pretty_printer *m_pp;
};

// The character printers write into a scratch printer, and flush moves what they wrote into the
// document as a text node. Anything that opens or closes an element in the middle of a row has to
// flush first, or the pending text would land in the wrong element.
class html_output : public layout_output {
public:
  html_output(xml::printer &xp, html_label_writer *labels) : m_xp(xp), m_labels(labels) {}
  void begin_label_text(int range_index) override {
    if (!m_labels || range_index < 0)
      return;
    flush();
    m_labels->begin_label(unsigned(range_index));
    m_label_open = true;
  }
  void end_label_text() override {
    // begin_label_text opens nothing without a label writer or for a negative index, so the
    // closing call has to check that something is open.
    if (!m_label_open)
      return;
    flush();
    m_labels->end_label();
    m_label_open = false;
  }
  pretty_printer *pp() override { return &m_scratch; }
  bool html_p() const override { return true; }
  void color(const char *) override {}
  void begin_highlight(const char *name) override {
    flush();
    m_xp.open_tag_with_class("span", name, true);
    m_highlight_open = true;
  }
  // Called on every state change of the colorizer, also when leaving a plain colour that opened no
  // span; the flag keeps the pop matched to an open tag.
  void end_highlight() override {
    if (!m_highlight_open)
      return;
    flush();
    m_xp.pop_tag("span");
    m_highlight_open = false;
  }
  void begin_table() override { m_xp.open_tag_with_class("table", "locus"); }
  void end_table() override { m_xp.pop_tag("table"); }
  void begin_ruler() override { m_xp.open_tag_with_class("thead", "ruler"); }
  void end_ruler() override { m_xp.pop_tag("thead"); }
  void begin_span() override { m_xp.open_tag_with_class("tbody", "line-span"); }
  void end_span() override { m_xp.pop_tag("tbody"); }
  void span_gap(int) override {
    m_xp.add_raw_markup("<tbody class=\"line-span-jump\">\n"
                        "<tr class=\"line-span-jump-row\"><td class=\"linenum-gap\">[...]</td>"
                        "<td class=\"source-gap\"/></tr>\n</tbody>\n");
  }
  void start_span(const source_printing_policy &policy, const resolved_location &where) override {
    if (!policy.m_html_start_span)
      return;
    // A row of its own, so that the table stays valid.
    m_xp.open_tag("tr", true);
    m_xp.open_tag("td", true);
    m_xp.set_attribute("colspan", "3");
    policy.m_html_start_span(policy, m_xp, where);
    m_xp.pop_tag("td");
    m_xp.pop_tag("tr");
  }
  void begin_row() override { m_xp.open_tag("tr", true); }
  void linenum_cell(const std::string &text) override {
    m_xp.open_tag_with_class("td", "linenum", true);
    m_xp.add_text_node(text.c_str());
    m_xp.pop_tag("td");
  }
  void begin_left_margin() override { m_xp.open_tag_with_class("td", "left-margin", true); }
  void begin_content(const char *html_class) override {
    flush();
    m_xp.pop_tag("td");
    m_xp.open_tag_with_class("td", html_class, true);
  }
  void end_row() override {
    // The highlight span lies inside the cell, so it must be closed before the cell and the row
    // are.
    end_highlight();
    flush();
    m_xp.pop_tag("td");
    m_xp.pop_tag("tr");
  }

private:
  // An empty scratch buffer adds no node, so calling this more often than needed does no harm.
  void flush() {
    const char *text = pp_current_text(&m_scratch);
    if (*text)
      m_xp.add_text_node(text);
    pp_discard_text(&m_scratch);
  }
  xml::printer &m_xp;
  html_label_writer *m_labels;
  bool m_label_open = false;
  pretty_printer m_scratch;
  bool m_highlight_open = false;
};

// Colour states: -1 normal, 0 and up a range, -2 fix-it insertion, -3 fix-it
// deletion, -4 a named highlight colour.
class source_colorizer {
public:
  // Looks up the fixed colours once. With colour off the stop code is the empty string, so later
  // code can emit it without a test.
  source_colorizer(layout_output &out, rich_loc &richloc, diagnostics::message_kind kind,
                   bool show_color)
      : m_out(out), m_richloc(richloc), m_kind(kind), m_show_color(show_color) {
    m_range1 = start_code("range1");
    m_range2 = start_code("range2");
    m_fixit_insert = start_code("fixit-insert");
    m_fixit_delete = start_code("fixit-delete");
    m_stop = show_color ? color_end_code : "";
  }

  const char *start_code(const char *name) const {
    return name ? color_start_code(m_show_color, name, strlen(name)) : "";
  }

  // Switches colour only on a real change, which keeps runs of characters in one state free of
  // repeated codes. The old state is closed before the new one opens, so states do not nest.
  void begin_state(int state) {
    if (state == m_state)
      return;
    if (m_state != -1) {
      m_out.color(m_stop);
      m_out.end_highlight();
    }
    m_state = state;
    switch (state) {
    case -1:
      return;
    case -2:
      m_out.color(m_fixit_insert);
      return;
    case -3:
      m_out.color(m_fixit_delete);
      return;
    // Only begin_label enters this state, because it needs a highlight name that is not passed
    // here.
    case -4:
      velk_unreachable();
      return;
    default:
      velk_assert(state >= 0);
      // The first range takes the colour of the diagnostic's kind; the others alternate, so ranges
      // 1 and 3 use range1 and range 2 uses range2.
      if (state == 0)
        m_out.color(start_code(diagnostics::kind_color_name(m_kind)));
      else
        m_out.color((state & 1) ? m_range1 : m_range2);
    }
  }

  // Chooses the colour for a range or its label. A highlight name given by the range wins over the
  // numbered colours when highlighting is enabled, and in HTML regardless of that setting, where
  // it becomes the class of a span.
  void begin_label(int state, bool label_text, bool show_highlight_colors) {
    bool path = m_kind == diagnostics::message_kind::path;
    // In a path the label texts keep the normal colour; only the marks in the source and underline
    // rows are coloured.
    if (label_text && path)
      return;
    const char *name = state >= 0 && state < m_richloc.num_ranges()
                           ? m_richloc.range_at(state).highlight_color
                           : nullptr;
    if (name && (show_highlight_colors || m_out.html_p())) {
      // Names are compared as pointers. Equal text at another address merely closes the highlight
      // and opens it again.
      if (m_state == -4 && m_highlight == name)
        return;
      if (m_state != -1) {
        m_out.color(m_stop);
        m_out.end_highlight();
      }
      m_state = -4;
      m_out.color(start_code(name));
      m_out.begin_highlight(name);
      m_highlight = name;
      return;
    }
    begin_state(path ? 0 : state);
  }

  void ensure_normal() { begin_state(-1); }
  void for_fixit_insert() { begin_state(-2); }
  void for_fixit_delete() { begin_state(-3); }
  void for_cfg_edge() { begin_state(0); }
  bool active() const { return m_state != -1; }

private:
  layout_output &m_out;
  rich_loc &m_richloc;
  diagnostics::message_kind m_kind;
  bool m_show_color;
  int m_state = -1;
  const char *m_highlight = nullptr;
  const char *m_range1, *m_range2, *m_fixit_insert, *m_fixit_delete, *m_stop;
};

// One label while its rows are worked out. STATE is the range's index in the rich location, while
// the layout position is its index among the accepted ranges. Rows start at 1 when assigned,
// because row 0 holds only vertical bars.
struct line_label {
  int state;
  int layout_position;
  int column;
  char *text;
  int display_width;
  int row = 0;
  bool has_vbar = true;
  bool has_in_edge = false;
  bool has_out_edge = false;
};

// The position is negated so that, of several labels in one column, the later range sorts first.
std::pair<int, int> label_order(const line_label &l) { return {l.column, -l.layout_position}; }

// Walks the spans and prints the rows of each line. The edge members carry an event link from row
// to row and line to line, so rows must be printed strictly from top to bottom.
class layout_printer {
public:
  layout_printer(const source_printing_policy &policy, const source_layout &layout,
                 layout_output &out, rich_loc &richloc, diagnostics::message_kind kind,
                 bool show_color, bool show_highlight_colors)
      : m_policy(policy), m_layout(layout), m_out(out),
        m_colorizer(out, richloc, kind, show_color), m_show_highlight_colors(show_highlight_colors),
        m_opts(*layout.m_options) {}

  void print();

private:
  void put(const char *text) { put_text(m_out.pp(), text); }
  // The buffer needs no terminator, as only the bytes the encoder used are written; their number
  // is what it took off ROOM.
  void put_cppchar(int kind) {
    char buf[8];
    unsigned char *p = reinterpret_cast<unsigned char *>(buf);
    size_t room = sizeof buf;
    encode_cppchar(m_layout.m_theme->get_cppchar(kind), &p, &room);
    put_bytes(m_out.pp(), buf, sizeof buf - room);
  }
  static void encode_cppchar(uint32_t c, unsigned char **p, size_t *room);
  void spaces(int n) {
    for (int i = 0; i < n; i++)
      put_bytes(m_out.pp(), " ", 1);
  }
  void print_ruler();
  void print_leftmost_column();
  // A row with only the vertical segment of an edge, in the edge column.
  void print_edge_row();
  void start_annotation_row(row_mode mode);
  void move_to_column(int target, bool add_left_margin);
  void print_line(int line);
  bool print_source_line(int line, const char *text, int length, int *first_non_ws,
                         int *last_non_ws);
  void print_underline(int line, int first_non_ws, int last_non_ws);
  void print_labels(int line);
  void print_leading_fixits(int line);
  void print_trailing_fixits(int line);

  const source_printing_policy &m_policy;
  const source_layout &m_layout;
  layout_output &m_out;
  source_colorizer m_colorizer;
  bool m_show_highlight_colors;
  const source_printing_options &m_opts;
  // Drawing state of the leftmost column: 0 is blank, 1 is the row where a link arrives there from
  // the right, 2 the rows it runs down, and 3 the row where it turns towards a label. print_line
  // sets 1 and 2; print_labels sets 3 and then returns it to 0.
  int m_left_edge_state = 0;
  // The display column in which an outgoing link runs down, or -1 for none. A label with an
  // outgoing edge sets it, and the next line that can be read brings the link to the left margin
  // and clears it.
  int m_edge_column = -1;
  // The next display column to be written in an annotation row. Code that prints text has to
  // advance it itself; move_to_column depends on it.
  int m_current_column = 0;
};

void layout_printer::encode_cppchar(uint32_t c, unsigned char **p, size_t *room) {
  // UTF-8 of one code point of a theme (never above U+10FFFF).
  unsigned char *out = *p;
  int n;
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    n = 1;
  } else if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    // U+2502, for instance, becomes e2 94 82: the top four bits, then six and six.
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 4;
  }
  *p += n;
  *room -= size_t(n);
}

void layout_printer::print_edge_row() {
  start_annotation_row(row_mode::annotation);
  m_current_column = m_layout.m_x_offset + 1;
  move_to_column(m_edge_column, true);
  m_colorizer.for_cfg_edge();
  put_cppchar(26);
  m_colorizer.ensure_normal();
  m_out.end_row();
}

// Writes exactly one column in each state, since calculate_x_offset reserves one for it and the
// text to the right must stay aligned. Without event links no link can be pending, which the
// assertion checks.
void layout_printer::print_leftmost_column() {
  if (!m_opts.show_event_links) {
    velk_assert(m_left_edge_state == 0);
    spaces(1);
    return;
  }
  switch (m_left_edge_state) {
  case 0:
    spaces(1);
    return;
  case 1:
  case 2:
  case 3:
    m_colorizer.for_cfg_edge();
    put_cppchar(m_left_edge_state == 1 ? 29 : m_left_edge_state == 2 ? 26 : 30);
    m_colorizer.ensure_normal();
    return;
  default:
    velk_unreachable();
  }
}

void layout_printer::start_annotation_row(row_mode mode) {
  m_out.begin_row();
  if (m_opts.show_line_numbers) {
    int width = m_layout.m_linenum_width;
    char margin = mode == row_mode::fixit_insertion ? '+' : ' ';
    // The cell is as wide as a printed line number. A width of 5 gives two blanks and three margin
    // characters, as in "  +++"; a width of 2 gives just "++".
    std::string cell(size_t(width > 3 ? width - 3 : 0), ' ');
    cell.append(size_t(width < 3 ? width : 3), margin);
    m_out.linenum_cell(cell);
  }
  m_out.begin_left_margin();
  if (mode == row_mode::fixit_insertion)
    put("+");
  else
    print_leftmost_column();
  m_out.begin_content(mode == row_mode::ruler ? "ruler" : "annotation");
}

// Pads to TARGET, or begins a fresh row when TARGET lies left of what is already written. Callers
// can thus place things one after another and let collisions wrap to the next row.
void layout_printer::move_to_column(int target, bool add_left_margin) {
  if (target < m_current_column) {
    m_colorizer.ensure_normal();
    m_out.end_row();
    // Without this the row is only ended. The last call in print_trailing_fixits uses that, and
    // its target is the first column, so no padding is written after the row has ended.
    if (add_left_margin)
      start_annotation_row(row_mode::annotation);
    m_current_column = m_layout.m_x_offset + 1;
  }
  spaces(target - m_current_column);
  if (target > m_current_column)
    m_current_column = target;
}

// Numbers the visible columns, starting after the scrolled-off part: an offset of 37 and a width
// of 80 label columns 38 to 117. Column 110 reads 1, 1, 0 from top to bottom, and the hundreds row
// appears only when column 100 or more is shown.
void layout_printer::print_ruler() {
  long end = long(m_opts.max_width) + m_layout.m_x_offset;
  long first = m_layout.m_x_offset + 1;
  m_out.begin_ruler();
  auto row = [&](long divisor, bool only_tens) {
    start_annotation_row(row_mode::ruler);
    for (long i = first; i <= end; i++) {
      char c = ' ';
      if (!only_tens || i % 10 == 0)
        c = char('0' + (i / divisor) % 10);
      put_bytes(m_out.pp(), &c, 1);
    }
    m_colorizer.ensure_normal();
    m_out.end_row();
  };
  if (end > 99)
    row(100, true);
  row(10, true);
  row(1, false);
  m_out.end_ruler();
}

// Reports the first and last non-blank display columns to the caller while printing. A blank line
// yields INT_MAX and 0, an empty interval, so that its underline row shows no tildes.
bool layout_printer::print_source_line(int line, const char *text, int length, int *first_non_ws,
                                       int *last_non_ws) {
  m_out.begin_row();
  if (m_opts.show_line_numbers) {
    char number[16];
    snprintf(number, sizeof number, "%i", line);
    int pad = m_layout.m_linenum_width - int(strlen(number));
    std::string cell(size_t(pad > 0 ? pad : 0), ' ');
    cell += number;
    m_out.linenum_cell(cell);
  }
  m_out.begin_left_margin();
  print_leftmost_column();
  m_out.begin_content("source");
  int bytes = get_line_bytes_without_trailing_whitespace(text, length);
  cpp_display_width_computation walker(text, size_t(bytes), m_layout.m_rules);
  int offset = m_layout.m_x_offset;
  *first_non_ws = INT_MAX;
  *last_non_ws = 0;
  while (!walker.done()) {
    // Counts the columns before this character, so its first column is one more. A character with
    // a start of 9 and a width of 2 fills columns 10 and 11.
    int start_column = walker.columns();
    display_char_report report;
    int width = walker.advance_one(&report);
    int byte_column = int(report.start - text) + 1;
    bool space = report.valid && (report.code_point == ' ' || report.code_point == '\t');
    if (!space) {
      if (*first_non_ws == INT_MAX)
        *first_non_ws = start_column + 1;
      *last_non_ws = start_column + width;
    }
    // Characters that end left of the scrolled-off edge are not shown; a
    // zero-width one (a combining mark, a zero-width space or a byte-order
    // mark) at the edge itself, the start of the line when nothing
    // scrolls, is shown like any other.
    if (start_column + width <= offset && start_column < offset)
      continue;
    if (m_opts.colorize_source) {
      int position;
      // Byte columns are used here, so every byte position maps to its own character even when
      // some take no columns. The limits 0 and INT_MAX switch off the blank test: spaces inside a
      // range are coloured too.
      if (m_layout.contains_point(line, byte_column, 0, INT_MAX, column_mode::byte, &position))
        m_colorizer.begin_label(position, false, m_show_highlight_colors);
      else
        m_colorizer.ensure_normal();
    }
    // With an offset of 10, a character filling columns 10 and 11 leaves one visible column,
    // filled with a blank so that what follows keeps its place.
    if (start_column < offset) {
      // A wide character straddling the left edge.
      spaces(start_column + width - offset);
      continue;
    }
    if (report.valid && report.code_point == '\t') {
      // Tabs are expanded here because a real tab would be placed by the terminal, counting the
      // margin as well, and the rows below would no longer line up.
      spaces(width);
      continue;
    }
    uint32_t cp = report.valid ? report.code_point : undecodable_code_point;
    auto printer = m_out.html_p() ? m_layout.m_rules.print_html : m_layout.m_rules.print_text;
    printer(m_out.pp(), cp, report.start, size_t(report.next - report.start));
  }
  m_colorizer.ensure_normal();
  m_out.end_row();
  return true;
}

// Works in display columns, unlike the colouring of the source line, because each column here gets
// one character of its own under whatever stands above it.
void layout_printer::print_underline(int line, int first_non_ws, int last_non_ws) {
  start_annotation_row(row_mode::annotation);
  int bound = m_layout.x_bound(line, m_layout.m_primary_display_column, last_non_ws);
  for (int column = m_layout.m_x_offset + 1; column < bound; column++) {
    int position;
    bool caret = false;
    if (m_layout.contains_point(line, column, first_non_ws, last_non_ws, column_mode::display,
                                &position, &caret)) {
      m_colorizer.begin_label(position, false, m_show_highlight_colors);
      // The first three ranges have configurable caret characters, and later ones use '^'. Columns
      // of a range other than its caret get '~'.
      char c = caret ? (position < 3 ? m_opts.caret_chars[position] : '^') : '~';
      put_bytes(m_out.pp(), &c, 1);
    } else {
      m_colorizer.ensure_normal();
      spaces(1);
    }
  }
  m_colorizer.ensure_normal();
  m_out.end_row();
}

// Gives each label a row, working from right to left, then prints the rows from the top, with bars
// leading down to the labels that are still to come. Event links are drawn in the same rows, which
// is why this also updates the edge members.
void layout_printer::print_labels(int line) {
  std::vector<line_label> labels;
  for (size_t i = 0; i < m_layout.m_ranges.size(); i++) {
    const source_layout_range &range = m_layout.m_ranges[i];
    if (!range.label || range.caret.line != line ||
        range.caret.display_column <= m_layout.m_x_offset)
      continue;
    // The text is owned here and freed after the last row. A null text means that the range shows
    // no label.
    char *text = range.label->get_text(range.original_index);
    if (!text)
      continue;
    // Escape sequences in a label take no columns.
    text_art::style_table styles;
    line_label label{int(range.original_index), int(i), range.caret.display_column, text,
                     text_art::styled_string(styles, text).display_width()};
    if (const label_effects *effects = range.label->get_effects(range.original_index)) {
      label.has_in_edge = effects->has_in_edge(range.original_index);
      label.has_out_edge = effects->has_out_edge(range.original_index);
    }
    labels.push_back(label);
  }
  if (labels.empty())
    return;
  // By column; in one column the later layout range first.
  sort_by_key<line_label, std::pair<int, int>, label_order>(labels);
  int max_row = 1, next = INT_MAX, in_edge_row = -1;
  // A label shares the row of its right neighbour only if a blank column remains between them. At
  // column 5 with the neighbour at 9, a width of 3 fits (8 < 9) while a width of 4 moves it one
  // row down.
  for (size_t i = labels.size(); i-- > 0;) {
    line_label &label = labels[i];
    if (label.column + label.display_width >= next) {
      max_row++;
      // The neighbour in the same column already draws a bar or its text there. A second bar would
      // lie left of the current column and make move_to_column break the row.
      if (label.column == next)
        label.has_vbar = false;
    }
    label.row = max_row;
    // When several labels have an incoming link, the leftmost decides, because it is visited last.
    if (m_opts.show_event_links && label.has_in_edge)
      in_edge_row = max_row;
    next = label.column;
  }
  for (int row = 0; row <= max_row; row++) {
    bool on_in_edge_row = row == in_edge_row;
    if (on_in_edge_row) {
      velk_assert(m_opts.show_event_links);
      m_left_edge_state = 3;
    }
    start_annotation_row(row_mode::annotation);
    m_current_column = m_layout.m_x_offset + 1;
    bool drew_in_edge = false;
    for (line_label &label : labels) {
      // Rows never increase from left to right, so the labels after this one are finished too.
      if (label.row < row)
        break;
      if (label.row == row) {
        velk_assert(label.column >= m_current_column);
        // The link comes from the left margin and runs up to the label, with the arrow head in the
        // column just before it. Only the first label of the row gets the line; the margin state
        // then returns to 0 because the link has arrived.
        if (on_in_edge_row && !drew_in_edge) {
          drew_in_edge = true;
          m_colorizer.for_cfg_edge();
          while (m_current_column < label.column - 1) {
            put_cppchar(24);
            m_current_column++;
          }
          if (m_current_column < label.column) {
            put(">");
            m_current_column++;
          }
          m_colorizer.ensure_normal();
          m_left_edge_state = 0;
        } else {
          move_to_column(label.column, true);
        }
        m_colorizer.begin_label(label.state, true, m_show_highlight_colors);
        m_out.begin_label_text(label.state);
        put(label.text);
        m_out.end_label_text();
        m_colorizer.ensure_normal();
        m_current_column += label.display_width;
        if (m_opts.show_event_links && label.has_out_edge) {
          m_colorizer.for_cfg_edge();
          put(" ");
          put_cppchar(24);
          put(">");
          put_cppchar(24);
          put_cppchar(25);
          // Five columns are written after the label and the link turns down in the last. If the
          // next free column was 20, the edge column is 24 and writing continues at 25.
          m_edge_column = m_current_column + 4;
          m_current_column += 5;
          m_colorizer.ensure_normal();
        }
      } else if (label.has_vbar) {
        move_to_column(label.column, true);
        m_colorizer.begin_label(label.state, true, m_show_highlight_colors);
        put("|");
        m_colorizer.ensure_normal();
        m_current_column++;
      }
    }
    // Continues the link downwards past the rows of the remaining labels. On the row where it was
    // just drawn the current column is already beyond it, so it is not drawn twice.
    if (m_edge_column > 0 && m_edge_column > m_current_column) {
      move_to_column(m_edge_column, true);
      m_colorizer.for_cfg_edge();
      put_cppchar(26);
      m_colorizer.ensure_normal();
      m_current_column++;
    }
    m_colorizer.ensure_normal();
    m_out.end_row();
  }
  if (m_edge_column > 0) {
    print_edge_row();
  }
  for (line_label &label : labels)
    free(label.text);
}

// Prints insertions of whole lines above the line they precede, with '+' in the margin. The text's
// final newline is dropped because end_row supplies the line break.
void layout_printer::print_leading_fixits(int line) {
  for (const fixit_edit *hint : m_layout.m_fixits) {
    if (!hint->ends_with_newline())
      continue;
    velk_assert(hint->start == hint->next);
    if (!hint->touches_line(m_layout.m_table, m_layout.m_primary.file, line))
      continue;
    start_annotation_row(row_mode::fixit_insertion);
    m_colorizer.for_fixit_insert();
    put_bytes(m_out.pp(), hint->text, hint->length - 1);
    m_colorizer.ensure_normal();
    m_out.end_row();
  }
}

// Draws the edits within a line: insertions as text, deletions as dashes, replacements as dashes
// with the new text below. Hints are first merged by line_corrections, so what is left can be
// placed from left to right.
void layout_printer::print_trailing_fixits(int line) {
  int left_edge = m_layout.m_x_offset + 1;
  line_corrections corrections{*m_layout.m_file_cache, m_layout.m_rules, m_layout.m_table,
                               m_layout.m_primary.file, line, left_edge, {}};
  // Along the line by first byte: hints in different maps of one line need
  // not be in location order, and the row is built from left to right.
  std::vector<indexed_hint> hints;
  for (const fixit_edit *hint : m_layout.m_fixits)
    if (!hint->ends_with_newline() &&
        hint->touches_line(m_layout.m_table, m_layout.m_primary.file, line))
      hints.push_back(
          {hint, hints.size(), expand_location_1(m_layout.m_table, hint->start, false).column});
  sort_by_key<indexed_hint, std::pair<int, size_t>, hint_column_order>(hints);
  for (const indexed_hint &h : hints)
    corrections.add_hint(*h.hint);
  if (corrections.items.empty())
    return;
  start_annotation_row(row_mode::annotation);
  m_current_column = left_edge;
  for (const correction &c : corrections.items) {
    if (c.insertion_p()) {
      move_to_column(c.printed.start, true);
    } else {
      // Dashes are left out when the underline already covers the same columns and there is new
      // text to show. A pure deletion always gets its dashes, since otherwise nothing would show
      // the edit.
      if (!(m_layout.exact_range_for_columns(line, c.display.start, c.display.finish) &&
            !c.text.empty())) {
        move_to_column(c.printed.start, true);
        m_colorizer.for_fixit_delete();
        while (m_current_column <= c.display.finish) {
          put("-");
          m_current_column++;
        }
        m_colorizer.ensure_normal();
        if (c.text.empty())
          continue;
      }
      // After dashes under columns 5 to 9 the current column is 10, so moving to 5 starts a new
      // row and the replacement text comes out below them.
      move_to_column(c.printed.start, true);
    }
    m_colorizer.for_fixit_insert();
    put_bytes(m_out.pp(), c.text.data(), c.text.size());
    m_colorizer.ensure_normal();
    m_current_column += c.display_width;
  }
  // Moving back to the first column ends the row; a row in which nothing
  // moved the column (an empty insertion at its start) is ended as well, so
  // that no row is left open.
  if (m_current_column > m_layout.m_x_offset + 1) {
    move_to_column(m_layout.m_x_offset + 1, false);
  } else {
    m_colorizer.ensure_normal();
    m_out.end_row();
  }
}

// The order gives the rows their meaning: a pending link arrives first, new lines go above the
// source line, and the underline needs the blank limits found while printing it. A line that
// cannot be read prints nothing and leaves a pending link for the next one.
void layout_printer::print_line(int line) {
  text_span text = m_layout.m_file_cache->read_line_num(m_layout.m_primary.file, size_t(line));
  if (!text.bytes)
    return;
  // Copy the line: reading another line for a fix-it may move the cache's
  // buffer.
  std::string copy(text.bytes, size_t(text.length));
  // Brings the link from its column back to the left margin: one row straight down, one row
  // running left, and from then on state 2 draws it in the margin until a label takes it.
  if (m_edge_column > 0) {
    velk_assert(m_opts.show_event_links);
    print_edge_row();
    m_left_edge_state = 1;
    start_annotation_row(row_mode::annotation);
    m_colorizer.for_cfg_edge();
    for (int column = m_layout.m_x_offset + 1; column < m_edge_column; column++)
      put_cppchar(28);
    put_cppchar(27);
    m_colorizer.ensure_normal();
    m_out.end_row();
    m_left_edge_state = 2;
    m_edge_column = -1;
  }
  print_leading_fixits(line);
  int first_non_ws, last_non_ws;
  print_source_line(line, copy.data(), int(copy.size()), &first_non_ws, &last_non_ws);
  if (m_layout.intersects_line_p(line))
    print_underline(line, first_non_ws, last_non_ws);
  if (m_opts.show_labels)
    print_labels(line);
  print_trailing_fixits(line);
}

void layout_printer::print() {
  // The HTML output has only a scratch printer, where a prefix would become part of the cell text,
  // so the prefix rule is changed for text alone. Each row needs the prefix, and the caller's rule
  // is put back at the end.
  pretty_printer *pp = m_out.html_p() ? nullptr : m_out.pp();
  prefixing_rule saved_rule = pp ? pp->m_prefixing_rule : prefixing_rule::once;
  if (pp)
    pp->m_prefixing_rule = prefixing_rule::every_line;
  // Continues a link left open by an earlier layout whose trailing column the caller passed on; 0
  // means that there is none.
  if (m_opts.show_event_links && m_layout.m_effects &&
      m_layout.m_effects->leading_in_edge_column != 0)
    m_edge_column = m_layout.m_effects->leading_in_edge_column;
  m_out.begin_table();
  // The ruler measures the maximum width; without a real limit (0, or the
  // "unlimited" width a context without a terminal gets) there is nothing to
  // measure, and two billion columns would never end.
  if (m_opts.show_ruler && m_opts.max_width > 0 && m_opts.max_width < INT_MAX - 1)
    print_ruler();
  const std::vector<line_span> &spans = m_layout.m_spans;
  for (size_t n = 0; n < spans.size(); n++) {
    const line_span &span = spans[n];
    if (m_opts.show_line_numbers) {
      if (n > 0)
        m_out.span_gap(m_layout.m_linenum_width);
    }
    m_out.begin_span();
    // Without line numbers the reader cannot tell where a span lies, so later spans get a heading.
    // The first gets one only if it ends above the primary line, as the diagnostic's own location
    // does not describe it then.
    if (!m_opts.show_line_numbers &&
        (n > 0 || spans[0].last_line < m_layout.m_primary.line))
      m_out.start_span(m_policy, m_layout.get_expanded_location(span));
    for (int line = span.first_line; line <= span.last_line; line++)
      print_line(line);
    m_out.end_span();
  }
  m_out.end_table();
  // Hands the open link to the caller, who can pass it to the next layout. The value is -1 when no
  // link is pending.
  if (m_layout.m_effects)
    m_layout.m_effects->trailing_out_edge_column = m_edge_column;
  if (pp)
    pp->m_prefixing_rule = saved_rule;
  m_colorizer.ensure_normal();
}

} // namespace

// The layout is complete before the first character is written, so the printer only reads it.
void print_source_layout_text(const source_printing_policy &policy, pretty_printer *pp,
                              rich_loc &richloc, diagnostics::message_kind kind,
                              source_effect_info *effects) {
  source_layout layout(policy, richloc, effects);
  text_output out(pp);
  layout_printer printer(policy, layout, out, richloc, kind, pp->m_show_color,
                         pp->m_show_highlight_colors);
  printer.print();
}

// Both colour flags are off because colour codes mean nothing in HTML; named highlights still
// appear, as the colorizer asks the output whether it is HTML. LABELS may be null, and label texts
// then get no wrapper.
void print_source_layout_html(const source_printing_policy &policy, xml::printer &xp,
                              rich_loc &richloc, diagnostics::message_kind kind,
                              source_effect_info *effects, html_label_writer *labels) {
  xml::auto_check_tag_nesting check(xp);
  source_layout layout(policy, richloc, effects);
  html_output out(xp, labels);
  layout_printer printer(policy, layout, out, richloc, kind, false, false);
  printer.print();
}
