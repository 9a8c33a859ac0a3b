/*
 * Checks the demangler at two levels: mangled strings go through demangle_cxx_symbol or
 * demangle_with_callback, while trees built by hand go straight to demangle_print_tree. The table
 * tests compare through demangled(), which maps a null result to "(none)" so that failures and
 * successes share one table. Where delivery matters, the collect callback keeps the pieces apart;
 * where only the text matters, append joins them. Each test builds its own input and sinks, so
 * their order is free.
 */
#include "support/demangle.h"
#include "support/demangle-print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The result is a heap buffer that the caller must release with free, so it is copied first.
std::string demangled(const std::string &name) {
  char *text = demangle_cxx_symbol(name.c_str());
  // Must come before the copy: constructing a std::string from null is undefined.
  if (text == nullptr)
    return "(none)";
  std::string result = text;
  free(text);
  return result;
}

struct demangle_case {
  const char *mangled;
  const char *expected;
};

TEST(demangle, entry_point_cases) {
  const demangle_case cases[] = {
      {"_Z1fv", "f()"},
      {"_GLOBAL__I_main", "global constructors keyed to main"},
      {"_GLOBAL__I__Z1fv", "global constructors keyed to f()"},
      {"_GLOBAL__D_main", "global destructors keyed to main"},
      {"_GLOBAL_.I__Z1fv", "global constructors keyed to f()"},
      {"_GLOBAL_$D_x", "global destructors keyed to x"},
      {"_GLOBAL_.I.x", "(none)"},
      {"_GLOBAL__N_x", "(none)"},
      {"main", "(none)"},
      {"_Zfoo", "(none)"},
      {"", "(none)"},
      {"_Z", "(none)"},
      {"_GLOBAL__X_main", "(none)"},
      {"_Z1fv.constprop.0", "f() [clone .constprop.0]"},
      {"_Z1fv.part.1.2", "f() [clone .part.1.2]"},
      {"_Z1fv.cold.isra.0", "f() [clone .cold] [clone .isra.0]"},
      {"_Z1fv.5", "f() [clone .5]"},
      {"_ZN12_GLOBAL__N_11fEv", "(anonymous namespace)::f()"},
      {"_ZNSs4sizeEv",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      // Input left over fails: the whole name must be consumed.
      {"_Z1fvX", "(none)"},
      {"_Z1fv.", "(none)"},
  };
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.expected) << c.mangled;
}

TEST(demangle, printer_cases) {
  // Lambda numbers are offset: E_ without a number is #1, and E0_ is #2.
  const demangle_case cases[] = {
      {"_Z1fPKc", "f(char const*)"},
      {"_Z1fISt6vectorIiSaIiEEEvv",
       "void f<std::vector<int, std::allocator<int> > >()"},
      {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUlvE0_clEv", "main::{lambda()#2}::operator()() const"},
      // An ABI tag does not change the name a constructor repeats.
      {"_ZN1AB3barC2Ev", "A[abi:bar]::A()"},
      {"_ZN1AB3barD1Ev", "A[abi:bar]::~A()"},
  };
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.expected) << c.mangled;
}

TEST(demangle, length_limit) {
  // A source name filling the input: 1024 characters demangle, 1025 do not.
  std::string at_limit = "_Z1018" + std::string(1018, 'a');
  ASSERT_EQ(at_limit.size(), 1024u);
  // No parameter types follow the name, so it prints without parentheses.
  EXPECT_EQ(demangled(at_limit), std::string(1018, 'a'));
  std::string over = "_Z1019" + std::string(1019, 'a');
  ASSERT_EQ(over.size(), 1025u);
  EXPECT_EQ(demangled(over), "(none)");
}

// Keeps every call as its own element, so piece sizes and empty pieces stay visible. OPAQUE must
// point to a vector of strings.
void collect(const char *text, size_t length, void *opaque) {
  static_cast<std::vector<std::string> *>(opaque)->emplace_back(text, length);
}

TEST(demangle, long_output_reaches_callback_in_pieces) {
  std::string name = "_ZN";
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    // The prefix 10 counts the nine letters and the digit.
    name += "10abcdefghi" + std::to_string(i % 10);
    if (i > 0)
      expected += "::";
    expected += "abcdefghi" + std::to_string(i % 10);
  }
  name += "Ev";
  expected += "()";
  // 30 names of 10, 29 separators of 2 and "()" make 360 characters: a full piece of 255 and 105
  // more.
  ASSERT_GT(expected.size(), 255u);
  std::vector<std::string> pieces;
  ASSERT_EQ(demangle_with_callback(name.c_str(), demangle_options, collect, &pieces), 1);
  // An ASSERT, because pieces[0] is read below.
  ASSERT_GT(pieces.size(), 1u);
  std::string joined;
  for (const std::string &piece : pieces) {
    EXPECT_LE(piece.size(), 255u);
    joined += piece;
  }
  EXPECT_EQ(pieces[0].size(), 255u);
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(demangled(name), expected);
}

