/*
 * Checks the allocation wrappers, string helpers, printf size estimate and error texts, mostly
 * through tables of inputs and expected results. The estimate tests spell each expected size as a
 * sum, so a changed rule shows up as a changed term. Running out of memory ends the process, so
 * those tests fork a child with a capped address space: run_out_of_memory collects its standard
 * error and wait status, and expect_report checks the text. The tests share the global program
 * name and recorded break, which the child sets again for itself.
 */
#include "support/alloc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Under AddressSanitizer a failed allocation must come back as null, as it
// does from the system allocator, so that the report path runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Writing a byte into each block shows that a zero size still yields at least one usable byte, and
// the calloc cases show that this byte is zeroed whichever factor is 0.
TEST(CheckedAlloc, ZeroSizesGiveUsableBlocks) {
  char *a = static_cast<char *>(checked_malloc(0));
  a[0] = 'x';
  char *b = static_cast<char *>(checked_realloc(nullptr, 0));
  b[0] = 'y';
  char *c = static_cast<char *>(checked_calloc(0, 8));
  char *d = static_cast<char *>(checked_calloc(8, 0));
  char *e = static_cast<char *>(checked_calloc(0));
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(e[0], 0);
  free(a);
  free(b);
  free(c);
  free(d);
  free(e);
}

TEST(CheckedAlloc, CallocZeroesAndReallocKeepsContents) {
  unsigned char *z = static_cast<unsigned char *>(checked_calloc(100, 3));
  // 100 objects of 3 bytes make 300 bytes, and each one is checked. ASSERT stops at the first
  // nonzero byte, so a failure does not print hundreds of lines.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(z[i], 0) << i;
  char *p = checked_strdup("hello");
  p = static_cast<char *>(checked_realloc(p, 4096));
  EXPECT_STREQ(p, "hello");
  free(p);
  free(z);
}

TEST(StringCopies, StrndupAndCountedCopy) {
  struct {
    const char *text;
    size_t n;
    const char *want;
  } cases[] = {{"abc", 10, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"abc", 0, ""}, {"", 5, ""}};
  for (const auto &c : cases) {
    char *copy = checked_strndup(c.text, c.n);
    EXPECT_STREQ(copy, c.want) << c.text << " " << c.n;
    free(copy);
  }
  // The bound is respected even when the bytes have no NUL within it.
  char unterminated[3] = {'x', 'y', 'z'};
  // A copy that looked for the NUL first would read past the array here; strnlen stops after 3
  // bytes.
  char *copy = checked_strndup(unterminated, 3);
  EXPECT_STREQ(copy, "xyz");
  free(copy);

  char *counted = copy_counted_string("a\0b", 3);
  // The explicit length of 4 takes in the inner NUL and the added one. EXPECT_STREQ would stop
  // comparing after "a".
  EXPECT_EQ(std::string(counted, 4), std::string("a\0b\0", 4));
  free(counted);

  char *dup = checked_strdup("");
  EXPECT_STREQ(dup, "");
  free(dup);
}

