// The DWARF reader over crafted sections: the failure table (each message
// with its error number, and what still works after it), the readers' edge
// cases and the lookup rules for rows, functions and inlined calls.
// Offsets in the expected messages are counted by hand from the layouts
// written out beside each case.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "backtrace/dwarf-test-util.h"

using namespace dwarf_test;

namespace {

struct module {
  buf sec[DEBUG_MAX];
  dwarf_sections sections() const {
    dwarf_sections s{};
    for (int i = 0; i < DEBUG_MAX; ++i) {
      s.data[i] = sec[i].b.empty() ? nullptr : sec[i].b.data();
      s.size[i] = sec[i].b.size();
    }
    return s;
  }
};

struct harness {
  trace_state *state = trace_create_state(nullptr);
  std::deque<module> modules;
  std::vector<std::string> errors;
  std::vector<std::string> frames;
  // The frame callback stops the walk at this report (1-based); 0 never.
  size_t stop_at = 0;

  static void on_error(void *data, const char *msg, int errnum) {
    static_cast<harness *>(data)->errors.push_back(std::string(msg) + " (" +
                                                   std::to_string(errnum) + ")");
  }
  static int on_frame(void *data, uintptr_t, const char *file, int line, const char *fn) {
    auto *h = static_cast<harness *>(data);
    h->frames.push_back(std::string(fn ? fn : "??") + " " + (file ? file : "??") + ":" +
                        std::to_string(line));
    return h->stop_at != 0 && h->frames.size() >= h->stop_at;
  }

  // Builds M's data and, when that succeeds, appends it to the state's list.
  dwarf_data *build(const module &m, int be = 0, dwarf_data *alt = nullptr) {
    modules.push_back(m);
    dwarf_sections s = modules.back().sections();
    dwarf_data *d = dwarf_build_module_data(state, 0, &s, be, alt, on_error, this);
    if (d != nullptr) {
      dwarf_data **tail = &state->fileline_data;
      while (*tail != nullptr)
        tail = &(*tail)->next;
      *tail = d;
    }
    return d;
  }
  std::vector<std::string> lookup(uintptr_t pc) {
    frames.clear();
    dwarf_fileline_lookup(state, pc, on_frame, on_error, this);
    return frames;
  }
};

using strings = std::vector<std::string>;

buf zeros(buf b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    b.u8(0);
  return b;
}

// Abbreviations of the usual unit: a compile unit, abstract functions (4),
// a function with its range (2) and inlined calls (3).
std::vector<abbrev_def> usual_abbrevs() {
  return {
      {1, DW_TAG_compile_unit, true,
       {{DW_AT_name, DW_FORM_string, 0},
        {DW_AT_comp_dir, DW_FORM_string, 0},
        {DW_AT_stmt_list, DW_FORM_sec_offset, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data8, 0}}},
      {2, DW_TAG_subprogram, true,
       {{DW_AT_name, DW_FORM_string, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0}}},
      {3, DW_TAG_inlined_subroutine, true,
       {{DW_AT_abstract_origin, DW_FORM_ref4, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0},
        {DW_AT_call_file, DW_FORM_data1, 0},
        {DW_AT_call_line, DW_FORM_data1, 0}}},
      {4, DW_TAG_subprogram, false, {{DW_AT_name, DW_FORM_string, 0}}},
  };
}

struct usual {
  uint64_t low = 0x1000;
  uint64_t stmt_list = 0;
  std::string name = "a.c";
  unsigned call_file = 1;
  uint64_t g_origin = 41;
  uint64_t h_origin = 44;
  unit_opts uo;
};

// The entries of the usual version 4 unit, with their offsets in the unit:
//   11 compile unit "a.c" in "/src", [low, low + 0x100)
//   41 abstract "g", 44 abstract "h"
//   47 "f" [low, low + 0x100)
//   62   g inlined at [low + 0x10, low + 0x30), called from file 1 line 20
//   81     h inlined at [low + 0x18, low + 0x20), called from file 1 line 30
//  100 the ends of h's, g's, f's and the unit's children
buf usual_dies(const usual &p) {
  buf d(p.uo.be);
  d.uleb(1).str(p.name).str("/src").u32(p.stmt_list).u64(p.low).u64(0x100);
  d.uleb(4).str("g");
  d.uleb(4).str("h");
  d.uleb(2).str("f").u64(p.low).u32(0x100);
  d.uleb(3).u32(p.g_origin).u64(p.low + 0x10).u32(0x20).u8(p.call_file).u8(20);
  d.uleb(3).u32(p.h_origin).u64(p.low + 0x18).u32(8).u8(p.call_file).u8(30);
  d.raw({0, 0, 0, 0});
  return d;
}

// Rows: low line 10, low + 0x10 line 11, low + 0x18 line 12, low + 0x20
// line 13, end at low + 0x100.  The program starts at offset 37 of a
// version 4 table with no include directories and the one file "a.c".
ops usual_rows(uint64_t low, bool be = false) {
  ops o(be);
  o.set_address(low).advance_line(9).copy();
  o.special(1, 0x10).special(1, 8).special(1, 8);
  o.advance_pc(0xe0).end_sequence();
  return o;
}

line_opts usual_line_opts(int version = 4) {
  line_opts lo;
  lo.version = version;
  if (version >= 5) {
    lo.dirs = {"/src"};
    lo.files = {{"a.c", 0}, {"a.c", 0}};
  } else {
    lo.files = {{"a.c", 0}};
  }
  return lo;
}

module usual_module(const usual &p = usual()) {
  module m;
  m.sec[DEBUG_INFO] = unit(usual_dies(p), p.uo);
  m.sec[DEBUG_ABBREV] = abbrev_table(usual_abbrevs(), p.uo.be);
  line_opts lo = usual_line_opts(p.uo.version >= 5 ? 5 : 4);
  lo.be = p.uo.be;
  m.sec[DEBUG_LINE] = line_program(lo, usual_rows(p.low, p.uo.be));
  return m;
}

// A second usual unit at 0x2000 named "b.c", with its own line table after
// the first: lookups in it show that a broken first unit spoils nothing else.
void add_second_unit(module *m, const line_opts &lo = usual_line_opts()) {
  usual p;
  p.low = 0x2000;
  p.name = "b.c";
  p.stmt_list = m->sec[DEBUG_LINE].size();
  m->sec[DEBUG_INFO].append(unit(usual_dies(p), unit_opts()));
  line_opts b = lo;
  b.files = {{"b.c", 0}};
  m->sec[DEBUG_LINE].append(line_program(b, usual_rows(0x2000)));
}

const strings second_unit_frames = {"h /src/b.c:12", "g /src/b.c:30", "f /src/b.c:20"};

TEST(DwarfLookup, UsualUnitGivesFunctionsInlinedCallsAndLines) {
  harness h;
  ASSERT_NE(h.build(usual_module()), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"f /src/a.c:10"});
  EXPECT_EQ(h.lookup(0x1012), (strings{"g /src/a.c:11", "f /src/a.c:20"}));
  // Two nested inlined calls: the innermost with the row's line, each caller
  // with the call line of the call inside it.
  EXPECT_EQ(h.lookup(0x1019), (strings{"h /src/a.c:12", "g /src/a.c:30", "f /src/a.c:20"}));
  EXPECT_EQ(h.lookup(0x10ff), strings{"f /src/a.c:13"});
  EXPECT_EQ(h.lookup(0x1100), strings{"?? ??:0"});
  EXPECT_EQ(h.lookup(0xfff), strings{"?? ??:0"});
  EXPECT_TRUE(h.errors.empty());
}

TEST(DwarfLookup, EveryVersionFormatAndByteOrder) {
  for (int version : {2, 3, 4, 5}) {
    for (bool dwarf64 : {false, true}) {
      for (bool be : {false, true}) {
        usual p;
        p.uo.version = version;
        p.uo.dwarf64 = dwarf64;
        p.uo.be = be;
        // The 64-bit header is 12 bytes longer before the first entry (the
        // escape and the longer offset); version 5 adds the unit type.
        size_t header = (dwarf64 ? 23 : 11) + (version >= 5 ? 1 : 0);
        p.g_origin = header + (dwarf64 ? 34 : 30);
        buf dies(be);
        dies.uleb(1).str("a.c").str("/src");
        dies.u(0, dwarf64 ? 8 : 4).u64(0x1000).u64(0x100);
        dies.uleb(4).str("g");
        dies.uleb(2).str("f").u64(0x1000).u32(0x100);
        dies.uleb(3).u(p.g_origin, 4).u64(0x1010).u32(0x20).u8(1).u8(20);
        dies.raw({0, 0, 0});
        module m;
        m.sec[DEBUG_INFO] = unit(dies, p.uo);
        std::vector<abbrev_def> abbrevs = usual_abbrevs();
        abbrevs[2].children = true;
        m.sec[DEBUG_ABBREV] = abbrev_table(abbrevs, be);
        line_opts lo = usual_line_opts(version >= 5 ? 5 : version);
        lo.dwarf64 = dwarf64;
        lo.be = be;
        m.sec[DEBUG_LINE] = line_program(lo, usual_rows(0x1000, be));
        harness h;
        SCOPED_TRACE("version " + std::to_string(version) + (dwarf64 ? " 64-bit" : "") +
                     (be ? " big-endian" : ""));
        ASSERT_NE(h.build(m, be), nullptr);
        // h's entry is left out here: its call stays empty.
        EXPECT_EQ(h.lookup(0x1019), (strings{"g /src/a.c:12", "f /src/a.c:20"}));
        EXPECT_EQ(h.lookup(0x1030), strings{"f /src/a.c:13"});
        EXPECT_TRUE(h.errors.empty()) << h.errors[0];
      }
    }
  }
}

// ---- Failures while the module's unit list is built -----------------------

// A unit whose compile-unit entry has the given attributes and bytes.
module unit_with(const std::vector<std::array<int64_t, 3>> &attrs, const buf &values,
                 unit_opts uo = unit_opts()) {
  module m;
  buf dies;
  dies.uleb(1).append(values).u8(0);
  m.sec[DEBUG_INFO] = unit(dies, uo);
  m.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, false, attrs}});
  return m;
}

