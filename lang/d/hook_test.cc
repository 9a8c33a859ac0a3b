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

// Every C++ source suffix (the last "." part, byte for byte) brings the C++
// runtime after the D runtime; other suffixes do not.
TEST_F(DHook, CxxSourceSuffixes) {
  const char *const with_cxx =
      "|-o a.out|-Wl,-Bstatic|-l velkphobos|-Wl,-Bdynamic|-l velkxxrt|-shared-libvelk";
  const char *const without_cxx = "|-o a.out|-Wl,-Bstatic|-l velkphobos|-Wl,-Bdynamic|-shared-libvelk";
  const std::string cc = std::string("main.d|u.cc") + with_cxx;
  const std::string cpp = std::string("main.d|u.cpp") + with_cxx;
  const std::string cplusplus = std::string("main.d|u.c++") + with_cxx;
  const std::string cxx = std::string("main.d|u.cxx") + without_cxx;
  const std::string upper = std::string("main.d|u.CPP") + without_cxx;
  const std::string inner = std::string("main.d|u.cpp.o") + without_cxx;
  const hook_row rows[] = {
      {{"main.d", "u.cc"}, cc.c_str(), 2},
      {{"main.d", "u.cpp"}, cpp.c_str(), 2},
      {{"main.d", "u.c++"}, cplusplus.c_str(), 2},
      {{"main.d", "u.cxx"}, cxx.c_str(), 1},
      {{"main.d", "u.CPP"}, upper.c_str(), 1},
      {{"main.d", "u.cpp.o"}, inner.c_str(), 1},
      // Without linking the C++ runtime is still named.
      {{"-c", "u.c++"}, "-c|u.c++|-l velkxxrt|-shared-libvelk", 1},
  };
  expect_rows(std::begin(rows), std::end(rows), run_hook);
}

} // namespace
