/*
 * Exercises the diagnostics context from end to end: reports go in through
 * captured_context::report or diagnostic_impl, and the checks look at the printed text, the return
 * value, the counters and what extra sinks received. Small sink and option_query classes stand in
 * where a test must see a record's kinds, report from inside a report, or refuse an option. Cases
 * that end the process run as death tests, which check the exit status or signal together with the
 * text on standard error. Settings read from the environment must be in place before the context
 * is constructed, and tests that set them unset them afterwards.
 */
#include "diagnostics/context.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/format.h"
#include "diagnostics/report.h"
#include "diagnostics/test-support.h"
#include "diagnostics/text-sink.h"
#include "text-art/theme.h"

using diagnostics::message_kind;

namespace {

// Records the kinds each report arrives with; can report again from inside.
class recording_sink : public diagnostics::output_sink {
public:
  // Works on its own copy of the reference printer, so the text it formats and drops is separate
  // from what the text sink prints.
  explicit recording_sink(diagnostics::context &dc)
      : output_sink(dc, dc.get_reference_printer()->make_copy()) {}
  void print_kind(FILE *out) const override { fputs("recording_sink", out); }
  // The tests that activate a diagnostic buffer do not add this sink, so it has no buffer to
  // offer.
  diagnostics::per_sink_buffer *make_buffer() override { return nullptr; }
  void set_buffer(diagnostics::per_sink_buffer *) override {}
  void on_report_diagnostic(const diagnostics::diagnostic_record &record,
                            message_kind orig_kind) override {
    // Finishes the formatting and throws the text away, so this sink adds nothing to the output
    // and the next report starts with an empty printer.
    pp_output_formatted_text(m_printer, nullptr);
    pp_discard_text(m_printer);
    // The record holds the kind after reclassification, while orig_kind is the one the caller
    // asked for; a warning turned into an error arrives as error here and as warning there.
    m_kinds.push_back(record.kind);
    m_orig_kinds.push_back(orig_kind);
    if (m_reenter_kind != message_kind::unspecified) {
      message_kind kind = m_reenter_kind;
      // Cleared before the nested call, otherwise an inner report that reached this sink would
      // start yet another one, without end.
      m_reenter_kind = message_kind::unspecified;
      rich_loc richloc(nullptr, 0);
      // A null argument list is enough because the message "inner" has no format directives that
      // would read from it.
      va_list *none = nullptr;
      m_context.diagnostic_impl(&richloc, nullptr, -1, "inner", none, kind);
    }
  }
  void emit_diagram(const diagnostics::diagram &) override {}
  void finish_report(const diagnostics::diagnostic_record &) override {}
  bool is_following_reference_printer() const override { return true; }
  void refresh_printer() override {}
  std::vector<message_kind> m_kinds, m_orig_kinds;
  // While this is unspecified the sink only records; another value makes the next report trigger
  // one nested report of that kind.
  message_kind m_reenter_kind = message_kind::unspecified;
};

// Answers no for whatever option id it is asked about, so a warning that carries an option is
// rejected without any classification being set up.
class never_enabled : public diagnostics::option_query {
public:
  bool is_enabled(int) const override { return false; }
  char *option_name(int, message_kind, message_kind) const override { return nullptr; }
  char *option_url(int) const override { return nullptr; }
};

// Formats each report into a text of its own, then changes errno, as any
// library call inside a sink may.
class errno_changing_sink : public diagnostics::output_sink {
public:
  explicit errno_changing_sink(diagnostics::context &dc)
      : output_sink(dc, dc.get_reference_printer()->make_copy()) {}
  void print_kind(FILE *out) const override { fputs("errno_changing_sink", out); }
  diagnostics::per_sink_buffer *make_buffer() override { return nullptr; }
  void set_buffer(diagnostics::per_sink_buffer *) override {}
  void on_report_diagnostic(const diagnostics::diagnostic_record &, message_kind) override {
    pp_output_formatted_text(m_printer, nullptr);
    // Copied into a std::string before pp_discard_text empties the printer that holds the
    // characters.
    m_texts.push_back(pp_current_text(m_printer));
    pp_discard_text(m_printer);
    errno = EACCES;
  }
  void emit_diagram(const diagnostics::diagram &) override {}
  void finish_report(const diagnostics::diagnostic_record &) override {}
  bool is_following_reference_printer() const override { return true; }
  void refresh_printer() override {}
  std::vector<std::string> m_texts;
};

// Two sinks are needed: the first leaves errno at EACCES, so the second sees the ENOENT text only
// if %m is expanded from the value saved in the record and not from the live errno. Sinks run in
// the order they were added, which makes the second one the real check.
TEST(ContextTest, ErrorTextIsTheOneSavedWithTheRecord) {
  captured_context c;
  auto *first = new errno_changing_sink(c.m_dc);
  auto *second = new errno_changing_sink(c.m_dc);
  c.m_dc.add_sink(first);
  c.m_dc.add_sink(second);
  // Set directly before the report, since the allocations and add_sink calls above could change
  // errno.
  errno = ENOENT;
  c.report(message_kind::error, -1, "cannot open: %m");
  std::string expected = std::string("cannot open: ") + strerror(ENOENT);
  EXPECT_EQ(c.text(), "prog: error: " + expected + "\n");
  ASSERT_EQ(first->m_texts.size(), 1u);
  EXPECT_EQ(first->m_texts[0], expected);
  ASSERT_EQ(second->m_texts.size(), 1u);
  EXPECT_EQ(second->m_texts[0], expected);
}

// Each kind has its own counter, so the warning leaves the error count at 1. The captured text
// accumulates over reports, which is why the last check expects both lines.
TEST(ContextTest, ErrorAndWarningLinesAndCounters) {
  captured_context c;
  EXPECT_TRUE(c.report(message_kind::error, -1, "no input files"));
  EXPECT_EQ(c.text(), "prog: error: no input files\n");
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 1);
  EXPECT_TRUE(c.report(message_kind::warning, 0, "careful"));
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::warning), 1);
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 1);
  EXPECT_EQ(c.text(), "prog: error: no input files\nprog: warning: careful\n");
}

