/*
 * Checks how an input name and an optional language lead to a row of the compilers table, and how
 * a name is split into basename and suffix. One table of suffixes drives both a forward check,
 * from name to row and program, and a reverse check that the built-in rows have no unlisted
 * suffix. The table tests share the global switch table and compilers table, so their fixture
 * rebuilds both before a test and releases them after it. Tests of malformed requests tell apart a
 * null result, a reported error and an exit of the driver.
 */
#include "driver/compilers.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/switches.h"

namespace {

// One expected lookup. ROW names where the search ends, not where it starts: a ".cc" input is
// reported as row "@c++", while ".r" has no language row behind it and so ends on itself.
struct suffix_case {
  const char *suffix;
  // The row the input ends on: a language row, or the placeholder itself.
  const char *row;
  // A program its spec starts ("" for the not-installed placeholder).
  const char *program;
};

// Every file-name suffix of the built-in table and where it leads.
const suffix_case suffix_cases[] = {
    {".c", "@c", "trelc"},
    {".h", "@c-header", "trelc"},
    {".i", "@cpp-output", "trelc"},
    {".s", "@assembler", "as"},
    {".sx", "@assembler-with-cpp", "as"},
    {".S", "@assembler-with-cpp", "as"},
    {".ads", "@ada", "trelada"},
    {".adb", "@ada", "trelada"},
    {".cc", "@c++", "trelcxx"},
    {".cp", "@c++", "trelcxx"},
    {".cxx", "@c++", "trelcxx"},
    {".cpp", "@c++", "trelcxx"},
    {".c++", "@c++", "trelcxx"},
    {".C", "@c++", "trelcxx"},
    {".CPP", "@c++", "trelcxx"},
    {".ixx", "@c++", "trelcxx"},
    {".cppm", "@c++", "trelcxx"},
    {".cxxm", "@c++", "trelcxx"},
    {".c++m", "@c++", "trelcxx"},
    {".ccm", "@c++", "trelcxx"},
    {".H", "@c++-header", "trelcxx"},
    {".hpp", "@c++-header", "trelcxx"},
    {".hp", "@c++-header", "trelcxx"},
    {".hxx", "@c++-header", "trelcxx"},
    {".h++", "@c++-header", "trelcxx"},
    {".HPP", "@c++-header", "trelcxx"},
    {".tcc", "@c++-header", "trelcxx"},
    {".hh", "@c++-header", "trelcxx"},
    {".ii", "@c++-cpp-output", "trelcxx"},
    {".d", "@d", "treld"},
    {".dd", "@d", "treld"},
    {".di", "@d", "treld"},
    {".F", "@f77-cpp-input", "trelf"},
    {".FOR", "@f77-cpp-input", "trelf"},
    {".FTN", "@f77-cpp-input", "trelf"},
    {".fpp", "@f77-cpp-input", "trelf"},
    {".FPP", "@f77-cpp-input", "trelf"},
    {".f", "@f77", "trelf"},
    {".for", "@f77", "trelf"},
    {".ftn", "@f77", "trelf"},
    {".fi", "@f77", "trelf"},
    {".F90", "@f95-cpp-input", "trelf"},
    {".F95", "@f95-cpp-input", "trelf"},
    {".F03", "@f95-cpp-input", "trelf"},
    {".F08", "@f95-cpp-input", "trelf"},
    {".f90", "@f95", "trelf"},
    {".f95", "@f95", "trelf"},
    {".f03", "@f95", "trelf"},
    {".f08", "@f95", "trelf"},
    {".fii", "@f95", "trelf"},
    {".go", "@go", "trelgo"},
    {".mod", "@modula-2", "trelm2"},
    {".m2i", "@modula-2-cpp-output", "trelm2"},
    {".m", "@objective-c", "trelobjc"},
    {".mi", "@objective-c-cpp-output", "trelobjc"},
    {".mm", "@objective-c++", "trelobjcxx"},
    {".M", "@objective-c++", "trelobjcxx"},
    {".mii", "@objective-c++-cpp-output", "trelobjcxx"},
    {".r", ".r", ""},
};

// True when WORD occurs in TEXT as a blank-separated word.
bool has_word(const char *text, const char *word) {
  // WORD must not be empty, so the caller tests the program name first. A hit inside a longer word
  // is passed over and the search resumes one character later: "trelada" is not found in
  // "treladawhy", because 'w' follows it. A ':' may come before the word, so a program that opens
  // a brace body still counts.
  size_t n = strlen(word);
  for (const char *p = strstr(text, word); p; p = strstr(p + 1, word)) {
    bool starts = p == text || strchr(" \t\n:", p[-1]);
    bool ends = p[n] == '\0' || strchr(" \t\n", p[n]);
    if (starts && ends)
      return true;
  }
  return false;
}

class CompilersTable : public ::testing::Test {
protected:
  // Starts from no switches, then takes a fresh copy of the built-in rows. Lookups can depend on
  // the switches (see the -E case below), so one left over from an earlier test could change a
  // result.
  void SetUp() override {
    switches = switch_table{};
    terminate_switch_table();
    copy_default_compilers();
  }
  void TearDown() override {
    // Both globals are reset after being freed, so that nothing later reads or frees the old
    // memory.
    free(switches.entries);
    switches = switch_table{};
    free(compilers);
    compilers = nullptr;
  }
};

// Searches as the driver would for input NAME. Without LANGUAGE the name alone decides. The result
// points into the global table, so it must not be used after tear-down.
compiler_entry *lookup(const char *name, const char *language = nullptr) {
  return find_compiler_for_suffix(name, strlen(name), language);
}

TEST_F(CompilersTable, EverySuffixPicksItsRowAndProgram) {
  for (const suffix_case &c : suffix_cases) {
    // The stem matters: a name that is nothing but its suffix finds no row.
    std::string name = std::string("dir/x") + c.suffix;
    compiler_entry *row = lookup(name.c_str());
    ASSERT_NE(row, nullptr) << name;
    EXPECT_STREQ(row->suffix, c.row) << name;
    if (c.program[0])
      EXPECT_TRUE(has_word(row->spec, c.program)) << name << " should run " << c.program;
  }
}

// The reverse of the test above: a suffix row added to the built-in table without a line in
// suffix_cases fails here. Rows that don't start with '.' are passed over, and the end row, with
// its null suffix, lies just past the count.
TEST_F(CompilersTable, SuffixTableCoversEveryBuiltinSuffix) {
  std::set<std::string> listed;
  for (const suffix_case &c : suffix_cases)
    listed.insert(c.suffix);
  for (int i = 0; i < builtin_compiler_count; i++) {
    const char *suffix = default_compilers[i].suffix;
    if (suffix[0] == '.')
      EXPECT_TRUE(listed.count(suffix)) << "suffix " << suffix << " of row " << i;
  }
  EXPECT_EQ(default_compilers[builtin_compiler_count].suffix, nullptr);
}

TEST_F(CompilersTable, RatforIsTheOnlyPlaceholderThatWins) {
  for (const suffix_case &c : suffix_cases) {
    std::string name = std::string("x") + c.suffix;
    compiler_entry *row = lookup(name.c_str());
    ASSERT_NE(row, nullptr);
    // Compares two truth values, so it fails both when another suffix ends on a '#' row and when
    // ".r" stops doing so.
    EXPECT_EQ(row->spec[0] == '#', strcmp(c.suffix, ".r") == 0) << name;
  }
  EXPECT_STREQ(lookup("x.r")->spec, "#Ratfor");
}

TEST_F(CompilersTable, RowFlags) {
  EXPECT_EQ(lookup("x.c")->needs_preprocessing, 1);
  EXPECT_EQ(lookup("x.cc")->needs_preprocessing, 0);
  EXPECT_NE(lookup("x.d")->combinable, 0);
  EXPECT_NE(lookup("x.go")->combinable, 0);
  EXPECT_NE(lookup("x", "lto")->combinable, 0);
  EXPECT_EQ(lookup("x.c")->combinable, 0);
  EXPECT_STREQ(lookup("x.cc")->cpp_spec, "-D_GNU_SOURCE %(cpp)");
  EXPECT_STREQ(lookup("x.mm")->cpp_spec, "-D_GNU_SOURCE %(cpp)");
  EXPECT_EQ(lookup("x.c")->cpp_spec, nullptr);
  EXPECT_EQ(lookup("x.ii")->cpp_spec, nullptr);
}

// OLD_TEXT must not be empty. The search resumes after the inserted text, because a replacement
// may contain what it replaces: "-cpp=%g.fi" becomes "-cpp=%g.fii", and resuming at the same place
// would match again without end.
std::string replace_all(std::string text, const std::string &old_text,
                        const std::string &new_text) {
  for (size_t at = text.find(old_text); at != std::string::npos;
       at = text.find(old_text, at + new_text.size()))
    text.replace(at, old_text.size(), new_text);
  return text;
}

// Some rows repeat another row's spec with small changes. Each is checked by editing the base
// spec, so a change made to only one of the pair shows up here.
TEST_F(CompilersTable, RowsGivenByTheirDifference) {
  struct derived_case {
    const char *language;
    const char *base;
    std::vector<std::pair<std::string, std::string>> edits;
  };
  const derived_case cases[] = {
      {"c++-system-header", "c++-header", {{"-fmodule-header", "-fmodule-header=system"}}},
      {"c++-user-header", "c++-header", {{"-fmodule-header", "-fmodule-header=user"}}},
      {"adascil", "adawhy", {{"treladawhy", "treladascil"}, {"dovar2why", "dovar2scil"}}},
      {"f95", "f77", {{" %{!ffree-form:-ffixed-form}", ""}, {"-cpp=%g.fi", "-cpp=%g.fii"}}},
      {"f95-cpp-input",
       "f77-cpp-input",
       {{" %{!ffree-form:-ffixed-form}", ""}, {"-cpp=%g.fi", "-cpp=%g.fii"}}},
  };
  for (const derived_case &c : cases) {
    std::string expected = lookup("x", c.base)->spec;
    for (const auto &[old_text, new_text] : c.edits) {
      // An edit that no longer applies would otherwise be a silent no-op and hide that the base
      // spec has changed.
      ASSERT_NE(expected.find(old_text), std::string::npos) << c.base << ": " << old_text;
      expected = replace_all(expected, old_text, new_text);
    }
    // The std::string operand makes this a comparison of text; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(lookup("x", c.language)->spec, expected) << c.language;
  }
  EXPECT_EQ(lookup("x", "c++-system-header")->cpp_spec, std::string("-D_GNU_SOURCE %(cpp)"));
  EXPECT_EQ(lookup("x", "adascil")->cpp_spec, nullptr);
}

TEST_F(CompilersTable, NamesThatAreNoCompilerInputs) {
  EXPECT_EQ(lookup(".c"), nullptr); // the suffix must be shorter than the name
  EXPECT_EQ(lookup("libm.a"), nullptr);
  EXPECT_EQ(lookup("noext"), nullptr);
  // The '*' language wins over the suffix: "x.c" alone would find the "@c" row.
  EXPECT_EQ(lookup("x.c", "*"), nullptr);
  EXPECT_EQ(lookup("-lm", "*linker"), nullptr);
}

TEST_F(CompilersTable, CaseDecidesTheLanguage) {
  EXPECT_STREQ(lookup("x.C")->suffix, "@c++");
  EXPECT_STREQ(lookup("x.c")->suffix, "@c");
  EXPECT_STREQ(lookup("x.H")->suffix, "@c++-header");
  EXPECT_STREQ(lookup("x.h")->suffix, "@c-header");
}

TEST_F(CompilersTable, StandardInput) {
  // "-" has a row of its own, whose spec carries an error message. Giving a language bypasses that
  // row.
  compiler_entry *row = lookup("-");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->suffix, "-");
  EXPECT_NE(strstr(row->spec, "-E or -x required"), nullptr);
  EXPECT_STREQ(lookup("-", "c")->suffix, "@c");
}

