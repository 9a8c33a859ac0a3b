#include "backtrace/elf.h"

#include "backtrace/compress/xz-container.h"
#include "backtrace/elf-image.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct answers {
  std::vector<std::string> frames;
  std::vector<std::pair<std::string, int>> errors;
  int result = 0;
};

int record_frame(void *data, uintptr_t pc, const char *filename, int lineno, const char *function) {
  auto *a = static_cast<answers *>(data);
  char text[64];
  snprintf(text, sizeof text, "%#lx ", static_cast<unsigned long>(pc));
  a->frames.push_back(std::string(text) + (function ? function : "-") + " " +
                      (filename ? filename : "-") + ":" + std::to_string(lineno));
  return a->result;
}

void record_error(void *data, const char *message, int number) {
  static_cast<answers *>(data)->errors.emplace_back(message, number);
}

// A state and the flags the loader shares between modules.  Images are
// loaded from memory; the names stay pointing into them, so that they must
// outlive the loader.
struct loader {
  trace_state state{};
  answers a;
  int found_sym = 0;
  int found_dwarf = 0;
  trace_fileline_fn fileline_fn = elf_no_debug_fileline;

  int load(const std::vector<unsigned char> &image, uintptr_t base = 0, int exe = 0) {
    return elf_load_module(&state, "image", -1, image.data(), image.size(), base, nullptr,
                           record_error, &a, &fileline_fn, &found_sym, &found_dwarf, nullptr, exe,
                           0, nullptr, 0);
  }
  void install() { elf_install_lookups(&state, found_sym, fileline_fn); }
};

std::vector<std::string> symbolize(trace_state *state, std::initializer_list<uintptr_t> pcs,
                                   answers *a) {
  a->frames.clear();
  for (uintptr_t pc : pcs)
    state->fileline_fn(state, pc, record_frame, record_error, a);
  return a->frames;
}

const std::vector<test_elf_symbol> some_symbols = {
    {"alpha", 0x1000, 16, 2, 1},
    {"beta", 0x1010, 32, 2, 1},
    {"empty", 0x1030, 0, 2, 1},
    {"delta", 0x2000, 8, 1, 1},
    {"undefined", 0x3000, 8, 2, 0},
    {"section", 0x4000, 8, 3, 1}, // STT_SECTION: not a symbol the lookup uses
};

TEST(ElfLoad, FunctionAndObjectSymbolsFromAnImageInMemory) {
  loader l;
  const auto image = build_test_elf(some_symbols);
  ASSERT_EQ(l.load(image, 0x10000), 1);
  EXPECT_TRUE(l.a.errors.empty());
  EXPECT_EQ(l.found_sym, 1);
  EXPECT_EQ(l.found_dwarf, 0);
  ASSERT_NE(l.state.syminfo_data, nullptr);
  EXPECT_EQ(l.state.syminfo_data->count, 4u); // alpha, beta, empty, delta
  l.install();
  EXPECT_EQ(symbolize(&l.state,
                      {0x11000, 0x1100f, 0x11010, 0x1102f, 0x11030, 0x12007, 0x12008, 0x13000,
                       0x14000, 0x1000},
                      &l.a),
            (std::vector<std::string>{"0x11000 alpha -:0", "0x1100f alpha -:0", "0x11010 beta -:0",
                                      "0x1102f beta -:0", "0x11030 - -:0", "0x12007 delta -:0",
                                      "0x12008 - -:0", "0x13000 - -:0", "0x14000 - -:0",
                                      "0x1000 - -:0"}));
}

// A module without symbols after one with them must not hide them, and no
// module clears what an earlier one found.
TEST(ElfLoad, FoundFlagsAreOnlyEverSet) {
  loader l;
  l.found_dwarf = 1;
  const auto with_symbols = build_test_elf(some_symbols);
  const auto without = build_test_elf({}, false);
  ASSERT_EQ(l.load(with_symbols, 0), 1);
  ASSERT_EQ(l.load(without, 0x100000), 1);
  EXPECT_EQ(l.found_sym, 1);
  EXPECT_EQ(l.found_dwarf, 1);
  elf_install_lookups(&l.state, l.found_sym, elf_no_debug_fileline);
  EXPECT_EQ(l.state.syminfo_fn, elf_lookup_symbol);
  EXPECT_EQ(symbolize(&l.state, {0x1004}, &l.a), std::vector<std::string>{"0x1004 alpha -:0"});
}