unit_opts v5_unit() {
  unit_opts uo;
  uo.version = 5;
  return uo;
}

// The first 8 bytes of a .debug_rnglists header (length, version, address
// and selector sizes); the offset count follows.
buf &rnglists_header(module *m, uint32_t length) {
  return m->sec[DEBUG_RNGLISTS].u32(length).u16(5).u8(8).u8(0);
}

struct build_failure {
  const char *what;
  std::function<module()> make;
  strings errors;
};

TEST(DwarfBuild, FailureTable) {
  const std::vector<build_failure> cases = {
      {"unit longer than the section",
       [] {
         module m = usual_module();
         m.sec[DEBUG_INFO].b.resize(94);
         return m;
       },
       {"DWARF underflow in .debug_info at 4 (0)"}},
      {"three bytes of a unit length",
       [] {
         module m = usual_module();
         m.sec[DEBUG_INFO].b = {1, 0, 0};
         return m;
       },
       {"DWARF underflow in .debug_info at 0 (0)"}},
      {"version 6",
       [] {
         module m = usual_module();
         m.sec[DEBUG_INFO].b[4] = 6;
         return m;
       },
       {"unrecognized DWARF version in .debug_info at 6 (-1)"}},
      {"version 1",
       [] {
         module m = usual_module();
         m.sec[DEBUG_INFO].b[4] = 1;
         return m;
       },
       {"unrecognized DWARF version in .debug_info at 6 (-1)"}},
      {"abbreviation offset past the section",
       [] {
         usual p;
         p.uo.abbrev_offset = 1000;
         return usual_module(p);
       },
       {"abbrev offset out of range (0)"}},
      {"abbreviation table cut inside an entry",
       [] {
         module m = usual_module();
         m.sec[DEBUG_ABBREV].b.resize(4);  // code 1, tag, children, name
         return m;
       },
       {"DWARF underflow in .debug_abbrev at 4 (0)"}},
      {"abbreviation code that the table lacks",
       [] {
         module m = usual_module();
         m.sec[DEBUG_INFO].b[11] = 9;
         return m;
       },
       {"invalid abbreviation code (0)"}},
      {"unknown form",
       [] { return unit_with({{DW_AT_name, 0x50, 0}}, buf()); },
       {"unrecognized DWARF form in .debug_info at 12 (-1)"}},
      {"indirect form naming no form",
       [] { return unit_with({{DW_AT_name, DW_FORM_indirect, 0}}, buf().uleb(0x7777)); },
       {"unrecognized DWARF form in .debug_info at 15 (-1)"}},
      {"indirect form naming an implicit constant",
       [] {
         return unit_with({{DW_AT_name, DW_FORM_indirect, 0}},
                          buf().uleb(DW_FORM_implicit_const));
       },
       {"DW_FORM_indirect to DW_FORM_implicit_const in .debug_info at 13 (0)"}},
      {"string offset past .debug_str",
       [] {
         module m = unit_with({{DW_AT_name, DW_FORM_strp, 0}}, buf().u32(4));
         m.sec[DEBUG_STR].str("abc");
         return m;
       },
       {"DW_FORM_strp out of range in .debug_info at 16 (0)"}},
      // A text that is not terminated inside its section counts as lying
      // outside it.
      {"string offset whose text runs off .debug_str",
       [] {
         module m = unit_with({{DW_AT_name, DW_FORM_strp, 0}}, buf().u32(4));
         m.sec[DEBUG_STR].str("abc").raw({'d', 'e'});
         return m;
       },
       {"DW_FORM_strp out of range in .debug_info at 16 (0)"}},
      {"line string offset past .debug_line_str",
       [] {
         module m = unit_with({{DW_AT_comp_dir, DW_FORM_line_strp, 0}}, buf().u32(9));
         m.sec[DEBUG_LINE_STR].str("abc");
         return m;
       },
       {"DW_FORM_line_strp out of range in .debug_info at 16 (0)"}},
      {"string index past .debug_str_offsets",
       [] {
         module m = unit_with({{DW_AT_str_offsets_base, DW_FORM_sec_offset, 0},
                               {DW_AT_name, DW_FORM_strx1, 0}},
                              buf().u32(8).u8(2), v5_unit());
         // Header of 8 bytes, then entries 0 and 1; entry 2 lies beyond.
         m.sec[DEBUG_STR_OFFSETS].u32(12).u16(5).u16(0).u32(0).u32(4);
         m.sec[DEBUG_STR].str("abc").str("def");
         return m;
       },
       {"DW_FORM_strx value out of range (0)"}},
      {"string index whose entry lies past .debug_str",
       [] {
         module m = unit_with({{DW_AT_str_offsets_base, DW_FORM_sec_offset, 0},
                               {DW_AT_name, DW_FORM_strx1, 0}},
                              buf().u32(8).u8(1), v5_unit());
         m.sec[DEBUG_STR_OFFSETS].u32(12).u16(5).u16(0).u32(0).u32(8);
         m.sec[DEBUG_STR].str("abc").str("def");
         return m;
       },
       {"DW_FORM_strx offset out of range (0)"}},
      {"string index whose text runs off .debug_str",
       [] {
         module m = unit_with({{DW_AT_str_offsets_base, DW_FORM_sec_offset, 0},
                               {DW_AT_name, DW_FORM_strx1, 0}},
                              buf().u32(8).u8(1), v5_unit());
         m.sec[DEBUG_STR_OFFSETS].u32(12).u16(5).u16(0).u32(0).u32(4);
         m.sec[DEBUG_STR].str("abc").raw({'d', 'e', 'f'});
         return m;
       },
       {"DW_FORM_strx offset out of range (0)"}},
      {"address index past .debug_addr",
       [] {
         module m = unit_with({{DW_AT_addr_base, DW_FORM_sec_offset, 0},
                               {DW_AT_low_pc, DW_FORM_addrx1, 0},
                               {DW_AT_high_pc, DW_FORM_data4, 0}},
                              buf().u32(8).u8(1).u32(0x10), v5_unit());
         m.sec[DEBUG_ADDR].u32(12).u16(5).u8(8).u8(0).u64(0x1000);
         return m;
       },
       {"DW_FORM_addrx value out of range (0)"}},
      {"range list offset past .debug_ranges",
       [] {
         module m = unit_with({{DW_AT_ranges, DW_FORM_sec_offset, 0}}, buf().u32(16));
         m.sec[DEBUG_RANGES].u64(0).u64(0);
         return m;
       },
       {"ranges offset out of range (0)"}},
      {"range list of .debug_ranges cut short",
       [] {
         module m = unit_with({{DW_AT_ranges, DW_FORM_sec_offset, 0}}, buf().u32(0));
         m.sec[DEBUG_RANGES].u64(0x1000).u64(0x1010).u64(0x1020);
         return m;
       },
       {"DWARF underflow in .debug_ranges at 24 (0)"}},
      {"range list index past .debug_rnglists",
       [] {
         module m = unit_with({{DW_AT_rnglists_base, DW_FORM_sec_offset, 0},
                               {DW_AT_ranges, DW_FORM_rnglistx, 0}},
                              buf().u32(12).uleb(2), v5_unit());
         // Header of 12 bytes, one offset entry, the list: end at once.
         rnglists_header(&m, 12).u32(1).u32(4).u8(0);
         return m;
       },
       {"rnglists offset out of range (0)"}},
      {"range list index entry pointing past .debug_rnglists",
       [] {
         module m = unit_with({{DW_AT_rnglists_base, DW_FORM_sec_offset, 0},
                               {DW_AT_ranges, DW_FORM_rnglistx, 0}},
                              buf().u32(12).uleb(0), v5_unit());
         rnglists_header(&m, 12).u32(1).u32(0x100).u8(0);
         return m;
       },
       {"rnglists index offset out of range (0)"}},
      {"unknown range list entry kind",
       [] {
         module m = unit_with({{DW_AT_ranges, DW_FORM_sec_offset, 0}}, buf().u32(12), v5_unit());
         rnglists_header(&m, 12).u32(0).u8(9).u8(0);
         return m;
       },
       {"unrecognized DW_RLE value in .debug_rnglists at 13 (-1)"}},
      {"range list entry by an address index past .debug_addr",
       [] {
         module m = unit_with({{DW_AT_addr_base, DW_FORM_sec_offset, 0},
                               {DW_AT_ranges, DW_FORM_sec_offset, 0}},
                              buf().u32(8).u32(12), v5_unit());
         m.sec[DEBUG_ADDR].u32(12).u16(5).u8(8).u8(0).u64(0x1000);
         rnglists_header(&m, 12).u32(0).u8(3).uleb(1).uleb(8).u8(0);
         return m;
       },
       {"DW_FORM_addrx value out of range (0)"}},
      {"alternate string offset past the alternate .debug_str", [] {
         return unit_with({{DW_AT_name, DW_FORM_strp_sup, 0}}, buf().u32(8));
       },
       {"DW_FORM_strp_sup out of range in .debug_info at 16 (0)"}},
  };
  for (const build_failure &c : cases) {
    SCOPED_TRACE(c.what);
    harness h;
    module alt;
    alt.sec[DEBUG_STR].str("alt");
    dwarf_data *alternate = h.build(alt, 0, nullptr);
    h.state->fileline_data = nullptr;
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(h.build(c.make(), 0, alternate), nullptr);
    EXPECT_EQ(h.errors, c.errors);
    // The failed module leaves nothing behind: another one loads and answers.
    h.errors.clear();
    ASSERT_NE(h.build(usual_module()), nullptr);
    EXPECT_EQ(h.lookup(0x1000), strings{"f /src/a.c:10"});
    EXPECT_TRUE(h.errors.empty());
  }
}