// The driver's final status: errors and sorries count, warnings and notes do
// not.
TEST(ContextTest, AnyErrorReported) {
  struct row {
    message_kind kind;
    bool expected;
  } rows[] = {{message_kind::warning, false}, {message_kind::note, false},
              {message_kind::error, true},    {message_kind::sorry, true}};
  // any_error_reported takes no context, so this test has to go through the global one instead of
  // a captured_context.
  diagnostics::context &dc = *diagnostics::global_dc;
  for (const row &r : rows) {
    // Each row sets the global context up and finishes it again, so an error counted in one row
    // cannot carry over into the next; the check after this call would notice if it did.
    dc.initialize();
    EXPECT_FALSE(any_error_reported());
    testing::internal::CaptureStderr();
    dc.begin_group();
    {
      rich_loc richloc(nullptr, UNKNOWN_LOCATION);
      va_list *none = nullptr;
      dc.diagnostic_impl(&richloc, nullptr, 0, "m", none, r.kind);
    }
    dc.end_group();
    // Ends the capture even though the text is not needed: googletest allows one capture of
    // standard error at a time, and the next row starts another.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(any_error_reported(), r.expected) << diagnostics::kind_log_name(r.kind);
    dc.finish();
  }
}

// A fresh context for each row keeps the captured text down to a single line, so it can be
// compared whole.
TEST(ContextTest, KindPrefixes) {
  struct row {
    message_kind kind;
    const char *line;
  } rows[] = {
      {message_kind::error, "prog: error: m\n"},
      {message_kind::warning, "prog: warning: m\n"},
      {message_kind::note, "prog: note: m\n"},
      {message_kind::sorry, "prog: sorry, unimplemented: m\n"},
      {message_kind::anachronism, "prog: anachronism: m\n"},
      {message_kind::debug, "prog: debug: m\n"},
  };
  for (const row &r : rows) {
    captured_context c;
    c.report(r.kind, 0, "m");
    EXPECT_EQ(c.text(), r.line);
  }
  captured_context builtin;
  // With this location the line starts with "<built-in>" in place of the program name.
  builtin.m_location = BUILTINS_LOCATION;
  builtin.report(message_kind::error, -1, "m");
  EXPECT_EQ(builtin.text(), "<built-in>: error: m\n");
}