TEST(ElfLoad, TablesAreSearchedInLoadOrder) {
  loader l;
  const auto first = build_test_elf({{"first", 0x1000, 16, 2, 1}});
  const auto second = build_test_elf({{"second", 0x1000, 64, 2, 1}, {"other", 0x2000, 4, 2, 1}});
  l.load(first, 0);
  l.load(second, 0);
  l.install();
  EXPECT_EQ(
      symbolize(&l.state, {0x1008, 0x1020, 0x2000}, &l.a),
      (std::vector<std::string>{"0x1008 first -:0", "0x1020 second -:0", "0x2000 other -:0"}));
}

// Two names for one address (an alias) compare equal, so the sort leaves
// them where its partition puts them.  Hand-run on {first, second}: the
// middle (second) goes first as pivot, first is not smaller and stays
// behind it, and the bisection's first probe, the middle, is first.
TEST(ElfLoad, SymbolsSharingAnAddressKeepTheSortsTieOrder) {
  loader l;
  const auto image = build_test_elf({{"first", 0x1000, 16, 2, 1}, {"second", 0x1000, 16, 2, 1}});
  ASSERT_EQ(l.load(image, 0), 1);
  l.install();
  EXPECT_EQ(symbolize(&l.state, {0x1000, 0x100f}, &l.a),
            (std::vector<std::string>{"0x1000 first -:0", "0x100f first -:0"}));
}

TEST(ElfLoad, PositionIndependentExecutableIsLeftForTheVisitor) {
  loader l;
  const auto image = build_test_elf(some_symbols, true, {}, 3);
  EXPECT_EQ(l.load(image, 0, 1), -1);
  EXPECT_EQ(l.state.syminfo_data, nullptr);
  // Not as the executable, it loads at once.
  EXPECT_EQ(l.load(image, 0, 0), 1);
  EXPECT_NE(l.state.syminfo_data, nullptr);
}

TEST(ElfLoad, CompressedSectionOfUnknownTypeCountsAsAbsent) {
  std::vector<unsigned char> header(24 + 8, 0);
  header[0] = 7;  // no known compression
  header[8] = 64; // decompressed size
  loader l;
  auto image = build_test_elf(some_symbols, true, {{".debug_info", 1, 0x800, header}});
  EXPECT_EQ(l.load(image, 0), 1);
  EXPECT_EQ(l.found_sym, 1);
  EXPECT_TRUE(l.a.errors.empty());
  // The same bytes not flagged as compressed reach the DWARF reader, which
  // rejects them as a unit.
  auto plain = build_test_elf(some_symbols, true, {{".debug_info", 1, 0, header}});
  EXPECT_EQ(l.load(plain, 0), 0);
  EXPECT_FALSE(l.a.errors.empty());
}

// On PowerPC64 ELFv1 a function symbol names its descriptor in .opd, whose
// first word is the code address.
TEST(ElfLoad, FunctionDescriptorsGiveTheCodeAddress) {
  std::vector<unsigned char> opd(32, 0);
  uint64_t code = 0x1000, other = 0x1010;
  std::memcpy(opd.data(), &code, 8);
  std::memcpy(opd.data() + 16, &other, 8);
  const std::vector<test_elf_symbol> described = {{"alpha", 0x5000, 16, 2, 1},
                                                  {"beta", 0x5010, 32, 2, 1},
                                                  {"outside", 0x6000, 8, 2, 1}};
  loader l;
  const auto image = build_test_elf(described, true, {{".opd", 1, 3, opd, 0x5000}}, 2, 21);
  ASSERT_EQ(l.load(image), 1);
  l.install();
  EXPECT_EQ(symbolize(&l.state, {0x1004, 0x1020, 0x6004, 0x5004}, &l.a),
            (std::vector<std::string>{"0x1004 alpha -:0", "0x1020 beta -:0", "0x6004 outside -:0",
                                      "0x5004 - -:0"}));
  // Elsewhere the section means nothing.
  loader plain;
  const auto x86 = build_test_elf(described, true, {{".opd", 1, 3, opd, 0x5000}});
  ASSERT_EQ(plain.load(x86), 1);
  plain.install();
  EXPECT_EQ(symbolize(&plain.state, {0x1004, 0x5004}, &plain.a),
            (std::vector<std::string>{"0x1004 - -:0", "0x5004 alpha -:0"}));
}

