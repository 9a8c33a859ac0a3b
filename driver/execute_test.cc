// Command execution: statuses and signals of children, pipes and chained
// files, the -v and -### echo, -wrapper, -time and the exported option list.
#include "driver/execute.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/exit.h"
#include "driver/spec-interp.h"
#include "driver/switches.h"
#include "driver/test-support.h"
#include "options/options.h"

namespace {

using driver_test::read_file;

// Gives each test a scratch directory and resets the globals that execute() reads or updates,
// since they carry over from one test to the next in the same process.
class ExecuteTest : public driver_test::diagnostics_suite {
protected:
  void SetUp() override {
    dir = driver_test::make_scratch_dir("velk-exec");
    ASSERT_FALSE(dir.empty());
    signal_count = 0;
    // Starting at 1 means a child's exit status 1 leaves it alone and 3 raises it. It also makes
    // execute() count a SIGPIPE death as a failure.
    greatest_child_status = 1;
    execution_count = 0;
    last_temp_file_name = nullptr;
    echo_only_level = 0;
    help_requested = false;
    report_times_file = nullptr;
    current_options.opt_v = 0;
    current_options.opt_pipe = 0;
    current_options.opt_time = 0;
    current_options.opt_wrapper = nullptr;
    // A child or pipeline that hangs ends the test process with SIGALRM after 30 seconds instead
    // of blocking the run.
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    // The vector may still point into strings local to the finished test, so it is emptied before
    // the next one.
    spec_args = spec_arg_state{};
    ASSERT_EQ(driver_test::remove_scratch_dir(dir), 0);
  }
  // Runs the words as the spec interpreter's argument vector.
  int run(std::vector<const char *> words) {
    // Only pointers are stored, so the strings behind them must live until execute() returns.
    spec_args.argv = std::move(words);
    return execute();
  }
  std::string path(const char *name) { return dir + "/" + name; }
  std::string dir;
};

// The cases share one running maximum and depend on their order: it goes 1, 1, 3, and the final
// exit 2 leaves it at 3.
TEST_F(ExecuteTest, ExitStatuses) {
  struct {
    const char *script;
    int result, greatest;
  } cases[] = {
      {"exit 0", 0, 1}, {"exit 1", -1, 1}, {"exit 3", -1, 3}, {"exit 2", -1, 3},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run({"sh", "-c", c.script}), c.result) << c.script;
    EXPECT_EQ(greatest_child_status, c.greatest) << c.script << ": never lowered";
  }
  EXPECT_EQ(execution_count, 4);
  EXPECT_EQ(signal_count, 0);
}

TEST_F(ExecuteTest, BrokenPipeIsASilentFailure) {
  testing::internal::CaptureStderr();
  // The shell signals itself, so execute() sees a death by signal and not an exit status. With
  // greatest_child_status at 1 the result is -1; with it and signal_count both 0, the death would
  // be ignored and the result 0.
  EXPECT_EQ(run({"sh", "-c", "kill -PIPE $$"}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(signal_count, 1);
}

TEST_F(ExecuteTest, FatalSignals) {
  struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"kill -TERM $$", "velk: fatal error: Terminated signal terminated program sh\n"},
      {"kill -INT $$", "velk: fatal error: Interrupt signal terminated program sh\n"},
      {"kill -KILL $$", "velk: fatal error: Killed signal terminated program sh\n"},
  };
  for (const auto &c : cases) {
    // execute() ends the process on these signals, so each case runs in a death test. The anchored
    // pattern also shows that nothing else is printed.
    EXPECT_EXIT(run({"sh", "-c", c.script}), ::testing::ExitedWithCode(1),
                std::string("^") + c.message + "compilation terminated\\.\n$")
        << c.script;
  }
}

TEST_F(ExecuteTest, OtherSignalsAreInternalErrors) {
  EXPECT_EXIT(
      {
        struct rlimit no_core;
        no_core.rlim_cur = no_core.rlim_max = 0;
        setrlimit(RLIMIT_CORE, &no_core);
        run({"sh", "-c", "kill -SEGV $$"});
      },
      ::testing::ExitedWithCode(4),
      "internal compiler error: Segmentation fault signal terminated program sh");
}

