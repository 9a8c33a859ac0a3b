/*
 * Checks the exact bytes the text sink writes: colour escapes, location prefixes, nesting bullets,
 * notes and option names. The tests build a captured_context, adjust the fields of its m_dc,
 * report through it and compare c.text() with a literal. Environment variables that matter to a
 * test are set or cleared before the context is constructed. The buffer test is the exception in
 * where it looks, since its text ends up on standard error instead of in the capture.
 */
#include "diagnostics/text-sink.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/color.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/test-support.h"

using diagnostics::message_kind;

namespace {

// The colour number follows the kind: 31 for errors, 35 for warnings and anachronisms, 36 for
// notes. Location 0 names no file, so the line opens with the program name.
TEST(TextSinkTest, ColouredLinesPerKind) {
  // Cleared first, so that the expected escapes do not depend on the caller's environment.
  unsetenv("VELK_COLORS");
  struct row {
    message_kind kind;
    const char *expected;
  } rows[] = {
      {message_kind::error,
       "\33[01m\33[Kprog:\33[m\33[K \33[01;31m\33[Kerror: \33[m\33[Kno input files\n"},
      {message_kind::warning,
       "\33[01m\33[Kprog:\33[m\33[K \33[01;35m\33[Kwarning: \33[m\33[Kno input files\n"},
      {message_kind::note,
       "\33[01m\33[Kprog:\33[m\33[K \33[01;36m\33[Knote: \33[m\33[Kno input files\n"},
      {message_kind::anachronism,
       "\33[01m\33[Kprog:\33[m\33[K \33[01;35m\33[Kanachronism: \33[m\33[Kno input files\n"},
  };
  for (const row &r : rows) {
    // A fresh context per row keeps text() down to that row's single line.
    captured_context c;
    colorize_init(c.m_dc, DIAGNOSTICS_COLOR_YES);
    c.report(r.kind, 0, "no input files");
    EXPECT_EQ(c.text(), r.expected);
  }
}

TEST(TextSinkTest, BuiltInLocationHasNoLine) {
  captured_context c;
  colorize_init(c.m_dc, DIAGNOSTICS_COLOR_YES);
  c.m_location = BUILTINS_LOCATION;
  // Columns are switched on to show that the built-in location still prints neither line nor
  // column.
  c.m_dc.m_show_column = true;
  c.report(message_kind::error, -1, "x");
  EXPECT_EQ(c.text(), "\33[01m\33[K<built-in>:\33[m\33[K \33[01;31m\33[Kerror: \33[m\33[Kx\n");
}

// Level 2 gives four blanks and a bullet, which is U+2022 under C.UTF-8 and an asterisk under C. A
// nested note loses its "note: " label, while a warning keeps its own.
TEST(TextSinkTest, NestingPrefixes) {
  struct row {
    const char *lang;
    message_kind kind;
    bool levels;
    const char *expected;
  } rows[] = {
      {"C.UTF-8", message_kind::warning, true, "    \xe2\x80\xa2 (level 2):warning: m\n"},
      {"C.UTF-8", message_kind::note, true, "    \xe2\x80\xa2 (level 2):m\n"},
      {"C", message_kind::warning, false, "    * warning: m\n"},
      {"C", message_kind::note, false, "    * m\n"},
  };
  for (const row &r : rows) {
    // Set before the context is constructed, so that whatever construction reads from LANG is this
    // row's value.
    setenv("LANG", r.lang, 1);
    captured_context c;
    auto *sink = c.m_dc.get_sink(0).as_text_sink();
    ASSERT_NE(sink, nullptr);
    sink->m_show_nesting = true;
    sink->m_show_nesting_levels = r.levels;
    c.m_dc.m_diagnostic_nesting_level = 2;
    c.report(r.kind, 0, "m");
    // The level was raised by hand, so it is lowered by hand before the context is destroyed.
    c.m_dc.m_diagnostic_nesting_level = 0;
    EXPECT_EQ(c.text(), r.expected) << r.lang;
  }
  unsetenv("LANG");
}

TEST(TextSinkTest, SinkBufferHoldsTextUntilFlushed) {
  captured_context c;
  diagnostics::output_sink &sink = c.m_dc.get_sink(0);
  // Both buffers belong to the test, which deletes them at the end.
  diagnostics::per_sink_buffer *first = sink.make_buffer();
  diagnostics::per_sink_buffer *second = sink.make_buffer();
  sink.set_buffer(first);
  pp_put_string(sink.get_printer(), "buffered\n");
  pp_flush_to_stream(sink.get_printer());
  // Detaching the buffer does not write it out: the text stays in first, and the capture remains
  // empty.
  sink.set_buffer(nullptr);
  EXPECT_EQ(c.text(), "");
  EXPECT_FALSE(first->is_empty());
  first->move_into(*second);
  EXPECT_TRUE(first->is_empty());
  // The buffer writes to standard error, where the sink's stream was before
  // the test redirected it.
  testing::internal::CaptureStderr();
  second->flush();
  // Flushing the emptied buffer must add nothing, so the captured text holds the line just once.
  first->flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "buffered\n");
  EXPECT_TRUE(second->is_empty());
  delete first;
  delete second;
}

