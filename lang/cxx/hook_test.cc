#include "lang/common/hook-test-support.h"

namespace {

class CxxHook : public hook_test {
protected:
  static void SetUpTestSuite() { start_suite("velkxx"); }
};

// The rebuilt records of whole command lines, with the libraries counted.
TEST_F(CxxHook, RebuildsTheCommandLine) {
  const hook_row rows[] = {
      {{"-o", "prog", "main.cc", "util.c"},
       "-o prog|main.cc|-x c++|util.c|-x none|-l velkxxrt|-l m|-shared-libvelk",
       2},
      {{"-c", "main.cc", "util.c"}, "-c|main.cc|-x c++|util.c|-x none|-shared-libvelk", 0},
      {{"main.o", "-lm", "-static-libvelkxxrt"},
       "main.o|-Wl,-Bstatic|-l velkxxrt|-Wl,-Bdynamic|-lm|-shared-libvelk",
       1},
      {{"-static", "main.cc"}, "-static|main.cc|-l velkxxrt|-l m", 2},
      {{"--compile-std-module", "-c"},
       "-x c++-system-header|bits/velkxxrt.h|-x c++-system-module|bits/std.cc|"
       "bits/std.compat.cc|-x none|-c|-shared-libvelk",
       0},
      {{"foo.h"}, "-x c++-header|foo.h|-x none|-shared-libvelk", 0},
      // Only a final lower-case c, h or i after a dot is wrapped.
      {{"-c", "x.C", "x.cc", "x.cpp", "p.i"},
       "-c|x.C|x.cc|x.cpp|-x c++-cpp-output|p.i|-x none|-shared-libvelk",
       0},
      // "-" and one-character names are not examined and leave -x pending.
      {{"-c", "-x", "c", "-", "z", "b.c", "a.c"},
       "-c|-x c|-|z|b.c|-x c++|a.c|-x none|-shared-libvelk",
       0},
      // Nothing linked: the user's -lm stays in place and nothing is added.
      {{"-c", "-lm", "main.cc"}, "-c|-lm|main.cc|-shared-libvelk", 0},
      {{"-lm", "main.o", "-lm"}, "main.o|-lm|-l velkxxrt|-lm|-shared-libvelk", 1},
      // libc++ replaces the runtime and its experimental library.
      {{"-fcontracts", "-stdlib=libc++", "main.o"},
       "-fcontracts|-stdlib=libc++|main.o|-l c++|-l c++abi|-l m|-shared-libvelk",
       3},
      {{"-fno-contracts", "main.o"},
       "-fno-contracts|main.o|-l velkxxrtexp|-l velkxxrt|-l m|-shared-libvelk",
       3},
      {{"-c", "a.cc", "--compile-std-module"},
       "-c|-x c++-system-header|bits/velkxxrt.h|-x c++-system-module|bits/std.cc|"
       "bits/std.compat.cc|-x none|a.cc|-shared-libvelk",
       0},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

// Every header suffix: a command line of headers alone links nothing. The
// suffix compares byte for byte and needs a character before it.
TEST_F(CxxHook, HeaderSuffixes) {
  const hook_row rows[] = {
      {{"x.H"}, "x.H|-shared-libvelk", 0},
      {{"x.hpp"}, "x.hpp|-shared-libvelk", 0},
      {{"x.hp"}, "x.hp|-shared-libvelk", 0},
      {{"x.hxx"}, "x.hxx|-shared-libvelk", 0},
      {{"x.h++"}, "x.h++|-shared-libvelk", 0},
      {{"x.HPP"}, "x.HPP|-shared-libvelk", 0},
      {{"x.tcc"}, "x.tcc|-shared-libvelk", 0},
      {{"x.hh"}, "x.hh|-shared-libvelk", 0},
      {{"a.tcc", "b.hxx", "c.h++", "d.hp"}, "a.tcc|b.hxx|c.h++|d.hp|-shared-libvelk", 0},
      // Not headers: other cases, other letters, the suffix alone.
      {{"x.HXX"}, "x.HXX|-l velkxxrt|-l m|-shared-libvelk", 2},
      {{"x.Hpp"}, "x.Hpp|-l velkxxrt|-l m|-shared-libvelk", 2},
      {{"x.tc"}, "x.tc|-l velkxxrt|-l m|-shared-libvelk", 2},
      {{".tcc"}, ".tcc|-l velkxxrt|-l m|-shared-libvelk", 2},
      {{".h++"}, ".h++|-l velkxxrt|-l m|-shared-libvelk", 2},
      // The first input that is no header decides.
      {{"x.hp", "y.o"}, "x.hp|y.o|-l velkxxrt|-l m|-shared-libvelk", 2},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

} // namespace
