/*
 * Checks which texts count as version numbers, how valid ones are ordered, and what a rejected
 * text does to the outputs. Each table row is one independent case.
 */
#include "support/version-compare.h"

#include <gtest/gtest.h>

TEST(VersionCompare, AcceptsExactlyThePattern) {
  struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"10", true},     {"0", true},      {"4.9.2", true},  {"0.0", true},
      {"1.0.10", true}, {"", false},      {"01", false},    {"1.", false},
      {".1", false},    {"1..2", false},  {"1.02", false},  {"a1", false},
      {"1 ", false},    {"1.a", false},   {"00", false},    {"1.00", false},
      {"-1", false},    {"1-2", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(is_version_string(c.text), c.valid) << '"' << c.text << '"';
}

TEST(VersionCompare, OrdersByComponents) {
  struct {
    const char *left, *right;
    int sign;
  } cases[] = {
      {"4.10", "4.9", 1}, {"10.0", "9.9", 1}, {"10.5", "10.5", 0},
      {"10.4", "10.5", -1}, {"1", "1.0", -1}, {"0", "0.1", -1},
  };
  for (const auto &c : cases) {
    // The preset 99 makes the equal case fail unless the call really stores 0.
    int order = 99;
    EXPECT_EQ(compare_version_strings(c.left, c.right, &order), nullptr);
    // Only the sign of strverscmp's result is specified, so it is reduced to -1, 0 or 1 before
    // comparing.
    int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << c.left << " vs " << c.right;
  }
}

TEST(VersionCompare, ReportsTheFirstInvalidText) {
  const char *bad1 = "10.05", *bad2 = "x";
  int order = 42;
  // These compare pointers, so the very argument passed in must come back. The first one wins when
  // both are invalid, and order keeps its 42.
  EXPECT_EQ(compare_version_strings(bad1, bad2, &order), bad1);
  EXPECT_EQ(compare_version_strings("10.5", bad2, &order), bad2);
  EXPECT_EQ(order, 42);
}
