// Helpers shared by the driver's unit tests that run children and work on
// files: a fixture base that sets up the diagnostics context once per test
// program, a scratch directory for each test, and making, reading and
// testing files in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "support/scratch.h"

namespace driver_test {

// A fixture whose test suite runs as "velk" with the diagnostics context
// initialized before its first test and finished after its last.
class diagnostics_suite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    program_name = "velk";
    diagnostics::global_dc->initialize();
  }
  static void TearDownTestSuite() { diagnostics::global_dc->finish(); }
};

// A new directory "$TMPDIR/PREFIX-XXXXXX"; an empty text when it could not be made.
inline std::string make_scratch_dir(const char *prefix) { return scratch::make_dir(prefix); }

// Removes DIR with everything in it; 0 when nothing is left.
inline int remove_scratch_dir(const std::string &dir) { return scratch::remove_tree(dir); }

// An empty file NAME in DIR; its path.
inline std::string make_empty_file(const std::string &dir, const char *name) {
  std::string path = dir + "/" + name;
  FILE *file = fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  fclose(file);
  return path;
}

// The contents of the file NAME, or "(missing)" when it cannot be opened.
inline std::string read_file(const std::string &name) {
  std::string text;
  FILE *file = fopen(name.c_str(), "r");
  if (file == nullptr)
    return "(missing)";
  int c;
  while ((c = fgetc(file)) != EOF)
    text += char(c);
  fclose(file);
  return text;
}

inline bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

} // namespace driver_test