TEST_F(ExecuteTest, ProgramsThatCannotStart) {
  // The name is not found in the driver's own search path, so it is started with PEX_SEARCH and
  // the failing step is posix_spawnp. The dots around the name match whichever quote characters
  // the message uses.
  EXPECT_EXIT(run({"velk-no-such-tool", "-x"}), ::testing::ExitedWithCode(1),
              "^velk: fatal error: cannot execute .velk-no-such-tool.: posix_spawnp: No such "
              "file or directory\ncompilation terminated\\.\n$");
}

TEST_F(ExecuteTest, PipeBetweenCommands) {
  std::string out = path("out");
  current_options.opt_pipe = 1;
  std::string reader = "tr a-z A-Z > '" + out + "'; exit 5";
  // The first command succeeds and the second exits with 5: one failing command is enough for -1.
  // The pipeline as a whole adds 1 to execution_count.
  EXPECT_EQ(run({"sh", "-c", "echo piped", "|", "sh", "-c", reader.c_str()}), -1);
  EXPECT_EQ(read_file(out), "PIPED\n");
  EXPECT_EQ(greatest_child_status, 5);
  EXPECT_EQ(execution_count, 1);
}

TEST_F(ExecuteTest, ChainedFilesWithoutPipes) {
  std::string out = path("out");
  std::string base = path("trelc.s");
  // The intermediate file's name is based on this one, which places it in the scratch directory,
  // where the listing below would show it if it were left over.
  last_temp_file_name = base.c_str();
  std::string reader = "tr a-z A-Z > '" + out + "'";
  EXPECT_EQ(run({"sh", "-c", "echo chained", "|", "sh", "-c", reader.c_str()}), 0);
  EXPECT_EQ(read_file(out), "CHAINED\n");
  // Only the output is left: the intermediate file is gone.
  std::string listing = "ls '" + dir + "' > '" + path("list") + "'";
  ASSERT_EQ(system(listing.c_str()), 0);
  // "list" appears because the shell creates the redirected file before ls runs.
  EXPECT_EQ(read_file(path("list")), "list\nout\n");
}

TEST_F(ExecuteTest, EchoOnlyQuotesAndRunsNothing) {
  std::string marker = path("ran");
  std::string script = "touch '" + marker + "'";
  echo_only_level = 1;
  testing::internal::CaptureStderr();
  // Words made only of letters, digits and "_-./" stay bare. The space and '=' in "-DX=a b" force
  // quotes, the empty word becomes "", and '"', '$' and '\' each get a backslash.
  EXPECT_EQ(run({"sh", "-c", script.c_str(), "-DX=a b", "", "plain-1.0/x_y", "q\"$\\", "|",
                 "cat"}),
            0);
  std::string expected = " sh -c \"touch '" + marker +
                         "'\" \"-DX=a b\" \"\" plain-1.0/x_y \"q\\\"\\$\\\\\" |\n cat\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "-### runs nothing";
  // A command that is only shown still counts.
  EXPECT_EQ(execution_count, 1);

  // --help puts a blank line first.
  help_requested = true;
  testing::internal::CaptureStderr();
  run({"true"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n true\n");
}

TEST_F(ExecuteTest, VerboseEchoesUnquotedAndRuns) {
  current_options.opt_v = 1;
  testing::internal::CaptureStderr();
  // Without -### a word with a space is echoed as it is, so the echo can't be split back into
  // words. Only the empty word is still shown as "".
  EXPECT_EQ(run({"sh", "-c", "exit 0", "-DX=a b", ""}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " sh -c exit 0 -DX=a b \"\"\n");
}

// For ",,valgrind,,-q" the leading commas are skipped and the double comma separates once, giving
// two words. The comma that ends "a," yields an empty last word.
TEST_F(ExecuteTest, WrapperWords) {
  struct {
    const char *wrapper;
    std::vector<std::string> words;
  } cases[] = {
      {"gdb,--args", {"gdb", "--args"}},
      {",,valgrind,,-q", {"valgrind", "-q"}},
      {"a,", {"a", ""}},
      {"solo", {"solo"}},
  };
  for (const auto &c : cases) {
    spec_args.argv = {"prog", "arg"};
    insert_wrapper(c.wrapper);
    std::vector<std::string> got(spec_args.argv.begin(), spec_args.argv.end());
    std::vector<std::string> expected = c.words;
    expected.push_back("prog");
    expected.push_back("arg");
    EXPECT_EQ(got, expected) << c.wrapper;
  }
}

TEST_F(ExecuteTest, WrapperRunsInFrontOfTheCommand) {
  std::string out = path("out");
  std::string script = "printf '%s|' \"$@\" > '" + out + "'";
  // After -c and the script, sh takes "wrapped" as $0, so "$@" holds just the original command.
  // printf repeats its format for each argument, ending every word with '|'.
  std::string wrapper = "sh,-c," + script + ",wrapped";
  // Commas in the script would split it: keep it free of them.
  ASSERT_EQ(script.find(','), std::string::npos);
  current_options.opt_wrapper = wrapper.c_str();
  // The missing program is harmless here: it is merely an argument to the wrapper's sh, and a
  // failed lookup leaves its name unchanged.
  EXPECT_EQ(run({"velk-not-on-the-path", "-o", "x"}), 0);
  EXPECT_EQ(read_file(out), "velk-not-on-the-path|-o|x|");
}

TEST_F(ExecuteTest, Times) {
  // The loop has to use measurable processor time, because nothing is reported when user and
  // system time add up to 0.
  const char *busy = "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done";
  current_options.opt_time = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"sh", "-c", busy}), 0);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testing::internal::RE::FullMatch(line, "# sh [0-9]+\\.[0-9][0-9] [0-9]+\\.[0-9][0-9]\n"))
      << line;

  current_options.opt_time = 0;
  std::string file = path("times");
  report_times_file = fopen(file.c_str(), "w");
  ASSERT_NE(report_times_file, nullptr);
  // With opt_time off, an open report file alone turns timing on, and the line goes there with the
  // full arguments.
  EXPECT_EQ(run({"sh", "-c", busy, "plain"}), 0);
  fclose(report_times_file);
  report_times_file = nullptr;
  std::string text = read_file(file);
  std::string tail = " sh -c \"i=0; while [ \\$i -lt 200000 ]; do i=\\$((i+1)); done\" plain\n";
  ASSERT_GT(text.size(), tail.size());
  // The times vary from run to run, so the fixed tail is compared exactly and the numbers only by
  // pattern.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_TRUE(testing::internal::RE::PartialMatch(text, "^[0-9.e-]+ [0-9.e-]+ sh ")) << text;
}

