// The layout decisions (spans, margin width, scrolling, which ranges and
// hints are kept), the order of fix-it hints far apart, the widths of the
// escaped forms, and the HTML helpers of execution paths.

#include "diagnostics/printing/source-printing.h"

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/test-support.h"
#include "formats/xml.h"

namespace {

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; i++)
    text += "line " + std::to_string(i) + " has some text\n";
  return text;
}

class layout_test : public ::testing::Test {
protected:
  layout_test() : m_file(numbered_lines(20)) {
    m_builder.add_file(m_file.path());
  }
  source_loc at(int line, int column) { return m_builder.location(m_file.path(), line, column); }
  source_printing_policy policy() {
    source_printing_policy p(m_context.m_dc);
    p.m_options = &m_options;
    return p;
  }
  std::vector<line_span> spans(int primary, int other) {
    rich_loc richloc(m_builder.table(), at(primary, 1));
    richloc.add_range(at(other, 1));
    source_layout layout(policy(), richloc, nullptr);
    return layout.m_spans;
  }

  captured_context m_context;
  temp_source_file m_file;
  line_map_builder m_builder;
  source_printing_options m_options;
};

TEST_F(layout_test, SpansJoinOverOneGapLineOnlyWithLineNumbers) {
  struct row {
    bool numbers;
    int a, b;
    size_t spans;
  } rows[] = {{false, 10, 11, 1}, {false, 10, 12, 2}, {true, 10, 12, 1}, {true, 10, 13, 2}};
  for (const row &r : rows) {
    m_options.show_line_numbers = r.numbers;
    std::vector<line_span> got = spans(r.a, r.b);
    ASSERT_EQ(got.size(), r.spans) << r.a << " " << r.b << " numbers " << r.numbers;
    EXPECT_EQ(got[0].first_line, r.a);
    EXPECT_EQ(got.back().last_line, r.b);
  }
}

TEST_F(layout_test, LineNumberWidth) {
  struct row {
    int a, b, min_margin, width;
  } rows[] = {{7, 7, 0, 1}, {1, 7, 0, 3}, {1, 7, 6, 5}, {12, 12, 0, 2}, {12, 12, 3, 2}};
  for (const row &r : rows) {
    m_options.min_margin_width = r.min_margin;
    rich_loc richloc(m_builder.table(), at(r.a, 1));
    richloc.add_range(at(r.b, 1));
    source_layout layout(policy(), richloc, nullptr);
    EXPECT_EQ(layout.m_linenum_width, r.width) << r.a << "-" << r.b << " margin " << r.min_margin;
  }
}

TEST_F(layout_test, RangesInOtherFilesAndColumnZero) {
  temp_source_file other("int y;\n");
  m_builder.add_file(other.path());
  rich_loc richloc(m_builder.table(), at(3, 2));
  richloc.add_range(m_builder.location(other.path(), 1, 1));
  richloc.add_range(at(4, 0));
  source_layout layout(policy(), richloc, nullptr);
  ASSERT_EQ(layout.m_ranges.size(), 2u);
  EXPECT_EQ(layout.m_ranges[1].original_index, 2u);
  EXPECT_EQ(layout.m_ranges[1].display_kind, range_display_kind::lines_only);
}

TEST_F(layout_test, LineInsertedBeforeLineOneKeepsTheSpan) {
  rich_loc richloc(m_builder.table(), at(1, 3));
  richloc.add_fixit_insert_before(at(1, 1), "#include <x>\n");
  source_layout layout(policy(), richloc, nullptr);
  ASSERT_EQ(layout.m_spans.size(), 1u);
  EXPECT_EQ(layout.m_spans[0].first_line, 1);
  EXPECT_EQ(layout.m_spans[0].last_line, 1);
}

TEST_F(layout_test, HorizontalOffset) {
  temp_source_file wide(std::string(199, 'x') + "\n");
  m_builder.add_file(wide.path());
  m_options.max_width = 80;
  struct row {
    int caret;
    bool numbers;
    int offset;
  } rows[] = {
      {150, false, 81},   // 150 + 1 + 10 - 80
      {150, true, 84},    // margin 1 + 3
      {20, false, 0},     // fits
      {199, false, 120},  // R = 0
      {200, false, 0},    // beyond the line
  };
  for (const row &r : rows) {
    m_options.show_line_numbers = r.numbers;
    rich_loc richloc(m_builder.table(), m_builder.location(wide.path(), 1, r.caret));
    source_layout layout(policy(), richloc, nullptr);
    EXPECT_EQ(layout.m_x_offset, r.offset) << r.caret;
  }
}

