/*
 * Checks the spec interpreter by expanding short specs and comparing the arguments that come out,
 * as one joined line or as a list. A typical case fills the switch table, sets an input where
 * names matter, expands, and then looks at the arguments, at stderr or at the tables the expansion
 * changed. All of that state is global and outlives a test, so a case must set up what it depends
 * on before it expands, and changed option flags and search paths are put back. Two fixtures
 * delete the files and directories their cases create.
 */
#include "driver/spec-interp.h"

#include <unistd.h>

#include <cstring>
#include <gtest/gtest.h>
#include <set>

#include "driver/driver-options.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "driver/temp-queues.h"
#include "driver/spec-test-support.h"
#include "options/options.h"
#include "support/scratch.h"

namespace {

using spec_test::expand;
using spec_test::expand_line;
using spec_test::set_switches;

// The words have the form set_switches takes: "-o out.c" is the switch -o with a separate
// argument, while "-fa" stands alone.
struct escape_case {
  std::vector<const char *> switches;
  const char *spec;
  const char *expected;
};

// Escapes that need no other part of the driver; the expected text is the
// arguments separated by blanks, "" for an empty one.
const escape_case escape_cases[] = {
    {{}, "a b", "a b"},
    {{}, "  \t ", ""},
    {{}, "a  b", "a b"},
    {{}, "%\"", "\"\""},
    {{}, "a %\" b", "a \"\" b"},
    {{}, "a%%b", "a%b"},
    {{}, "%%", ""},
    {{}, "x\\ y \\%z", "x y %z"},
    {{}, "end\\", "end"},
    {{}, "a | b", "a | b"},
    {{}, "a|b", "a |b"},
    {{}, "%% b", "%b"},
    {{}, "a%O b", "a.o b"},
    {{}, "%(no_such_spec)x", "x"},
    {{}, "a %(unterminated b", "a"},
    {{}, "%x{-lfoo} %x{-lfoo} rest", "rest"},
    {{"-S", "-T"}, "%<S %{S} %{T}", "-T"},
    {{"-fa", "-fb", "-g"}, "%<f* %{f*} %{g}", "-g"},
    {{"-fa", "-fab"}, "%<fa %{f*}", "-fab"},
    {{"-o dir.x/out.c"}, "%.s %{o}", "-o dir.x/out.s"},
    {{"-o dir.x/out"}, "%.s %{o}", "-o dir.x/out.s"},
    {{"-o out.c"}, "%.s%{o}", "-o out.s"},
    {{"-S", "-T"}, "%<S\n%{S} %{T}", "-T"},
    {{"-I a", "-I b.c"}, "%{I*:-J%*}", "-J a -J b.c"},
};

// The switch table is rebuilt for every row because %< marks entries as ignored, and the mark
// outlives the text that set it: in "%<S\n%{S} %{T}" the -S is still gone after the newline. The
// pattern decides what is removed: with -fa and -fab, "%<fa" leaves -fab for %{f*}, while "%<f*"
// removes every -f switch.
TEST(SpecInterp, EscapeTable) {
  for (const escape_case &c : escape_cases) {
    set_switches(c.switches);
    EXPECT_EQ(expand_line(c.spec), c.expected) << c.spec;
  }
}

// Escapes that report and go on: the arguments and the message.
TEST(SpecInterp, ReportingEscapes) {
  // An unknown escape consumes only its letter, so "%ka b" still yields "a". The text of %n runs
  // to the newline or to the end of the spec, and none of it becomes an argument.
  struct {
    const char *spec, *expected, *message;
  } cases[] = {
      {"%ka b", "a b", "error: spec failure: unrecognized spec option 'k'"},
      {"x %* y", "x y", "error: spec failure: '%*' has not been initialized by pattern match"},
      {"%nsome note\nafter", "after", "note: some note"},
      {"a %nlast note", "a", "note: last note"},
  };
  set_switches({});
  for (const auto &c : cases) {
    ::testing::internal::CaptureStderr();
    std::string line = expand_line(c.spec);
    // Ends the capture, which must happen before the next round begins one, since googletest
    // allows a single stderr capture at a time.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line, c.expected) << c.spec;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.spec << ": " << err;
  }
}

TEST(SpecInterp, NamedSpecsExpandInPlace) {
  // The conditional in the body shows that a named spec is interpreted and not just copied: -s
  // appears because -S is in the switch table.
  define_spec("interp_test_inner", "-inner %{S:-s}", false);
  set_switches({"-S"});
  EXPECT_EQ(expand_line("a %(interp_test_inner) b"), "a -inner -s b");
  // The name must match exactly, not as a prefix.
  EXPECT_EQ(expand_line("%(interp_test_inne)"), "");
}

TEST(SpecInterp, LinkerOptionsAreAddedOnce) {
  set_switches({});
  // The list is global and other cases add to it (the escape table adds -lfoo), so the test checks
  // the growth and the last element, not absolute contents.
  size_t before = linker_option_list.size();
  expand_line("%x{-interp-test-opt} %x{-interp-test-opt}");
  EXPECT_EQ(linker_option_list.size(), before + 1);
  std::vector<std::string> args = expand("%X");
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "-interp-test-opt");
}