TEST(ElfLoad, ViewsOutsideAnImageFail) {
  answers a;
  unsigned char image[10] = {};
  elf_view view;
  EXPECT_EQ(elf_file_view(-1, image, sizeof image, 0, 8, 4, record_error, &a, &view), 0);
  EXPECT_EQ(elf_file_view(-1, image, sizeof image, 0, 6, 4, record_error, &a, &view), 1);
  EXPECT_EQ(view.release, 0);
  EXPECT_EQ(view.view.data, image + 6);
  EXPECT_EQ(a.errors,
            (std::vector<std::pair<std::string, int>>{{"out of range for in-memory file", 0}}));
}

TEST(ElfFallbacks, WithoutSymbolsNothingIsReported) {
  trace_state state{};
  answers a;
  elf_install_lookups(&state, 0, elf_no_debug_fileline);
  EXPECT_EQ(state.syminfo_fn, elf_no_symbols_syminfo);
  EXPECT_EQ(elf_no_debug_fileline(&state, 0x1000, record_frame, record_error, &a), 0);
  state.syminfo_fn(&state, 0x1000, nullptr, record_error, &a);
  EXPECT_TRUE(a.frames.empty());
  EXPECT_EQ(a.errors, (std::vector<std::pair<std::string, int>>{
                          {"no debug info in ELF executable (make sure to compile with -g)", -1},
                          {"no symbol table in ELF executable", -1}}));
}

TEST(ElfFallbacks, SymbolNamesBecomeFramesAndTheCallbackResultIsKept) {
  loader l;
  const auto image = build_test_elf(some_symbols);
  l.load(image, 0);
  l.install();
  l.a.result = 7;
  EXPECT_EQ(elf_no_debug_fileline(&l.state, 0x1010, record_frame, record_error, &l.a), 7);
  EXPECT_EQ(l.a.frames, std::vector<std::string>{"0x1010 beta -:0"});
  EXPECT_TRUE(l.a.errors.empty());
}

// An installed file/line lookup other than the fallback stays.
TEST(ElfFallbacks, ARealLookupIsNotReplaced) {
  trace_state state{};
  auto other = [](trace_state *, uintptr_t, trace_frame_callback, trace_error_callback, void *) {
    return 0;
  };
  state.fileline_fn = other;
  elf_install_lookups(&state, 0, elf_no_debug_fileline);
  EXPECT_EQ(state.fileline_fn, static_cast<trace_fileline_fn>(other));
}

} // namespace

namespace {

// A MiniDebugInfo image is loaded with its symbols, but an image nested in
// it is not: each level would recurse once more and hold its own copy.
TEST(ElfLoad, MiniDebugInfoInsideMiniDebugInfoIsNotFollowed) {
  const auto deep = build_test_elf({{"deep", 0x3000, 16, 2, 1}});
  const auto middle = build_test_elf({{"middle", 0x2000, 16, 2, 1}}, true,
                                     {{".gnu_debugdata", 1, 0, xz_stored(deep)}});
  const auto outer = build_test_elf({{"outer", 0x1000, 16, 2, 1}}, true,
                                    {{".gnu_debugdata", 1, 0, xz_stored(middle)}});
  loader l;
  ASSERT_EQ(l.load(outer), 1);
  EXPECT_TRUE(l.a.errors.empty());
  l.install();
  EXPECT_EQ(symbolize(&l.state, {0x1000, 0x2000, 0x3000}, &l.a),
            (std::vector<std::string>{"0x1000 outer -:0", "0x2000 middle -:0", "0x3000 - -:0"}));
}

}  // namespace