// 253 characters and "()" fill a piece exactly. The final flush still calls back with nothing
// left, so callbacks must accept a length of 0.
TEST(demangle, output_of_exactly_255_characters_ends_with_an_empty_piece) {
  std::string name = "_Z253" + std::string(253, 'x') + "v";
  std::vector<std::string> pieces;
  ASSERT_EQ(demangle_with_callback(name.c_str(), demangle_options, collect, &pieces), 1);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(253, 'x') + "()");
  EXPECT_EQ(pieces[1], "");
}

TEST(demangle, deep_pointer_chain_prints) {
  // 4 + 1019 + 1 characters reach the input limit, so this is the deepest pointer nesting a
  // one-letter function can carry.
  std::string deep = "_Z1f" + std::string(1019, 'P') + "i";
  ASSERT_EQ(deep.size(), 1024u);
  EXPECT_EQ(demangled(deep), "f(int" + std::string(1019, '*') + ")");
}

// A tree built by hand: N pointers around int.
struct pointer_chain {
  demangle_builtin int_type{"int", 3, literal_style::integer};
  std::vector<demangle_component> nodes;
  // Node 0 is int and node i points to node i - 1, so n pointers take n + 1 nodes. The vector is
  // sized once and the links are raw addresses into this object, so a copy would still point into
  // the original.
  explicit pointer_chain(int n) : nodes(n + 1) {
    nodes[0].kind = component_kind::builtin_type;
    nodes[0].builtin = &int_type;
    for (int i = 1; i <= n; ++i) {
      nodes[i].kind = component_kind::pointer;
      nodes[i].left = &nodes[i - 1];
    }
  }
  demangle_component *root() { return &nodes.back(); }
};

void append(const char *text, size_t length, void *opaque) {
  static_cast<std::string *>(opaque)->append(text, length);
}

TEST(demangle, nesting_guard) {
  // 1024 open levels are the most: the int of 1023 pointers is the 1024th.
  pointer_chain fits(1023);
  std::string out;
  EXPECT_EQ(demangle_print_tree(demangle_options, fits.root(), append, &out), 1);
  EXPECT_EQ(out, "int" + std::string(1023, '*'));
  pointer_chain deep(1024);
  out.clear();
  // Here int would be level 1025. Only the return value is checked, as some text may have been
  // delivered already.
  EXPECT_EQ(demangle_print_tree(demangle_options, deep.root(), append, &out), 0);
}

TEST(demangle, a_component_printed_inside_itself_fails) {
  // Only a damaged tree has a cycle: the guard ends it instead of recursing.
  demangle_component name{};
  name.kind = component_kind::name;
  name.text = "x";
  name.length = 1;
  demangle_component qual{};
  qual.kind = component_kind::qual_name;
  qual.left = &name;
  // Printing the right side reaches qual again while it is still open.
  qual.right = &qual;
  std::string out;
  EXPECT_EQ(demangle_print_tree(demangle_options, &qual, append, &out), 0);
}

TEST(demangle, failures_yield_none) {
  const char *names[] = {
      "_Z1fT_",          // a template parameter without a template in scope
      "_Z1fS_",          // a substitution that does not exist yet
      "_Z1fIiEvT0_",     // a template argument index beyond the arguments
      "_Z5abc",          // a source name longer than the rest
      "_Z1fi99999999999i",  // a number that overflows
      "_ZN1AD3Ev",       // no such destructor
      "_ZN1AC6Ev",       // no such constructor
      "_Z1fDF16bv",      // bfloat16 without a following type is fine...
  };
  // Stops before the last entry, so further failing names belong ahead of it.
  for (size_t i = 0; i + 1 < sizeof names / sizeof names[0]; ++i)
    EXPECT_EQ(demangled(names[i]), "(none)") << names[i];
  EXPECT_EQ(demangled("_Z1fDF16b"), "f(std::bfloat16_t)");
  EXPECT_EQ(demangled("_Z1fDF32b"), "(none)");
  // The null OPAQUE also requires that no piece is delivered, since collect would write through
  // it.
  EXPECT_EQ(demangle_with_callback("_Z1fT_", demangle_options, collect, nullptr), 0);
  EXPECT_EQ(demangle_with_callback(nullptr, demangle_options, collect, nullptr), 0);
}

TEST(demangle, growable_string_doubles_and_keeps_a_nul) {
  growable_string s;
  growable_string_append("a", 1, &s);
  EXPECT_EQ(s.capacity, 2u);
  EXPECT_STREQ(s.buffer, "a");
  growable_string_append("bcd", 3, &s);
  // Four characters and the NUL need 5 bytes, so 2 doubles to 4 and then to 8.
  EXPECT_EQ(s.capacity, 8u);
  EXPECT_EQ(s.length, 4u);
  EXPECT_STREQ(s.buffer, "abcd");
  growable_string_append("", 0, &s);
  EXPECT_STREQ(s.buffer, "abcd");
  EXPECT_FALSE(s.allocation_failed);
  free(s.buffer);
  // After a failed allocation every later append is ignored.
  growable_string failed;
  // The flag alone blocks the append; no buffer is allocated, so none is freed.
  failed.allocation_failed = true;
  growable_string_append("xyz", 3, &failed);
  EXPECT_EQ(failed.buffer, nullptr);
  EXPECT_EQ(failed.length, 0u);
}

}  // namespace