// Reported, but the module still loads.
TEST(DwarfBuild, ReportsThatDoNotFail) {
  struct report {
    const char *what;
    module m;
    strings errors;
  };
  std::vector<report> cases;
  unit_opts small;
  small.addrsize = 3;
  cases.push_back({"address of three bytes",
                   unit_with({{DW_AT_low_pc, DW_FORM_addr, 0}}, buf(), small),
                   {"unrecognized address size in .debug_info at 12 (0)"}});
  // 11 bytes: the last group lies wholly beyond the 64th bit.
  cases.push_back({"unsigned LEB128 of 11 bytes",
                   unit_with({{0x3e, DW_FORM_udata, 0}},
                             buf().raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0x01})),
                   {"LEB128 overflows uint64_t in .debug_info at 23 (0)"}});
  // 10 bytes whose last group sets bit 64.
  cases.push_back({"signed LEB128 of 10 bytes",
                   unit_with({{0x3e, DW_FORM_sdata, 0}},
                             buf().raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                        0x02})),
                   {"signed LEB128 overflows uint64_t in .debug_info at 22 (0)"}});
  for (const report &c : cases) {
    SCOPED_TRACE(c.what);
    harness h;
    EXPECT_NE(h.build(c.m), nullptr);
    EXPECT_EQ(h.errors, c.errors);
  }
}

// ---- Failures while a unit's lines and functions are read ------------------

struct unit_failure {
  const char *what;
  std::function<void(module *)> spoil;
  strings errors;
  uintptr_t pc;
  strings frames;
};

TEST(DwarfUnitRead, FailureTable) {
  const std::vector<unit_failure> cases = {
      {"line offset past .debug_line",
       [](module *m) { m->sec[DEBUG_INFO].b[24] = 0x10; },  // stmt_list 0x10000000
       {"unit line offset out of range (0)"}, 0x1000, {"?? ??:0"}},
      // The second unit's line table is as long as the first, so that twice
      // the first's length is the section's end: an offset there leaves no
      // byte to read.
      {"line offset at the end of .debug_line",
       [](module *m) {
         size_t end = 2 * m->sec[DEBUG_LINE].size();
         for (int i = 0; i < 4; ++i)
           m->sec[DEBUG_INFO].b[21 + i] = static_cast<unsigned char>(end >> (8 * i));
       },
       {"unit line offset out of range (0)"}, 0x1000, {"?? ??:0"}},
      {"line table version 7", [](module *m) { m->sec[DEBUG_LINE].b[4] = 7; },
       {"unsupported line number version in .debug_line at 6 (-1)"}, 0x1000, {"?? ??:0"}},
      {"line table longer than the section",
       [](module *m) { m->sec[DEBUG_LINE].b[3] = 0x10; },
       {"DWARF underflow in .debug_line at 4 (0)"}, 0x1000, {"?? ??:0"}},
      {"file entry naming a directory that is not there",
       [](module *m) { m->sec[DEBUG_LINE].b[33] = 5; },
       {"invalid directory index in line number program header in .debug_line at 36 (0)"},
       0x1000, {"?? ??:0"}},
      {"define-file naming a directory that is not there",
       [](module *m) {
         line_opts lo = usual_line_opts();
         ops o;
         o.u8(0).uleb(8).u8(3).str("x.c").uleb(7).uleb(0).uleb(0);
         o.append(usual_rows(0x1000));
         m->sec[DEBUG_LINE] = line_program(lo, o);
       },
       {"invalid directory index in line number program in .debug_line at 47 (0)"}, 0x1000,
       {"?? ??:0"}},
      {"set-file with a file that is not there",
       [](module *m) {
         ops o;
         o.set_file(9).append(usual_rows(0x1000));
         m->sec[DEBUG_LINE] = line_program(usual_line_opts(), o);
       },
       {"invalid file number in line number program in .debug_line at 39 (0)"}, 0x1000,
       {"?? ??:0"}},
      {"line program cut inside an address",
       [](module *m) {
         ops o;
         o.raw({0, 9, 2, 0, 0x10, 0, 0});
         m->sec[DEBUG_LINE] = line_program(usual_line_opts(), o);
       },
       {"DWARF underflow in .debug_line at 40 (0)"}, 0x1000, {"?? ??:0"}},
      {"line program without rows",
       [](module *m) {
         ops o;
         o.set_address(0x1000).end_sequence();
         m->sec[DEBUG_LINE] = line_program(usual_line_opts(), o);
       },
       {}, 0x1000, {"?? ??:0"}},
      {"inlined call from a file that is not there",
       [](module *m) { m->sec[DEBUG_INFO].b[79] = 9; },
       {"invalid file number in DW_AT_call_file attribute in .debug_info at 80 (0)"}, 0x1012,
       {"?? /src/a.c:11"}},
      // g loses its name and is dropped; h, its child, counts as a call
      // directly inside f.
      {"abstract origin inside the unit header",
       [](module *m) { m->sec[DEBUG_INFO].b[63] = 5; },
       {"abstract origin or specification out of range (0)"}, 0x1019,
       {"h /src/a.c:12", "f /src/a.c:30"}},
      {"abstract origin past the unit",
       [](module *m) { m->sec[DEBUG_INFO].b[63] = 104; },
       {"abstract origin or specification out of range (0)"}, 0x1012, {"f /src/a.c:11"}},
      {"abstract origin at the end of a child list",
       [](module *m) { m->sec[DEBUG_INFO].b[63] = 100; },
       {"invalid abstract origin or specification in .debug_info at 101 (0)"}, 0x1012,
       {"f /src/a.c:11"}},
  };
  for (const unit_failure &c : cases) {
    SCOPED_TRACE(c.what);
    module m = usual_module();
    c.spoil(&m);
    add_second_unit(&m);
    harness h;
    dwarf_data *d = h.build(m);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(h.errors.empty());
    EXPECT_EQ(h.lookup(c.pc), c.frames);
    EXPECT_EQ(h.errors, c.errors);
    // Asked again, the unit answers the same without reading anything again.
    h.errors.clear();
    EXPECT_EQ(h.lookup(c.pc), c.frames);
    EXPECT_TRUE(h.errors.empty());
    // The other unit of the module is untouched.
    EXPECT_EQ(h.lookup(0x2019), second_unit_frames);
    EXPECT_TRUE(h.errors.empty());
  }
}