TEST_F(ExecuteTest, NotInsideASpecFunction) {
  spec_function_depth = 1;
  EXPECT_EXIT(run({"true"}), ::testing::ExitedWithCode(4), "internal compiler error");
  // The death test ran in a child process, so the depth is still 1 here and would fail the
  // assertion in later calls of execute().
  spec_function_depth = 0;
}

TEST_F(ExecuteTest, ExportedOptionList) {
  switches = switch_table{};
  const char *output[] = {"a'b"};
  record_switch("-c", 0, nullptr, true, true);
  record_switch("-o", 1, output, true, true);
  record_switch("-Wgone", 0, nullptr, true, true);
  record_switch("-Wkept", 0, nullptr, true, true);
  terminate_switch_table();
  // Entry 2 is left out of the export, while the keep flag brings entry 3 back in although it is
  // ignored too.
  switches.entries[2].live_flags = SWITCH_IGNORE;
  switches.entries[3].live_flags = SWITCH_IGNORE | SWITCH_KEEP_FOR_EXPORT;
  // Keeps the pointers for the frees at the end, as switches is overwritten before then.
  switch_table table = switches;
  export_option_list();
  // A single quote closes the quoted word, adds \' and opens it again, so a'b becomes 'a'\''b'.
  // The two spaces before '-Wkept' come from the skipped entry, whose separator is added before it
  // is passed over.
  EXPECT_STREQ(getenv("LINKWRAP_VELK_OPTIONS"), "'-c' '-o' 'a'\\''b'  '-Wkept'");

  dump_directory = const_cast<char *>("it's/");
  export_option_list();
  EXPECT_STREQ(getenv("LINKWRAP_VELK_OPTIONS"),
               "'-c' '-o' 'a'\\''b'  '-Wkept' '-dumpdir' 'it'\\''s/'");
  switches = switch_table{};
  export_option_list();
  // With no switches the text is still just the prefix, so no space precedes '-dumpdir'.
  EXPECT_STREQ(getenv("LINKWRAP_VELK_OPTIONS"), "'-dumpdir' 'it'\\''s/'");
  dump_directory = nullptr;
  export_option_list();
  // With neither switches nor a dump directory the variable is still set, replacing the earlier
  // export with an empty value.
  EXPECT_STREQ(getenv("LINKWRAP_VELK_OPTIONS"), "");
  free(table.entries[1].switch_args);
  free(table.entries);
}

}  // namespace
