/*
 * Checks both the result and the exact standard error text of compare_debug_dump_files, using
 * small files written to a temporary directory. The suite sets the program name and the diagnostic
 * context once, before the first comparison, since the expected messages start with that name. The
 * fixture makes a new directory before a test and removes it afterwards.
 */
#include "driver/main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "support/scratch.h"

namespace {

class CompareDebugDumps : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    program_name = "velk";
    diagnostics::global_dc->initialize();
  }
  void SetUp() override {
    std::string pattern = scratch::pattern("compare-debug");
    // mkdtemp fills in the pattern in place, so it needs a writable buffer; root then keeps its
    // own copy of the name.
    root = mkdtemp(pattern.data());
  }
  void TearDown() override { std::system(("rm -rf " + root).c_str()); }
  std::string file(const char *name, const char *contents) {
    std::string path = root + "/" + name;
    // The unnamed stream is closed at the end of this statement, so a reader of the returned path
    // finds the contents written. Opening truncates, which lets the cases reuse the same two
    // names.
    std::ofstream(path) << contents;
    return path;
  }
  std::string root;
};

TEST_F(CompareDebugDumps, ResultsAndMessages) {
  std::string dir = root + "/dir";
  mkdir(dir.c_str(), 0755);
  struct {
    const char *first, *second;
    bool equal;
    const char *message;
  } cases[] = {
      {"same", "same", true, ""},
      // Empty files cannot be mapped; the fall-back compare accepts them.
      {"", "", true, ""},
      {"abc", "abd", false, "velk: error: a.c: '-fcompare-debug' failure\n"},
      {"abc", "abcd", false, "velk: error: a.c: '-fcompare-debug' failure (length)\n"},
  };
  for (const auto &c : cases) {
    std::string first = file("first", c.first), second = file("second", c.second);
    testing::internal::CaptureStderr();
    EXPECT_EQ(compare_debug_dump_files("a.c", first.c_str(), second.c_str()), c.equal)
        << c.first << " / " << c.second;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  std::string present = file("present", "x");
  for (const std::string &bad : {root + "/missing", dir}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(compare_debug_dump_files("a.c", present.c_str(), bad.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velk: error: a.c: could not determine length of compare-debug file " + bad +
                  "\n");
  }
}

} // namespace
