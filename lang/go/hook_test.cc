#include "lang/common/hook-test-support.h"

namespace {

class GoHook : public hook_test {
protected:
  static void SetUpTestSuite() { start_suite("velkgo"); }
};

// The rebuilt records of whole command lines, with the libraries counted.
TEST_F(GoHook, RebuildsTheCommandLine) {
  const hook_row rows[] = {
      {{"hello.go"}, "-g1|hello.go|-o a.out|-l velkgomain|-l velkgort|-l m|-shared-libvelk", 3},
      {{"-o", "hello", "hello.go"},
       "-g1|-o hello|hello.go|-l velkgomain|-l velkgort|-l m|-shared-libvelk",
       3},
      {{"-c", "dir/hello.go", "util.go"}, "-g1|-c|dir/hello.go|util.go|-o hello.o|-shared-libvelk",
       0},
      {{"-S", "-g", "a.go"}, "-S|-g|a.go|-o a.s|-shared-libvelk", 0},
      {{"-static-libvelkgort", "main.go"},
       "-g1|main.go|-o a.out|-l velkgomain|-Wl,-Bstatic|-l velkgort|-Wl,-Bdynamic|-l pthread|"
       "-l m|-shared-libvelk",
       4},
      {{"-static", "main.go"},
       "-g1|-static|main.go|-o a.out|-l velkgomain|-l velkgort|-l pthread|-l m",
       4},
      {{"main.c"}, "-g1|main.c|-l velkgomain|-l velkgort|-l m|-shared-libvelk", 3},
      // The user's first -lm, -lpthread and -lc follow the runtime; no -lm is added.
      {{"-lm", "-lpthread", "main.go", "-lm", "-lc"},
       "-g1|main.go|-lm|-o a.out|-l velkgomain|-l velkgort|-lpthread|-lm|-lc|-shared-libvelk",
       2},
      // Nothing linked: the libraries stay where they are.
      {{"-c", "-lm", "a.go"}, "-g1|-c|-lm|a.go|-o a.o|-shared-libvelk", 0},
      {{"-c", "-static-libvelkgort", "a.go"}, "-g1|-c|a.go|-o a.o|-shared-libvelk", 0},
      {{"-static-libvelk", ".go"},
       "-g1|-static-libvelk|.go|-l velkgomain|-l velkgort|-l m",
       3},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

} // namespace
