#include "lang/common/hook-test-support.h"

namespace {

class FortranHook : public hook_test {
protected:
  static void SetUpTestSuite() { start_suite("velkf"); }
};

// The rebuilt records of whole command lines; the hook counts no libraries.
TEST_F(FortranHook, RebuildsTheCommandLine) {
  const hook_row rows[] = {
      {{"-o", "prog", "main.f90"}, "-o prog|main.f90|-l velkf|-l m|-shared-libvelk", 0},
      {{"-c", "main.f90"}, "-c|main.f90", 0},
      {{"main.o", "-lvelkf", "-lblas"},
       "main.o|-l velkf|-l m|-lblas|-l velkf|-l m|-shared-libvelk",
       0},
      {{"main.f90", "-lm"}, "main.f90|-l velkf|-lm|-l velkf|-l m|-shared-libvelk", 0},
      {{"-static-libvelkf", "main.f90"},
       "-static-libvelkf|main.f90|-Wl,-Bstatic|-l velkf|-Wl,-Bdynamic|-l m|-shared-libvelk",
       0},
      {{"-static", "-static-libvelkf", "main.f90"},
       "-static|-static-libvelkf|main.f90|-l velkf|-l m",
       0},
      {{"-x", "f77", "a.f", "-lfoo"}, "-x f77|a.f|-lfoo|-x none|-l velkf|-l m|-shared-libvelk", 0},
      {{"-o", "out"}, "exit 1", 0},
      // A library counts as an input; --help leaves everything as decoded.
      {{"-o", "x", "-lfoo"}, "-o x|-lfoo|-l velkf|-l m|-shared-libvelk", 0},
      {{"-c", "-o", "x"}, "exit 1", 0},
      {{"--help", "a.f"}, "--help|a.f", 0},
      // "-" takes the pending maths library before it, like an option.
      {{"-E", "-lvelkf", "-"}, "-E|-l velkf|-l m|-", 0},
      {{"-static-libvelk", "main.o"}, "-static-libvelk|main.o|-l velkf|-l m", 0},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

} // namespace