// A promoted warning is printed as an error but counted under werror: here werror becomes 1 and
// error stays 0. Code that asks only for the error count does not see it, while the sinks can
// still tell it apart through the original kind.
TEST(ContextTest, WarningsAsErrors) {
  captured_context c;
  auto *sink = new recording_sink(c.m_dc);
  c.m_dc.add_sink(sink);
  c.m_dc.m_warning_as_error_requested = true;
  c.report(message_kind::warning, 0, "w");
  EXPECT_EQ(c.text(), "prog: error: w\n");
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::werror), 1);
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 0);
  ASSERT_EQ(sink->m_orig_kinds.size(), 1u);
  EXPECT_EQ(sink->m_orig_kinds[0], message_kind::warning);
  EXPECT_EQ(sink->m_kinds[0], message_kind::error);
}

// The inner block destroys the context while the stream is still open, because the closing line
// about warnings treated as errors is written at teardown. Only after fclose are data and size
// sure to be up to date, and the buffer is then the test's to free.
TEST(ContextTest, FinishPrintsTheWarningsAsErrorsLine) {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  {
    captured_context c(false);
    pp_set_stream(c.m_dc.get_sink(0).get_printer(), out);
    // The option count comes first: it sets the range of ids that can be classified, and option 3
    // has to lie inside it.
    c.m_dc.set_option_count(8);
    c.m_dc.classify_diagnostics(3, message_kind::error, 0);
    c.report(message_kind::warning, 3, "w");
  }
  fclose(out);
  EXPECT_EQ(std::string(data, size), "prog: error: w\nprog: some warnings being treated as errors\n");
  free(data);
}

TEST(ContextTest, ClassificationChangesAndRejects) {
  captured_context c;
  c.m_dc.set_option_count(8);
  c.m_dc.classify_diagnostics(4, message_kind::ignored, 0);
  EXPECT_FALSE(c.report(message_kind::warning, 4, "ignored"));
  // This change takes effect from location 7, so the warning below is reported from 7 as well,
  // where the change is in force.
  c.m_dc.classify_diagnostics(5, message_kind::note, 7);
  c.m_location = 7;
  EXPECT_TRUE(c.report(message_kind::warning, 5, "as a note"));
  // Id 99 is outside the eight options declared above, so the call must be refused quietly; the
  // text afterwards still holds just the one note.
  c.m_dc.classify_diagnostics(99, message_kind::error, 0);
  EXPECT_EQ(c.text(), "prog: note: as a note\n");
}

// A note normally explains the diagnostic before it in its group, so once the warning is rejected
// the note goes too and report returns false. The inhibition ends with the group: the same kind of
// note prints after end_group.
TEST(ContextTest, NoteAfterRejectedWarningInTheSameGroupIsDropped) {
  captured_context c;
  c.m_dc.m_option_query = new never_enabled();
  c.m_dc.begin_group();
  EXPECT_FALSE(c.report(message_kind::warning, 5, "not enabled"));
  EXPECT_FALSE(c.report(message_kind::note, -1, "dropped"));
  c.m_dc.end_group();
  EXPECT_TRUE(c.report(message_kind::note, -1, "printed"));
  EXPECT_EQ(c.text(), "prog: note: printed\n");
}

// A warning refused by -w inhibits the notes of its group like one that is
// not enabled; a note in the next group prints again.
TEST(ContextTest, NoteAfterAnInhibitedWarningInTheSameGroupIsDropped) {
  captured_context c;
  c.m_dc.m_inhibit_warnings = true;
  c.m_dc.begin_group();
  EXPECT_FALSE(c.report(message_kind::warning, 0, "inhibited"));
  EXPECT_FALSE(c.report(message_kind::note, -1, "dropped"));
  c.m_dc.end_group();
  EXPECT_TRUE(c.report(message_kind::note, -1, "printed"));
  EXPECT_EQ(c.text(), "prog: note: printed\n");
}

