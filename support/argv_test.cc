/*
 * Checks splitting, copying, writing and '@' expansion of argument vectors. Small helpers turn
 * vectors into lists of strings so that whole results can be compared at once, and they free the
 * heap memory involved. The writer is tested both against exact output and by reading its output
 * back through the splitter. The expansion tests use real files in a temporary directory that the
 * ExpandTest fixture creates and removes around each test.
 */
#include "support/argv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "support/scratch.h"

namespace {

using strings = std::vector<std::string>;

// Copies the texts, so the vector may be freed afterwards. ARGV must not be null.
strings to_strings(char **argv) {
  strings result;
  for (char **p = argv; *p; ++p)
    result.push_back(*p);
  return result;
}

strings split(const char *text) {
  char **argv = split_into_argv(text);
  strings result = to_strings(argv);
  free_argv(argv);
  return result;
}

// Some rows differ only in context: a backslash ending unquoted text vanishes, while one ending an
// open double quote is kept, and a backslash before a line feed joins lines except inside single
// quotes. The "@z" row shows that splitting alone does not open files.
TEST(SplitIntoArgv, QuotingRules) {
  struct {
    const char *text;
    strings want;
  } cases[] = {
      {"-c \"a b.c\" 'x\\y'", {"-c", "a b.c", "x\\y"}},
      {"a\\ b", {"a b"}},
      {"join\\\ned", {"joined"}},
      {"\"q\\q\"", {"q\\q"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"\"\\$ \\` \\\\\"", {"$ ` \\"}},
      {"\"cont\\\ninued\"", {"continued"}},
      {"\"line\nbreak\"", {"line\nbreak"}},
      {"'single \\ \" stays'", {"single \\ \" stays"}},
      {"'line\nbreak'", {"line\nbreak"}},
      {"'back\\\nslash'", {"back\\\nslash"}},
      {"pre\"mid dle\"post 'it''s'", {"premid dlepost", "its"}},
      {"\"\" '' x", {"", "", "x"}},
      {"\\'\\\"\\\\\\a", {"'\"\\a"}},
      {"\"a'b\" 'a\"b'", {"a'b", "a\"b"}},
      {"a\tb\vc\fd\re\n\nf  g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"a\\\tb", {"a\tb"}},
      {"  \t lead trail \n ", {"lead", "trail"}},
      {"end\\", {"end"}},
      {"\"end\\", {"end\\"}},
      {"\"open quote\nruns on", {"open quote\nruns on"}},
      {"'open\n", {"open\n"}},
      {"x@y @z", {"x@y", "@z"}},
      // A line continuation alone still starts an argument.
      {"\\\n", {""}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(split(c.text), c.want) << "text: " << c.text;
}

TEST(SplitIntoArgv, EmptyAndBlankTextGiveNoArguments) {
  for (const char *text : {"", " ", "\t\n\v\f\r "}) {
    char **argv = split_into_argv(text);
    // Blank text must still give a real vector holding just the null, unlike null text, which
    // gives no vector at all.
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argv[0], nullptr) << "text: " << text;
    free_argv(argv);
  }
  EXPECT_EQ(split_into_argv(nullptr), nullptr);
}

// The vector starts with 8 slots and doubles whenever only the null's slot is left, so 1000
// arguments force seven doublings, up to 1024. Every third separator is a line feed, the others
// are spaces.
TEST(SplitIntoArgv, ManyArguments) {
  std::string text;
  strings want;
  for (int i = 0; i < 1000; ++i) {
    want.push_back("arg" + std::to_string(i));
    text += want.back() + (i % 3 ? " " : "\n");
  }
  EXPECT_EQ(split(text.c_str()), want);
}

TEST(ArgvHelpers, DuplicateCountFree) {
  const char *texts[] = {"one", "", "three", nullptr};
  // The cast is harmless because duplicate_argv only reads the vector it is given.
  char **copy = duplicate_argv(const_cast<char **>(texts));
  ASSERT_NE(copy, const_cast<char **>(texts));
  EXPECT_EQ(count_argv(copy), 3);
  EXPECT_EQ(to_strings(copy), (strings{"one", "", "three"}));
  // Equal pointers would mean shared texts, and free_argv would then try to free string literals.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(copy[i], texts[i]);
  free_argv(copy);
  free_argv(nullptr);
  EXPECT_EQ(duplicate_argv(nullptr), nullptr);
  EXPECT_EQ(count_argv(nullptr), 0);
}

// The vector borrows the characters of ARGS, which stays alive for the whole call; only the
// stream's buffer is owned here.
std::string write(const strings &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  EXPECT_EQ(write_argv_file(argv.data(), stream), 0);
  // Closing the stream brings buffer and size up to date, so it must come before they are read.
  fclose(stream);
  std::string result(buffer, size);
  free(buffer);
  return result;
}

// A line feed closes in on itself in single quotes in the middle of a word, so one argument may
// span two lines of output. '$' and '`' pass through bare, and an empty vector writes nothing.
TEST(WriteArgvFile, WritingRule) {
  struct {
    strings args;
    std::string want;
  } cases[] = {
      {{"a b", "", "c\\d"}, "a\\ b\n\"\"\nc\\\\d\n"},
      {{"'q'", "\"dq\""}, "\\'q\\'\n\\\"dq\\\"\n"},
      {{"t\tv\vf\fr\r"}, "t\\\tv\\\vf\\\fr\\\r\n"},
      {{"two\nlines"}, "two'\n'lines\n"},
      {{"-o", "$x`y"}, "-o\n$x`y\n"},
      {{}, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(write(c.args), c.want);
}

// The hardest row is a backslash followed by a line feed: it is written as two backslashes and a
// quoted line feed, so the splitter does not take the pair for a line continuation.
TEST(WriteArgvFile, ReadsBackUnchanged) {
  strings cases[] = {
      {"plain", "with space", "", "back\\slash", "'single'", "\"double\""},
      {"new\nline", "\n", "\n\n", "trailing\n", "\\\n", "'\n'", "\"\n\""},
      {"tab\there", " lead", "trail ", "$`\"\\", "@file", "\r\v\f"},
  };
  for (const auto &args : cases) {
    std::string text = write(args);
    EXPECT_EQ(split(text.c_str()), args) << "written: " << text;
  }
}

TEST(WriteArgvFile, FailedWriteIsReported) {
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Every write to this device fails for lack of space, but a buffered stream would hide that
  // until it was flushed. Without a buffer the failure shows in the call that writes.
  setvbuf(full, nullptr, _IONBF, 0);
  const char *args[] = {"x", nullptr};
  EXPECT_EQ(write_argv_file(const_cast<char **>(args), full), 1);
  // An empty argument takes the separate branch that writes the quotes, so its failure needs its
  // own case.
  const char *empty[] = {"", nullptr};
  EXPECT_EQ(write_argv_file(const_cast<char **>(empty), full), 1);
  fclose(full);
}

// Gives each test a fresh directory. Files made through file() are remembered, so that TearDown
// can delete them before the directory, which rmdir removes only when empty.
class ExpandTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = scratch::pattern("argv_test");
    // mkdtemp replaces the end of the pattern in place, so the string holds the real directory
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    for (const auto &f : files)
      unlink(f.c_str());
    rmdir(dir.c_str());
  }
  // Returns the path without the '@', which the tests put in front themselves.
  std::string file(const std::string &name, const std::string &contents) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    files.push_back(path);
    return path;
  }
  std::string dir;
  strings files;
};

TEST_F(ExpandTest, NestedFilesAndTheOriginalVector) {
  std::string inner = file("inner", "i1 'i 2'\n");
  std::string outer = file("outer", "o1 @" + inner + " o2");
  std::string at_outer = "@" + outer;
  const char *given[] = {"prog", "first", at_outer.c_str(), "last", nullptr};
  char **argv = const_cast<char **>(given);
  int argc = 4;
  expand_response_files(&argc, &argv);
  ASSERT_NE(argv, const_cast<char **>(given));
  // The outer file turns one argument into three, making 6, and the inner file then turns one of
  // those into two, making 7.
  EXPECT_EQ(argc, 7);
  EXPECT_EQ(to_strings(argv), (strings{"prog", "first", "o1", "i1", "i 2", "o2", "last"}));
  // The vector the program received is untouched.
  EXPECT_EQ(given[2], at_outer.c_str());
  EXPECT_STREQ(given[2], at_outer.c_str());
  EXPECT_EQ(given[4], nullptr);
  free_argv(argv);
}

TEST_F(ExpandTest, NothingToExpandKeepsTheVector) {
  // A lone "@" in the vector below names an empty path, which cannot be examined, so it is left
  // alone just like the missing file.
  std::string missing = "@" + dir + "/missing";
  std::string at_self = "@" + file("unused", "zzz");
  // argv[0] is never expanded, a missing file stays as it is.
  const char *given[] = {at_self.c_str(), "a", missing.c_str(), "@", nullptr};
  char **argv = const_cast<char **>(given);
  int argc = 4;
  expand_response_files(&argc, &argv);
  // An unchanged pointer tells the caller that nothing was expanded and there is no new vector to
  // free.
  EXPECT_EQ(argv, const_cast<char **>(given));
  EXPECT_EQ(argc, 4);
}

TEST_F(ExpandTest, EmptyFileRemovesItsArgument) {
  std::string empty = "@" + file("empty", "");
  std::string blank = "@" + file("blank", " \n\t\n");
  const char *given[] = {"prog", empty.c_str(), "x", blank.c_str(), nullptr};
  char **argv = const_cast<char **>(given);
  int argc = 4;
  expand_response_files(&argc, &argv);
  // Each file yields no arguments, so the count falls from 4 to 3 to 2. After the first removal
  // "x" slides into the freed place and is looked at next.
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(to_strings(argv), (strings{"prog", "x"}));
  free_argv(argv);
}

TEST_F(ExpandTest, FatalConditions) {
  std::string self = dir + "/self";
  // The file contains only its own name, so every expansion brings the same argument back until
  // the budget runs out.
  file("self", "@" + self);
  std::string at_self = "@" + self;
  std::string at_dir = "@" + dir;
  const char *loop[] = {"dir/prog", at_self.c_str(), nullptr};
  const char *directory[] = {"./prog", at_dir.c_str(), nullptr};
  // The statement runs in a child process, so its exit does not end the test program. The anchors
  // in the pattern demand that the error line is the only output.
  EXPECT_EXIT(
      {
        char **argv = const_cast<char **>(loop);
        int argc = 2;
        expand_response_files(&argc, &argv);
      },
      ::testing::ExitedWithCode(1), "^dir/prog: error: too many @-files encountered\n$");
  EXPECT_EXIT(
      {
        char **argv = const_cast<char **>(directory);
        int argc = 2;
        expand_response_files(&argc, &argv);
      },
      ::testing::ExitedWithCode(1), "^\\./prog: error: @-file refers to a directory\n$");
}

} // namespace
