#include "options/urls.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/test-support.h"
#include "options/option-ids.h"

namespace {

constexpr uint32_t ALGOL68 = 0x8, D = 0x80, FORTRAN = 0x100;

std::string suffix_for(const char *text, size_t length, uint32_t mask) {
  char *built = nullptr;
  const char *suffix = get_url_suffix_for_option(text, length, mask, &built);
  std::string result = suffix ? suffix : "(none)";
  if (built)
    EXPECT_EQ(suffix, built);
  std::free(built);
  return result;
}

struct option_case {
  const char *quoted;
  uint32_t mask;
  const char *suffix;
};

TEST(OptionUrls, AnchorFormsAndPrefixRewrites) {
  const option_case cases[] = {
      // The text as it is, encoded.
      {"-Wabsolute-value", 0, "velk/Warning-Options.html#index-Wabsolute-value"},
      {"-###", 0, "velk/Overall-Options.html#index-_0023_0023_0023"},
      {"-Wc++-compat", 0, "velk/Warning-Options.html#index-Wc_002b_002b-compat"},
      {"-Wcast-align=strict", 0, "velk/Warning-Options.html#index-Wcast-align_003dstrict"},
      // The "--" rule rewrites this one to "-fsysroot=", which has no page.
      {"--sysroot=", 0, "(none)"},
      {"-Wabi=", 0, "velk/Warning-Options.html#index-Wabi"},
      // Without the trailing '='; an argument after it finds the same row.
      {"-Wformat=", 0, "velk/Warning-Options.html#index-Wformat"},
      {"-Wformat=2", 0, "velk/Warning-Options.html#index-Wformat"},
      // The negative form, and both.
      {"-Wnonnull", 0, "velk/Warning-Options.html#index-Wno-nonnull"},
      {"-Wshift-overflow=", 0, "velk/Warning-Options.html#index-Wno-shift-overflow"},
      {"-fuse-ld=plaf", 0, "velk/Link-Options.html#index-fno-use-ld_003dplaf"},
      {"-Wsuggest-attribute=returns_nonnull", 0,
       "velk/Warning-Options.html#index-Wno-suggest-attribute_003dreturns_005fnonnull"},
      // The appended number.
      {"-D", 0, "velk/Preprocessor-Options.html#index-D-1"},
      {"-DNAME=1", 0, "velk/Preprocessor-Options.html#index-D-1"},
      // Spellings rewritten by the prefix rules before the lookup.
      {"-fno-exceptions", 0, "velk/Code-Gen-Options.html#index-fexceptions"},
      {"-Wno-unused", 0, "velk/Warning-Options.html#index-Wno-unused"},
      {"--warn-unused", 0, "velk/Warning-Options.html#index-Wno-unused"},
      {"--help", 0, "(none)"},
      // The other manuals follow the mask: Algol 68, then D, then Fortran.
      {"-I", 0, "velk/Directory-Options.html#index-I"},
      {"-I", ALGOL68 | D, "velka68/Directory-options.html#index-I"},
      {"-I", D | FORTRAN, "velkd/Directory-Options.html#index-I"},
      {"-Wall", 0, "(none)"},
      {"-Wall", D, "velkd/Warnings.html#index-Wall"},
      {"-Wall", FORTRAN, "velkf/Error-and-Warning-Options.html#index-Wall"},
      {"-Wextra", FORTRAN, "velkf/Error-and-Warning-Options.html#index-Wextra"},
      {"-Wabsolute-value", D | FORTRAN, "velk/Warning-Options.html#index-Wabsolute-value"},
      // A Fortran-only option without a page for the mask links to its
      // table text on the Fortran warnings page, encoded.
      {"-ffixed-form", 0, "velkf/Error-and-Warning-Options.html#index-ffixed-form"},
      {"-ffixed-form", FORTRAN, "velkf/Fortran-Dialect-Options.html#index-ffixed-form"},
      {"-fcheck=all", 0, "velkf/Error-and-Warning-Options.html#index-fcheck_003d"},
      // The user's bytes never reach the link.
      {"-fcheck=\x1b]8;;x\x1b\\", 0, "velkf/Error-and-Warning-Options.html#index-fcheck_003d"},
      {"-ffixed-line-length-\"72", 0,
       "velkf/Error-and-Warning-Options.html#index-ffixed-line-length-"},
      // Not an option.
      {"-fno-such-option-at-all", 0, "(none)"},
      {"-", 0, "(none)"},
  };
  for (const option_case &c : cases)
    EXPECT_EQ(suffix_for(c.quoted, std::strlen(c.quoted), c.mask), c.suffix)
        << c.quoted << " mask " << c.mask;
}

TEST(OptionUrls, OnlyTheQuotedLengthCounts) {
  const char text[] = "-Wnonnull-compare";
  EXPECT_EQ(suffix_for(text, 9, 0), "velk/Warning-Options.html#index-Wno-nonnull");
  EXPECT_EQ(suffix_for(text, sizeof text - 1, 0),
            "velk/Warning-Options.html#index-Wno-nonnull-compare");
  const char with_nul[] = "-Wnonnull\0x";
  EXPECT_EQ(suffix_for(with_nul, sizeof with_nul - 1, 0), "(none)");
}

TEST(OptionUrls, PragmaRows) {
  struct pragma_case {
    const char *quoted;
    size_t length; // 0: all of it
    const char *suffix;
  } cases[] = {
      {"#pragma pack", 0, "velk/Structure-Layout-Pragmas.html"},
      {"#pragma packed", 0, nullptr},
      {"#pragma packed", 12, "velk/Structure-Layout-Pragmas.html"},
      {"#pragma pac", 0, nullptr},
      {"#pragma VELK diagnostic", 0, "velk/Diagnostic-Pragmas.html"},
      {"#pragma VELK diagnostic ignored_attributes", 0, "velk/Diagnostic-Pragmas.html"},
      {"#pragma VELK reset_options", 0,
       "velk/Function-Specific-Option-Pragmas.html#index-pragma-VELK-reset_005foptions"},
      {"#pragma VELK unroll", 0, "velk/Loop-Specific-Pragmas.html#index-pragma-VELK-unroll-n"},
      {"#pragma VELK visibility pop", 0, "velk/Visibility-Pragmas.html"},
      {"#pragma VELK visibility po", 0, nullptr},
      // The first and the last rows, and texts before and after them.
      {"#pragma VELK diagnostic", 0, "velk/Diagnostic-Pragmas.html"},
      {"#pragma weak", 0, "velk/Weak-Pragmas.html"},
      {"#", 0, nullptr},
      {"#pragma zzz", 0, nullptr},
      {"\xff", 0, nullptr},
      {"~", 0, nullptr},
  };
  for (const pragma_case &c : cases) {
    size_t length = c.length ? c.length : std::strlen(c.quoted);
    const char *suffix = get_url_suffix_for_quoted_text(c.quoted, length);
    EXPECT_STREQ(suffix, c.suffix) << c.quoted;
  }
  for (size_t i = 0; i < pragma_url_table_size; i++) {
    const char *text = pragma_url_table[i].text;
    EXPECT_EQ(get_url_suffix_for_quoted_text(text, std::strlen(text)), pragma_url_table[i].suffix)
        << text;
    if (i)
      EXPECT_LT(std::strcmp(pragma_url_table[i - 1].text, text), 0);
  }
}

TEST(OptionUrls, NodeNameEncoding) {
  struct encoding_case {
    const char *text;
    const char *encoded;
  } cases[] = {
      {"Wabi-tag", "Wabi-tag"}, {"+", "_002b"},   {"/", "_002f"}, {"=", "_003d"},
      {"#", "_0023"},           {"_", "_005f"},   {"a b", "a_0020b"},
      {"\xc3\xa9", "_00c3_00a9"}, {"", ""},
  };
  for (const encoding_case &c : cases) {
    char *encoded = encode_node_name(c.text, std::strlen(c.text));
    EXPECT_STREQ(encoded, c.encoded) << c.text;
    std::free(encoded);
  }
}

// Every suffix of the table is an anchor of its own option's text, in one of
// the anchor forms: the generated table lines up with the option table.
TEST(OptionUrls, EverySuffixNamesItsOption) {
  size_t with_page = 0;
  for (size_t i = 0; i < option_table_size; i++) {
    std::string name = option_table[i].text();
    name.erase(0, name.find_first_not_of('-'));
    std::string bare = !name.empty() && name.back() == '=' ? name.substr(0, name.size() - 1) : name;
    auto negative = [](const std::string &s) { return s.substr(0, 1) + "no-" + s.substr(1); };
    auto encoded = [](const std::string &s) {
      char *e = encode_node_name(s.data(), s.size());
      std::string r = e;
      std::free(e);
      return "index-" + r;
    };
    const std::string forms[] = {encoded(name), encoded(bare), encoded(negative(name)),
                                 encoded(negative(bare)), encoded(name) + "-1"};
    bool any = false;
    for (unsigned m = 0; m < 4; m++) {
      const char *suffix = option_url_suffix(i, url_manual(m));
      if (!suffix)
        continue;
      any = true;
      std::string s = suffix;
      std::string anchor = s.substr(s.find('#') + 1);
      bool matches = false;
      for (const std::string &f : forms)
        matches |= anchor == f;
      EXPECT_TRUE(matches) << option_table[i].text() << " " << s;
    }
    with_page += any;
  }
  EXPECT_EQ(with_page, 1370u);
}

TEST(OptionUrls, Urlifier) {
  option_urlifier u(0);
  char *url = u.url_for_quoted_text("-Wformat=", 9);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::string(url),
            std::string(documentation_base_url) + "velk/Warning-Options.html#index-Wformat");
  std::free(url);
  url = u.url_for_quoted_text("#pragma weak", 12);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::string(url), std::string(documentation_base_url) + "velk/Weak-Pragmas.html");
  std::free(url);
  EXPECT_EQ(u.url_for_quoted_text("", 0), nullptr);
  EXPECT_EQ(u.url_for_quoted_text("-Wall", 5), nullptr);
  EXPECT_EQ(u.url_for_quoted_text("plain words", 11), nullptr);
  // A quoted text that begins with '-' but is no option can still be a
  // pragma; this one is neither.
  EXPECT_EQ(u.url_for_quoted_text("-#pragma weak", 13), nullptr);
}