TEST(DwarfUnitRead, Version5HeaderFailures) {
  struct v5_case {
    const char *what;
    std::function<buf()> make;
    std::string error;
  };
  // Version 5 header: length 0, version 4, address size 6, selector size 7,
  // header length 8, fields 12-17, opcode lengths 18-29, directory formats
  // 30-32, directory count 33, "/src" 34-38, file formats from 39.
  const std::vector<v5_case> cases = {
      {"segment selector size 1",
       [] {
         line_opts lo = usual_line_opts(5);
         lo.seg_sel = 1;
         return line_program(lo, usual_rows(0x1000));
       },
       "non-zero segment_selector_size not supported in .debug_line at 8 (-1)"},
      // File formats 39-43, count 44, "a.c" 45-48, directory index 49.
      {"file naming a directory that is not there",
       [] {
         line_opts lo = usual_line_opts(5);
         lo.files = {{"a.c", 5}};
         return line_program(lo, usual_rows(0x1000));
       },
       "invalid directory index in line number program header in .debug_line at 50 (0)"},
      // The one directory has index 0: its count is already past the list.
      {"file naming the directory one past the last",
       [] {
         line_opts lo = usual_line_opts(5);
         lo.files = {{"a.c", 1}};
         return line_program(lo, usual_rows(0x1000));
       },
       "invalid directory index in line number program header in .debug_line at 50 (0)"},
      // File formats 39-41 (directory index only), count 42, index 43.
      {"file without a path",
       [] {
         buf l;
         l.u32(0).u16(5).u8(8).u8(0).u32(0);
         l.raw({1, 1, 1, 0xfb, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
         l.u8(1).uleb(1).uleb(DW_FORM_string).uleb(1).str("/src");
         l.u8(1).uleb(2).uleb(DW_FORM_udata).uleb(1).uleb(0);
         uint32_t header_length = static_cast<uint32_t>(l.size() - 12);
         l.append(usual_rows(0x1000));
         uint32_t length = static_cast<uint32_t>(l.size() - 4);
         for (int i = 0; i < 4; ++i) {
           l.b[i] = static_cast<unsigned char>(length >> (8 * i));
           l.b[8 + i] = static_cast<unsigned char>(header_length >> (8 * i));
         }
         return l;
       },
       "missing file name in line number program header in .debug_line at 44 (0)"},
  };
  for (const v5_case &c : cases) {
    SCOPED_TRACE(c.what);
    usual p;
    p.uo.version = 5;
    p.g_origin = 42;
    p.h_origin = 45;
    module m;
    buf dies = usual_dies(p);
    m.sec[DEBUG_INFO] = unit(dies, p.uo);
    m.sec[DEBUG_ABBREV] = abbrev_table(usual_abbrevs());
    m.sec[DEBUG_LINE] = c.make();
    harness h;
    ASSERT_NE(h.build(m), nullptr);
    EXPECT_EQ(h.lookup(0x1000), strings{"?? ??:0"});
    EXPECT_EQ(h.errors, strings{c.error});
  }
}

// ---- Readers ---------------------------------------------------------------

TEST(DwarfReaders, Leb128KeepsTheLow64BitsAndReportsOnce) {
  // Ten bytes of all ones: bit 63 set by the tenth byte, and six more bits
  // of it lost.
  const unsigned char bytes[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  harness h;
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_info", bytes, 0, sizeof bytes, 0, harness::on_error, &h);
  EXPECT_EQ(dwarf_read_uleb128(&b), ~uint64_t{0});
  EXPECT_EQ(h.errors, strings{"LEB128 overflows uint64_t in .debug_info at 10 (0)"});
  // The same bytes as a signed number: all ones is -1, the lost bits only
  // repeat the sign.
  h.errors.clear();
  dwarf_buf_init(&b, ".debug_info", bytes, 0, sizeof bytes, 0, harness::on_error, &h);
  EXPECT_EQ(dwarf_read_sleb128(&b), -1);
  EXPECT_TRUE(h.errors.empty());
  // The largest and smallest 64-bit numbers take ten bytes without loss.
  const unsigned char top[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
  dwarf_buf_init(&b, ".debug_info", top, 0, sizeof top, 0, harness::on_error, &h);
  EXPECT_EQ(dwarf_read_uleb128(&b), ~uint64_t{0});
  const unsigned char min[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f};
  dwarf_buf_init(&b, ".debug_info", min, 0, sizeof min, 0, harness::on_error, &h);
  EXPECT_EQ(dwarf_read_sleb128(&b), INT64_MIN);
  EXPECT_TRUE(h.errors.empty());
  // Sign extension of a short number: 0x7f is -1, 0x40 is -64, 0x3f is 63.
  for (auto [byte, value] : {std::pair<unsigned char, int64_t>{0x7f, -1}, {0x40, -64}, {0x3f, 63}}) {
    dwarf_buf_init(&b, ".debug_info", &byte, 0, 1, 0, harness::on_error, &h);
    EXPECT_EQ(dwarf_read_sleb128(&b), value);
  }
}

TEST(DwarfReaders, UnderflowIsReportedOncePerReader) {
  const unsigned char bytes[] = {1, 2, 3};
  harness h;
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_line", bytes, 1, 2, 0, harness::on_error, &h);
  EXPECT_EQ(dwarf_read_uint32(&b), 0u);
  EXPECT_EQ(dwarf_read_uint64(&b), 0u);
  // The bytes that are there are still read.
  EXPECT_EQ(dwarf_read_uint16(&b), 0x0302u);
  EXPECT_EQ(dwarf_read_uleb128(&b), 0u);
  EXPECT_EQ(h.errors, strings{"DWARF underflow in .debug_line at 1 (0)"});
}

TEST(DwarfReaders, FixedSizesInBothByteOrders) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  dwarf_buf b;
  dwarf_buf_init(&b, "x", bytes, 0, 8, 1, nullptr, nullptr);
  EXPECT_EQ(dwarf_read_uint24(&b), 0x010203u);
  dwarf_buf_init(&b, "x", bytes, 0, 8, 0, nullptr, nullptr);
  EXPECT_EQ(dwarf_read_uint24(&b), 0x030201u);
  dwarf_buf_init(&b, "x", bytes, 0, 8, 1, nullptr, nullptr);
  EXPECT_EQ(dwarf_read_uint64(&b), 0x0102030405060708u);
  dwarf_buf_init(&b, "x", bytes, 0, 8, 0, nullptr, nullptr);
  EXPECT_EQ(dwarf_read_address(&b, 2), 0x0201u);
  EXPECT_EQ(dwarf_read_address(&b, 4), 0x06050403u);
}

TEST(DwarfReaders, AbbreviationsFoundDirectlyOrByBisection) {
  for (uint64_t first : {1, 5}) {
    std::vector<abbrev_def> defs;
    // Written out of order: the table is sorted by code.
    for (uint64_t code : {first + 2, first, first + 1})
      defs.push_back({code, 0x100 + code, false, {}});
    module m;
    m.sec[DEBUG_ABBREV] = abbrev_table(defs);
    buf dies;
    dies.uleb(first).uleb(first + 1).uleb(first + 2).u8(0);
    m.sec[DEBUG_INFO] = unit(dies, unit_opts());
    harness h;
    dwarf_data *d = h.build(m);
    ASSERT_NE(d, nullptr);
    const dwarf_abbrevs *a = &d->units[0]->abbrevs;
    ASSERT_EQ(a->count, 3u);
    for (uint64_t code = first; code < first + 3; ++code) {
      const dwarf_abbrev *found = dwarf_find_abbrev(a, code, harness::on_error, &h);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->tag, 0x100 + code);
    }
    EXPECT_EQ(dwarf_find_abbrev(a, first + 3, harness::on_error, &h), nullptr);
    EXPECT_EQ(dwarf_find_abbrev(a, 0, harness::on_error, &h), nullptr);
    EXPECT_EQ(h.errors, (strings{"invalid abbreviation code (0)", "invalid abbreviation code (0)"}));
  }
}

// Units are found by bisection over their [low, high) offsets in
// .debug_info: an offset at a unit's high end belongs to the next unit, or to
// none when a gap or the end follows.
TEST(DwarfReaders, UnitsFoundByOffset) {
  dwarf_unit u[4]{};
  const uint64_t bounds[4][2] = {{0, 10}, {10, 20}, {20, 30}, {40, 50}};
  dwarf_unit *units[4];
  for (int i = 0; i < 4; ++i) {
    u[i].low_offset = bounds[i][0];
    u[i].high_offset = bounds[i][1];
    units[i] = &u[i];
  }
  const struct {
    uint64_t offset;
    int unit;  // -1: none
  } cases[] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {29, 2},
               {30, -1}, {35, -1}, {40, 3}, {49, 3}, {50, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(dwarf_find_unit(units, 4, c.offset), c.unit < 0 ? nullptr : units[c.unit]);
    // With three units the first probe is the middle one, whose high end
    // is where the last begins.
    if (c.offset < 30)
      EXPECT_EQ(dwarf_find_unit(units, 3, c.offset), c.unit < 0 ? nullptr : units[c.unit]);
  }
  EXPECT_EQ(dwarf_find_unit(units, 0, 0), nullptr);
}

// Every form of the table, read as the only attribute of an entry: the
// kind it yields and the bytes it takes (the entry after it must be found).
TEST(DwarfReaders, EveryForm) {
  using k = dwarf_value_kind;
  struct form_case {
    uint64_t form;
    buf value;
    k kind;
    uint64_t expected;  // for numbers
  };
  const std::vector<form_case> cases = {
      {DW_FORM_addr, buf().u64(0x1122334455667788), k::address, 0x1122334455667788},
      {DW_FORM_block2, buf().u16(3).raw({1, 2, 3}), k::block, 0},
      {DW_FORM_block4, buf().u32(2).raw({1, 2}), k::block, 0},
      {DW_FORM_block, zeros(buf().uleb(130), 130), k::block, 0},
      {DW_FORM_block1, buf().u8(1).u8(9), k::block, 0},
      {DW_FORM_data1, buf().u8(0xfe), k::unsigned_value, 0xfe},
      {DW_FORM_data2, buf().u16(0xfedc), k::unsigned_value, 0xfedc},
      {DW_FORM_data4, buf().u32(0xfedcba98), k::unsigned_value, 0xfedcba98},
      {DW_FORM_data8, buf().u64(0x0123456789abcdef), k::unsigned_value, 0x0123456789abcdef},
      {DW_FORM_data16, buf().u64(1).u64(2), k::block, 0},
      {DW_FORM_flag, buf().u8(1), k::unsigned_value, 1},
      {DW_FORM_flag_present, buf(), k::unsigned_value, 1},
      {DW_FORM_sdata, buf().sleb(-1000), k::signed_value, static_cast<uint64_t>(-1000)},
      {DW_FORM_udata, buf().uleb(300), k::unsigned_value, 300},
      {DW_FORM_ref_addr, buf().u32(0x44), k::info_reference, 0x44},
      {DW_FORM_ref1, buf().u8(0x12), k::unit_reference, 0x12},
      {DW_FORM_ref2, buf().u16(0x1234), k::unit_reference, 0x1234},
      {DW_FORM_ref4, buf().u32(0x12345678), k::unit_reference, 0x12345678},
      {DW_FORM_ref8, buf().u64(0x123456789), k::unit_reference, 0x123456789},
      {DW_FORM_ref_udata, buf().uleb(0x3fff), k::unit_reference, 0x3fff},
      {DW_FORM_indirect, buf().uleb(DW_FORM_data2).u16(0x4321), k::unsigned_value, 0x4321},
      {DW_FORM_sec_offset, buf().u32(0x99), k::section_offset, 0x99},
      {DW_FORM_exprloc, buf().uleb(2).raw({0x91, 0x7f}), k::expression, 0},
      {DW_FORM_strx, buf().uleb(200), k::string_index, 200},
      {DW_FORM_strx1, buf().u8(7), k::string_index, 7},
      {DW_FORM_strx2, buf().u16(0x107), k::string_index, 0x107},
      {DW_FORM_strx3, buf().u24(0x10203), k::string_index, 0x10203},
      {DW_FORM_strx4, buf().u32(0x1020304), k::string_index, 0x1020304},
      {DW_FORM_addrx, buf().uleb(129), k::address_index, 129},
      {DW_FORM_addrx1, buf().u8(3), k::address_index, 3},
      {DW_FORM_addrx2, buf().u16(0x103), k::address_index, 0x103},
      {DW_FORM_addrx3, buf().u24(0x10203), k::address_index, 0x10203},
      {DW_FORM_addrx4, buf().u32(0x1020304), k::address_index, 0x1020304},
      {DW_FORM_ref_sup4, buf().u32(0x55), k::section_offset, 0x55},
      {DW_FORM_ref_sup8, buf().u64(0x56), k::section_offset, 0x56},
      {DW_FORM_strp_sup, buf().u32(0), k::none, 0},
      {DW_FORM_GNU_strp_alt, buf().u32(0), k::none, 0},
      {DW_FORM_ref_sig8, buf().u64(0xabcdef), k::type_signature, 0xabcdef},
      {DW_FORM_implicit_const, buf(), k::unsigned_value, static_cast<uint64_t>(-7)},
      {DW_FORM_loclistx, buf().uleb(5), k::section_offset, 5},
      {DW_FORM_GNU_addr_index, buf().uleb(6), k::section_offset, 6},
      {DW_FORM_GNU_str_index, buf().uleb(7), k::section_offset, 7},
      {DW_FORM_rnglistx, buf().uleb(8), k::rnglist_index, 8},
      {DW_FORM_GNU_ref_alt, buf().u32(9), k::none, 0},
  };
  dwarf_sections sections{};
  for (const form_case &c : cases) {
    SCOPED_TRACE(c.form);
    buf bytes = c.value;
    bytes.u8(0xaa);
    harness h;
    dwarf_buf b;
    dwarf_buf_init(&b, ".debug_info", bytes.b.data(), 0, bytes.size(), 0, harness::on_error, &h);
    dwarf_value val;
    ASSERT_EQ(dwarf_read_attribute(c.form, -7, &b, 0, 4, 8, &sections, nullptr, &val), 1);
    EXPECT_EQ(val.kind, c.kind);
    if (c.kind != k::block && c.kind != k::expression && c.kind != k::none)
      EXPECT_EQ(val.uint, c.expected);
    EXPECT_EQ(dwarf_read_byte(&b), 0xaau);
    EXPECT_TRUE(h.errors.empty());
  }
  // Strings: inline, and by offset into .debug_str and .debug_line_str.
  module m;
  m.sec[DEBUG_STR].str("zero").str("five");
  m.sec[DEBUG_LINE_STR].str("line");
  dwarf_sections s = m.sections();
  buf bytes;
  bytes.str("inline").u32(5).u32(0).u64(5);
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_info", bytes.b.data(), 0, bytes.size(), 0, nullptr, nullptr);
  dwarf_value val;
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_string, 0, &b, 0, 4, 8, &s, nullptr, &val));
  EXPECT_STREQ(val.string, "inline");
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_strp, 0, &b, 0, 4, 8, &s, nullptr, &val));
  EXPECT_STREQ(val.string, "five");
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_line_strp, 0, &b, 0, 4, 8, &s, nullptr, &val));
  EXPECT_STREQ(val.string, "line");
  // The 64-bit format reads offsets of 8 bytes.
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_strp, 0, &b, 1, 4, 8, &s, nullptr, &val));
  EXPECT_STREQ(val.string, "five");
  // Version 2 reads a reference to another unit as an address.
  buf v2;
  v2.u32(0x1234).u8(0xaa);
  dwarf_buf_init(&b, ".debug_info", v2.b.data(), 0, v2.size(), 0, nullptr, nullptr);
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_ref_addr, 0, &b, 0, 2, 4, &s, nullptr, &val));
  EXPECT_EQ(val.uint, 0x1234u);
  EXPECT_EQ(dwarf_read_byte(&b), 0xaau);
}

