/*
 * Checks how environment variables and rules turn into colour texts, URL formats and printer
 * settings. The first tests call the parsing functions directly through tables of values, and the
 * later ones apply rules to a captured context and read the flags back from its printers. The
 * colour dictionary and the environment are shared by the whole process, so the tests reset what
 * they depend on before checking and unset most variables afterwards.
 */
#include "diagnostics/color.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/test-support.h"

namespace {

// A null value removes the variable, which the code under test treats differently from an empty
// one.
void set_or_unset(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

std::string start_of(const char *name) { return color_start_code(true, name, strlen(name)); }

// Puts the three colours the table looks at back to their defaults.
void restore_defaults() {
  // Unsetting VELK_COLORS would not undo earlier changes, because parsing only overwrites the
  // entries it names. The defaults therefore have to be spelled out and parsed again, and the
  // variable stays set afterwards.
  setenv("VELK_COLORS", "error=01;31:warning=01;35:note=01;36", 1);
  parse_colors_env();
}

TEST(ColorTest, DictionaryHasTheDefaults) {
  diagnostic_color_dict &dict = diagnostic_color_dict::get_or_create();
  restore_defaults();
  EXPECT_EQ(dict.size(), 21u);
  EXPECT_EQ(start_of("error"), "\33[01;31m\33[K");
  EXPECT_EQ(start_of("highlight-b"), "\33[01;34m\33[K");
  EXPECT_EQ(start_of("locus"), "\33[01m\33[K");
  EXPECT_EQ(start_of("no-such"), "");
  EXPECT_EQ(std::string(color_start_code(false, "error", 5)), "");
}

// The result and the colours are checked separately because a malformed value still returns true.
// In "note=02:error=01;3x" the note item is complete and is kept, while the error item breaks off
// at 'x' and changes nothing.
TEST(ColorTest, VelkColorsParsing) {
  struct row {
    const char *value;
    bool result;
    // Parameters expected between the escape prefix and suffix after parsing; the empty one for
    // "note=" shows that empty parameters replace the default.
    const char *error, *warning, *note;
  } rows[] = {
      {nullptr, true, "01;31", "01;35", "01;36"},
      {"", false, "01;31", "01;35", "01;36"},
      {"error=01;32:warning=4", true, "01;32", "4", "01;36"},
      {"error=01;3x:note=01", true, "01;31", "01;35", "01;36"},
      {"note=02:error=01;3x", true, "01;31", "01;35", "02"},
      {"=01", true, "01;31", "01;35", "01;36"},
      {"error=1=2", true, "01;31", "01;35", "01;36"},
      {"nothing:bogus=1:warning=7", true, "01;31", "7", "01;36"},
      {"note=", true, "01;31", "01;35", ""},
  };
  diagnostic_color_dict::get_or_create();
  for (const row &r : rows) {
    // Without this, a colour changed by one row would still be in the dictionary for the next.
    restore_defaults();
    set_or_unset("VELK_COLORS", r.value);
    EXPECT_EQ(parse_colors_env(), r.result) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(start_of("error"), std::string("\33[") + r.error + "m\33[K") << r.value;
    EXPECT_EQ(start_of("warning"), std::string("\33[") + r.warning + "m\33[K") << r.value;
    EXPECT_EQ(start_of("note"), std::string("\33[") + r.note + "m\33[K") << r.value;
  }
  restore_defaults();
  unsetenv("VELK_COLORS");
}

// The rows with both variables set show the precedence: VELK_URLS "bel" wins over TERM_URLS "st",
// although "bel" is not a word the parser looks for and merely falls through to the default.
TEST(ColorTest, UrlFormatFromTheEnvironment) {
  struct row {
    const char *velk_urls, *term_urls;
    url_format expected;
  } rows[] = {
      {nullptr, nullptr, url_format::bel}, {"", nullptr, url_format::none},
      {"no", nullptr, url_format::none},   {"st", nullptr, url_format::st},
      {"bel", nullptr, url_format::bel},   {"yes", nullptr, url_format::bel},
      {nullptr, "st", url_format::st},     {nullptr, "no", url_format::none},
      {"bel", "st", url_format::bel},      {"st", "no", url_format::st},
  };
  for (const row &r : rows) {
    set_or_unset("VELK_URLS", r.velk_urls);
    set_or_unset("TERM_URLS", r.term_urls);
    EXPECT_EQ(url_format_from_env(), r.expected);
  }
  unsetenv("VELK_URLS");
  unsetenv("TERM_URLS");
}

TEST(ColorTest, RulesOnAContext) {
  unsetenv("VELK_COLORS");
  captured_context c;
  // The rules change the printers in place, so this pointer stays usable across the calls below.
  pretty_printer *sink_printer = c.m_dc.get_sink(0).get_printer();
  colorize_init(c.m_dc, DIAGNOSTICS_COLOR_YES);
  EXPECT_TRUE(c.m_dc.get_reference_printer()->m_show_color);
  EXPECT_TRUE(sink_printer->m_show_color);
  colorize_init(c.m_dc, DIAGNOSTICS_COLOR_NO);
  EXPECT_FALSE(sink_printer->m_show_color);
  // An empty VELK_COLORS overrides even the YES rule.
  setenv("VELK_COLORS", "", 1);
  colorize_init(c.m_dc, DIAGNOSTICS_COLOR_YES);
  EXPECT_FALSE(sink_printer->m_show_color);
  unsetenv("VELK_COLORS");

  setenv("VELK_URLS", "st", 1);
  determine_url_format(c.m_dc, DIAGNOSTICS_URL_YES);
  EXPECT_EQ(sink_printer->m_url_format, url_format::st);
  EXPECT_EQ(c.m_dc.get_reference_printer()->m_url_format, url_format::st);
  determine_url_format(c.m_dc, DIAGNOSTICS_URL_NO);
  EXPECT_EQ(sink_printer->m_url_format, url_format::none);
  setenv("VELK_URLS", "no", 1);
  determine_url_format(c.m_dc, DIAGNOSTICS_URL_YES);
  EXPECT_EQ(sink_printer->m_url_format, url_format::none);
  unsetenv("VELK_URLS");
  // The value 3 lies above the last rule, so the range assertion fires. The death test runs it in
  // a child process, and this one continues.
  EXPECT_DEATH(colorize_init(c.m_dc, 3), "in colorize_init");
  EXPECT_DEATH(determine_url_format(c.m_dc, 3), "in determine_url_format");
}

TEST(ColorTest, NoTerminalMeansNoColourAndNoUrls) {
  // The unit tests run with standard error on a pipe or a file; the terminal
  // cases are covered by the command-line tests through a pseudo-terminal.
  if (isatty(2))
    GTEST_SKIP() << "standard error is a terminal";
  // A TERM that passes the name check leaves the missing terminal as the reason for the refusal.
  setenv("TERM", "xterm-256color", 1);
  EXPECT_FALSE(stderr_supports_color());
  EXPECT_FALSE(terminal_supports_urls());
  captured_context c;
  colorize_init(c.m_dc, DIAGNOSTICS_COLOR_DEFAULT);
  determine_url_format(c.m_dc, DIAGNOSTICS_URL_DEFAULT);
  EXPECT_FALSE(c.m_dc.get_sink(0).get_printer()->m_show_color);
  EXPECT_EQ(c.m_dc.get_sink(0).get_printer()->m_url_format, url_format::none);
}

} // namespace