TEST(SpecInterp, InputNamesAndBaseNames) {
  set_switches({});
  spec_test::set_input("dir/x.y.c");
  EXPECT_EQ(expand_line("%i"), "dir/x.y.c");
  // %b drops the directory and the last suffix only, giving "x.y" for dir/x.y.c, while %B keeps
  // the suffix. A leading dot does not begin a suffix, so .hidden stays whole under both.
  EXPECT_EQ(expand_line("%b %B %b.s -o%b%O"), "x.y x.y.c x.y.s -ox.y.o");
  spec_test::set_input("dir/.hidden");
  EXPECT_EQ(expand_line("%b %B"), ".hidden .hidden");
}

TEST(SpecInterp, OutputFileMarkRecordsTheOutput) {
  set_switches({});
  spec_test::set_input("x.c");
  EXPECT_EQ(expand_line("-o %w%b.o"), "-o x.o");
  // set_input put "x.c" in this slot, so finding "x.o" proves that %w replaced it with the whole
  // finished argument, including the text added after the mark.
  EXPECT_STREQ(output_files[current_input_index], "x.o");
  expand_line("%V");
  EXPECT_EQ(output_files[current_input_index], nullptr);
}

// Both forms hide the switch from %{f*}; only %> also sets the keep-for-export flag. The entry
// indexes follow the order of the words given to set_switches.
TEST(SpecInterp, RemovalKeepsOrDropsTheExport) {
  set_switches({"-fa", "-fb", "-fc"});
  EXPECT_EQ(expand_line("%>fa %<fb %{f*}"), "-fc");
  EXPECT_EQ(switches.entries[0].live_flags & (SWITCH_IGNORE | SWITCH_KEEP_FOR_EXPORT),
            SWITCH_IGNORE | SWITCH_KEEP_FOR_EXPORT);
  EXPECT_EQ(switches.entries[1].live_flags & (SWITCH_IGNORE | SWITCH_KEEP_FOR_EXPORT),
            SWITCH_IGNORE);
  EXPECT_EQ(switches.entries[2].live_flags & SWITCH_IGNORE, 0u);
}

TEST(SpecInterp, OutputFilesEachAsOneArgument) {
  set_switches({});
  inputs = input_table{};
  append_input("a b.c", nullptr, false);
  append_input("gone.c", nullptr, false);
  append_input("c.o", nullptr, false);
  terminate_input_table();
  // One slot per input plus one past the end. The null in the middle stands for an input without
  // an output and must yield no argument, not an empty one.
  const char *slots[] = {"a b.o", nullptr, "c.o", nullptr};
  output_files = slots;
  // Compared as a list because a joined line could not show that "a b.o" stayed one argument.
  EXPECT_EQ(spec_test::expand("x %o y"), (std::vector<std::string>{"x", "a b.o", "c.o", "y"}));
  // The slots live on this stack frame, so the global pointer must not outlast the test.
  output_files = nullptr;
}

