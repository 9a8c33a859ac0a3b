/*
 * Drives the pretty-printer and compares the pending text, the column, the line limit or the bytes
 * that reach a stream with fixed expectations. Many tests read their result through pending(),
 * which also empties the buffer so that one printer can serve several checks. Table-driven tests
 * build a new printer for each row, so no state leaks between rows. A test that sets the cutoff
 * must then call pp_update_line_limit or pp_replace_prefix, since wrapping goes by the computed
 * limit. Output to a FILE is caught in a memory stream.
 */
#include "diagnostics/pretty-print.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// The text lives in the printer's buffer, so it is copied before the discard. The discard also
// removes the NUL that pp_current_text leaves behind.
std::string pending(pretty_printer &pp) {
  const char *text = pp_current_text(&pp);
  std::string result(text);
  pp_discard_text(&pp);
  return result;
}

TEST(PrettyPrinterTest, LineLimitFollowsCutoffRuleAndPrefix) {
  struct row {
    int cutoff;
    prefixing_rule rule;
    const char *prefix;
    int expected;
  } rows[] = {
      {40, prefixing_rule::every_line, "12345678901234567890", 72},
      {40, prefixing_rule::every_line, "12345", 40},
      {40, prefixing_rule::every_line, nullptr, 40},
      {20, prefixing_rule::every_line, nullptr, 52},
      {40, prefixing_rule::once, "12345678901234567890", 40},
      {0, prefixing_rule::every_line, "12345678901234567890", 0},
  };
  // With the every-line rule, 32 columns must remain beside the prefix, or the limit becomes the
  // cutoff plus 32: 40 - 20 leaves 20, giving 72, while 40 - 5 leaves 35 and the limit stays 40. A
  // cutoff of 0 stays 0, meaning no limit.
  for (const row &r : rows) {
    pretty_printer pp;
    pp.m_line_cutoff = r.cutoff;
    pp.m_prefixing_rule = r.rule;
    // The printer takes ownership of the prefix, hence the strdup. The cutoff and rule are set
    // first because this call computes the limit from them.
    pp_replace_prefix(&pp, r.prefix ? strdup(r.prefix) : nullptr);
    EXPECT_EQ(pp.m_maximum_length, r.expected) << r.cutoff << " " << (r.prefix ? r.prefix : "");
  }
}

TEST(PrettyPrinterTest, NoWrappingWithoutCutoff) {
  pretty_printer pp;
  std::string longer(500, 'x');
  longer += " y z";
  pp_put_string(&pp, longer.c_str());
  EXPECT_EQ(pending(pp), longer);
}

TEST(PrettyPrinterTest, WrapsWordsAtTheCutoffAndTurnsTabsIntoSpaces) {
  pretty_printer pp;
  pp.m_line_cutoff = 10;
  pp_update_line_limit(&pp);
  // The first two words and their spaces fill 10 columns, so "cccc" moves down and the space
  // before the break stays.
  pp_put_string(&pp, "aaaa bbbb cccc");
  EXPECT_EQ(pending(pp), "aaaa bbbb \ncccc");
  pp_put_string(&pp, "a\tb");
  EXPECT_EQ(pending(pp), "a b");
}

TEST(PrettyPrinterTest, RuleOnceIndentsContinuationLines) {
  pretty_printer pp;
  pp.m_line_cutoff = 14;
  pp_replace_prefix(&pp, strdup("p: "));
  // The prefix and two words take 13 of 14 columns. The next line is indented by the prefix's
  // width, 3, and ends at column 12.
  pp_put_string(&pp, "aaaa bbbb cccc dddd");
  EXPECT_EQ(pending(pp), "p: aaaa bbbb \n   cccc dddd");
}

TEST(PrettyPrinterTest, RuleEveryLineRepeatsThePrefix) {
  pretty_printer pp;
  pp.m_prefixing_rule = prefixing_rule::every_line;
  pp_replace_prefix(&pp, strdup("> "));
  pp_put_string(&pp, "a");
  pp_put_newline(&pp);
  pp_put_string(&pp, "b");
  EXPECT_EQ(pending(pp), "> a\n> b");
}

TEST(PrettyPrinterTest, ColumnTracking) {
  pretty_printer pp;
  pp_put_string(&pp, "ab");
  pp_put_char(&pp, '\n');
  // A newline sent through pp_put_char counts as one more column; pp_put_newline is what resets
  // the count.
  EXPECT_EQ(pp.m_buffer->m_line_length, 3);
  pp_put_newline(&pp);
  EXPECT_EQ(pp.m_buffer->m_line_length, 0);
  pp_put_string(&pp, "x\nyz");
  EXPECT_EQ(pp.m_buffer->m_line_length, 2);
}

TEST(PrettyPrinterTest, ContinuationByteNeverStartsALine) {
  pretty_printer pp;
  pp.m_line_cutoff = 2;
  pp_update_line_limit(&pp);
  pp_put_char(&pp, 'a');
  pp_put_char(&pp, 0xC3);
  // The column counts bytes, so the limit of 2 is reached in the middle of the two-byte character.
  // The break waits for the space, which the newline replaces.
  pp_put_char(&pp, 0xA9);
  pp_put_char(&pp, ' ');
  pp_put_char(&pp, 'b');
  EXPECT_EQ(pending(pp), "a\xC3\xA9\nb");
}

