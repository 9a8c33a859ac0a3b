/*
 * Exercises the crash-rerun code on three levels: comparing two saved outputs, running one command
 * once, and the whole reproduction with its report. A small compiler program from the source tree
 * is the command; the environment variable CRASH steers how it ends, and the tests read back its
 * log, the output files and the temporary directory. The fixture gives each test its own directory
 * and clears what the process shares between tests. A reproduction test has to set the global
 * input_filename before it calls reproduce().
 */
#include "driver/report-bug.h"

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/compilers.h"
#include "driver/test-support.h"

namespace {

using driver_test::exists;
using driver_test::read_file;

class ReportBug : public driver_test::diagnostics_suite {
protected:
  // The temporary directory is chosen once per process: one for all tests,
  // emptied after each.
  static const std::string &temp_dir() {
    // The initialiser runs on the first call only. SetUp makes that call before a test body can
    // start a rerun, so TMPDIR is already set when the temporary directory is chosen.
    static const std::string made = [] {
      std::string name = driver_test::make_scratch_dir("report-bug-tmp");
      setenv("TMPDIR", name.c_str(), 1);
      return name;
    }();
    return made;
  }
  static void TearDownTestSuite() {
    // rmdir removes only an empty directory, so this relies on TearDown having unlinked the files
    // of each test.
    rmdir(temp_dir().c_str());
    diagnostics_suite::TearDownTestSuite();
  }
  void SetUp() override {
    dir = driver_test::make_scratch_dir("report-bug-test");
    ASSERT_FALSE(dir.empty());
    tmp = temp_dir();
    log = dir + "/log";
    setenv("CRASH_LOG", log.c_str(), 1);
    // Tests set CRASH and leave it set (AttemptResults ends with "exit1",
    // SeparateOutputOptionAtTheEnd with "once"), so it is cleared here before the next one starts.
    unsetenv("CRASH");
    unsetenv("CRASH_E");
  }
  void TearDown() override {
    // The tests point input_filename at the text of a local string, which no longer exists once
    // the test body has returned.
    input_filename = nullptr;
    for (const std::string &name : left())
      unlink(name.c_str());
    driver_test::remove_scratch_dir(dir);
  }
  std::string write(const char *name, const std::string &text) {
    std::string path = dir + "/" + name;
    FILE *file = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return path;
  }
  // The file names are temporaries that live until the call has returned. Files "a" and "b" are
  // overwritten by each call, so a table of cases can use one directory.
  bool match(const std::string &a, const std::string &b) {
    return crash_outputs_match(write("a", a).c_str(), write("b", b).c_str());
  }
  // The files left in the temporary directory.
  std::vector<std::string> left() {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one with nothing in it.
    if (DIR *d = opendir(tmp.c_str())) {
      while (dirent *entry = readdir(d))
        if (entry->d_name[0] != '.')
          names.push_back(tmp + "/" + entry->d_name);
      closedir(d);
    }
    return names;
  }
  // WORDS is taken by value because the program name and the terminating null are added to it; the
  // caller's table stays as it was.
  void reproduce(std::vector<const char *> words) {
    words.insert(words.begin(), standin.c_str());
    words.push_back(nullptr);
    reproduce_crash(const_cast<char *const *>(words.data()));
  }