// The line "int x = y;" mapped twice: FIRST is a location at FIRST_COLUMN
// in the first map; the second map starts GAP after it and SECOND is its
// location at SECOND_COLUMN.  The primary location is the one at column 9.
class line_mapped_twice {
public:
  line_mapped_twice(int first_column, source_loc gap, int second_column)
      : m_file("int x = y;\n") {
    m_builder.add_file(m_file.path());
    first = m_builder.location(m_file.path(), 1, first_column);
    m_builder.add_file(m_file.path(), 1, 12, 5, 0, false, LC_RENAME, first + gap);
    second = m_builder.location(m_file.path(), 1, second_column);
    EXPECT_EQ(expand_location_1(m_builder.table(), first, false).column, first_column);
    EXPECT_EQ(expand_location_1(m_builder.table(), second, false).column, second_column);
    m_context.m_dc.m_source_printing.enabled = true;
  }
  // An insertion of "A" at column 2 and of "B" at column 9, the hint at
  // SECOND given first; KEPT gets the layout's hints, as the locations'
  // order in the table.
  std::string print(std::vector<source_loc> *kept = nullptr) {
    bool first_is_two = expand_location_1(m_builder.table(), first, false).column == 2;
    rich_loc richloc(m_builder.table(), first_is_two ? second : first);
    richloc.add_fixit_insert_before(second, first_is_two ? "B" : "A");
    richloc.add_fixit_insert_before(first, first_is_two ? "A" : "B");
    source_printing_policy policy(m_context.m_dc);
    if (kept) {
      source_layout layout(policy, richloc, nullptr);
      for (const fixit_edit *hint : layout.m_fixits)
        kept->push_back(hint->start);
    }
    pretty_printer pp;
    print_source_layout_text(policy, &pp, richloc, diagnostics::message_kind::error, nullptr);
    return pp_current_text(&pp);
  }
  source_loc first, second;

private:
  captured_context m_context;
  temp_source_file m_file;
  line_map_builder m_builder;
};

// Two hints on one line whose locations lie more than 2^31 apart: they are
// ordered by their locations themselves.  Compared as a 32-bit difference
// the later one would come first, and the row of fix-its would meet the
// second hint before the first.
TEST(FixitOrder, LocationsFarApart) {
  line_mapped_twice line(2, 0x90000000ull, 9);
  ASSERT_GT(line.second - line.first, 0x80000000ull);
  std::vector<source_loc> kept;
  EXPECT_EQ(line.print(&kept), " int x = y;\n"
                               "         ^\n"
                               "  A      B\n");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], line.first);
  EXPECT_EQ(kept[1], line.second);
}

// The second map starts the line again: its location is the later location
// but the earlier column.  The row of one line is built in column order.
TEST(FixitOrder, ColumnOrderWithinALine) {
  line_mapped_twice line(9, 64, 2);
  ASSERT_GT(line.second, line.first);
  EXPECT_EQ(line.print(), " int x = y;\n"
                          "         ^\n"
                          "  A      B\n");
}

TEST(EscapedWidths, ByForm) {
  struct row {
    uint32_t c;
    int bytes, unicode;
  } rows[] = {
      {'a', 1, 1},       {0x7e, 1, 1},       {0x01, 4, 8},       {0x7f, 4, 8},
      {0xe9, 8, 8},      {0x7ff, 8, 8},      {0x800, 12, 8},     {0xffff, 12, 8},
      {0x10000, 16, 9},  {0xfffff, 16, 9},   {0x100000, 16, 10}, {0x10ffff, 16, 10},
  };
  for (const row &r : rows) {
    EXPECT_EQ(escaped_byte_width(r.c), r.bytes) << std::hex << r.c;
    EXPECT_EQ(escaped_unicode_width(r.c), r.unicode) << std::hex << r.c;
  }
}

TEST(PathHtml, ArrowsBetweenRanges) {
  xml::element root("div", false);
  xml::printer xp(root);
  diagnostics::add_svg_arrow_between_ranges(xp, 1, 3);
  diagnostics::add_svg_arrow_between_ranges(xp, 3, 2);
  pretty_printer pp;
  root.write_xml(&pp, 0, false);
  std::string text = pp_current_text(&pp);
  EXPECT_NE(text.find("<div class=\"between-ranges-call\">\n  "
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"30\" width=\"250\">"),
            std::string::npos);
  EXPECT_NE(text.find("<polyline points=\"20,0 20,10 220,10 220,20\""), std::string::npos);
  EXPECT_NE(text.find("<div class=\"between-ranges-return\">\n  "
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"30\" width=\"150\">"),
            std::string::npos);
  EXPECT_NE(text.find("<polyline points=\"120,0 120,10 20,10 20,20\""), std::string::npos);
}

