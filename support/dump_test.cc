/*
 * Runs each dump emitter on a stream from capture_output and compares the whole text, indentation
 * and newline included.
 */
#include "support/dump.h"
#include "support/capture-output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Dump, Emitters) {
  // Every emitter runs while this array is being built, before the first comparison. The largest
  // value needs a 64-bit long.
  struct {
    std::string got, want;
  } cases[] = {
      {capture_output([](FILE *f) { dump_indent(f, 0); }), ""},
      {capture_output([](FILE *f) { dump_indent(f, 3); }), "   "},
      {capture_output([](FILE *f) { dump_heading(f, 0, "context"); }), "context:\n"},
      {capture_output([](FILE *f) { dump_heading(f, 2, "sinks"); }), "  sinks:\n"},
      {capture_output([](FILE *f) { dump_string_field(f, 2, "name", "text"); }), "  name: text\n"},
      {capture_output([](FILE *f) { dump_bool_field(f, 4, "flag", true); }), "    flag: true\n"},
      {capture_output([](FILE *f) { dump_bool_field(f, 4, "flag", false); }), "    flag: false\n"},
      {capture_output([](FILE *f) { dump_long_field(f, 0, "count", -42); }), "count: -42\n"},
      {capture_output([](FILE *f) { dump_long_field(f, 2, "big", 9223372036854775807L); }),
       "  big: 9223372036854775807\n"},
      {capture_output([](FILE *f) { dump_none_line(f, 6); }), "      (none)\n"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong line.
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want);
}

} // namespace