  std::string dir, tmp, log;
  std::string standin = std::string(VELK_SOURCE_DIR) + "/tests/Inputs/report-bug/bin/trelc";
};

TEST_F(ReportBug, OutputsMatchBesideLeadingAddresses) {
  // 255 letters fill exactly one piece of the comparison. After "0x12 " (5 bytes) the first piece
  // has room for 250 of them, after "0x3456 " (7 bytes) for 248, which is why the case with
  // addresses of different lengths expects no match.
  const std::string long_run(255, 'A');
  static const struct {
    const char *name;
    std::string a, b;
    bool match;
  } cases[] = {
      {"same lines", "one\ntwo\n", "one\ntwo\n", true},
      {"both empty", "", "", true},
      {"addresses differ", "0x1234 frame\n0xabc frame\n", "0x9 frame\n0xdeadbeef frame\n", true},
      {"sixteen digits", "0x0123456789abcdef f\n", "0xfedcba9876543210 f\n", true},
      {"seventeen digits", "0x0123456789abcdef0 f\n", "0x1123456789abcdef0 f\n", false},
      {"upper-case digits", "0xABC f\n", "0x123 f\n", false},
      {"no blank after the address", "0x12\n", "0x13\n", false},
      {"no digits", "0x f\n", "0x f\n", true},
      {"address inside the line", "at 0x12 f\n", "at 0x13 f\n", false},
      {"address on one side only", "0x12 f\n", "f\n", false},
      {"text differs", "0x12 f\n", "0x12 g\n", false},
      {"first file shorter", "one\n", "one\ntwo\n", false},
      {"second file shorter", "one\ntwo\n", "one\n", false},
      {"no newline at the end", "one", "one\n", false},
      // A long line is compared in pieces of 255 bytes; only the first piece
      // starts a line.
      {"address after 255 bytes", long_run + "0x12 f\n", long_run + "0x13 f\n", false},
      {"long line after an address", "0x12 " + long_run + "tail\n", "0x34 " + long_run + "tail\n",
       true},
      // Addresses of different lengths shift where the pieces of a long line
      // end, so the pieces differ.
      {"long line after addresses of different lengths", "0x12 " + long_run + "tail\n",
       "0x3456 " + long_run + "tail\n", false},
      {"address on the line after a long one", long_run + "x\n0x12 f\n",
       long_run + "x\n0x34 f\n", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(match(c.a, c.b), c.match) << c.name;
  // A file that cannot be opened differs even from an empty one; otherwise a lost output could
  // pass for a repeated crash.
  EXPECT_FALSE(crash_outputs_match((dir + "/missing").c_str(), write("a", "").c_str()));
}

// The three runs share their output files and depend on their order: the second must replace what
// the crash wrote, the third must add to what the second left.
TEST_F(ReportBug, AttemptResults) {
  const size_t limit = 1024;
  std::string out = dir + "/out", err = dir + "/err";
  std::string source = write("x.c", "int x;\n");
  const char *crash[] = {standin.c_str(), "-quiet", source.c_str(), "-o-", nullptr};
  char *const *argv = const_cast<char *const *>(crash);
  EXPECT_EQ(run_crash_attempt(argv, out.c_str(), err.c_str(), false, false, limit),
            crash_attempt_internal_error);
  EXPECT_EQ(read_file(out), "partial output\n");
  EXPECT_NE(read_file(err).find("internal compiler error"), std::string::npos);
  setenv("CRASH", "exit1", 1);
  EXPECT_EQ(run_crash_attempt(argv, out.c_str(), err.c_str(), false, false, limit), crash_attempt_other);
  // Equality with the whole file shows that the crash text of the first run was replaced, not
  // extended.
  EXPECT_EQ(read_file(err), "x.c:1:1: error: stand-in failure\n");
  // Appending, with the build configuration first.
  const char *preprocess[] = {standin.c_str(), "-quiet", source.c_str(), "-o-", "-E", nullptr};
  // CRASH is still "exit1" here, yet the run is expected to succeed: with -E the program only
  // prints the source.
  EXPECT_EQ(run_crash_attempt(const_cast<char *const *>(preprocess), out.c_str(), err.c_str(),
                              true, true, limit),
            crash_attempt_success);
  // Nothing stands before the preprocessed text although this run appends, because the failing run
  // emptied the file and printed nothing to it.
  EXPECT_EQ(read_file(out), "# 1 \"" + source + "\"\nint x;\n");
  std::string errors = read_file(err);
  // rfind with position 0 can only match at the very start, so this is a prefix test: the old
  // error line first, the configuration directly after it.
  EXPECT_EQ(errors.rfind("x.c:1:1: error: stand-in failure\nTarget: aarch64-brelt-linux-yorn\n", 0),
            0u)
      << errors;
  // The first newline ends the configuration text, the second is the one added after it.
  EXPECT_EQ(errors.substr(errors.size() - 2), "\n\n") << errors;
  // The first and the last "Target:" are the same one, so the configuration was written once.
  EXPECT_EQ(errors.find("Target:", 1), errors.rfind("Target:")) << errors;
}

// Of the output only the whole lines that fit are kept; the child still runs
// to its end.
TEST_F(ReportBug, AttemptOutputIsCutAtTheLimit) {
  std::string out = dir + "/out", err = dir + "/err";
  std::string source = write("x.c", "int x;\n");
  const char *crash[] = {standin.c_str(), "-quiet", source.c_str(), "-o-", nullptr};
  // "partial output" and its newline are 15 bytes. A limit of 14 cuts the only line and so keeps
  // nothing, while 15 keeps it whole; the crash status is reported in both runs.
  EXPECT_EQ(run_crash_attempt(const_cast<char *const *>(crash), out.c_str(), err.c_str(), false,
                              false, 14),
            crash_attempt_internal_error);
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(run_crash_attempt(const_cast<char *const *>(crash), out.c_str(), err.c_str(), false,
                              false, 15),
            crash_attempt_internal_error);
  EXPECT_EQ(read_file(out), "partial output\n");
}

TEST_F(ReportBug, ProgramThatCannotStart) {
  const char *argv[] = {"/nonexistent/trelc", "-quiet", nullptr};
  std::string out = dir + "/out", err = dir + "/err";
  // EXPECT_EXIT runs the call in a child process, so the fatal error ends that child with status 1
  // and the other tests go on.
  EXPECT_EXIT(run_crash_attempt(const_cast<char *const *>(argv), out.c_str(), err.c_str(), false,
                                false, 1024),
              ::testing::ExitedWithCode(1),
              "velk: fatal error: cannot execute '/nonexistent/trelc': posix_spawnp: No such file "
              "or directory");
}

TEST_F(ReportBug, JoinedOutputGoesToStandardOutput) {
  std::string source = write("x.c", "int x;\n");
  input_filename = source.c_str();
  reproduce({"-quiet", source.c_str(), "-ox.s"});
  std::string runs = read_file(log);
  std::string rerun = "run 00040000 -quiet " + source + " -o- -frandom-seed=0 -fdump-noaddr\n";
  // Three identical reruns must crash alike before the fourth, with -E, fetches the preprocessed
  // source. In each of them "-ox.s" has become "-o-".
  EXPECT_EQ(runs, rerun + rerun + rerun +
                      "run 00040000 -quiet " + source + " -o- -frandom-seed=0 -fdump-noaddr -E\n");
  std::vector<std::string> files = left();
  ASSERT_EQ(files.size(), 1u);
  std::string report = read_file(files[0]);
  // Crash output goes into the report as // comments, so the source below it can still be
  // compiled; addresses are kept there although the comparison passes over them.
  EXPECT_NE(report.find("\n// 0x"), std::string::npos) << report;
  EXPECT_NE(report.find("\n\n// " + standin + " -quiet " + source +
                        " -o- -frandom-seed=0 -fdump-noaddr\n\n# 1 \"" + source + "\"\nint x;\n"),
            std::string::npos)
      << report;
}

TEST_F(ReportBug, SeparateOutputOptionAtTheEnd) {
  std::string source = write("x.c", "int x;\n");
  input_filename = source.c_str();
  setenv("CRASH", "once", 1);
  // "-o" is the last word and has no file name after it, so the rerun has to supply the "-"
  // itself.
  reproduce({"-quiet", source.c_str(), "-o"});
  // The first rerun crashes (the stand-in's first compile), the second does not.
  std::string rerun = "run 00040000 -quiet " + source + " -o - -frandom-seed=0 -fdump-noaddr\n";
  // The second rerun ends differently from the first, so neither a third nor the -E run follows,
  // and no file is left behind.
  EXPECT_EQ(read_file(log), rerun + rerun);
  EXPECT_TRUE(left().empty());
}

TEST_F(ReportBug, NotRetried) {
  std::string source = write("x.c", "int x;\n");
  static const struct {
    const char *name;
    const char *input;  // "" for the source written above
    std::vector<const char *> words;
  } cases[] = {
      {"no input name", nullptr, {"-quiet", "x.c", "-o", "x.s"}},
      {"standard input", "-", {"-quiet", "-", "-o", "x.s"}},
      {"no output option", "", {"-quiet", "x.c"}},
      {"two output options", "", {"-quiet", "-ofirst", "x.c", "-o", "x.s"}},
      {"no -quiet", "", {"x.c", "-o", "x.s"}},
      {"-E", "", {"-quiet", "-E", "x.c", "-o", "x.i"}},
      {"-ftime-report", "", {"-quiet", "-ftime-report", "x.c", "-o", "x.s"}},
  };
  for (const auto &c : cases) {
    input_filename = c.input == nullptr ? nullptr : *c.input == '\0' ? source.c_str() : c.input;
    reproduce(c.words);
    // The log appears as soon as the program runs, so its absence shows that nothing was started.
    // It is not removed between cases: after one failure the later cases fail too, and the first
    // name reported is the one to look at.
    EXPECT_FALSE(exists(log)) << c.name;
    EXPECT_TRUE(left().empty()) << c.name;
  }
}

}  // namespace
