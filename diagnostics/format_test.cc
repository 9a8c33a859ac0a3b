/*
 * Checks the message engine from format string to printed text. The variadic helpers each pass a
 * list of arguments to one shared function, which runs the phases on a new printer and returns the
 * text, so those cases share no printer state. Cases about saved errors, stacked messages, plurals
 * and verbatim printing drive a printer directly, because they inspect it or call it more than
 * once. Death tests expect malformed formats to abort, and match the name of the phase that
 * refuses them.
 */
#include "diagnostics/format.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/color.h"
#include "diagnostics/context.h"
#include "diagnostics/locations/text-span.h"

namespace {

// Formats through all three phases on a fresh printer and returns the text.
std::string vformat_with(bool color, url_format urls, const urlifier *u, const char *format,
                         va_list *args) {
  pretty_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  message_text text;
  text.format = format;
  text.args = args;
  text.saved_errno = errno;
  pp_format_message(&pp, &text);
  pp_output_formatted_text(&pp, u);
  // Copies the text into a string, since the printer and its buffer end with this function.
  std::string result = pp_current_text(&pp);
  return result;
}

std::string fmt(const char *format, ...) {
  // The list is passed by address and must stay open until all phases have run, so va_end comes
  // after the result is built.
  va_list ap;
  va_start(ap, format);
  std::string result = vformat_with(false, url_format::none, nullptr, format, &ap);
  va_end(ap);
  return result;
}

std::string fmt_color(const char *format, ...) {
  diagnostic_color_dict::get_or_create();
  va_list ap;
  va_start(ap, format);
  std::string result = vformat_with(true, url_format::none, nullptr, format, &ap);
  va_end(ap);
  return result;
}

class one_url : public urlifier {
public:
  // The text comes with a length, so the comparison does not rely on a terminator. A match returns
  // a strdup copy, which must be released with free; null means no link.
  char *url_for_quoted_text(const char *text, size_t length) const override {
    if (std::string(text, length) == "-Wall")
      return strdup("https://doc/Wall");
    return nullptr;
  }
};

std::string fmt_urls(url_format urls, const char *format, ...) {
  one_url u;
  va_list ap;
  va_start(ap, format);
  std::string result = vformat_with(false, urls, &u, format, &ap);
  va_end(ap);
  return result;
}

TEST(FormatTest, PlainConversions) {
  EXPECT_EQ(fmt("%d%%", 5), "5%");
  EXPECT_EQ(fmt("%i and %u", -3, 7u), "-3 and 7");
  EXPECT_EQ(fmt("%ld %lld %lu %llu", -5L, -6LL, 7UL, 8ULL), "-5 -6 7 8");
  EXPECT_EQ(fmt("%zu %zd %td", size_t(9), size_t(10), ptrdiff_t(-11)), "9 10 -11");
  EXPECT_EQ(fmt("%wd %wu", -12L, 13UL), "-12 13");
  EXPECT_EQ(fmt("%o %lo", 8u, 9UL), "10 11");
  // Only the w form carries a 0x prefix; 255 is plain ff in the others.
  EXPECT_EQ(fmt("%x %lx %wx %llx", 255u, 255UL, 255UL, 255ULL), "ff ff 0xff ff");
  EXPECT_EQ(fmt("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(fmt("%s/%s", "a", "b"), "a/b");
  EXPECT_EQ(fmt("%f", 1.5), "1.500000");
  EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x10)), "0x10");
  EXPECT_EQ(fmt("no directives"), "no directives");
  EXPECT_EQ(fmt(""), "");
}

TEST(FormatTest, Quotes) {
  // Quoting escapes the tab, byte 9, as \x09. Unquoted text keeps it raw, as the %B case further
  // down shows.
  EXPECT_EQ(fmt("%qs", "a\tb"), "'a\\x09b'");
  EXPECT_EQ(fmt("%<-%s%>", "Wall"), "'-Wall'");
  EXPECT_EQ(fmt("%<x%'"), "'x'");
  EXPECT_EQ(fmt("%qc %qc", 'a', '\n'), "'a' '\\x0a'");
  // The printable range ends at '~': DEL is a control character.
  EXPECT_EQ(fmt("%qc %qc %qs", '~', 0x7F, "~\x7f"), "'~' '\\x7f' '~\\x7f'");
  // The quote marks stay outside the colour: it starts after the opening mark and is reset before
  // the closing one.
  EXPECT_EQ(fmt_color("%qs", "a\tb"), "'\33[01m\33[Ka\\x09b\33[m\33[K'");
}