TEST(ContextTest, InhibitedWarningsAndNotes) {
  captured_context c;
  c.m_dc.m_inhibit_warnings = true;
  EXPECT_FALSE(c.report(message_kind::warning, 0, "w"));
  // Switched off again so that the note below can only be refused because of m_inhibit_notes.
  c.m_dc.m_inhibit_warnings = false;
  c.m_dc.m_inhibit_notes = true;
  EXPECT_FALSE(c.report(message_kind::note, -1, "n"));
  EXPECT_EQ(c.text(), "");
  // A refused warning is not counted either.
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::warning), 0);
}

// The context is already initialized here. A second initialize must not leave an additional text
// sink behind, or each diagnostic would be printed twice.
TEST(ContextTest, InitializingAgainKeepsOneTextSink) {
  captured_context c(false);
  c.m_dc.initialize();
  EXPECT_EQ(c.m_dc.num_sinks(), 1u);
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 0);
}

// After the first finish the reference printer is null and the sink list is empty, and the second
// call has to cope with that state.
TEST(ContextTest, FinishTwiceIsHarmless) {
  captured_context c;
  c.m_dc.finish();
  EXPECT_FALSE(c.m_dc.initialized_p());
  EXPECT_EQ(c.m_dc.num_sinks(), 0u);
  c.m_dc.finish();
}

// Only the exact value "C" selects the ASCII theme. "C.UTF-8", "POSIX", an empty value and an
// unset variable all give Unicode with emoji.
TEST(ContextTest, ThemeFromLang) {
  struct row {
    const char *lang;
    bool unicode;
  } rows[] = {{"C", false}, {"C.UTF-8", true}, {"POSIX", true}, {"", true}, {nullptr, true}};
  for (const row &r : rows) {
    if (r.lang)
      setenv("LANG", r.lang, 1);
    else
      unsetenv("LANG");
    // Constructed after LANG is set, because the theme is chosen while the context is being set
    // up.
    captured_context c;
    const text_art::theme *theme = c.m_dc.get_text_art_theme();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->allows_unicode(), r.unicode) << (r.lang ? r.lang : "(unset)");
    EXPECT_EQ(theme->allows_emoji(), r.unicode);
  }
  unsetenv("LANG");
  captured_context c;
  // Charset 0 leaves a null theme, so code that draws with the theme must be ready for null.
  diagnostics::set_text_art_charset(c.m_dc, 0);
  EXPECT_EQ(c.m_dc.get_text_art_theme(), nullptr);
  diagnostics::set_text_art_charset(c.m_dc, 2);
  EXPECT_FALSE(c.m_dc.get_text_art_theme()->allows_emoji());
}

// box_piece takes a mask of the directions in which lines leave the cell. Up and right give a
// corner, '+' in ASCII and U+2514 in Unicode; 0 gives a blank; 15 has all four bits set and gives
// the cross U+253C. get_cppchar takes an index instead, and index 35 ends the process in both
// themes.
TEST(ContextTest, ThemeCharacters) {
  text_art::ascii_theme ascii;
  text_art::unicode_theme unicode;
  EXPECT_EQ(ascii.box_piece(text_art::box_up | text_art::box_right).get_code(), uint32_t('+'));
  EXPECT_EQ(unicode.box_piece(text_art::box_up | text_art::box_right).get_code(), 0x2514u);
  EXPECT_EQ(ascii.box_piece(text_art::box_up | text_art::box_down).get_code(), uint32_t('|'));
  EXPECT_EQ(ascii.box_piece(0).get_code(), uint32_t(' '));
  EXPECT_EQ(unicode.box_piece(15).get_code(), 0x253Cu);
  EXPECT_EQ(ascii.get_cppchar(32), uint32_t('`'));
  EXPECT_EQ(unicode.get_cppchar(19), 0x3Eu);
  EXPECT_DEATH(ascii.get_cppchar(35), "in get_cppchar");
  EXPECT_DEATH(unicode.get_cppchar(35), "in get_cppchar");
}

TEST(ContextTest, CaretWidthAndTerminalColumns) {
  captured_context c;
  // One column is held back from the limit: 80 gives 79.
  c.m_dc.set_caret_width_limit(80);
  EXPECT_EQ(c.m_dc.m_source_printing.max_width, 79);
  // A limit of 1 would leave 1 - 1 = 0 columns, so the width becomes unlimited instead.
  c.m_dc.set_caret_width_limit(1);
  EXPECT_EQ(c.m_dc.m_source_printing.max_width, INT_MAX);
  setenv("COLUMNS", "123", 1);
  EXPECT_EQ(diagnostics::terminal_column_count(), 123);
  // Removed so that later tests in this process do not inherit the width.
  unsetenv("COLUMNS");
}