TEST(TextSinkTest, VerbatimTextAndNotes) {
  captured_context c;
  auto *sink = c.m_dc.get_sink(0).as_text_sink();
  message_text text;
  // A null argument list is enough here, because "%%" consumes no argument.
  va_list *none = nullptr;
  text.format = "verbatim %%";
  text.args = none;
  sink->on_verbatim_text(text);
  sink->emit_note(nullptr, UNKNOWN_LOCATION, "event %d", 3);
  // From here on notes are dropped, so the expected text ends with event 3.
  c.m_dc.m_inhibit_notes = true;
  sink->emit_note(nullptr, UNKNOWN_LOCATION, "inhibited");
  EXPECT_EQ(c.text(), "verbatim %\nprog: note: event 3\n");
}

TEST(TextSinkTest, IncludeLocationsAreSeenOnce) {
  captured_context c;
  auto *sink = c.m_dc.get_sink(0).as_text_sink();
  EXPECT_FALSE(sink->mark_include_seen(0x1234));
  // A different location in between shows that the sink remembers more than the latest one.
  EXPECT_FALSE(sink->mark_include_seen(0x99));
  EXPECT_TRUE(sink->mark_include_seen(0x1234));
}

// A file whose includer is one of the reserved locations (none, or the
// built-in one, as for a file forced in before the main file) has no
// chain to print.
TEST(TextSinkTest, NoIncludeChainFromAReservedLocation) {
  for (source_loc from : {UNKNOWN_LOCATION, BUILTINS_LOCATION}) {
    SCOPED_TRACE(from);
    line_map_builder maps;
    maps.add_file("forced.h", 1, 12, 5, from);
    captured_context c;
    c.m_dc.m_show_column = true;
    c.m_dc.begin_group();
    va_list *none = nullptr;
    {
      rich_loc richloc(maps.table(), maps.location("forced.h", 3, 2));
      c.m_dc.diagnostic_impl(&richloc, nullptr, -1, "x", none, message_kind::error);
    }
    c.m_dc.end_group();
    EXPECT_EQ(c.text(), "forced.h:3:2: error: x\n");
  }
}

TEST(TextSinkTest, OptionNamesFromAnOptionQuery) {
  struct names : diagnostics::option_query {
    bool is_enabled(int) const override { return true; }
    char *option_name(int id, message_kind, message_kind) const override {
      // Hands out a fresh heap copy for id 7 and null for other ids.
      return id == 7 ? strdup("-Wseven") : nullptr;
    }
    char *option_url(int) const override { return strdup("https://doc/seven"); }
  };
  captured_context c;
  c.m_dc.m_option_query = new names();
  c.m_dc.m_show_option_requested = true;
  // A count of 8 makes 7 the highest id below it.
  c.m_dc.set_option_count(8);
  c.report(message_kind::warning, 7, "w");
  // The first report shows the bare option name. With this format the same name is wrapped in an
  // OSC 8 hyperlink whose parts end in BEL.
  c.m_dc.get_sink(0).get_printer()->m_url_format = url_format::bel;
  c.report(message_kind::warning, 7, "w");
  EXPECT_EQ(c.text(), "prog: warning: w [-Wseven]\n"
                      "prog: warning: w [\33]8;;https://doc/seven\a-Wseven\33]8;;\a]\n");
}

} // namespace