TEST(DwarfReaders, AlternateStrings) {
  harness h;
  module alt;
  alt.sec[DEBUG_STR].str("first").str("second");
  dwarf_data *a = h.build(alt, 0, nullptr);
  ASSERT_NE(a, nullptr);
  buf bytes;
  bytes.u32(6).u32(0);
  dwarf_sections s{};
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_info", bytes.b.data(), 0, bytes.size(), 0, nullptr, nullptr);
  dwarf_value val;
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_strp_sup, 0, &b, 0, 5, 8, &s, a, &val));
  EXPECT_STREQ(val.string, "second");
  ASSERT_TRUE(dwarf_read_attribute(DW_FORM_GNU_ref_alt, 0, &b, 0, 5, 8, &s, a, &val));
  EXPECT_EQ(val.kind, dwarf_value_kind::alt_info_reference);
}

// ---- Address map -----------------------------------------------------------

std::vector<std::array<uintptr_t, 2>> ranges_of(const dwarf_data *d) {
  std::vector<std::array<uintptr_t, 2>> r;
  for (size_t i = 0; i < d->addrs_count; ++i)
    r.push_back({d->addrs[i].low, d->addrs[i].high});
  return r;
}

TEST(DwarfAddressMap, HighPcAsLengthAndTypeUnitsLeftOut) {
  module m = usual_module();
  // A version 5 type unit before the compile unit: no unit, no range.
  buf type_dies;
  type_dies.uleb(1).str("t.c").str("/src").u32(0).u64(0x5000).u64(0x100).raw({0, 0, 0, 0});
  unit_opts type_unit;
  type_unit.version = 5;
  type_unit.unit_type = 2;
  buf info = unit(type_dies, type_unit);
  size_t shift = info.size();
  info.append(m.sec[DEBUG_INFO]);
  m.sec[DEBUG_INFO] = info;
  harness h;
  dwarf_data *d = h.build(m);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->units_count, 1u);
  EXPECT_EQ(d->units[0]->low_offset, shift);
  EXPECT_EQ(ranges_of(d), (std::vector<std::array<uintptr_t, 2>>{{0x1000, 0x1100}}));
  EXPECT_EQ(h.lookup(0x5000), strings{"?? ??:0"});
}

// A unit given by subprogram ranges only, in the order given: adjacent
// ranges ([a, b) then [b, c), or [b + 1, c)) merge; others stay apart.
TEST(DwarfAddressMap, AdjacentRangesOfOneUnitMerge) {
  module m;
  m.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, true, {{DW_AT_name, DW_FORM_string, 0}}},
                                      {2, DW_TAG_subprogram, false,
                                       {{DW_AT_low_pc, DW_FORM_addr, 0},
                                        {DW_AT_high_pc, DW_FORM_addr, 0}}}});
  buf dies;
  dies.uleb(1).str("a.c");
  for (auto [low, high] : {std::pair<uint64_t, uint64_t>{0x100, 0x110},
                           {0x110, 0x120},
                           {0x121, 0x130},
                           {0x132, 0x140}})
    dies.uleb(2).u64(low).u64(high);
  dies.u8(0);
  m.sec[DEBUG_INFO] = unit(dies, unit_opts());
  harness h;
  dwarf_data *d = h.build(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ranges_of(d),
            (std::vector<std::array<uintptr_t, 2>>{{0x100, 0x130}, {0x132, 0x140}}));
}

TEST(DwarfAddressMap, RangesOfBothKinds) {
  // Version 4: a base-address selection, then two ranges from it; a list
  // that only sets a base adds nothing.
  module m4 = unit_with({{DW_AT_low_pc, DW_FORM_addr, 0}, {DW_AT_ranges, DW_FORM_sec_offset, 0}},
                        buf().u64(0x100).u32(0));
  m4.sec[DEBUG_RANGES].u64(0x10).u64(0x20);               // [0x110, 0x120)
  m4.sec[DEBUG_RANGES].u64(~uint64_t{0}).u64(0x4000);     // base 0x4000
  m4.sec[DEBUG_RANGES].u64(0x30).u64(0x40).u64(0).u64(0);  // [0x4030, 0x4040)
  harness h;
  dwarf_data *d = h.build(m4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ranges_of(d),
            (std::vector<std::array<uintptr_t, 2>>{{0x110, 0x120}, {0x4030, 0x4040}}));
  module only_base = unit_with({{DW_AT_ranges, DW_FORM_sec_offset, 0}}, buf().u32(0));
  only_base.sec[DEBUG_RANGES].u64(~uint64_t{0}).u64(0x4000).u64(0).u64(0);
  d = h.build(only_base);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->addrs_count, 0u);
  // Four-byte addresses select the base with 0xffffffff.
  unit_opts a4;
  a4.addrsize = 4;
  module m4s = unit_with({{DW_AT_ranges, DW_FORM_sec_offset, 0}}, buf().u32(0), a4);
  m4s.sec[DEBUG_RANGES].u32(0xffffffff).u32(0x300).u32(1).u32(2).u32(0).u32(0);
  d = h.build(m4s);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ranges_of(d), (std::vector<std::array<uintptr_t, 2>>{{0x301, 0x302}}));

  // Version 5: every entry kind, by index through the range-list base.
  unit_opts v5;
  v5.version = 5;
  module m5 = unit_with({{DW_AT_low_pc, DW_FORM_addr, 0},
                         {DW_AT_addr_base, DW_FORM_sec_offset, 0},
                         {DW_AT_rnglists_base, DW_FORM_sec_offset, 0},
                         {DW_AT_ranges, DW_FORM_rnglistx, 0}},
                        buf().u64(0x1000).u32(8).u32(12).uleb(1),
                        v5);
  m5.sec[DEBUG_ADDR].u32(28).u16(5).u8(8).u8(0).u64(0x2000).u64(0x2100).u64(0x3000);
  buf &r = m5.sec[DEBUG_RNGLISTS];
  r.u32(0).u16(5).u8(8).u8(0).u32(2).u32(8).u32(9);  // offsets 8 and 9 from the base
  r.u8(0);                                           // list 0 (unused): empty
  r.u8(4).uleb(0x10).uleb(0x20);                     // base 0x1000: [0x1010, 0x1020)
  r.u8(2).uleb(0).uleb(1);                           // [0x2000, 0x2100)
  r.u8(3).uleb(2).uleb(0x10);                        // [0x3000, 0x3010)
  r.u8(1).uleb(1);                                   // base 0x2100
  r.u8(4).uleb(0x400).uleb(0x410);                   // [0x2500, 0x2510)
  r.u8(5).u64(0x7000);                               // base 0x7000
  r.u8(4).uleb(1).uleb(2);                           // [0x7001, 0x7002)
  r.u8(6).u64(0x8000).u64(0x8008);                   // [0x8000, 0x8008)
  r.u8(7).u64(0x9000).uleb(4);                       // [0x9000, 0x9004)
  r.u8(0);
  d = h.build(m5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ranges_of(d), (std::vector<std::array<uintptr_t, 2>>{{0x1010, 0x1020},
                                                                  {0x2000, 0x2100},
                                                                  {0x2500, 0x2510},
                                                                  {0x3000, 0x3010},
                                                                  {0x7001, 0x7002},
                                                                  {0x8000, 0x8008},
                                                                  {0x9000, 0x9004}}));
  EXPECT_TRUE(h.errors.empty());
}