// The value must match one of the two known names exactly; an unknown version such as "fixits-v3"
// counts as no request, just like an empty or unset variable.
TEST(ContextTest, ExtraOutputKindFromTheEnvironment) {
  struct row {
    const char *value;
    int kind;
  } rows[] = {{"fixits-v1", 1}, {"fixits-v2", 2}, {"fixits-v3", 0}, {"", 0}, {nullptr, 0}};
  for (const row &r : rows) {
    if (r.value)
      setenv("VELK_EXTRA_DIAGNOSTIC_OUTPUT", r.value, 1);
    else
      unsetenv("VELK_EXTRA_DIAGNOSTIC_OUTPUT");
    captured_context c;
    EXPECT_EQ(c.m_dc.m_extra_output_kind, r.kind);
  }
  unsetenv("VELK_EXTRA_DIAGNOSTIC_OUTPUT");
}

TEST(ContextTest, BufferedDiagnosticsWaitForTheFlush) {
  captured_context c;
  // Declared after the context, so it is destroyed first, while the context it refers to still
  // exists.
  diagnostics::diagnostic_buffer buffer(c.m_dc);
  c.m_dc.set_diagnostic_buffer(&buffer);
  c.report(message_kind::error, -1, "held");
  EXPECT_EQ(c.text(), "");
  // While the buffer is active the count goes to the buffer, 1 here against 0 in the context; the
  // flush below brings the context to 1 and leaves the buffer empty.
  EXPECT_EQ(buffer.m_counters[message_kind::error], 1);
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 0);
  EXPECT_FALSE(buffer.empty_p());
  // The buffer is deactivated before it is flushed, so the sinks are back to direct output by
  // then.
  c.m_dc.set_diagnostic_buffer(nullptr);
  // A sink buffer writes to standard error, where the sink's stream was
  // before the test redirected it.
  testing::internal::CaptureStderr();
  c.m_dc.flush_diagnostic_buffer(buffer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: error: held\n");
  EXPECT_EQ(c.text(), "");
  EXPECT_EQ(c.m_dc.diagnostic_count(message_kind::error), 1);
  EXPECT_TRUE(buffer.empty_p());
}

// move_to transfers the held text and empties the source. Flushing both buffers therefore prints
// the warning once, from the second; a copy would print it twice.
TEST(ContextTest, MovedBufferPrintsOnce) {
  captured_context c;
  diagnostics::diagnostic_buffer first(c.m_dc), second(c.m_dc);
  c.m_dc.set_diagnostic_buffer(&first);
  c.report(message_kind::warning, 0, "moved");
  c.m_dc.set_diagnostic_buffer(nullptr);
  first.move_to(second);
  EXPECT_TRUE(first.empty_p());
  testing::internal::CaptureStderr();
  c.m_dc.flush_diagnostic_buffer(first);
  c.m_dc.flush_diagnostic_buffer(second);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: warning: moved\n");
  // Clearing a buffer that has just been flushed must do no harm.
  c.m_dc.clear_diagnostic_buffer(second);
}