TEST_F(CompilersTable, LanguageOverridesTheSuffix) {
  EXPECT_STREQ(lookup("x.c", "c++")->suffix, "@c++");
  // A language is matched against the rows named '@' plus the language, so an unknown or absent
  // suffix does no harm.
  EXPECT_STREQ(lookup("x.unknown", "assembler")->suffix, "@assembler");
  EXPECT_STREQ(lookup("x", "objc-cpp-output")->suffix, "@objc-cpp-output");
}

TEST_F(CompilersTable, StandardInputMayBeAHeaderOnlyUnderE) {
  // EXPECT_EXIT runs the lookup in a child process, so the exit doesn't end the test. The dots in
  // the pattern stand for whatever quote characters the message uses.
  EXPECT_EXIT(lookup("-", "c-header"), ::testing::ExitedWithCode(1),
              "cannot use .-. as input filename for a precompiled header");
  EXPECT_EXIT(lookup("-", "c++-header"), ::testing::ExitedWithCode(1),
              "precompiled header");
  record_switch("-E", 0, nullptr, true, true);
  terminate_switch_table();
  EXPECT_STREQ(lookup("-", "c-header")->suffix, "@c-header");
  // A named header file is never refused.
  free(switches.entries);
  // Drops -E again, so that the header below is accepted for having a file name and not because of
  // the switch.
  switches = switch_table{};
  terminate_switch_table();
  EXPECT_STREQ(lookup("x.h", "c-header")->suffix, "@c-header");
}