class one_name : public diagnostics::logical_locations::manager {
public:
  using key = diagnostics::logical_locations::key;
  const char *get_short_name(key) const override { return "f"; }
  const char *get_name_with_scope(key) const override { return "ns::f"; }
  const char *get_internal_name(key) const override { return nullptr; }
  diagnostics::logical_locations::kind get_kind(key) const override {
    return diagnostics::logical_locations::kind::function;
  }
  key get_parent(key) const override { return nullptr; }
};

TEST(PathHtml, StackFramesNest) {
  xml::element root("div", false);
  xml::printer xp(root);
  one_name names;
  int function = 0;
  diagnostics::html_stack_frame *frame =
      diagnostics::begin_html_stack_frame(xp, nullptr, &function, 1, &names);
  frame = diagnostics::begin_html_stack_frame(xp, frame, nullptr, 2, &names);
  EXPECT_EQ(frame->stack_depth, 2);
  frame = diagnostics::end_html_stack_frame(xp, frame);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->stack_depth, 1);
  frame = diagnostics::end_html_stack_frame(xp, frame);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(xp.current_element(), &root);
  pretty_printer pp;
  root.write_xml(&pp, 0, false);
  EXPECT_EQ(std::string(pp_current_text(&pp)),
            "<div><table class=\"stack-frame-with-margin\"><tr><td class=\"interprocmargin\" "
            "style=\"padding-left: 100px\"/><td class=\"stack-frame\"><div "
            "class=\"frame-funcname\"><span>ns::f</span></div></td></tr></table></div>");
}

} // namespace

namespace {

// SOURCE as one line of a file, with a rich location whose caret is at
// CARET_COLUMN of line 1 and the hints ADD puts on it, printed as text; the
// HTML form is printed too and must close every row it opens.
std::string print_hints(
    const char *source, int caret_column,
    const std::function<void(rich_loc &, line_map_builder &, const std::string &)> &add,
    bool escape = false, const char *name = "") {
  captured_context context;
  temp_source_file file(source);
  line_map_builder builder;
  builder.add_file(file.path());
  rich_loc richloc(builder.table(), builder.location(file.path(), 1, caret_column));
  richloc.escape_on_output = escape;
  add(richloc, builder, file.path());
  context.m_dc.m_source_printing.enabled = true;
  source_printing_policy policy(context.m_dc);
  pretty_printer pp;
  print_source_layout_text(policy, &pp, richloc, diagnostics::message_kind::error, nullptr);
  xml::element root("div", false);
  xml::printer xp(root);
  print_source_layout_html(policy, xp, richloc, diagnostics::message_kind::error, nullptr);
  EXPECT_EQ(xp.current_element(), &root) << name;
  return pp_current_text(&pp);
}

// An empty insertion at column 0 moves left of the row's start: the row it
// opens is ended too, not left without its newline.
TEST(FixitRows, EmptyInsertionAtColumnZeroEndsItsRow) {
  std::string text = print_hints("int x = y;\n", 5, [](rich_loc &r, line_map_builder &b,
                                                    const std::string &f) {
    r.add_fixit_insert_before(b.location(f, 1, 0), "");
  });
  EXPECT_EQ(text, " int x = y;\n     ^\n \n");
}

// A hint at column 0 ends before the line: it is not joined with the next
// hint through the bytes between them (there are none to read).
TEST(FixitRows, HintAtColumnZeroIsNotJoined) {
  std::string text = print_hints("int x = y;\n", 5, [](rich_loc &r, line_map_builder &b,
                                                    const std::string &f) {
    r.add_fixit_insert_before(b.location(f, 1, 0), "AA");
    r.add_fixit_insert_before(b.location(f, 1, 1), "B");
  });
  EXPECT_EQ(text, " int x = y;\n     ^\n AA\n B\n");
}

} // namespace