TEST(StringCopies, ConcatStrings) {
  // The first null is the end marker that the function sees; the second satisfies the sentinel
  // attribute, which wants a null among the variable arguments.
  char *empty = concat_strings(nullptr, nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
  char *one = concat_strings("abc", nullptr);
  EXPECT_STREQ(one, "abc");
  free(one);
  char *many = concat_strings("-I", "", "/usr/", "include", "/", nullptr);
  EXPECT_STREQ(many, "-I/usr/include/");
  free(many);
}

// Turns plain arguments into the va_list that estimate_printf_size takes. It carries no printf
// format attribute, so the compiler has no request to check the malformed formats that the death
// tests pass.
size_t estimate(const char *format, ...) {
  va_list args;
  va_start(args, format);
  size_t size = estimate_printf_size(format, args);
  va_end(args);
  return size;
}

// Each sum starts with the format length plus one, then adds 30 for each directive, any width and
// precision, and the text or floating-point allowance. For "%s-%d" with "ab" that is 6 + 30 + 30 +
// 2 = 68.
TEST(PrintfEstimate, SizesByRule) {
  struct {
    const char *what;
    // The estimates are computed while the table is being built, so an assertion failure inside
    // one ends the test before any label is printed.
    size_t got, want;
  } cases[] = {
      {"empty format", estimate(""), 1},
      {"plain text", estimate("abc"), 4},
      {"percent sign", estimate("%%"), 3 + 30},
      {"text and number", estimate("%s-%d", "ab", 7), 6 + 30 + 30 + 2},
      {"decimal width", estimate("%5d", 1), 4 + 5 + 30},
      {"flags then width", estimate("%-+ #012d", 1), 10 + 12 + 30},
      {"star width, negative", estimate("%*d", -7, 1), 4 + 7 + 30},
      {"star precision", estimate("%.*s", 3, "abcdef"), 5 + 3 + 30 + 6},
      {"dot without digits", estimate("%.d", 1), 4 + 30},
      {"width and precision", estimate("%10.4f", 1.0), 7 + 10 + 4 + 30 + 308},
      {"double", estimate("%g", 1.0), 3 + 30 + 308},
      {"long double", estimate("%Lf", 1.0L), 4 + 30 + 4932},
      {"long double then text", estimate("%Le%s", 1.0L, "ab"), 6 + 30 + 4932 + 30 + 2},
      {"'l' on a double is still a double", estimate("%lf%s", 1.0, "ab"), 6 + 30 + 308 + 30 + 2},
      {"short", estimate("%hd", 1), 4 + 30},
      {"null text", estimate("%s", static_cast<const char *>(nullptr)), 3 + 30},
      {"pointer", estimate("%p", static_cast<void *>(nullptr)), 3 + 30},
      {"character", estimate("%c", 'x'), 3 + 30},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(PrintfEstimate, LengthModifiersConsumeTheirArguments) {
  // A text after each integer shows that exactly one argument of the right
  // width was taken for the integer.
  struct {
    const char *what;
    size_t got, want;
  } cases[] = {
      {"long", estimate("%ld%s", -1L, "abcd"), 6 + 30 + 30 + 4},
      {"long long", estimate("%llx%s", ~0ULL, "abcd"), 7 + 30 + 30 + 4},
      {"size", estimate("%zu%s", static_cast<size_t>(-1), "abcd"), 6 + 30 + 30 + 4},
      {"ptrdiff", estimate("%td%s", static_cast<ptrdiff_t>(-1), "abcd"), 6 + 30 + 30 + 4},
      {"pointer", estimate("%p%s", static_cast<void *>(nullptr), "abcd"), 5 + 30 + 30 + 4},
      {"star", estimate("%*s%s", 2, "xy", "abcd"), 6 + 2 + 30 + 2 + 30 + 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

// These reach the default case in three ways: 'q' is no known conversion, 'j' is not accepted as a
// length modifier and so is taken for the conversion, and a trailing '%' leaves the NUL as the
// conversion. The first pattern also relies on no assertion handler being installed, since it
// expects the fallback message.
TEST(PrintfEstimateDeathTest, UnknownConversionIsAnAssertion) {
  EXPECT_DEATH(estimate("%q", 1), "internal compiler error: in estimate_printf_size, at .*alloc.cc");
  EXPECT_DEATH(estimate("%jd", static_cast<intmax_t>(1)), "in estimate_printf_size");
  EXPECT_DEATH(estimate("trailing %"), "in estimate_printf_size");
}

TEST(PrintfEstimate, AllocPrintfFormats) {
  char *text = alloc_printf("%s-%d", "ab", 7);
  EXPECT_STREQ(text, "ab-7");
  free(text);
  char *wide = alloc_printf("[%*d|%-6s|%.2f|%lu%%]", 5, 42, "ab", 3.14159, 123UL);
  EXPECT_STREQ(wide, "[   42|ab    |3.14|123%]");
  free(wide);
  // Two texts of 5000 characters need 10001 bytes. The estimate is 5 + 30 + 30 + 10000 = 10065, so
  // nothing is cut off.
  std::string long_text(5000, 'q');
  char *big = alloc_printf("%s%s", long_text.c_str(), long_text.c_str());
  EXPECT_EQ(strlen(big), 10000u);
  free(big);
}

// Covers an empty prefix, which matches even empty text, and a prefix longer than the text, which
// fails at the text's NUL.
TEST(Strings, HasPrefix) {
  struct {
    const char *text, *prefix;
    bool want;
  } cases[] = {{"-print-file-name=x", "-print-file-name=", true},
               {"-print", "-print-file-name=", false},
               {"abc", "", true},
               {"", "", true},
               {"", "a", false},
               {"abc", "abd", false},
               {"abc", "abc", true}};
  for (const auto &c : cases)
    EXPECT_EQ(has_prefix(c.text, c.prefix), c.want) << c.text << " / " << c.prefix;
}

TEST(Strings, ErrorText) {
  EXPECT_STREQ(error_text(ENOENT), strerror(ENOENT));
  // Zero counts as a known number, so it takes the strerror path and not the undocumented one.
  EXPECT_STREQ(error_text(0), strerror(0));
  const char *first = error_text(12345);
  EXPECT_STREQ(first, "undocumented error #12345");
  const char *second = error_text(-7);
  // Equal pointers show that the static buffer is reused. The first text had to be checked before
  // the second call overwrote it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "undocumented error #-7");
  // The lowest int is written as a subtraction because 2147483648 does not fit in an int. It gives
  // the longest possible number.
  EXPECT_STREQ(error_text(-2147483647 - 1), "undocumented error #-2147483648");
}

TEST(AllocName, BreakIsRecordedOnce) {
  set_alloc_program_name("first");
  void *recorded = alloc_first_break;
  ASSERT_NE(recorded, nullptr);
  // Moves the break so that a second recording would yield a different address and fail the
  // comparison below.
  void *grow = sbrk(4096);
  ASSERT_NE(grow, reinterpret_cast<void *>(-1));
  set_alloc_program_name("second");
  EXPECT_EQ(alloc_first_break, recorded);
  EXPECT_STREQ(alloc_program_name, "second");
  // Clears the name for later tests in this process; the recorded break stays set.
  set_alloc_program_name("");
}

// Runs ALLOCATE in a child whose address space is capped a little above its
// current size, with NAME recorded (or, when null, nothing recorded, as in
// the archive wrappers).  Returns the child's standard error; *STATUS gets
// its wait status.
template <typename F>
std::string run_out_of_memory(const char *name, F allocate, int *status) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The child inherits unflushed stdio buffers and would write them again when it leaves through
  // exit().
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    if (name) {
      // Forgets any break inherited from the parent, so that naming the program records the
      // child's own.
      alloc_first_break = nullptr;
      set_alloc_program_name(name);
    } else {
      alloc_program_name = "";
      alloc_first_break = nullptr;
    }
    // Its line appears only if the process ends through exit(), which is how the normal exit path
    // is told apart from _exit or abort.
    atexit([] { fputs("exit handler ran\n", stderr); });
    // The first number in statm is the total program size in pages. It is turned into bytes below
    // because the limit counts bytes.
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1)
      _exit(99);
    fclose(statm);
    // Leaves 64 MiB of room: small allocations still work, while the 1 GiB requests of the test
    // cannot fit.
    rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64 << 20);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
      _exit(98);
    allocate();
    // The codes 97, 98 and 99 differ from the expected 1, so a failed setup step or an allocation
    // that succeeded can be told from a proper report.
    _exit(97); // not reached: the allocation must fail
  }
  // The parent's copy of the write end must be closed, or the read loop would never see end of
  // file.
  close(fds[1]);
  std::string output;
  char buffer[512];
  ssize_t n;
  // Drains the pipe before waiting, so a child with much to write cannot block on a full pipe
  // while the parent waits for it.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, status, 0);
  return output;
}

// Checks OUTPUT against "\n<PREFIX>out of memory allocating <SIZE> bytes after
// a total of <digits> bytes\n" followed by the exit handler's line.
void expect_report(const std::string &output, const std::string &prefix, size_t size) {
  std::string head = "\n" + prefix + "out of memory allocating " + std::to_string(size) +
                     " bytes after a total of ";
  std::string tail = " bytes\nexit handler ran\n";
  // The extra 1 demands at least one digit for the total. This must be an ASSERT, because the
  // subtractions below would wrap around on shorter output.
  ASSERT_GE(output.size(), head.size() + tail.size() + 1) << output;
  EXPECT_EQ(output.substr(0, head.size()), head) << output;
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
  std::string total = output.substr(head.size(), output.size() - head.size() - tail.size());
  EXPECT_EQ(total.find_first_not_of("0123456789"), std::string::npos) << output;
}

TEST(OutOfMemory, ReportLineAndStatus) {
  constexpr size_t big = size_t(1) << 30;
  struct {
    const char *what;
    void (*allocate)();
    // The size the report must name is the whole request: for calloc the product (big / 8) * 8,
    // and for realloc the new size, since the 16-byte block before it succeeds.
    size_t reported;
  } cases[] = {
      {"malloc", [] { (void)checked_malloc(big); }, big},
      {"calloc", [] { (void)checked_calloc(big / 8, 8); }, big},
      {"one-object calloc", [] { (void)checked_calloc(big); }, big},
      {"realloc", [] { (void)checked_realloc(checked_malloc(16), big); }, big},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    std::string output = run_out_of_memory("velk", c.allocate, &status);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    expect_report(output, "velk: ", c.reported);

    // The second run records neither name nor break, so the report must drop the ": " as well and
    // measure from the static data.
    output = run_out_of_memory(nullptr, c.allocate, &status);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    expect_report(output, "", c.reported);
  }
}

} // namespace