// Unit B's range lies strictly inside unit A's: lookups in A's addresses
// around B still find A, through filler entries.
TEST(DwarfAddressMap, NestedUnitRangesGetFillers) {
  module m;
  m.sec[DEBUG_ABBREV] = abbrev_table(
      {{1, DW_TAG_compile_unit, false,
        {{DW_AT_name, DW_FORM_string, 0},
         {DW_AT_stmt_list, DW_FORM_sec_offset, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0}}}});
  buf a, b;
  a.uleb(1).str("/a.c").u32(0).u64(0x1000).u32(0x1000);
  line_opts lo;
  lo.files = {{"/a.c", 0}};
  ops rows_a;
  rows_a.set_address(0x1000).advance_line(99).copy().advance_pc(0x1000).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, rows_a);
  b.uleb(1).str("/b.c").u32(m.sec[DEBUG_LINE].size()).u64(0x1400).u32(0x100);
  lo.files = {{"/b.c", 0}};
  ops rows_b;
  rows_b.set_address(0x1400).advance_line(199).copy().advance_pc(0x100).end_sequence();
  m.sec[DEBUG_LINE].append(line_program(lo, rows_b));
  m.sec[DEBUG_INFO] = unit(a, unit_opts()).append(unit(b, unit_opts()));
  harness h;
  dwarf_data *d = h.build(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ranges_of(d), (std::vector<std::array<uintptr_t, 2>>{
                              {0x1000, 0x2000}, {0x1400, 0x1500}, {0x1500, 0x2000}}));
  EXPECT_EQ(d->addrs[2].u, d->units[0]);
  EXPECT_EQ(h.lookup(0x1200), strings{"?? /a.c:100"});
  EXPECT_EQ(h.lookup(0x1450), strings{"?? /b.c:200"});
  EXPECT_EQ(h.lookup(0x1800), strings{"?? /a.c:100"});
}

// Unit B's range shares its start with unit A's longer one.  A lookup
// lands in B; once B is known to be unusable, later lookups fall back on A.
TEST(DwarfAddressMap, UnusableUnitGivesWayToAnEnclosingOne) {
  module m;
  m.sec[DEBUG_ABBREV] = abbrev_table(
      {{1, DW_TAG_compile_unit, false,
        {{DW_AT_stmt_list, DW_FORM_sec_offset, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0}}}});
  line_opts lo;
  lo.files = {{"/a.c", 0}};
  ops rows;
  rows.set_address(0x1000).advance_line(6).copy().advance_pc(0x1000).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, rows);
  buf a, b;
  a.uleb(1).u32(0).u64(0x1000).u32(0x1000);
  b.uleb(1).u32(0x1000).u64(0x1000).u32(0x800);  // line offset past the section
  m.sec[DEBUG_INFO] = unit(a, unit_opts()).append(unit(b, unit_opts()));
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  EXPECT_EQ(h.lookup(0x1100), strings{"?? ??:0"});
  EXPECT_EQ(h.errors, strings{"unit line offset out of range (0)"});
  EXPECT_EQ(h.lookup(0x1100), strings{"?? /a.c:7"});
  EXPECT_EQ(h.lookup(0x1900), strings{"?? /a.c:7"});
  EXPECT_EQ(h.errors.size(), 1u);
}

// Units that overlap in every way the unit map meets: several units sharing
// the start of a longer unit's range, ranges nested two levels deep (the
// shape a function kept from several units' discarded copies leaves, all
// inside the unit that also calls it), and a range that runs past the one
// it starts in.  Every unit is given by its own ranges in the order listed
// (a one-byte gap between two of them closes) and names the file of its
// letter; each address belongs to the innermost range holding it: the one
// starting last, and of those the shortest.  None is ".".
TEST(DwarfAddressMap, EveryAddressFindsTheInnermostUnit) {
  using ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  struct map_case {
    const char *what;
    std::vector<ranges> units;  // unit 0 names "/a.c", unit 1 "/b.c", ...
    std::vector<std::pair<uintptr_t, char>> probes;
  };
  const map_case cases[] = {
      {"a longer range's start shared by others, touching",
       {{{0x1000, 0x1100}, {0x1100, 0x1300}}, {{0x1000, 0x1100}}, {{0x1000, 0x1100}},
        {{0x1200, 0x1280}}},
       {{0x1000, 'c'}, {0x10ff, 'c'}, {0x1100, 'a'}, {0x11ff, 'a'}, {0x1240, 'd'},
        {0x1280, 'a'}, {0x12ff, 'a'}, {0x1300, '.'}}},
      {"a longer range's start shared by others, one byte apart",
       {{{0x1000, 0x1100}, {0x1101, 0x1300}}, {{0x1000, 0x1100}}, {{0x1000, 0x1100}},
        {{0x1200, 0x1280}}},
       {{0x10ff, 'c'}, {0x1100, 'a'}, {0x1101, 'a'}, {0x1240, 'd'}, {0x12ff, 'a'},
        {0x1300, '.'}}},
      {"shared ranges inside a unit's other range, which goes on past them",
       {{{0x1000, 0x1100}, {0x1100, 0x1200}, {0x1201, 0x1400}},
        {{0x1100, 0x1180}, {0x1180, 0x1200}},
        {{0x1100, 0x1180}},
        {{0x1180, 0x1200}},
        {{0x1180, 0x1200}}},
       {{0x0fff, '.'}, {0x1050, 'a'}, {0x1140, 'c'}, {0x1190, 'e'}, {0x1200, 'a'},
        {0x1300, 'a'}, {0x13ff, 'a'}, {0x1400, '.'}}},
      {"the same, touching",
       {{{0x1000, 0x1100}, {0x1100, 0x1200}, {0x1200, 0x1400}},
        {{0x1100, 0x1180}, {0x1180, 0x1200}},
        {{0x1100, 0x1180}},
        {{0x1180, 0x1200}},
        {{0x1180, 0x1200}}},
       {{0x1140, 'c'}, {0x1190, 'e'}, {0x1200, 'a'}, {0x13ff, 'a'}}},
      {"three levels, each strictly inside the last",
       {{{0x1000, 0x1400}}, {{0x1100, 0x1300}}, {{0x1180, 0x1200}}},
       {{0x1050, 'a'}, {0x1150, 'b'}, {0x1180, 'c'}, {0x1200, 'b'}, {0x1300, 'a'},
        {0x13ff, 'a'}}},
      {"a range running past the one it starts in",
       {{{0x1000, 0x1300}}, {{0x1200, 0x1500}}, {{0x1280, 0x12c0}}},
       {{0x1100, 'a'}, {0x1200, 'b'}, {0x1290, 'c'}, {0x12e0, 'b'}, {0x1400, 'b'},
        {0x1500, '.'}}},
  };
  for (const map_case &c : cases) {
    SCOPED_TRACE(c.what);
    module m;
    m.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, false,
                                         {{DW_AT_name, DW_FORM_string, 0},
                                          {DW_AT_stmt_list, DW_FORM_sec_offset, 0},
                                          {DW_AT_ranges, DW_FORM_sec_offset, 0}}}});
    for (size_t i = 0; i < c.units.size(); ++i) {
      std::string name = std::string("/") + static_cast<char>('a' + i) + ".c";
      buf dies;
      dies.uleb(1).str(name).u32(m.sec[DEBUG_LINE].size()).u32(m.sec[DEBUG_RANGES].size());
      m.sec[DEBUG_INFO].append(unit(dies, unit_opts()));
      for (auto [low, high] : c.units[i])
        m.sec[DEBUG_RANGES].u64(low).u64(high);
      m.sec[DEBUG_RANGES].u64(0).u64(0);
      line_opts lo;
      lo.files = {{name, 0}};
      ops rows;
      rows.set_address(0x1000).copy().advance_pc(0x1000).end_sequence();
      m.sec[DEBUG_LINE].append(line_program(lo, rows));
    }
    harness h;
    ASSERT_NE(h.build(m), nullptr);
    for (auto [pc, letter] : c.probes) {
      SCOPED_TRACE(testing::Message() << std::hex << pc);
      std::string want = letter == '.' ? "?? ??:0" : std::string("?? /") + letter + ".c:1";
      EXPECT_EQ(h.lookup(pc), strings{want});
    }
    EXPECT_TRUE(h.errors.empty());
  }
}
// ---- Lines -----------------------------------------------------------------

module lines_only(const ops &program, line_opts lo = line_opts(), const char *name = "a.c",
                  const char *comp_dir = "/src") {
  module m;
  std::vector<std::array<int64_t, 3>> attrs = {{DW_AT_name, DW_FORM_string, 0},
                                               {DW_AT_stmt_list, DW_FORM_sec_offset, 0},
                                               {DW_AT_low_pc, DW_FORM_addr, 0},
                                               {DW_AT_high_pc, DW_FORM_data4, 0}};
  buf dies;
  dies.uleb(1).str(name);
  if (comp_dir != nullptr) {
    attrs.insert(attrs.begin() + 1, {DW_AT_comp_dir, DW_FORM_string, 0});
    dies.str(comp_dir);
  }
  dies.u32(0).u64(0x1000).u32(0x100).u8(0);
  m.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, false, attrs}});
  m.sec[DEBUG_INFO] = unit(dies, unit_opts());
  if (lo.files.empty())
    lo.files = {{"a.c", 0}};
  m.sec[DEBUG_LINE] = line_program(lo, program);
  return m;
}

TEST(DwarfLines, LastRowAddedAtAnAddressWins) {
  ops o;
  o.set_address(0x1010).advance_line(9).copy().advance_line(1).copy().advance_line(1).copy();
  o.advance_pc(0x10).copy().end_sequence();
  harness h;
  ASSERT_NE(h.build(lines_only(o)), nullptr);
  EXPECT_EQ(h.lookup(0x1010), strings{"?? /src/a.c:12"});
  EXPECT_EQ(h.lookup(0x101f), strings{"?? /src/a.c:12"});
}

TEST(DwarfLines, BeforeTheFirstRowTheUnitNameIsReported) {
  ops o;
  o.set_address(0x1080).copy().end_sequence();
  harness h;
  ASSERT_NE(h.build(lines_only(o)), nullptr);
  EXPECT_EQ(h.lookup(0x1040), strings{"?? /src/a.c:0"});
  EXPECT_EQ(h.lookup(0x1090), strings{"?? /src/a.c:1"});
  // An absolute name, or no directory, is the name alone.
  harness h2;
  ASSERT_NE(h2.build(lines_only(o, line_opts(), "/abs/b.c")), nullptr);
  EXPECT_EQ(h2.lookup(0x1040), strings{"?? /abs/b.c:0"});
  harness h3;
  ASSERT_NE(h3.build(lines_only(o, line_opts(), "c.c", nullptr)), nullptr);
  EXPECT_EQ(h3.lookup(0x1040), strings{"?? c.c:0"});
}