TEST(SpecInterp, ErrorEscapeFailsTheExpansion) {
  set_switches({});
  int result = 0;
  ::testing::internal::CaptureStderr();
  std::vector<std::string> args = expand("a %eno way\nb", &result);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("error: no way"), std::string::npos);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(args, std::vector<std::string>{"a"}) << "the command is not run";
  // Without -S the conditional body is not interpreted, so its %e has no effect.
  expand("a %{S:%eno} b", &result);
  EXPECT_EQ(result, 0);
}

// The message is used as a regular expression searched for in stderr, so regex characters in a new
// row need care; a dot matches any character.
struct fatal_case {
  const char *spec;
  const char *message;
};

const fatal_case fatal_cases[] = {
    {"abc%", "spec 'abc%' invalid"},
    {"%@x", "spec '%@x' has invalid '%@x'"},
    {"%Wx", "spec '%Wx' has invalid '%Wx'"},
    {"%xy", "spec '%xy' has invalid '%xy'"},
    {"%g.o%Ox", "spec '%g.o%Ox' has invalid '%0x'"},
};

// Malformed escapes end the process with status 1 and do not return -1, so each expansion runs in
// a death-test child and the test program survives.
TEST(SpecInterpDeathTest, MalformedEscapesAreFatal) {
  for (const fatal_case &c : fatal_cases) {
    set_switches({});
    EXPECT_EXIT(expand_line(c.spec), ::testing::ExitedWithCode(1), c.message) << c.spec;
  }
}

// The temporary names an expansion produced, removed again afterwards.
class TempNames : public ::testing::Test {
protected:
  // Records every argument for deletion, whether or not it is a temporary name, so a spec passed
  // here must not produce the name of a file worth keeping. The set absorbs the repeats that %g
  // and %U give.
  std::vector<std::string> names(const char *spec) {
    std::vector<std::string> args = expand(spec);
    made_.insert(args.begin(), args.end());
    return args;
  }
  void TearDown() override {
    // /dev/null is spared because %j can expand to it, and a privileged run could really remove
    // it.
    for (const std::string &name : made_)
      if (name != "/dev/null")
        unlink(name.c_str());
  }
  std::set<std::string> made_;
};

bool ends_with(const std::string &text, const char *tail) {
  size_t n = std::strlen(tail);
  // The length test must come first: for a text shorter than the tail the subtraction would wrap
  // around and compare would throw.
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

TEST_F(TempNames, AssociationsBySuffixAndUniqueness) {
  set_switches({});
  spec_test::set_input("t.c");
  std::vector<std::string> a = names("%g.s %g.s %u.s %u.s %U.s %g.i");
  ASSERT_EQ(a.size(), 6u);
  EXPECT_TRUE(ends_with(a[0], ".s"));
  EXPECT_EQ(a[0], a[1]) << "%g repeats its name";
  EXPECT_NE(a[2], a[0]) << "%u is not %g";
  EXPECT_NE(a[3], a[2]) << "%u always makes a new name";
  EXPECT_EQ(a[4], a[3]) << "%U repeats the last %u";
  EXPECT_NE(a[5], a[0]) << "the suffix is part of the association";
  EXPECT_EQ(access(a[0].c_str(), F_OK), 0) << "the file is created";

  // A later expansion (another input) gets the same %g name.
  spec_test::set_input("other.c");
  std::vector<std::string> b = names("%g.s");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], a[0]);
}