TEST(ContextTest, ClearedBufferPrintsNothing) {
  captured_context c;
  diagnostics::diagnostic_buffer buffer(c.m_dc);
  c.m_dc.set_diagnostic_buffer(&buffer);
  c.report(message_kind::error, -1, "dropped");
  c.m_dc.set_diagnostic_buffer(nullptr);
  c.m_dc.clear_diagnostic_buffer(buffer);
  EXPECT_TRUE(buffer.empty_p());
  testing::internal::CaptureStderr();
  c.m_dc.flush_diagnostic_buffer(buffer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With nothing pushed the current urlifier is null, and popping brings back the one below. Both
// objects belong to the context once pushed, so the test does not delete them and compares only
// the one still on the stack after the pop.
TEST(ContextTest, UrlifierStack) {
  struct fixed : urlifier {
    char *url_for_quoted_text(const char *, size_t) const override { return nullptr; }
  };
  captured_context c;
  EXPECT_EQ(c.m_dc.current_urlifier(), nullptr);
  auto *first = new fixed, *second = new fixed;
  c.m_dc.push_owned_urlifier(first);
  c.m_dc.push_owned_urlifier(second);
  EXPECT_EQ(c.m_dc.current_urlifier(), second);
  c.m_dc.pop_urlifier();
  EXPECT_EQ(c.m_dc.current_urlifier(), first);
}

TEST(ContextTest, DumpNamesItsParts) {
  captured_context c;
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  c.m_dc.dump(out, 0);
  // Closed before data and size are read, since the memory stream is sure to have updated them
  // only after a flush or close.
  fclose(out);
  std::string dump(data, size);
  free(data);
  // rfind with position 0 can match only at the very start, so this tests for a prefix. The counts
  // read "(none)" because nothing has been reported yet.
  EXPECT_EQ(dump.rfind("diagnostics::context:\n  counts:\n    (none)\n  reference printer:\n", 0), 0u)
      << dump;
  EXPECT_NE(dump.find("    sink 0 (text_sink):\n      m_follows_reference_printer: true\n"),
            std::string::npos);
  EXPECT_NE(dump.find("  diagnostic buffer:\n    (none)\n"), std::string::npos);
}

using ContextDeathTest = ::testing::Test;

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test program. The
// context is built with false so that its output reaches standard error, where the pattern is
// matched; the anchors make sure nothing else is printed before or after.
TEST(ContextDeathTest, FatalErrorEndsWithCompilationTerminated) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.report(message_kind::fatal, -1, "no input files");
      },
      ::testing::ExitedWithCode(1), "^prog: fatal error: no input files\ncompilation terminated\\.\n$");
}

// The limit is checked before an error is printed, not after. With a limit of 2, errors one and
// two appear and a note still gets through; the third error finds the count at 2 and ends the
// process, so "three" is never shown.
TEST(ContextDeathTest, ErrorLimit) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_dc.m_max_errors = 2;
        c.report(message_kind::note, -1, "n");
        c.report(message_kind::error, -1, "one");
        c.report(message_kind::error, -1, "two");
        c.report(message_kind::note, -1, "n");
        c.report(message_kind::error, -1, "three");
      },
      ::testing::ExitedWithCode(1),
      "^prog: note: n\nprog: error: one\nprog: error: two\nprog: note: n\n"
      "compilation terminated due to -fmax-errors=2\\.\n$");
}

// Unlike the error limit, this flag acts right after the first error has been printed, so the
// second report is never reached.
TEST(ContextDeathTest, FatalErrorsFlag) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_dc.m_fatal_errors = true;
        c.report(message_kind::error, -1, "first");
        c.report(message_kind::error, -1, "second");
      },
      ::testing::ExitedWithCode(1),
      "^prog: error: first\ncompilation terminated due to -Wfatal-errors\\.\n$");
}

// An internal error that follows an ordinary error is taken as a consequence of it: its own text
// "broken" is replaced by the bail-out line, no bug-report lines follow, and the status is 4.
TEST(ContextDeathTest, InternalErrorAfterAnErrorBailsOut) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.report(message_kind::error, -1, "first");
        c.report(message_kind::ice, -1, "broken");
      },
      ::testing::ExitedWithCode(4),
      "^prog: error: first\nprog: confused by earlier errors, bailing out\n$");
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_location = BUILTINS_LOCATION;
        c.report(message_kind::error, -1, "first");
        c.report(message_kind::ice, -1, "broken");
      },
      ::testing::ExitedWithCode(4), "<built-in>:0: confused by earlier errors, bailing out\n$");
}

// The error limit is never checked for an internal error: with the limit
// reached it still bails out with 4 after the earlier errors.
TEST(ContextDeathTest, InternalErrorIgnoresTheErrorLimit) {
  // If the limit were checked here, the process would end with status 1 and the -fmax-errors line.
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_dc.m_max_errors = 1;
        c.report(message_kind::error, -1, "first");
        c.report(message_kind::ice, -1, "broken");
      },
      ::testing::ExitedWithCode(4),
      "^prog: error: first\nprog: confused by earlier errors, bailing out\n$");
}