// A diagnostic that quotes an option prints the quote as a link to its page
// when links are on, and plainly when they are off.
TEST(OptionUrls, QuotedOptionInADiagnostic) {
  setenv("VELK_URLS", "st", 1);
  std::string link = std::string("\33]8;;") + documentation_base_url +
                     "velk/Warning-Options.html#index-Wno-unused\33\\";
  {
    captured_context c;
    c.m_dc.push_owned_urlifier(new option_urlifier(0));
    determine_url_format(c.m_dc, DIAGNOSTICS_URL_YES);
    c.report(diagnostics::message_kind::error, 0, "option %qs and %<-Wall%>", "-Wno-unused");
    std::string text = c.text();
    EXPECT_NE(text.find("option '" + link + "-Wno-unused\33]8;;\33\\' and"), std::string::npos)
        << text;
    // -Wall has no page in the drivers: no link.
    EXPECT_NE(text.find(" and '-Wall'\n"), std::string::npos) << text;
  }
  {
    captured_context c;
    c.m_dc.push_owned_urlifier(new option_urlifier(0));
    determine_url_format(c.m_dc, DIAGNOSTICS_URL_NO);
    c.report(diagnostics::message_kind::error, 0, "option %qs", "-Wno-unused");
    EXPECT_EQ(c.text(), "prog: error: option '-Wno-unused'\n");
  }
  unsetenv("VELK_URLS");
}

} // namespace