// Special opcodes, the op-index arithmetic of several operations per
// instruction, fixed and constant advances, and a line range of 0.
TEST(DwarfLines, AddressAndLineArithmetic) {
  struct arith {
    const char *what;
    line_opts lo;
    std::function<void(ops &)> program;
    uintptr_t pc;
    std::string frame;
  };
  line_opts four;
  four.min_insn = 4;
  line_opts vliw;
  vliw.min_insn = 8;
  vliw.max_ops = 3;
  line_opts zero_range;
  zero_range.line_range = 0;
  const std::vector<arith> cases = {
      // Opcode 0x4b: adjusted 62 = 4 * 14 + 6: address + 4, line + 1.
      {"special opcode", line_opts(), [](ops &o) { o.u8(0x4b); }, 0x1004, "?? /src/a.c:2"},
      // With 4-byte instructions the same opcode moves 16 bytes.
      {"minimum instruction length", four, [](ops &o) { o.u8(0x4b); }, 0x1010, "?? /src/a.c:2"},
      // Three operations per 8-byte bundle: advancing by 4 operations
      // moves one bundle (8 bytes) to op index 1, then 2 more to the next.
      {"operations per instruction", vliw,
       [](ops &o) { o.advance_pc(4).copy().advance_line(1).advance_pc(2).copy(); }, 0x1010,
       "?? /src/a.c:2"},
      // Constant add pc: (255 - 13) / 14 = 17.
      {"constant add pc", line_opts(), [](ops &o) { o.u8(8).copy(); }, 0x1011, "?? /src/a.c:1"},
      {"fixed advance pc", line_opts(), [](ops &o) { o.u8(9).u16(0x33).copy(); }, 0x1033,
       "?? /src/a.c:1"},
      // Line range 0: no address advance, line + line base + adjusted.
      {"line range of zero", zero_range, [](ops &o) { o.u8(20); }, 0x1000, "?? /src/a.c:3"},
  };
  for (const arith &c : cases) {
    SCOPED_TRACE(c.what);
    ops o;
    o.set_address(0x1000);
    c.program(o);
    o.advance_pc(0x80).end_sequence();
    harness h;
    ASSERT_NE(h.build(lines_only(o, c.lo)), nullptr);
    EXPECT_EQ(h.lookup(c.pc), strings{c.frame});
    EXPECT_TRUE(h.errors.empty());
  }
}

// Opcodes skipped by their lengths: standard opcodes the reader does not
// know (an opcode base of 15 with two extra one-operand opcodes), unknown
// extended opcodes, discriminators, columns and instruction sets.
TEST(DwarfLines, OpcodesThatOnlyTakeSpace) {
  line_opts lo;
  lo.opcode_base = 15;
  ops o;
  o.set_address(0x1000);
  o.u8(13).uleb(1000).u8(14).uleb(5);        // unknown standard opcodes
  o.u8(0).uleb(4).u8(0x80).raw({1, 2, 3});    // unknown extended opcode
  o.u8(0).uleb(2).u8(4).uleb(7);              // discriminator
  o.u8(5).uleb(12).u8(12).uleb(1);            // column, instruction set
  o.u8(6).u8(7).u8(10).u8(11);                // flags
  o.advance_line(41).copy().advance_pc(0x10).end_sequence();
  harness h;
  ASSERT_NE(h.build(lines_only(o, lo)), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"?? /src/a.c:42"});
  EXPECT_TRUE(h.errors.empty());
}

// File names: versions 2 to 4 join a relative name to its directory (entry
// 0 is the unit's directory), keep an absolute one; define-file does the
// same.  Version 5 joins a relative path to its directory and keeps an
// absolute path as it stands even when it names a directory.
TEST(DwarfLines, FileNames) {
  line_opts v4;
  v4.dirs = {"/inc", "rel"};
  v4.files = {{"a.c", 0}, {"b.h", 1}, {"c.h", 2}, {"/abs/d.h", 1}};
  line_opts v5;
  v5.version = 5;
  v5.dirs = {"/src", "/inc"};
  v5.files = {{"a.c", 0}, {"b.h", 1}, {"/usr/include/stdio.h", 0}, {"/abs/d.h", 1}};
  struct file_case {
    line_opts lo;
    uint64_t file;
    std::string frame;
  };
  const std::vector<file_case> cases = {
      {v4, 1, "?? /src/a.c:1"},         {v4, 2, "?? /inc/b.h:1"},
      {v4, 3, "?? rel/c.h:1"},          {v4, 4, "?? /abs/d.h:1"},
      {v5, 0, "?? /src/a.c:1"},         {v5, 1, "?? /inc/b.h:1"},
      {v5, 2, "?? /usr/include/stdio.h:1"}, {v5, 3, "?? /abs/d.h:1"},
  };
  for (const file_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.lo.version) + " file " + std::to_string(c.file));
    ops o;
    o.set_address(0x1000).set_file(c.file).copy().advance_pc(0x10).end_sequence();
    harness h;
    ASSERT_NE(h.build(lines_only(o, c.lo)), nullptr);
    EXPECT_EQ(h.lookup(0x1000), strings{c.frame});
  }
  // Define-file: relative to directory 1, and absolute.
  ops o;
  o.set_address(0x1000);
  o.u8(0).uleb(8).u8(3).str("x.c").uleb(1).uleb(0).uleb(0).copy();
  o.u8(0).uleb(9).u8(3).str("/y.c").uleb(9).uleb(0).uleb(0).advance_pc(0x10).copy();
  o.advance_pc(0x10).end_sequence();
  harness h;
  ASSERT_NE(h.build(lines_only(o, v4)), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"?? /inc/x.c:1"});
  EXPECT_EQ(h.lookup(0x1010), strings{"?? /y.c:1"});
  // Without a second file entry the file starts as the empty text.
  line_opts one;
  one.version = 5;
  one.dirs = {"/src"};
  one.files = {{"a.c", 0}};
  ops p;
  p.set_address(0x1000).copy().advance_pc(0x10).end_sequence();
  harness h5;
  ASSERT_NE(h5.build(lines_only(p, one)), nullptr);
  EXPECT_EQ(h5.lookup(0x1000), strings{"?? :1"});
}

// A unit without a line program has no rows: every pc in it is reported
// alone, without a message and without reading another unit's table.
TEST(DwarfLines, UnitWithoutLineProgram) {
  module m;
  m.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, false,
                                       {{DW_AT_name, DW_FORM_string, 0},
                                        {DW_AT_low_pc, DW_FORM_addr, 0},
                                        {DW_AT_high_pc, DW_FORM_data4, 0}}}});
  buf dies;
  dies.uleb(1).str("a.c").u64(0x1000).u32(0x100).u8(0);
  m.sec[DEBUG_INFO] = unit(dies, unit_opts());
  line_opts lo;
  lo.files = {{"other.c", 0}};
  ops o;
  o.set_address(0x1000).copy().advance_pc(0x100).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, o);
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"?? ??:0"});
  EXPECT_TRUE(h.errors.empty());
}

// ---- Functions -------------------------------------------------------------

TEST(DwarfFunctions, NamePreferences) {
  // Entries: 11 unit; then abstract declarations that the functions refer to.
  module m;
  std::vector<abbrev_def> defs = {
      {1, DW_TAG_compile_unit, true,
       {{DW_AT_name, DW_FORM_string, 0},
        {DW_AT_stmt_list, DW_FORM_sec_offset, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0}}},
      // a declaration with name and linkage name
      {2, DW_TAG_subprogram, false,
       {{DW_AT_name, DW_FORM_string, 0}, {DW_AT_linkage_name, DW_FORM_string, 0}}},
      // a declaration with a name only
      {3, DW_TAG_subprogram, false, {{DW_AT_name, DW_FORM_string, 0}}},
      // definition: name, then specification, then range
      {4, DW_TAG_subprogram, false,
       {{DW_AT_name, DW_FORM_string, 0},
        {DW_AT_specification, DW_FORM_ref4, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0}}},
      // definition: MIPS linkage name, then a specification
      {5, DW_TAG_subprogram, false,
       {{DW_AT_MIPS_linkage_name, DW_FORM_string, 0},
        {DW_AT_specification, DW_FORM_ref4, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0}}},
      // an entry point with a name
      {6, DW_TAG_entry_point, false,
       {{DW_AT_name, DW_FORM_string, 0},
        {DW_AT_low_pc, DW_FORM_addr, 0},
        {DW_AT_high_pc, DW_FORM_data4, 0}}},
      // a function without a name is dropped
      {7, DW_TAG_subprogram, false,
       {{DW_AT_low_pc, DW_FORM_addr, 0}, {DW_AT_high_pc, DW_FORM_data4, 0}}},
      // a declaration that refers on to another by specification
      {8, DW_TAG_subprogram, false,
       {{DW_AT_name, DW_FORM_string, 0}, {DW_AT_specification, DW_FORM_ref4, 0}}},
  };
  m.sec[DEBUG_ABBREV] = abbrev_table(defs);
  buf d;
  d.uleb(1).str("a.c").u32(0).u64(0x1000).u32(0x100);  // 11..31
  d.uleb(2).str("decl").str("_Z4declv");              // 32..46
  d.uleb(3).str("plain");                             // 47..53
  d.uleb(8).str("outer").u32(47);                     // 54..64
  d.uleb(4).str("own").u32(32).u64(0x1000).u32(0x10);  // spec's linkage name wins
  d.uleb(4).str("own").u32(47).u64(0x1010).u32(0x10);  // spec's name wins over own
  d.uleb(5).str("_Z3mipsv").u32(32).u64(0x1020).u32(0x10);  // own linkage name wins
  d.uleb(6).str("entry").u64(0x1030).u32(0x10);
  d.uleb(7).u64(0x1040).u32(0x10);
  d.uleb(4).str("own").u32(54).u64(0x1050).u32(0x10);  // specification of a specification
  d.u8(0);
  m.sec[DEBUG_INFO] = unit(d, unit_opts());
  line_opts lo;
  lo.files = {{"/a.c", 0}};
  ops o;
  o.set_address(0x1000).copy().advance_pc(0x100).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, o);
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"_Z4declv /a.c:1"});
  EXPECT_EQ(h.lookup(0x1010), strings{"plain /a.c:1"});
  EXPECT_EQ(h.lookup(0x1020), strings{"_Z3mipsv /a.c:1"});
  EXPECT_EQ(h.lookup(0x1030), strings{"entry /a.c:1"});
  EXPECT_EQ(h.lookup(0x1040), strings{"?? /a.c:1"});
  EXPECT_EQ(h.lookup(0x1050), strings{"plain /a.c:1"});
  EXPECT_TRUE(h.errors.empty());
}

