#include "lang/common/hook-test-support.h"

namespace {

class DHook : public hook_test {
protected:
  static void SetUpTestSuite() { start_suite("velkd"); }
};

// The rebuilt records of whole command lines, with the libraries counted.
TEST_F(DHook, RebuildsTheCommandLine) {
  const hook_row rows[] = {
      {{"hello.d"}, "hello.d|-o a.out|-Wl,-Bstatic|-l velkphobos|-Wl,-Bdynamic|-shared-libvelk", 1},
      {{"-o", "hello", "hello.d"},
       "-o hello|hello.d|-Wl,-Bstatic|-l velkphobos|-Wl,-Bdynamic|-shared-libvelk",
       1},
      {{"-c", "src/app.d"}, "-c|src/app.d|-o app.o|-shared-libvelk", 0},
      {{"-shared-libphobos", "main.d", "util.cc"},
       "main.d|util.cc|-o a.out|-l velkphobos|-l velkxxrt|-shared-libvelk",
       2},
      {{"-static", "main.d"}, "-static|main.d|-o a.out|-l velkphobos", 1},
      {{"-g", "-debuglib=mydbg", "main.d"},
       "-g|main.d|-o a.out|-Wl,-Bstatic|-l mydbg|-Wl,-Bdynamic|-shared-libvelk",
       1},
      {{"-c", "-fonly=a", "a.d", "b.d"}, "-c|a.d|-fonly=a.d|b.d|-o a.o|-shared-libvelk", 0},
      // -fonly=a is completed to a.d, which ba.d ends with.
      {{"-c", "-fonly=a", "ba.d", "b.d"}, "-c|ba.d|-fonly=a.d|b.d|-o ba.o|-shared-libvelk", 0},
      // A user -lvelkxxrt is moved after the D runtime and not counted.
      {{"-lvelkxxrt", "main.d", "util.cc"},
       "main.d|util.cc|-o a.out|-Wl,-Bstatic|-l velkphobos|-Wl,-Bdynamic|-lvelkxxrt|"
       "-shared-libvelk",
       1},
      {{"-static-libvelkxxrt", "-c", "main.d"},
       "-c|main.d|-o main.o|-Wl,-Bstatic|-Wl,-Bdynamic|-shared-libvelk",
       0},
      {{"-v"}, "-v|-shared-libvelk", 0},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

} // namespace