TEST_F(CompilersTable, UnknownLanguageIsAnError) {
  testing::internal::CaptureStderr();
  // Unlike the refused header above, this error returns to the caller. The known suffix ".c" is
  // not used as a fallback.
  EXPECT_EQ(lookup("x.c", "cobol"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("language cobol not recognized"), std::string::npos) << err;
}

TEST_F(CompilersTable, AppendedRowsWinAndKeepTheEndRow) {
  // ".r" already has a built-in row, so this shows that an appended row takes precedence. Its spec
  // "@c" is followed to the C row, which is why the lookup below reports "@c" and not ".r".
  append_compiler_row(".r", "@c");
  append_compiler_row(".zz", "zzcomp %i");
  // The count leaves out the end row, so the entry at index n_compilers must still be the null one
  // after the table has grown.
  EXPECT_EQ(n_compilers, builtin_compiler_count + 2);
  EXPECT_EQ(compilers[n_compilers].suffix, nullptr);
  EXPECT_EQ(compilers[n_compilers].spec, nullptr);
  EXPECT_STREQ(lookup("x.r")->suffix, "@c");
  EXPECT_STREQ(lookup("x.zz")->spec, "zzcomp %i");
  // The built-in rows are untouched.
  EXPECT_STREQ(default_compilers[31].spec, "#Ratfor");
}

// BASENAME_LENGTH excludes the last dot and what follows it: "x.tar.gz" gives 5, for "x.tar". A
// dot that opens the basename starts no suffix, so ".bashrc" keeps all 7 characters, whereas
// ".hidden.c" is cut at its second dot.
struct input_case {
  const char *name;
  const char *basename;
  size_t basename_length;
  const char *suffix;
};

TEST(CurrentInput, NameParts) {
  const input_case cases[] = {
      {"x.c", "x.c", 1, "c"},
      {"dir/sub/x.tar.gz", "x.tar.gz", 5, "gz"},
      {".bashrc", ".bashrc", 7, ""},
      {"dir/.hidden", ".hidden", 7, ""},
      {"dir/.hidden.c", ".hidden.c", 7, "c"},
      {"dir.d/file", "file", 4, ""},
      {"x.", "x.", 1, ""},
      {"noext", "noext", 5, ""},
      {"dir/", "", 0, ""},
  };
  for (const input_case &c : cases) {
    // Set beforehand so that the last check proves the call clears it; a flag that was already
    // false would show nothing.
    input_stat_set = true;
    set_current_input(c.name);
    EXPECT_STREQ(input_filename, c.name);
    EXPECT_EQ(input_filename_length, strlen(c.name));
    EXPECT_STREQ(input_basename, c.basename) << c.name;
    EXPECT_EQ(basename_length, c.basename_length) << c.name;
    EXPECT_EQ(suffixed_basename_length, strlen(c.basename)) << c.name;
    EXPECT_STREQ(input_suffix, c.suffix) << c.name;
    EXPECT_FALSE(input_stat_set);
  }
}

TEST(PseudoFileNames, StandardStreamsAndTheNullDevice) {
  EXPECT_TRUE(is_pseudo_file_name("-"));
  EXPECT_TRUE(is_pseudo_file_name("/dev/null"));
  EXPECT_FALSE(is_pseudo_file_name("--"));
  EXPECT_FALSE(is_pseudo_file_name("/dev/null/x"));
  EXPECT_FALSE(is_pseudo_file_name("a.out"));
}

} // namespace