namespace {

// One line of source and the hints on it, printed with the caret at column 1.
struct hint_shape {
  int start, next; // next 0: an insertion at start
  const char *text;
};

struct printed_case {
  const char *name;
  const char *source;
  std::vector<hint_shape> hints;
  bool escape;
  const char *expected;
};

std::string print_case(const printed_case &c) {
  return print_hints(
      c.source, 1,
      [&](rich_loc &richloc, line_map_builder &builder, const std::string &path) {
        auto at = [&](int column) { return builder.location(path, 1, column); };
        for (const hint_shape &h : c.hints)
          richloc.add_fixit(at(h.start), at(h.next ? h.next : h.start), h.text, strlen(h.text));
      },
      c.escape, c.name);
}

// The columns were counted by hand.  "e" U+0301 "x": the mark is bytes 2
// and 3 and takes no column, so a hint on either byte goes to column 2 (the
// place of the "x"), and hints on both bytes share it.  A tab at the start
// of a line takes columns 1 to 8: a hint at the tab starts at column 1 (the
// caret's range covers the whole tab, so a replacement of exactly the tab
// needs no minus signs).
TEST(FixitRows, HintsOnZeroWidthCharactersAndTabs) {
  const char *mark = "e\xcc\x81x = 1;\n";
  const printed_case cases[] = {
      {"two removals on one mark", mark, {{2, 3, ""}, {3, 4, ""}}, false,
       " e\xcc\x81x = 1;\n ^\n  \n"},
      {"two insertions on one mark", mark, {{2, 0, "A"}, {3, 0, "B"}}, false,
       " e\xcc\x81x = 1;\n ^\n  A\xcc" "B\n"},
      {"two replacements on one mark", mark, {{2, 3, "A"}, {3, 4, "B"}}, false,
       " e\xcc\x81x = 1;\n ^\n  AB\n"},
      {"a removal of the letter and its mark", mark, {{1, 4, ""}}, false,
       " e\xcc\x81x = 1;\n ^\n -\n"},
      {"escaped, the mark takes eight columns", mark, {{2, 3, ""}, {3, 4, ""}}, true,
       " e<U+0301>x = 1;\n ^\n  --------\n"},
      {"an insertion at a tab", "\tint a;\n", {{1, 0, "X"}}, false, "         int a;\n ^       \n X\n"},
      {"a removal of a tab", "\tint a;\n", {{1, 2, ""}}, false,
       "         int a;\n ^       \n --------\n"},
      {"a replacement of a tab", "\tint a;\n", {{1, 2, "T"}}, false,
       "         int a;\n ^       \n T\n"},
      {"an insertion after a tab", "\tint a;\n", {{2, 0, "Y"}}, false,
       "         int a;\n ^       \n         Y\n"},
  };
  for (const printed_case &c : cases)
    EXPECT_EQ(print_case(c), c.expected) << c.name;
}

// A zero-width character that starts a line is quoted like any other: as it
// is, or escaped when the rich location asks for that.
TEST(SourceLines, ZeroWidthCharacterFirstOnTheLine) {
  const printed_case cases[] = {
      {"byte-order mark", "\xef\xbb\xbfint a;\n", {}, false, " \xef\xbb\xbfint a;\n ^\n"},
      {"zero-width space", "\xe2\x80\x8bint a;\n", {}, false, " \xe2\x80\x8bint a;\n ^\n"},
      {"combining mark", "\xcc\x81int a;\n", {}, false, " \xcc\x81int a;\n ^\n"},
      {"escaped zero-width space", "\xe2\x80\x8bint a;\n", {}, true,
       " <U+200B>int a;\n ^~~~\n"},
  };
  for (const printed_case &c : cases)
    EXPECT_EQ(print_case(c), c.expected) << c.name;
}

// Scrolling keeps every hint in view: the offset stops short of a hint left
// of where it would be; a hint without a column or a new line does not move
// it.
TEST_F(layout_test, HorizontalOffsetKeepsHintsInView) {
  temp_source_file wide(std::string(199, 'x') + "\n");
  m_builder.add_file(wide.path());
  m_options.max_width = 80;
  auto at_wide = [&](int column) { return m_builder.location(wide.path(), 1, column); };
  struct row {
    int start, next;
    const char *text;
    int offset;
  } rows[] = {
      {40, 40, "AB", 39},   // an insertion at column 40
      {60, 100, "", 59},    // a removal from column 60
      {100, 100, "AB", 81}, // already in view
      {0, 0, "AB", 81},     // no column
      {1, 1, "x\n", 81},    // a new line above
  };
  for (const row &r : rows) {
    rich_loc richloc(m_builder.table(), at_wide(150));
    richloc.add_fixit(at_wide(r.start), at_wide(r.next), r.text, strlen(r.text));
    source_layout layout(policy(), richloc, nullptr);
    EXPECT_EQ(layout.m_x_offset, r.offset) << r.start;
  }
}

} // namespace