// Abort-on-error aborts on every error path; an internal error after an
// error is then printed instead of bailing out.
TEST(ContextDeathTest, AbortOnError) {
  struct row {
    message_kind first, second;
    const char *output;
  } rows[] = {
      {message_kind::error, message_kind::ice,
       "^prog: error: first\nprog: internal compiler error: second\n$"},
      {message_kind::warning, message_kind::error, "^prog: warning: first\nprog: error: second\n$"},
      {message_kind::warning, message_kind::sorry,
       "^prog: warning: first\nprog: sorry, unimplemented: second\n$"},
      {message_kind::warning, message_kind::fatal,
       "^prog: warning: first\nprog: fatal error: second\n$"},
  };
  // The flag is set between the two reports, otherwise the error in the first row would abort at
  // once. Each pattern ends right after the second message, so the abort must come after printing
  // and before any termination or bug-report lines.
  for (const row &r : rows)
    EXPECT_EXIT(
        {
          captured_context c(false);
          c.report(r.first, 0, "first");
          c.m_dc.m_abort_on_error = true;
          c.report(r.second, -1, "second");
        },
        ::testing::KilledBySignal(SIGABRT), r.output);
}

TEST(ContextDeathTest, InternalErrorPrintsTheBugReportLines) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.report(message_kind::ice, -1, "broken");
      },
      ::testing::ExitedWithCode(4),
      "^prog: internal compiler error: broken\n"
      "Please submit a full bug report, with preprocessed source \\(by using -freport-bug\\)\\.\n"
      "See " VELK_BUG_URL_FOR_TESTS " for instructions\\.\n$");
  // With m_report_bug set the hint about -freport-bug is left out of the request, and ice_nobt
  // ends with status 4 just as ice does.
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_dc.m_report_bug = true;
        c.report(message_kind::ice_nobt, -1, "broken");
      },
      ::testing::ExitedWithCode(4), "with preprocessed source\\.\nSee ");
}

// The recording sink was added after the text sink, so "outer" is already printed when the nested
// internal error arrives. An internal error is let through during a report: a newline separates it
// from the outer text, its message is printed, and the process exits with 4.
TEST(ContextDeathTest, InternalErrorInsideAReportFinishesTheLine) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        auto *sink = new recording_sink(c.m_dc);
        c.m_dc.add_sink(sink);
        sink->m_reenter_kind = message_kind::ice;
        c.report(message_kind::warning, 0, "outer");
      },
      ::testing::ExitedWithCode(4),
      "^prog: warning: outer\n\nprog: internal compiler error: inner\nPlease submit");
}

// The same nesting with an ordinary error does not get through. Its text "inner" never appears;
// the context prints its own message about re-entry, without the program name in front, and exits
// with 4.
TEST(ContextDeathTest, OtherReentryIsRefused) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        auto *sink = new recording_sink(c.m_dc);
        c.m_dc.add_sink(sink);
        sink->m_reenter_kind = message_kind::error;
        c.report(message_kind::warning, 0, "outer");
      },
      ::testing::ExitedWithCode(4),
      "^prog: warning: outer\n\ninternal compiler error: error reporting routines re-entered\\.\n"
      "Please submit");
}

// A path is not a kind that action_after_output accepts after printing, so its internal check
// fails and the process dies by SIGABRT instead of exiting with 4.
TEST(ContextDeathTest, UnexpectedKindAfterOutput) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.report(message_kind::path, -1, "p");
      },
      ::testing::KilledBySignal(SIGABRT),
      "internal compiler error: in action_after_output, at context.cc:[0-9]+\n");
}

// Passing null to set_buffer means going back from an active buffer to direct output, so calling
// it when no buffer was set breaks its precondition and aborts.
TEST(ContextDeathTest, SetBufferBackWithoutABuffer) {
  EXPECT_EXIT(
      {
        captured_context c(false);
        c.m_dc.get_sink(0).set_buffer(nullptr);
      },
      ::testing::KilledBySignal(SIGABRT), "internal compiler error: in set_buffer, at text-sink.cc:");
}

} // namespace
