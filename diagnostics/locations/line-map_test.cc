// Line-map lookups and expansions over tables laid out by the builder.

#include "diagnostics/locations/line-map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/test-support.h"

namespace {

// Checks lookups, expansions, macro resolution, rich locations and fix-it hints, mostly over
// tables that the builder lays out. A typical test adds files, then macros, takes the table and
// compares results with locations the builder hands back or with values worked out from a map's
// start. The search tests also write the table's cached indices directly, so that lookups begin
// from good and bad guesses alike. The macro tests share one fixture, whose files and macros must
// be added in order, because the macros refer to locations in the files.
TEST(LineMapTest, LocationsZeroAndOneNeedNoTable) {
  resolved_location builtin = expand_location_no_table(BUILTINS_LOCATION);
  ASSERT_NE(builtin.file, nullptr);
  EXPECT_STREQ(builtin.file, "<built-in>");
  EXPECT_EQ(builtin.line, 0);
  EXPECT_EQ(builtin.column, 0);
  EXPECT_EQ(expand_location_no_table(UNKNOWN_LOCATION).file, nullptr);
  EXPECT_EQ(expand_location_1(nullptr, BUILTINS_LOCATION, false).line, 0);
  // An ordinary location does need a map, so without a table the lookup answers null instead of
  // dereferencing it.
  EXPECT_EQ(find_ordinary_map(nullptr, 1234), nullptr);
}

TEST(LineMapTest, OrdinaryArithmetic) {
  line_map_builder b;
  b.add_file("a.c", 10, 12, 5);
  const line_map_table *t = b.table();
  source_loc start = t->ordinary_maps[0].start_location;
  resolved_location at = expand_location_1(t, start, false);
  EXPECT_STREQ(at.file, "a.c");
  EXPECT_EQ(at.line, 10);
  // The map's first location has no column bits set, which reads as column 0 of its first line.
  EXPECT_EQ(at.column, 0);
  source_loc loc = b.location("a.c", 13, 7);
  EXPECT_EQ(loc, start + (source_loc(3) << 17) + (7 << 5));
  at = expand_location_1(t, loc, false);
  EXPECT_EQ(at.line, 13);
  EXPECT_EQ(at.column, 7);
  EXPECT_FALSE(at.sysp);
}

TEST(LineMapTest, PackedRanges) {
  line_map_builder b;
  source_loc s = 0x100000;
  b.add_file("a.c", 1, 12, 5, 0, false, LC_ENTER, s);
  const line_map_table *t = b.table();
  // With 5 range bits, 0x21 splits into column 1 (0x20) and a packed length of 1. The range thus
  // starts at 0x20 and finishes one column later, at 0x40; stripping clears just the low bits.
  source_range r = location_source_range(t, s + 0x21);
  EXPECT_EQ(r.start, s + 0x20);
  EXPECT_EQ(r.finish, s + 0x40);
  EXPECT_EQ(strip_location_range(t, s + 0x21), s + 0x20);
  // The builder packs a range of one line that fits the range bits.
  source_loc packed = b.range(b.location("a.c", 2, 3), b.location("a.c", 2, 3),
                              b.location("a.c", 2, 9));
  // A value below the ad-hoc base shows that no side entry was needed: caret and start coincide,
  // and the finish is 9 - 3 = 6 columns on, which fits in 5 bits. Caret and start hence both
  // expand to column 3.
  EXPECT_LT(packed, LINE_MAP_ADHOC_BASE);
  EXPECT_EQ(expand_location_1(t, packed, false, location_aspect::finish).column, 9);
  EXPECT_EQ(expand_location_1(t, packed, false, location_aspect::start).column, 3);
  EXPECT_EQ(expand_location_1(t, packed, false).column, 3);
}

// Past the limit the low bits no longer encode a length, even though the map was added with 5
// range bits. The same offset 0x21 that unpacks to a range in PackedRanges must here come back
// unchanged as both ends.
TEST(LineMapTest, NoPackedRangeAboveTheLimit) {
  line_map_builder b;
  source_loc s = LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES + 0x1000;
  b.add_file("a.c", 1, 12, 5, 0, false, LC_ENTER, s);
  const line_map_table *t = b.table();
  source_range r = location_source_range(t, s + 0x21);
  EXPECT_EQ(r.start, s + 0x21);
  EXPECT_EQ(r.finish, s + 0x21);
}

TEST(LineMapTest, AdhocRangesAndAspects) {
  line_map_builder b;
  b.add_file("a.c");
  source_loc caret = b.location("a.c", 4, 6);
  // This range cannot be packed, since its start differs from the caret and its finish is on
  // another line, so it gets an ad-hoc location.
  source_loc loc = b.range(caret, b.location("a.c", 4, 2), b.location("a.c", 5, 3));
  const line_map_table *t = b.table();
  EXPECT_GE(loc, LINE_MAP_ADHOC_BASE);
  EXPECT_EQ(location_locus(t, loc), caret);
  resolved_location c = expand_location_1(t, loc, false);
  resolved_location s = expand_location_1(t, loc, false, location_aspect::start);
  resolved_location f = expand_location_1(t, loc, false, location_aspect::finish);
  EXPECT_EQ(c.line * 100 + c.column, 406);
  EXPECT_EQ(s.line * 100 + s.column, 402);
  EXPECT_EQ(f.line * 100 + f.column, 503);
  EXPECT_EQ(strip_location_range(t, loc), caret);
}

TEST(LineMapTest, WithoutMacroMapsEverythingBelowAdhocIsOrdinary) {
  line_map_builder b;
  b.add_file("a.c");
  b.add_file("b.c", 1, 12, 0, 0, false, LC_ENTER, 0x3000000000000000ull);
  const line_map_table *t = b.table();
  // With no macro maps the macro region is empty, so its lower bound falls back to the ad-hoc base
  // and the ordinary region reaches all the way up to it.
  EXPECT_EQ(lowest_macro_location(t), LINE_MAP_ADHOC_BASE);
  source_loc high = 0x3900000000000000ull + 0x5000;
  EXPECT_FALSE(location_is_from_macro_expansion(t, high));
  // The location lies far above the start of b.c, the last map, which has no successor to end it.
  // The lookup must still give that map and not take the high value for a macro token.
  const line_map *map = find_line_map(t, high);
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(is_macro_map(map));
  EXPECT_STREQ(expand_location_1(t, high, false).file, "b.c");
}

// Every location of many maps is found, whatever the cached index was.
TEST(LineMapTest, OrdinarySearchAgainstAScan) {
  line_map_builder b;
  for (int i = 0; i < 97; i++)
    b.add_file("f" + std::to_string(i) + ".c", uint32_t(i + 1));
  const line_map_table *t = b.table();
  // The fixed seed makes the sequence the same on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(17);
  for (int round = 0; round < 2000; round++) {
    unsigned want = random() % 97;
    // A random cached index makes the lookup start from a hint that may be right, too low or too
    // high; the answer must not depend on it, and the cache must end up at the map found.
    t->ordinary_cache = random() % 97;
    source_loc loc = t->ordinary_maps[want].start_location + (random() % (1u << 30));
    const line_map_ordinary *map = find_ordinary_map(t, loc);
    ASSERT_EQ(map, &t->ordinary_maps[want]) << "round " << round;
    EXPECT_EQ(t->ordinary_cache, want);
    // A second lookup in the same map is a hit of the cached index.
    EXPECT_EQ(find_ordinary_map(t, loc + 1), map);
    EXPECT_EQ(t->ordinary_cache, want);
  }
  // The boundaries between neighbours, from a cached index on either side: a
  // map's first location after a lookup in the map before it, and the last
  // location of the map before after a lookup in the map itself.
  for (unsigned i = 1; i < 97; i++) {
    // Maps are found by start alone, so the location just below one map's start belongs to the map
    // before it. Seeding the cache with the neighbour catches an off-by-one in the cache check on
    // either side of the boundary.
    source_loc first = t->ordinary_maps[i].start_location;
    t->ordinary_cache = i - 1;
    ASSERT_EQ(find_ordinary_map(t, first), &t->ordinary_maps[i]) << "map " << i;
    resolved_location x = expand_location_1(t, first, false);
    // File fN.c was added with first line N + 1, so for i = 1 the text must be "f1.c:2".
    EXPECT_EQ(std::string(x.file) + ":" + std::to_string(x.line),
              "f" + std::to_string(i) + ".c:" + std::to_string(i + 1));
    t->ordinary_cache = i;
    ASSERT_EQ(find_ordinary_map(t, first - 1), &t->ordinary_maps[i - 1]) << "map " << i;
  }
}

TEST(LineMapTest, MacroSearchAgainstAScan) {
  line_map_builder b;
  b.add_file("a.c");
  source_loc def = b.location("a.c", 1, 1);
  for (int i = 0; i < 40; i++) {
    // The macros get 1 to 5 tokens in turn, so the maps differ in size and a search cannot get by
    // with a fixed stride.
    std::vector<std::pair<source_loc, source_loc>> tokens(size_t(i % 5 + 1), {def, def});
    b.add_macro("M" + std::to_string(i), b.location("a.c", 2 + i, 1), tokens);
  }
  const line_map_table *t = b.table();
  // Macro maps are laid out downwards: the one added last, index 39, has the lowest start. The
  // macro search therefore runs over starts that fall as the index rises, the reverse of the
  // ordinary maps.
  EXPECT_EQ(lowest_macro_location(t), t->macro_maps[39].start_location);
  std::mt19937 random(5);
  for (int round = 0; round < 2000; round++) {
    unsigned want = random() % 40;
    t->macro_cache = random() % 40;
    const line_map_macro &m = t->macro_maps[want];
    // The offset stays below token_count, since a macro map covers one location per token and the
    // next value up belongs to something else.
    source_loc loc = m.start_location + random() % m.token_count;
    EXPECT_TRUE(location_is_from_macro_expansion(t, loc));
    EXPECT_EQ(find_line_map(t, loc), &m) << "round " << round;
    // Each map's macro names it, whatever maps came after it.
    EXPECT_EQ(line_map_builder::macro_name(m.macro), "M" + std::to_string(want));
    EXPECT_EQ(b.macro_token("M" + std::to_string(want), 0), m.start_location);
  }
}

// A macro M defined on line 1 (tokens "x" from the definition and the
// argument spelt on line 5) and expanded on line 5; a macro S spelt in a
// system header.
struct macro_fixture {
  line_map_builder b;
  source_loc def_x, arg, expansion, s_token;
  const line_map_table *t;
  macro_fixture() {
    b.add_file("a.c");
    b.add_file("sys.h", 1, 12, 5, 0, true);
    b.add_file("a.c", 5, 12, 5, 0, false, LC_LEAVE);
    def_x = b.location("a.c", 1, 11);
    arg = b.location("a.c", 5, 7);
    expansion = b.location("a.c", 5, 3);
    b.add_macro("M", expansion, {{def_x, def_x}, {arg, b.location("a.c", 1, 13)}});
    b.add_macro("S", b.location("a.c", 6, 4),
                {{b.location("sys.h", 2, 9), b.location("sys.h", 2, 9)}});
    s_token = b.macro_token("S", 0);
    t = b.table();
  }
};

TEST(LineMapTest, ResolveKinds) {
  macro_fixture f;
  // Token 1 of M is the argument, the one for which the three kinds give three different answers:
  // the expansion at 5:3, the spelling at 5:7 and the definition at 1:13.
  source_loc token1 = f.b.macro_token("M", 1);
  const line_map_ordinary *map = nullptr;
  EXPECT_EQ(resolve_location(f.t, token1, location_resolution_kind::expansion_point, &map),
            f.expansion);
  EXPECT_STREQ(map->file_name, "a.c");
  EXPECT_EQ(resolve_location(f.t, token1, location_resolution_kind::spelling, &map), f.arg);
  EXPECT_EQ(resolve_location(f.t, token1, location_resolution_kind::definition, &map),
            f.b.location("a.c", 1, 13));
  // Location 1 belongs to no map, so it resolves to itself and the map pointer, still set from the
  // call before, must be reset to null.
  EXPECT_EQ(resolve_location(f.t, 1, location_resolution_kind::spelling, &map), 1u);
  EXPECT_EQ(map, nullptr);
}

TEST(LineMapTest, MacroDefinitionTokens) {
  macro_fixture f;
  // Token 0 counts as part of the definition because its two locations agree; token 1, an
  // argument, does not. The last check passes def_x, a plain source location on the definition's
  // line, which is no macro token and so gives false as well.
  EXPECT_TRUE(location_in_macro_definition(f.t, f.b.macro_token("M", 0)));
  EXPECT_FALSE(location_in_macro_definition(f.t, f.b.macro_token("M", 1)));
  EXPECT_FALSE(location_in_macro_definition(f.t, f.def_x));
}

TEST(LineMapTest, SystemHeaderSpellingsUnwindToTheExpansion) {
  macro_fixture f;
  EXPECT_EQ(first_non_macro_location(f.t, f.def_x), f.def_x);
  // The token of S is spelt in sys.h, a system header, so expansion leaves that spelling and
  // reports the place in user code where S was expanded, 6:4.
  resolved_location s = expand_location_1(f.t, f.s_token, false);
  EXPECT_STREQ(s.file, "a.c");
  EXPECT_EQ(s.line, 6);
  EXPECT_EQ(s.column, 4);
  // The token of M is spelt in a.c, so without the expansion-point flag it stays at its spelling,
  // 1:11 (111). With the flag set it goes to 5:3 (503).
  resolved_location m = expand_location_1(f.t, f.b.macro_token("M", 0), false);
  EXPECT_EQ(m.line * 100 + m.column, 111);
  resolved_location e = expand_location_1(f.t, f.b.macro_token("M", 0), true);
  EXPECT_EQ(e.line * 100 + e.column, 503);
  EXPECT_TRUE(location_in_system_header(f.t, f.b.location("sys.h", 2, 1)));
  EXPECT_FALSE(location_in_system_header(f.t, f.arg));
  const line_map *map = find_line_map(f.t, f.s_token);
  EXPECT_TRUE(is_macro_map(map));
  // The map is passed in and out: it enters as the macro map of the token and leaves as the
  // ordinary map of the result, which the next check relies on.
  EXPECT_EQ(macro_location_to_expansion_point(f.t, f.s_token, &map), f.b.location("a.c", 6, 4));
  EXPECT_FALSE(is_macro_map(map));
}

TEST(LineMapDeathTest, BrokenInvariantsReachTheAssertionRoutine) {
  line_map_builder b;
  b.add_file("a.c");
  const line_map_table *t = b.table();
  source_loc loc = b.location("a.c", 1, 1);
  // The cast forces an aspect value that the routine does not accept. The expected text is matched
  // against what the dying process prints, so the assertion message has to contain the function's
  // name.
  EXPECT_DEATH(expand_location_1(t, loc, false, static_cast<location_aspect>(3)),
               "expand_location_1");
  EXPECT_DEATH(linemap_expand_location(t, nullptr, loc), "linemap_expand_location");
}

TEST(LineMapTest, BuilderDescriptions) {
  line_map_builder b;
  std::string error;
  ASSERT_TRUE(b.parse("# two files\nfile a.c\nfile b.h from=a.c:3:10 sys\n"
                      "file a.c first=4 reason=1\nmacro M at=a.c:5:1 tokens=a.c:1:9/a.c:1:9\n",
                      &error))
      << error;
  const line_map_table *t = b.table();
  ASSERT_EQ(t->ordinary_used, 3u);
  // Both maps of a.c must share one name pointer, not just equal text, because touches_line
  // compares file names by pointer.
  EXPECT_EQ(t->ordinary_maps[0].file_name, t->ordinary_maps[2].file_name);
  EXPECT_EQ(t->ordinary_maps[1].included_from, b.location("a.c", 3, 10));
  EXPECT_EQ(t->ordinary_maps[1].sysp, 1);
  EXPECT_EQ(find_ordinary_map(t, b.location("a.c", 5, 1)), &t->ordinary_maps[2]);
  EXPECT_EQ(find_ordinary_map(t, b.location("a.c", 2, 1)), &t->ordinary_maps[0]);
  EXPECT_EQ(t->macro_used, 1u);
  struct {
    const char *text, *error;
  } bad[] = {
      {"file", "line 1: missing name"},
      {"file a.c columns=x", "line 1: bad value of columns"},
      {"file a.c colour=1", "line 1: unknown attribute colour"},
      {"frob a.c", "line 1: unknown keyword frob"},
      {"file a.c\nmacro M at=a.c:1:1", "line 2: a macro needs at= and tokens="},
      {"file a.c from=nowhere", "line 1: expected FILE:LINE:COL: nowhere"},
      {"file a.c\nfile b.c start=10", "line 2: bad value of start"},
      // b.c gets its map from the from= on the same line, after 0x82.
      {"file a.c start=82 from=b.c:1:1", "line 1: bad value of start"},
      {"file a.c start=82x", "line 1: bad value of start"},
  };
  for (const auto &row : bad) {
    line_map_builder c;
    std::string why;
    EXPECT_FALSE(c.parse(row.text, &why)) << row.text;
    EXPECT_EQ(why, row.error);
  }
  // A number ends at the end of its text, not at a NUL inside it.
  line_map_builder d;
  std::string why;
  // The explicit length 30 keeps the trailing NUL in the string, which a plain C string would
  // lose. The parser must report the NUL as part of the bad text, hence 39 bytes in the expected
  // message: 38 visible ones and the NUL.
  EXPECT_FALSE(d.parse(std::string("file a.c\nfile b.c from=a.c:2:\0", 30), &why));
  EXPECT_EQ(why, std::string("line 2: expected FILE:LINE:COL: a.c:2:\0", 39));
}

TEST(RichLocationTest, RangesInlineThenHeap) {
  // A null table will do, as the test only stores locations and never expands them.
  rich_loc richloc(nullptr, 1);
  for (int i = 1; i < 4; i++)
    richloc.add_range(source_loc(i + 10));
  EXPECT_EQ(richloc.num_ranges(), 4);
  // The primary range and two more fill the three inline slots, and the fourth opens the heap part
  // at 16. It is full at 3 + 16 = 19 ranges, so the twentieth doubles it to 32.
  EXPECT_EQ(richloc.range_heap_capacity(), 16);
  for (int i = 4; i < 19; i++)
    richloc.add_range(source_loc(i + 10));
  EXPECT_EQ(richloc.range_heap_capacity(), 16);
  richloc.add_range(99);
  EXPECT_EQ(richloc.num_ranges(), 20);
  EXPECT_EQ(richloc.range_heap_capacity(), 32);
  EXPECT_EQ(richloc.range_at(19).location, 99u);
  // Index 3 is the first heap slot and 19 the last one used, so these two reads check both the
  // inline offset and that growing kept the earlier elements.
  EXPECT_EQ(richloc.range_at(3).location, 13u);
}

TEST(RichLocationTest, ExpandedPrimaryAndColumnOverride) {
  line_map_builder b;
  b.add_file("a.c");
  const line_map_table *t = b.table();
  rich_loc plain(t, b.location("a.c", 3, 4));
  // An override of 0 means none, so the real column 4 stays; an override of 9 replaces the column
  // and leaves the line alone.
  plain.set_column_override(0);
  EXPECT_EQ(plain.expanded_primary_location().column, 4);
  rich_loc moved(t, b.location("a.c", 3, 4));
  moved.set_column_override(9);
  EXPECT_EQ(moved.expanded_primary_location().column, 9);
  EXPECT_EQ(moved.expanded_primary_location().line, 3);
}

TEST(RichLocationTest, FixitsTouchLines) {
  line_map_builder b;
  b.add_file("a.c");
  b.add_file("b.c");
  const line_map_table *t = b.table();
  rich_loc richloc(t, b.location("a.c", 3, 4));
  richloc.add_fixit_insert_before(b.location("a.c", 3, 1), "x\n");
  richloc.add_fixit_insert_before(b.location("a.c", 3, 4), "");
  for (int i = 0; i < 3; i++)
    richloc.add_fixit_remove(b.location("b.c", 1, 1), b.location("b.c", 1, 2));
  EXPECT_EQ(richloc.num_fixit_hints(), 5);
  // Two hints fit inline, so the other three open the heap part with its first capacity of 16.
  EXPECT_EQ(richloc.fixit_heap_capacity(), 16);
  EXPECT_FALSE(richloc.seen_impossible_fixit);
  // The name has to come from the table, since touches_line compares pointers and a literal "a.c"
  // would not match.
  const char *a = t->ordinary_maps[0].file_name;
  EXPECT_TRUE(richloc.fixit_at(0).ends_with_newline());
  EXPECT_FALSE(richloc.fixit_at(1).ends_with_newline());
  // A rich location takes no hint over several lines (see the next test),
  // but the question is still answered for one.
  char text[] = "x\n";
  fixit_edit hint{b.location("a.c", 3, 4), b.location("a.c", 5, 1), text, 2};
  EXPECT_FALSE(hint.touches_line(t, a, 2));
  EXPECT_TRUE(hint.touches_line(t, a, 3));
  EXPECT_TRUE(hint.touches_line(t, a, 5));
  EXPECT_FALSE(hint.touches_line(t, a, 6));
  EXPECT_FALSE(richloc.fixit_at(4).touches_line(t, a, 1));
}

// The hints a rich location refuses, each setting the seen-impossible flag
// and leaving the hints before and after it in place.
TEST(RichLocationTest, HintsThatCannotBeExpressedAreRefused) {
  line_map_builder b;
  b.add_file("a.c");
  b.add_file("b.c");
  const line_map_table *t = b.table();
  auto a = [&](int line, int column) { return b.location("a.c", line, column); };
  struct row {
    source_loc start, next;
    const char *text;
    bool taken;
  } rows[] = {
      {a(3, 4), a(5, 1), "x", false},       // over three lines
      {a(3, 4), a(4, 1), "", false},        // to the start of the next line
      {a(3, 4), a(3, 6), "ab\n", false},    // a replacement ending in a newline
      {a(3, 1), a(3, 2), "ab\n", false},    // ... even at column 1
      {a(3, 4), a(3, 4), "a\nb", false},    // a newline inside an insertion
      {a(3, 1), a(3, 1), "a\nb\n", false}, // ... and one at its end too
      {a(3, 4), a(3, 4), "a\n", false},     // a line inserted mid-line
      {a(3, 6), a(3, 4), "x", false},       // ending before it starts
      {a(3, 4), b.location("b.c", 3, 6), "x", false}, // into another file
      {a(3, 1), a(3, 1), "a\n", true},      // a line inserted before line 3
      {a(3, 1), a(3, 1), "\n", true},       // an empty line inserted
      {a(3, 4), a(3, 6), "ab", true},
      {a(3, 4), a(3, 4), "", true},
      {a(3, 0), a(3, 0), "z", true},        // no column: kept, as the client gave it
  };
  for (const row &r : rows) {
    rich_loc richloc(t, a(3, 4));
    // Each row's hint is placed between two valid ones, so a refusal that drops or overwrites a
    // neighbour shows up as a wrong count, or as a wrong first or last text.
    richloc.add_fixit_insert_before(a(3, 2), "before");
    richloc.add_fixit(r.start, r.next, r.text, strlen(r.text));
    richloc.add_fixit_insert_before(a(3, 8), "after");
    EXPECT_EQ(richloc.seen_impossible_fixit, !r.taken) << r.text;
    ASSERT_EQ(richloc.num_fixit_hints(), r.taken ? 3 : 2) << r.text;
    EXPECT_STREQ(richloc.fixit_at(0).text, "before");
    EXPECT_STREQ(richloc.fixit_at(richloc.num_fixit_hints() - 1).text, "after");
  }
}

// A classification made at a location applies to the diagnostics at and
// after it in the table's order, not to those before it.
TEST(LineMapContextTest, ClassificationAppliesFromItsLocationOn) {
  captured_context captured;
  diagnostics::context &dc = captured.m_dc;
  line_map_builder b;
  b.add_file("a.c");
  const line_map_table *t = b.table();
  dc.set_option_count(10);
  dc.classify_diagnostics(3, diagnostics::message_kind::ignored, b.location("a.c", 5, 1));
  for (int line : {2, 5, 7}) {
    dc.begin_group();
    rich_loc richloc(t, b.location("a.c", line, 1));
    dc.diagnostic_impl(&richloc, nullptr, 3, "w", nullptr, diagnostics::message_kind::warning);
    dc.end_group();
  }
  EXPECT_EQ(captured.text(), "a.c:2: warning: w\n");
}

// Escaping works byte by byte: the two bytes of a UTF-8 letter become two octal escapes. The row
// with 0x7f and "~" marks the upper edge, where 0x7e is printed as it is and 0x7f is escaped.
TEST(RichLocationTest, EscapedStrings) {
  struct {
    const char *text, *escaped;
  } rows[] = {
      {"a\t\"\\", "\"a\\t\\\"\\\\\""},
      {"\xc3\xa9.c", "\"\\303\\251.c\""},
      {"line\n", "\"line\\n\""},
      {"\x01\x7f ~", "\"\\001\\177 ~\""},
      {"", "\"\""},
  };
  for (const auto &row : rows) {
    pretty_printer pp;
    print_escaped_string(&pp, row.text);
    EXPECT_STREQ(pp_current_text(&pp), row.escaped) << row.text;
  }
}

} // namespace