// A specification that refers to itself ends without a name instead of
// recursing for ever.
TEST(DwarfFunctions, SpecificationLoopEnds) {
  module m;
  m.sec[DEBUG_ABBREV] = abbrev_table(
      {{1, DW_TAG_compile_unit, true,
        {{DW_AT_stmt_list, DW_FORM_sec_offset, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0}}},
       {2, DW_TAG_subprogram, false, {{DW_AT_specification, DW_FORM_ref4, 0}}},
       {3, DW_TAG_subprogram, false,
        {{DW_AT_specification, DW_FORM_ref4, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0}}}});
  buf d;
  d.uleb(1).u32(0).u64(0x1000).u32(0x100);  // 11..27
  d.uleb(2).u32(28);                        // 28: refers to itself
  d.uleb(3).u32(28).u64(0x1000).u32(0x100);
  d.u8(0);
  m.sec[DEBUG_INFO] = unit(d, unit_opts());
  line_opts lo;
  lo.files = {{"/a.c", 0}};
  ops o;
  o.set_address(0x1000).copy().advance_pc(0x100).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, o);
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  EXPECT_EQ(h.lookup(0x1000), strings{"?? /a.c:1"});
}

// Inlined calls whose abstract entries live in the alternate debug file.
TEST(DwarfFunctions, AbstractOriginInTheAlternateFile) {
  harness h;
  module alt;
  alt.sec[DEBUG_ABBREV] = abbrev_table({{1, DW_TAG_compile_unit, true, {}},
                                        {2, DW_TAG_subprogram, false,
                                         {{DW_AT_name, DW_FORM_string, 0}}}});
  buf dies;
  dies.uleb(1).uleb(2).str("alt_fn").u8(0);  // alt_fn at offset 12
  alt.sec[DEBUG_INFO] = unit(dies, unit_opts());
  dwarf_data *a = h.build(alt);
  ASSERT_NE(a, nullptr);
  h.state->fileline_data = nullptr;
  usual p;
  p.g_origin = 12;
  p.h_origin = 12;
  module m = usual_module(p);
  std::vector<abbrev_def> abbrevs = usual_abbrevs();
  abbrevs[2].attrs[0][1] = DW_FORM_GNU_ref_alt;
  m.sec[DEBUG_ABBREV] = abbrev_table(abbrevs);
  ASSERT_NE(h.build(m, 0, a), nullptr);
  EXPECT_EQ(h.lookup(0x1019),
            (strings{"alt_fn /src/a.c:12", "alt_fn /src/a.c:30", "f /src/a.c:20"}));
  EXPECT_TRUE(h.errors.empty());
}

// Ranges of one inlined call that leave a one-byte gap (an optimiser puts a
// lone "ret" of the caller there) stay apart: the byte between them belongs
// to the caller alone. Only ranges that touch are one.
TEST(DwarfFunctions, InlinedRangesAroundAOneByteGapStayApart) {
  std::vector<abbrev_def> abbrevs = usual_abbrevs();
  abbrevs.push_back({5, DW_TAG_inlined_subroutine, false,
                     {{DW_AT_abstract_origin, DW_FORM_ref4, 0},
                      {DW_AT_ranges, DW_FORM_sec_offset, 0},
                      {DW_AT_call_file, DW_FORM_data1, 0},
                      {DW_AT_call_line, DW_FORM_data1, 0}}});
  usual p;
  buf d;
  d.uleb(1).str(p.name).str("/src").u32(0).u64(p.low).u64(0x100);
  d.uleb(4).str("g");
  d.uleb(4).str("h");
  d.uleb(2).str("f").u64(p.low).u32(0x100);
  d.uleb(5).u32(p.g_origin).u32(0).u8(1).u8(20);
  d.raw({0, 0});
  module m;
  m.sec[DEBUG_INFO] = unit(d, p.uo);
  m.sec[DEBUG_ABBREV] = abbrev_table(abbrevs);
  m.sec[DEBUG_LINE] = line_program(usual_line_opts(4), usual_rows(p.low));
  // From the unit's base: [low + 0x10, low + 0x18), [low + 0x19, low + 0x20),
  // [low + 0x20, low + 0x28).
  m.sec[DEBUG_RANGES].u64(0x10).u64(0x18).u64(0x19).u64(0x20).u64(0x20).u64(0x28).u64(0).u64(0);
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  EXPECT_EQ(h.lookup(0x1017), (strings{"g /src/a.c:11", "f /src/a.c:20"}));
  EXPECT_EQ(h.lookup(0x1018), strings{"f /src/a.c:12"});
  EXPECT_EQ(h.lookup(0x1019), (strings{"g /src/a.c:12", "f /src/a.c:20"}));
  EXPECT_EQ(h.lookup(0x1027), (strings{"g /src/a.c:13", "f /src/a.c:20"}));
  EXPECT_EQ(h.lookup(0x1028), strings{"f /src/a.c:13"});
  EXPECT_TRUE(h.errors.empty());
}

TEST(DwarfFunctions, CallbackStopsAtAnInlinedFrame) {
  harness h;
  ASSERT_NE(h.build(usual_module()), nullptr);
  h.stop_at = 2;
  EXPECT_EQ(h.lookup(0x1019), (strings{"h /src/a.c:12", "g /src/a.c:30"}));
  h.stop_at = 1;
  EXPECT_EQ(h.lookup(0x1019), strings{"h /src/a.c:12"});
}

// Entries nested far deeper than any producer writes them: the unit scan
// and the function reading keep their own stacks, and a chain of inlined
// calls longer than the reporter's local room is reported in full.
TEST(DwarfFunctions, DeepNesting) {
  const int depth = 100000;
  const int calls = 40;
  // Without its own range the unit's entries are all scanned for ranges.
  for (bool unit_range : {true, false}) {
  SCOPED_TRACE(unit_range ? "unit with its range" : "unit without range");
  module m;
  std::vector<std::array<int64_t, 3>> unit_attrs = {{DW_AT_stmt_list, DW_FORM_sec_offset, 0}};
  if (unit_range) {
    unit_attrs.push_back({DW_AT_low_pc, DW_FORM_addr, 0});
    unit_attrs.push_back({DW_AT_high_pc, DW_FORM_data4, 0});
  }
  m.sec[DEBUG_ABBREV] = abbrev_table(
      {{1, DW_TAG_compile_unit, true, unit_attrs},
       {2, DW_TAG_subprogram, true,
        {{DW_AT_name, DW_FORM_string, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0}}},
       {3, DW_TAG_inlined_subroutine, true,
        {{DW_AT_name, DW_FORM_string, 0},
         {DW_AT_low_pc, DW_FORM_addr, 0},
         {DW_AT_high_pc, DW_FORM_data4, 0},
         {DW_AT_call_file, DW_FORM_data1, 0},
         {DW_AT_call_line, DW_FORM_udata, 0}}},
       {4, 0x0b, true, {}}});
  buf d;
  d.uleb(1).u32(0);
  if (unit_range)
    d.u64(0x1000).u32(0x100);
  d.uleb(2).str("f").u64(0x1000).u32(0x100);
  for (int i = 0; i < calls; ++i)
    d.uleb(3).str("i" + std::to_string(i)).u64(0x1000 + i).u32(0x100 - 2 * i).u8(1).uleb(100 + i);
  for (int i = 0; i < depth; ++i)
    d.uleb(4);
  for (int i = 0; i < depth + calls + 2; ++i)
    d.u8(0);
  m.sec[DEBUG_INFO] = unit(d, unit_opts());
  line_opts lo;
  lo.files = {{"/a.c", 0}};
  ops o;
  o.set_address(0x1000).copy().advance_pc(0x100).end_sequence();
  m.sec[DEBUG_LINE] = line_program(lo, o);
  harness h;
  ASSERT_NE(h.build(m), nullptr);
  strings frames = h.lookup(0x1050);
  ASSERT_EQ(frames.size(), static_cast<size_t>(calls + 1));
  EXPECT_EQ(frames[0], "i39 /a.c:1");
  EXPECT_EQ(frames[1], "i38 /a.c:139");
  EXPECT_EQ(frames[calls], "f /a.c:100");
  EXPECT_TRUE(h.errors.empty());
  }
}

TEST(TraceSort, OrdersAndKeepsItsTieOrder) {
  // Sorting by the first field only; the second tells equal elements apart.
  struct pair {
    int key, tag;
  };
  auto compare = [](const void *a, const void *b) {
    int x = static_cast<const pair *>(a)->key, y = static_cast<const pair *>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
  };
  std::vector<pair> v;
  for (int i = 0; i < 200; ++i)
    v.push_back({(i * 37) % 23, i});
  trace_sort(v.data(), v.size(), sizeof(pair), compare);
  for (size_t i = 1; i < v.size(); ++i)
    ASSERT_LE(v[i - 1].key, v[i].key);
  // Hand-run on {1a, 1b, 1c}: the middle (1b) goes first as pivot, nothing
  // is smaller, the right part {1a, 1c} swaps its middle (1c) to the front.
  std::vector<pair> equal = {{1, 0}, {1, 1}, {1, 2}};
  trace_sort(equal.data(), equal.size(), sizeof(pair), compare);
  EXPECT_EQ(equal[0].tag, 1);
  EXPECT_EQ(equal[1].tag, 2);
  EXPECT_EQ(equal[2].tag, 0);
  pair one{5, 9};
  trace_sort(&one, 1, sizeof one, compare);
  trace_sort(nullptr, 0, sizeof one, compare);
  EXPECT_EQ(one.tag, 9);
}

}  // namespace