TEST_F(TempNames, SuffixRunsAndObjectSuffix) {
  set_switches({});
  spec_test::set_input("t.c");
  // %O joins the suffix, so "%g.s%O" asks for ".s.o", and "%u%O" has the object suffix alone.
  std::vector<std::string> a = names("%g.s%O %u%O %g.d -x%g.d,rest");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(ends_with(a[0], ".s.o")) << a[0];
  EXPECT_TRUE(ends_with(a[1], ".o")) << a[1];
  // The suffix stops at the first character that is not a dot, letter or
  // digit; the word goes on after the name.
  EXPECT_EQ(a[3], "-x" + a[2] + ",rest");
}

TEST_F(TempNames, SaveTempsNamesFollowTheBaseName) {
  set_switches({});
  spec_test::set_input("dir/t.c");
  save_temps_mode = 2;
  std::vector<std::string> a = names("%g.s %u.i %j.o");
  // A name that would be the input itself stays a temporary file.
  spec_test::set_input("t.c");
  std::vector<std::string> b = names("%g.c");
  // Reset before the checks, since a failing ASSERT leaves the test at once and the mode would
  // leak into later cases.
  save_temps_mode = 0;
  EXPECT_EQ(a, (std::vector<std::string>{"t.s", "t.i", "t.o"}));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(b[0], "t.c");
  EXPECT_TRUE(ends_with(b[0], ".c"));
}

TEST_F(TempNames, PipeAndNullFallbacks) {
  set_switches({});
  spec_test::set_input("t.c");
  // Without -pipe, %| and %m act as %g.
  std::vector<std::string> a = names("%g.p %|.p %m.p %j.o");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[1], a[0]);
  EXPECT_EQ(a[2], a[0]);
  // %j names a real file only when temporaries are saved, as with "t.o" in the previous case.
  EXPECT_EQ(a[3], "/dev/null");
}

TEST(SpecInterp, QuotingHelpers) {
  struct {
    const char *text, *quoted;
  } cases[] = {
      {"plain", "plain"},
      {"a b", "a\\ b"},
      {"50%|x\\", "50\\%\\|x\\\\"},
      {"tab\there\nnl", "tab\\\there\\\nnl"},
      {"", "%\""},
  };
  for (const auto &c : cases) {
    // The helper may free its argument and return a new text, so it needs a heap copy, and the
    // result is what must be freed.
    char *quoted = quote_for_spec(strdup(c.text));
    EXPECT_STREQ(quoted, c.quoted) << c.text;
    free(quoted);
  }
  char *same = strdup("no-blanks%here");
  // With nothing to quote the same pointer comes back; '%' is special to specs but is not a blank.
  EXPECT_EQ(backslash_quote(same, is_blank_char), same);
  free(same);
  char *blanks = backslash_quote(strdup("a b\tc|d"), is_blank_char);
  EXPECT_STREQ(blanks, "a\\ b\\\tc|d");
  free(blanks);
}

} // namespace

namespace {

// With -pipe, %| becomes "-" and %m becomes nothing, so the two programs are joined through the
// pipe. Both commands end up in one argument vector because the newline after "|" does not run the
// first.
TEST(SpecInterp, PipesReplaceTemporaryFiles) {
  set_switches({});
  spec_test::set_input("p.c");
  current_options.opt_pipe = 1;
  // The "|" at the end of a line continues the command on the next line.
  EXPECT_EQ(expand_line("trelc -o %|.s |\n as %m.s -o x.o"), "trelc -o - | as -o x.o");
  current_options.opt_pipe = 0;
}

} // namespace