TEST(FormatTest, NumberedArguments) {
  EXPECT_EQ(fmt("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(fmt("%1$s %2$d %3$qs", "x", 4, "y"), "x 4 'y'");
}

TEST(FormatTest, Precisions) {
  EXPECT_EQ(fmt("%.*s", 3, "abcdef"), "abc");
  // A negative precision means no limit, so the whole text is printed.
  EXPECT_EQ(fmt("%.*s", -1, "abcdef"), "abcdef");
  EXPECT_EQ(fmt("%.2s", "x"), "x");
  EXPECT_EQ(fmt("%.3s|", "abcdef"), "abc|");
  EXPECT_EQ(fmt("%s %.*s %s", "a", 2, "bcd", "e"), "a bc e");
  // Argument 3 is the text and argument 2 its precision: "xy" cut to 1 gives "x", then argument 1
  // gives "z".
  EXPECT_EQ(fmt("%3$.*2$s %1$s", "z", 1, "xy"), "x z");
}

TEST(FormatTest, SpansArraysEventsElements) {
  text_span span{"ab\tc", 4};
  EXPECT_EQ(fmt("%B", &span), "ab\tc");
  EXPECT_EQ(fmt("%qB", &span), "'ab\\x09c'");
  int values[] = {1, 2, 3};
  EXPECT_EQ(fmt("[%Z]", values, 3u), "[1, 2, 3]");
  EXPECT_EQ(fmt("[%Z]", values, 0u), "[]");
  int event = 4;
  // The directive takes a pointer to a zero-based index and prints one more, so 4 becomes (5).
  EXPECT_EQ(fmt("%@", &event), "(5)");
  const char *texts[] = {"a", "b"};
  quoted_list_element list(texts, 2);
  EXPECT_EQ(fmt("%e", &list), "'a', 'b'");
}

TEST(FormatTest, ErrorTextIsTheSavedOne) {
  errno = ENOENT;
  std::string expected = std::string("x: ") + strerror(ENOENT);
  pretty_printer pp;
  message_text text;
  text.format = "x: %m";
  text.saved_errno = ENOENT;
  va_list *none = nullptr;
  text.args = none;
  // Changes errno after the expected text is built, so the test passes only if %m uses
  // saved_errno.
  errno = EACCES;
  pp_format_message(&pp, &text);
  pp_output_formatted_text(&pp, nullptr);
  EXPECT_EQ(std::string(pp_current_text(&pp)), expected);
}

TEST(FormatTest, ColoursAndUnknownColourNames) {
  EXPECT_EQ(fmt("%rx%R", "error"), "x");
  EXPECT_EQ(fmt_color("%rx%R", "error"), "\33[01;31m\33[Kx\33[m\33[K");
  // An unknown name opens no colour, yet %R still writes its reset.
  EXPECT_EQ(fmt_color("%rx%R", "no-such-colour"), "x\33[m\33[K");
  int event = 0;
  EXPECT_EQ(fmt_color("%@", &event), "\33[01;36m\33[K(1)\33[m\33[K");
}

// The link goes inside the quote marks, and its sequences end in BEL or ESC backslash according to
// the format. "-O" gets none because the urlifier returns null. In the last case "-", "W" and
// "all" are merged into "-Wall" before the look-up.
TEST(FormatTest, UrlifierAddsLinksToQuotedText) {
  EXPECT_EQ(fmt_urls(url_format::bel, "see %qs", "-Wall"),
            "see '\33]8;;https://doc/Wall\a-Wall\33]8;;\a'");
  EXPECT_EQ(fmt_urls(url_format::st, "%<-Wall%> and %qs", "-O"),
            "'\33]8;;https://doc/Wall\33\\-Wall\33]8;;\33\\' and '-O'");
  EXPECT_EQ(fmt_urls(url_format::none, "%qs", "-Wall"), "'-Wall'");
  // Only a quote holding exactly one text is looked up.
  EXPECT_EQ(fmt_urls(url_format::bel, "%<-%s%s%>", "W", "all"),
            "'\33]8;;https://doc/Wall\a-Wall\33]8;;\a'");
}

TEST(FormatTest, ExplicitUrls) {
  EXPECT_EQ(fmt_urls(url_format::st, "%{link%}", "http://u"), "\33]8;;http://u\33\\link\33]8;;\33\\");
}

// Formatted messages form a stack. Each output call prints and removes the newest, so "second"
// precedes "first" and the current pointer ends up null.
TEST(FormatTest, PhaseThreeOutputsTheMostRecentMessage) {
  pretty_printer pp;
  message_text first, second;
  va_list *none = nullptr;
  first.format = "first";
  first.args = none;
  second.format = "second";
  second.args = none;
  pp_format_message(&pp, &first);
  pp_format_message(&pp, &second);
  pp_output_formatted_text(&pp, nullptr);
  pp_output_formatted_text(&pp, nullptr);
  EXPECT_EQ(std::string(pp_current_text(&pp)), "secondfirst");
  EXPECT_EQ(pp.m_buffer->m_cur_formatted_chunks, nullptr);
}

using FormatDeathTest = ::testing::Test;

// Numbered and plain directives may not mix in either order, and a numbered format may not skip
// argument 1. Each EXPECT_DEATH runs its statement in a child process, so later checks still run.
TEST(FormatDeathTest, MalformedFormatsAreAssertions) {
  EXPECT_DEATH(fmt("%1$s %s", "a", "b"), "in format_phase_1");
  EXPECT_DEATH(fmt("%s %1$s", "a", "b"), "in format_phase_1");
  EXPECT_DEATH(fmt("trailing %"), "in format_phase_1");
  EXPECT_DEATH(fmt("%qqs", "a"), "in format_phase_2");
  EXPECT_DEATH(fmt("%lllu", 1ULL), "in format_phase_2");
  EXPECT_DEATH(fmt("%wls", "a"), "in format_phase_2");
  EXPECT_DEATH(fmt("%k", 1), "in format_phase_2");
  EXPECT_DEATH(fmt("%2$s", "a", "b"), "in format_phase_1");
  int unknown = -1;
  EXPECT_DEATH(fmt("%@", &unknown), "in format_phase_2");
}

TEST(FormatDeathTest, ThirtyOneDirectivesAreRefused) {
  std::string format;
  for (int i = 0; i < 31; i++)
    format += "%d";
  // Passes all 31 values, so the limit of 30 is what stops the call, not a missing argument.
  EXPECT_DEATH(fmt(format.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
               "in format_phase_1");
}

// The limits: 30 arguments, and 60 chunk slots, which text around every
// directive fills after 29 directives; fifteen precision-from-argument
// directives use all 30 arguments.
TEST(FormatTest, ArgumentAndSlotLimits) {
  std::string format, expected;
  for (int i = 1; i <= 29; i++) {
    format += "%d ";
    expected += std::to_string(i) + " ";
  }
  EXPECT_EQ(fmt(format.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                20, 21, 22, 23, 24, 25, 26, 27, 28, 29),
            expected);
  format.clear();
  for (int i = 0; i < 15; i++)
    format += "%.*s.";
  // Odd directives keep 1 character of "ab" and even ones 2 of "cde", giving "a." and "cd." in
  // turn; the fifteenth is odd, so the text ends in "a.".
  EXPECT_EQ(fmt(format.c_str(), 1, "ab", 2, "cde", 1, "ab", 2, "cde", 1, "ab", 2, "cde", 1, "ab", 2,
                "cde", 1, "ab", 2, "cde", 1, "ab", 2, "cde", 1, "ab", 2, "cde", 1, "ab"),
            "a.cd.a.cd.a.cd.a.cd.a.cd.a.cd.a.cd.a.");
}

} // namespace

namespace {

TEST(FormatTest, PluralChoice) {
  pretty_printer pp;
  // The count is passed twice: first to choose the wording, then as the value for %i.
  pp_print_plural(&pp, 1, "Execution path with %i event", "Execution path with %i events", 1);
  pp_put_char(&pp, '|');
  pp_print_plural(&pp, 3, "Execution path with %i event", "Execution path with %i events", 3);
  EXPECT_EQ(std::string(pp_current_text(&pp)),
            "Execution path with 1 event|Execution path with 3 events");
}

TEST(FormatTest, VerbatimIgnoresPrefixAndWrapping) {
  pretty_printer pp;
  pp.m_line_cutoff = 5;
  pp_replace_prefix(&pp, strdup("p: "));
  pp_print_verbatim(&pp, "%s", "long words here");
  EXPECT_EQ(std::string(pp_current_text(&pp)), "long words here");
  // The cutoff and prefixing rule must read the same after the call, so later output on this
  // printer still wraps and prefixes as set.
  EXPECT_EQ(pp.m_line_cutoff, 5);
  EXPECT_EQ(pp.m_prefixing_rule, prefixing_rule::once);
}

} // namespace
