// Test tool: walks its own stack from inside a call that passes through a
// shared library of its own (libtrace-walk-shared.so), so that the frames of
// that library are read from a module the loaded-object visitor loads at its
// load address.  Prints "<function or ??> <file or ??>:<line>" per frame
// report and "error: <message> (<number>)" per error.
#include "backtrace/state.h"

#include <cstdio>

extern "C" int shared_call(int (*walk)(int), int n);

namespace {

trace_state *state;

int print_frame(void *, uintptr_t, const char *filename, int lineno, const char *function) {
  std::printf("%s %s:%d\n", function ? function : "??", filename ? filename : "??", lineno);
  return 0;
}

void print_error(void *, const char *message, int number) {
  std::printf("error: %s (%d)\n", message, number);
}

}  // namespace

extern "C" __attribute__((noinline)) int walk_here(int n) {
  trace_walk_full(state, 0, print_frame, print_error, nullptr);  // line: walk
  asm volatile("" ::: "memory");
  return n + 1;
}

int main() {
  state = trace_create_state(print_error);
  if (state == nullptr)
    return 1;
  int result = shared_call(walk_here, 1);  // line: main
  std::fflush(stdout);
  return result > 0 ? 0 : 1;
}