namespace {

// A directory tree for the search-path walks, removed afterwards.
class SearchWalks : public ::testing::Test {
protected:
  // mkdtemp fills in the pattern in place, and root_ must be set before mkdirs builds on it. The
  // search paths are emptied so that only prefixes a test inserts can appear in its results.
  void SetUp() override {
    std::string templ = scratch::pattern("spec-walk");
    root_ = mkdtemp(templ.data());
    mkdirs("lib/aarch64-brelt-linux-yorn/16");
    mkdirs("inc/include");
    mkdirs("inc/include-fixed");
    saved_paths_ = search_paths;
    search_paths = search_path_state{};
  }
  void TearDown() override {
    // Restored before the assertion, so that a failed removal cannot leave the test's paths
    // behind.
    search_paths = saved_paths_;
    std::string command = "rm -rf " + root_;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void mkdirs(const std::string &relative) {
    std::string command = "mkdir -p " + root_ + "/" + relative;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string root_;
  search_path_state saved_paths_;
};

TEST_F(SearchWalks, LibraryDirectoriesThatExist) {
  set_switches({});
  insert_search_prefix(&startfile_search_path, (root_ + "/lib/").c_str(), nullptr, 1, 0, false);
  insert_search_prefix(&startfile_search_path, (root_ + "/missing/").c_str(), nullptr, 1, 0,
                       false);
  // One prefix gives two options, the target subdirectory first and then the prefix itself without
  // its trailing slash; the missing prefix gives none.
  EXPECT_EQ(expand_line("%D"),
            "-L" + root_ + "/lib/aarch64-brelt-linux-yorn/16 -L" + root_ + "/lib");
  // %P emits resolved paths, so the expected text must be resolved too in case the scratch
  // directory is reached through a symbolic link.
  char *real = realpath(root_.c_str(), nullptr);
  EXPECT_EQ(expand_line("%P"), std::string("-rpath ") + real + "/lib/aarch64-brelt-linux-yorn/16" +
                                   " -rpath " + real + "/lib");
  free(real);
}

TEST_F(SearchWalks, IncludeDirectories) {
  set_switches({});
  insert_search_prefix(&include_search_path, (root_ + "/inc/").c_str(), nullptr, 1, 0, false);
  EXPECT_EQ(expand_line("%I"), "-isystem " + root_ + "/inc/include -isystem " + root_ +
                                   "/inc/include-fixed");
}

} // namespace

namespace {

TEST_F(SearchWalks, StartFilesAndLinkerScripts) {
  set_switches({});
  mkdirs("lib/sub");
  ASSERT_EQ(std::system(("touch " + root_ + "/lib/crt1.o " + root_ + "/lib/map.ld").c_str()), 0);
  insert_search_prefix(&startfile_search_path, (root_ + "/lib/").c_str(), nullptr, 1, 0, false);
  // A name that %s cannot find is passed on as written.
  EXPECT_EQ(expand_line("crt1.o%s nocrt.o%s"), root_ + "/lib/crt1.o nocrt.o");
  EXPECT_EQ(expand_line("%Tmap.ld after"), "--script " + root_ + "/lib/map.ld after");
  ::testing::internal::CaptureStderr();
  // A linker script that is not found is reported and its argument dropped, yet the expansion goes
  // on to "after".
  EXPECT_EQ(expand_line("%Tnone.ld after"), "after");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unable to locate default linker script 'none.ld' in the library search "
                     "paths"),
            std::string::npos)
      << err;
}

} // namespace

namespace {

// Compares texts, not pointers; an empty queue gives false.
bool queued(const queued_temp_file *list, const char *name) {
  for (; list; list = list->next)
    if (std::strcmp(list->name, name) == 0)
      return true;
  return false;
}

TEST(SpecInterp, DeletionQueues) {
  set_switches({"-o out.x"});
  spec_test::set_input("q.c");
  // The last argument of a %W group is an output: deleted when the run fails.
  EXPECT_EQ(expand_line("%W{o*}"), "-o out.x");
  EXPECT_TRUE(queued(failure_delete_queue, "out.x"));
  EXPECT_FALSE(queued(always_delete_queue, "out.x"));
  // %d deletes always; a "-name=FILE" word queues the file after the '='.
  expand_line("%d-fdump=qd.txt %w%b.out");
  EXPECT_TRUE(queued(always_delete_queue, "qd.txt"));
  EXPECT_TRUE(queued(failure_delete_queue, "q.out"));
  EXPECT_FALSE(queued(always_delete_queue, "q.out"));
  // Drops the entries for out.x and q.out so that they do not linger in the global queue after
  // this test.
  clear_failure_queue();
}

} // namespace
