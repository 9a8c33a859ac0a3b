// Test tool for the backtrace reader.
//
//   trace-probe walk
//     Walks its own stack from the innermost of a fixed chain of functions
//     (the middle one inlined into its caller in an optimised build) and
//     prints "0x<pc> <function or ??> <file or ??>:<line>" for every frame
//     report.
//   trace-probe symbolize FILE [ADDR...]
//     Loads FILE as a module at load address 0, separate debug files
//     included, and prints for every address (hexadecimal; from the arguments,
//     else one a line from standard input) its frame reports, innermost
//     first, as "<function or ??> <file or ??>:<line>", then an empty line.
//
// Every report of the error callback is printed as "error: <message>
// (<number>)" where it happens.  Exits 0, 1 when FILE cannot be opened, 2 on
// a usage error.
#include "backtrace/elf.h"
#include "backtrace/state.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void print_error(void *, const char *message, int number) {
  std::printf("error: %s (%d)\n", message, number);
}

int print_walk_frame(void *, uintptr_t pc, const char *filename, int lineno,
                     const char *function) {
  std::printf("0x%" PRIxPTR " %s %s:%d\n", pc, function ? function : "??",
              filename ? filename : "??", lineno);
  return 0;
}

int print_symbolized_frame(void *, uintptr_t, const char *filename, int lineno,
                           const char *function) {
  std::printf("%s %s:%d\n", function ? function : "??", filename ? filename : "??", lineno);
  return 0;
}

int symbolize_one(trace_state *state, const char *text) {
  char *end;
  errno = 0;
  unsigned long long pc = std::strtoull(text, &end, 16);
  if (end == text || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "trace-probe: not a hexadecimal address: %s\n", text);
    return 0;
  }
  state->fileline_fn(state, static_cast<uintptr_t>(pc), print_symbolized_frame, print_error,
                     nullptr);
  std::printf("\n");
  return 1;
}

int symbolize(int argc, char **argv) {
  trace_state *state = trace_create_state(print_error);
  if (state == nullptr)
    return 1;
  int does_not_exist;
  int descriptor = trace_open_file(argv[2], print_error, nullptr, &does_not_exist);
  if (descriptor < 0) {
    if (does_not_exist)
      std::printf("error: %s (%d)\n", argv[2], ENOENT);
    return 1;
  }
  trace_fileline_fn fileline_fn = elf_no_debug_fileline;
  int found_sym = 0;
  int found_dwarf = 0;
  // A failed load leaves the fallbacks installed, which then say so for
  // every address.
  elf_load_module(state, argv[2], descriptor, nullptr, 0, 0, nullptr, print_error, nullptr,
                  &fileline_fn, &found_sym, &found_dwarf, nullptr, 0, 0, nullptr, 0);
  elf_install_lookups(state, found_sym, fileline_fn);
  int ok = 1;
  if (argc > 3) {
    for (int i = 3; i < argc; ++i)
      ok &= symbolize_one(state, argv[i]);
  } else {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      line[std::strcspn(line, "\r\n")] = '\0';
      if (line[0] != '\0')
        ok &= symbolize_one(state, line);
    }
  }
  std::fflush(stdout);
  return ok ? 0 : 2;
}

trace_state *walk_state;

}  // namespace

// In sanitizer builds: the leak check at exit needs /proc, which one test
// takes away to show the walk without it, and the environment that could
// switch the check off is read from /proc too.  The probe frees nothing
// anyway: the reader's state lives until the process ends.
extern "C" const char *__lsan_default_options() { return "detect_leaks=0"; }

// The chain the walk runs through; C linkage keeps the names plain.
extern "C" {

__attribute__((noinline)) int probe_walk_inner(int depth) {
  trace_walk_full(walk_state, 0, print_walk_frame, print_error, nullptr);  // line: inner
  asm volatile("" ::: "memory");
  return depth + 1;
}

inline __attribute__((always_inline)) int probe_walk_middle(int depth) {
  int result = probe_walk_inner(depth + 1);  // line: middle
  asm volatile("" ::: "memory");
  return result + 1;
}

__attribute__((noinline)) int probe_walk_outer(int depth) {
  int result = probe_walk_middle(depth + 1);  // line: outer
  asm volatile("" ::: "memory");
  return result + 1;
}
}

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "walk") == 0) {
    walk_state = trace_create_state(print_error);
    if (walk_state == nullptr)
      return 1;
    int result = probe_walk_outer(argc);  // line: main
    std::fflush(stdout);
    return result > 0 ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "symbolize") == 0)
    return symbolize(argc, argv);
  std::fprintf(stderr, "usage: trace-probe walk\n       trace-probe symbolize FILE [ADDR...]\n");
  return 2;
}