TEST(PrettyPrinterTest, EscapesControlAndInvalidBytes) {
  struct row {
    const char *input;
    const char *expected;
  } rows[] = {
      {"\xff", "\\xff"},
      {"a\tb", "a\\x09b"},
      {"\n", "\\x0a"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"/\xc0\xaf/", "/\\xc0\\xaf/"},
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xf8\x88\x80\x80\x80", "\xf8\x88\x80\x80\x80"},
      {"\xc3", "\\xc3"},
      {"\x7f", "\\x7f"},
  };
  // Overlong forms, surrogates and truncated sequences are escaped byte by byte.
  for (const row &r : rows) {
    pretty_printer pp;
    pp_append_escaping_invalid_utf8(&pp, r.input, -1);
    EXPECT_EQ(pending(pp), r.expected) << r.input;
  }
}

TEST(PrettyPrinterTest, EscapingHonoursAnExplicitLength) {
  pretty_printer pp;
  // The explicit length carries the scan past the NUL, which comes out as four visible characters.
  pp_append_escaping_invalid_utf8(&pp, "a\0b", 3);
  const char *text = pp_current_text(&pp);
  EXPECT_EQ(std::string(text), "a\\x00b");
}

TEST(PrettyPrinterTest, UnicodeEncodings) {
  struct row {
    unsigned code;
    const char *expected;
  } rows[] = {
      {0x41, "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0x2022, "\xe2\x80\xa2"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x200000, "\xf8\x88\x80\x80\x80"},
      {0x7FFFFFFF, "\xfd\xbf\xbf\xbf\xbf\xbf"},
  };
  // The rows sit on both sides of the points where the encoding grows, such as 0x7F and 0x80 or
  // 0x7FF and 0x800.
  for (const row &r : rows) {
    pretty_printer pp;
    pp_put_unicode(&pp, r.code);
    EXPECT_EQ(pending(pp), r.expected) << std::hex << r.code;
  }
}

TEST(PrettyPrinterTest, UrlsInBothTerminatorForms) {
  struct row {
    url_format format;
    const char *expected;
  } rows[] = {
      {url_format::none, "text"},
      {url_format::st, "\33]8;;http://x\33\\text\33]8;;\33\\"},
      {url_format::bel, "\33]8;;http://x\atext\33]8;;\a"},
  };
  for (const row &r : rows) {
    pretty_printer pp;
    pp.m_url_format = r.format;
    pp.begin_url("http://x");
    pp_put_string(&pp, "text");
    pp.close_url();
    EXPECT_EQ(pending(pp), r.expected);
    // A null URL writes nothing at either end.
    pp.begin_url(nullptr);
    pp_put_string(&pp, "text");
    pp.close_url();
    EXPECT_EQ(pending(pp), "text");
  }
}

TEST(PrettyPrinterTest, CurrentTextTwiceKeepsTheFirstNul) {
  pretty_printer pp;
  pp_put_string(&pp, "ab");
  pp_current_text(&pp);
  const char *text = pp_current_text(&pp);
  // Each call appends its own NUL, so two calls leave two after "ab".
  EXPECT_EQ(std::string(text, 4), std::string("ab\0\0", 4));
}

TEST(PrettyPrinterTest, CopyTakesTheLineLimitAsItsCutoff) {
  pretty_printer pp;
  pp.m_prefixing_rule = prefixing_rule::every_line;
  pp.m_line_cutoff = 20;
  pp_update_line_limit(&pp);
  pp.m_show_color = true;
  pp.m_url_format = url_format::st;
  pretty_printer *copy = pp.make_copy();
  // The copy's cutoff is the original's computed limit, 20 + 32. That leaves enough room, so its
  // own limit is 52 as well.
  EXPECT_EQ(copy->m_line_cutoff, 52);
  EXPECT_EQ(copy->m_maximum_length, 52);
  EXPECT_TRUE(copy->m_show_color);
  EXPECT_EQ(copy->m_url_format, url_format::st);
  EXPECT_EQ(copy->m_buffer->m_stream, stderr);
  delete copy;
}

TEST(PrettyPrinterTest, FlushWritesAndEmptiesTheBuffer) {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  pretty_printer pp;
  pp_set_stream(&pp, out);
  pp_put_string(&pp, "line");
  pp_put_newline_and_flush(&pp);
  // A memory stream updates data and size on a flush or close, so this read depends on the printer
  // flushing the stream itself.
  EXPECT_EQ(std::string(data, size), "line\n");
  EXPECT_TRUE(pp.m_buffer->empty_p());
  pp.m_buffer->m_flush_p = false;
  pp_put_string(&pp, "held");
  pp_flush_to_stream(&pp);
  EXPECT_EQ(std::string(data, size), "line\n");
  fclose(out);
  free(data);
}

TEST(PrettyPrinterTest, HexDump) {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  dump_hex_lines(out, 2, "ab\n", 3);
  fclose(out);
  // The 13 absent bytes of the row are padded with three spaces each, 39 in all, which keeps the
  // text column aligned.
  EXPECT_EQ(std::string(data, size),
            "  00000000: 61 62 0a " + std::string(39, ' ') + "| ab.\n");
  free(data);
}

} // namespace
