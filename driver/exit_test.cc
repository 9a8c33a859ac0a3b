// Exit status, deletion lists, the termination handler and child response
// files.
#include "driver/exit.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/command-line.h"
#include "driver/driver-options.h"
#include "driver/spec-interp.h"
#include "driver/temp-queues.h"
#include "driver/test-support.h"
#include "options/options.h"

namespace {

int count(queued_temp_file *list) {
  int n = 0;
  for (; list != nullptr; list = list->next)
    ++n;
  return n;
}

using driver_test::exists;
using driver_test::read_file;

// The code under test keeps its state in globals, so each test sets them back before it starts and
// again when it ends. Without that, an error count or a queued name from one test would change the
// outcome of the next.
class ExitTest : public driver_test::diagnostics_suite {
protected:
  void SetUp() override {
    dir = driver_test::make_scratch_dir("velk-exit");
    ASSERT_FALSE(dir.empty());
    // Response files made without -save-temps land in the directory TMPDIR names, so they stay in
    // the scratch directory and ResponseFileForAChild can check their path.
    setenv("TMPDIR", dir.c_str(), 1);
    diagnostics::global_dc->counters()[diagnostics::message_kind::error] = 0;
    signal_count = 0;
    greatest_child_status = 1;
    current_options.opt_pass_exit_codes = 0;
    current_options.opt_v = 0;
  }
  void TearDown() override {
    // Names still on the failure list are dropped without deleting their files; the always list is
    // then deleted. Both come before the scratch directory is removed.
    clear_failure_queue();
    remove_temp_files();
    // The "@FILE" arguments are heap texts of their own.
    for (const char *arg : spec_args.argv)
      if (arg[0] == '@')
        free(const_cast<char *>(arg));
    // The whole state is replaced because argv would otherwise keep pointers to the texts just
    // freed. Other arguments, such as "linkwrap", are literals and must not be freed.
    spec_args = spec_arg_state{};
    save_temps_mode = 0;
    dump_base = nullptr;
    dump_directory = nullptr;
    dump_prefix_dash_added = false;
    ASSERT_EQ(driver_test::remove_scratch_dir(dir), 0);
  }
  std::string make_file(const char *name) { return driver_test::make_empty_file(dir, name); }
  std::string dir;
};

// The rows follow the order of the checks in final_exit_code. With one error, the option set and a
// greatest status of 5, the result is 5; with no error a greatest status of 7 is not looked at and
// the result is 0. A signal count of 1 gives 2 before either is considered.
TEST_F(ExitTest, FinalExitCode) {
  struct {
    int signals, errors;
    bool pass_exit_codes;
    int greatest;
    int expected;
  } cases[] = {
      {0, 0, false, 1, 0}, {0, 0, true, 7, 0},  // no error: success
      {0, 1, false, 5, 1}, {0, 1, true, 5, 5},  // a child failed with 5
      {0, 1, true, 1, 1},                       // the driver's own error
      {1, 1, true, 5, 2}, {1, 0, false, 1, 2},  // SIGPIPE wins
  };
  for (const auto &c : cases) {
    signal_count = c.signals;
    diagnostics::global_dc->counters()[diagnostics::message_kind::error] = c.errors;
    current_options.opt_pass_exit_codes = c.pass_exit_codes;
    greatest_child_status = c.greatest;
    EXPECT_EQ(final_exit_code(), c.expected)
        << c.signals << " " << c.errors << " " << c.pass_exit_codes << " " << c.greatest;
  }
}

// A name that stat cannot find and a name that is a directory both return before unlink is tried,
// so neither can raise the error count.
TEST_F(ExitTest, UnlinkRegularFile) {
  std::string file = make_file("a.s");
  std::string subdir = dir + "/d.o";
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
  unlink_regular_file(file.c_str());
  unlink_regular_file(subdir.c_str());
  unlink_regular_file((dir + "/missing").c_str());
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(exists(subdir)) << "a directory is left alone";
  EXPECT_EQ(diagnostics::global_dc->counters()[diagnostics::message_kind::error], 0);
  // Not even -v reports a name that is no regular file (any more).
  current_options.opt_v = 1;
  // The capture starts after opt_v is set, so silence here shows that the early return, and not
  // the missing option, keeps the two names unreported.
  testing::internal::CaptureStderr();
  unlink_regular_file(subdir.c_str());
  unlink_regular_file((dir + "/missing").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(exists(subdir));
  ASSERT_EQ(rmdir(subdir.c_str()), 0);
}

// The file passes the regular-file check and then unlink itself fails, which is the one path that
// can report. The same call is made twice and only opt_v differs.
TEST_F(ExitTest, UnlinkFailureIsReportedOnlyUnderVerbose) {
  // A regular file that nobody may remove.
  const char *file = "/proc/self/status";
  testing::internal::CaptureStderr();
  unlink_regular_file(file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  current_options.opt_v = 1;
  testing::internal::CaptureStderr();
  unlink_regular_file(file);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("error: /proc/self/status: "), std::string::npos) << text;
}

TEST_F(ExitTest, QueuesHoldEachNameOncePerList) {
  std::string a = make_file("a.s");
  char name[64];
  snprintf(name, sizeof name, "%s", a.c_str());
  // The second argument selects the always list and the third the failure list. The first call
  // fills only the always list; the next asks for both, finds the name on the always list already
  // and adds it to the failure list alone, so each count is 1.
  queue_temp_file(name, true, false);
  queue_temp_file(name, true, true);
  name[0] = 'X';  // the lists keep their own copies
  EXPECT_EQ(count(always_delete_queue), 1);
  EXPECT_EQ(count(failure_delete_queue), 1);
  EXPECT_EQ(always_delete_queue->name, std::string(a));
  // This compares pointers, not texts: each list holds a copy of its own, so emptying one cannot
  // leave the other with a dangling name.
  EXPECT_NE(always_delete_queue->name, failure_delete_queue->name);

  std::string b = make_file("b.o");
  queue_temp_file(b.c_str(), false, true);
  EXPECT_EQ(count(failure_delete_queue), 2);
  EXPECT_EQ(failure_delete_queue->name, b) << "new names go to the front";

  // The file of a is deleted here, yet its name stays on the failure list, since the two lists are
  // emptied independently.
  remove_temp_files();
  EXPECT_EQ(always_delete_queue, nullptr);
  EXPECT_FALSE(exists(a));
  EXPECT_TRUE(exists(b));
  delete_failure_queue();  // a, already gone, is harmless
  EXPECT_EQ(failure_delete_queue, nullptr);
  EXPECT_FALSE(exists(b));

  std::string kept = make_file("kept.o");
  queue_temp_file(kept.c_str(), false, true);
  clear_failure_queue();
  EXPECT_EQ(failure_delete_queue, nullptr);
  EXPECT_TRUE(exists(kept));
}

// The lookup beside a list keeps its rules at any size: each name once, the
// newest first, a name taken off the list may come back, and a list emptied
// behind its back (a test resetting the state) starts afresh.
TEST_F(ExitTest, QueuesKeepTheirRulesAtAnySize) {
  // The second round queues the same 5000 names again and must add none. The walk then expects
  // n4999 down to n0, which shows that the repeats did not move an entry to the front either.
  auto name = [this](int i) { return dir + "/n" + std::to_string(i); };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 5000; ++i)
      queue_temp_file(name(i).c_str(), true, false);
  EXPECT_EQ(count(always_delete_queue), 5000);
  int expected = 4999;
  bool ordered = true;
  for (queued_temp_file *file = always_delete_queue; file != nullptr; file = file->next)
    ordered = ordered && file->name == name(expected--);
  EXPECT_TRUE(ordered);

  // One name is taken from the head and one from the middle; n-1 was never queued and has no
  // effect. That leaves 4998 entries with n4998 in front, and queuing n17 again makes 4999 with
  // n17 in front.
  unqueue_temp_file(name(4999).c_str());
  unqueue_temp_file(name(17).c_str());
  unqueue_temp_file(name(-1).c_str());
  EXPECT_EQ(count(always_delete_queue), 4998);
  EXPECT_EQ(always_delete_queue->name, name(4998));
  queue_temp_file(name(17).c_str(), true, false);
  EXPECT_EQ(count(always_delete_queue), 4999);
  EXPECT_EQ(always_delete_queue->name, name(17));

  // The saved list still contains n1, but the list now in use is empty, so n1 must be accepted
  // again. A lookup that trusted its old contents would drop it.
  queued_temp_file *saved = always_delete_queue;
  always_delete_queue = nullptr;
  queue_temp_file(name(1).c_str(), true, false);
  EXPECT_EQ(count(always_delete_queue), 1);
  remove_temp_files();
  always_delete_queue = saved;
  remove_temp_files();
}

// The signal ends a child process of the test, and the parent then looks at the disk. The _exit(0)
// is reached only if raise returns with the process alive, which fails the expected status; the
// "^$" pattern requires that the handler print nothing. The directory is on both lists and
// survives because only regular files are unlinked.
TEST_F(ExitTest, SignalDeletesBothListsAndEndsByTheSignal) {
  std::string temp = make_file("trelc.s");
  std::string output = make_file("out.o");
  std::string subdir = dir + "/dir.o";
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        signal(SIGINT, handle_termination_signal);
        queue_temp_file(temp.c_str(), true, false);
        queue_temp_file(output.c_str(), false, true);
        queue_temp_file(subdir.c_str(), true, true);
        raise(SIGINT);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "^$");
  EXPECT_FALSE(exists(temp));
  EXPECT_FALSE(exists(output));
  EXPECT_TRUE(exists(subdir));
}

// Arguments collected while the response file is open are written one to a line, and a single
// "@FILE" argument takes their place in argv. Blanks, backslashes and quotes get a backslash, and
// an empty argument becomes a pair of double quotes so that it is not lost.
TEST_F(ExitTest, ResponseFileForAChild) {
  open_response_file();
  spec_args.response_argv = {"a b", "", "c\\d", "it's"};
  spec_args.argv = {"linkwrap"};
  write_response_file();
  EXPECT_FALSE(spec_args.response_file_open);
  EXPECT_TRUE(spec_args.response_argv.empty());
  ASSERT_EQ(spec_args.argv.size(), 2u);
  std::string argument = spec_args.argv[1];
  ASSERT_EQ(argument.compare(0, dir.size() + 4, "@" + dir + "/cc"), 0) << argument;
  std::string file = argument.substr(1);
  EXPECT_EQ(read_file(file), "a\\ b\n\"\"\nc\\\\d\nit\\'s\n");
  // Deleted always and on failure.
  ASSERT_NE(always_delete_queue, nullptr);
  EXPECT_EQ(always_delete_queue->name, file);
  ASSERT_NE(failure_delete_queue, nullptr);
  EXPECT_EQ(failure_delete_queue->name, file);

  // A group that collected nothing writes nothing.
  open_response_file();
  write_response_file();
  EXPECT_EQ(spec_args.argv.size(), 2u);
  EXPECT_EQ(count(always_delete_queue), 1);
}

// The names are relative, so the test works from inside the scratch directory. The number rises by
// one with each saved file and is not reset between rows, so the order of the table matters. A
// non-empty dump base wins over the dump directory; an empty one counts as absent, and with
// neither the name starts with "a".
TEST_F(ExitTest, SavedResponseFileNames) {
  ASSERT_EQ(chdir(dir.c_str()), 0);
  save_temps_mode = 1;
  struct {
    const char *base, *dumpdir;
    bool dash;
    const char *expected;
  } cases[] = {
      {"prog", nullptr, false, "@prog.args.0"},
      {"prog", "out/", false, "@prog.args.1"},
      {"", "out-", true, "@out-args.2"},  // the dump directory's dash ends the name
      {nullptr, "out/", false, "@out/.args.3"},
      {nullptr, nullptr, false, "@a.args.4"},
  };
  ASSERT_EQ(mkdir("out", 0755), 0);
  for (const auto &c : cases) {
    dump_base = const_cast<char *>(c.base);
    dump_directory = const_cast<char *>(c.dumpdir);
    dump_prefix_dash_added = c.dash;
    // The argument of the previous row is released before the next is written; the last one is
    // left to TearDown.
    for (const char *arg : spec_args.argv)
      free(const_cast<char *>(arg));
    spec_args.argv.clear();
    open_response_file();
    spec_args.response_argv = {"x"};
    write_response_file();
    ASSERT_EQ(spec_args.argv.size(), 1u);
    EXPECT_STREQ(spec_args.argv[0], c.expected);
    EXPECT_EQ(read_file(spec_args.argv[0] + 1), "x\n");
  }
  EXPECT_EQ(always_delete_queue, nullptr) << "saved response files survive";
  EXPECT_EQ(failure_delete_queue, nullptr);
  ASSERT_EQ(chdir("/"), 0);
}

// Each block runs in a child process, so the file left open by the first does not reach the
// second, which needs none to be open. The last pattern accepts any number because the count
// depends on which tests ran before.
TEST_F(ExitTest, ResponseFileMisuseIsFatal) {
  EXPECT_EXIT(
      {
        open_response_file();
        open_response_file();
      },
      ::testing::ExitedWithCode(1), "fatal error: cannot open nested response file");
  EXPECT_EXIT(write_response_file(), ::testing::ExitedWithCode(1),
              "fatal error: cannot close nonexistent response file");
  EXPECT_EXIT(
      {
        save_temps_mode = 1;
        dump_base = const_cast<char *>("/no/such/dir/x");
        open_response_file();
        spec_args.response_argv = {"x"};
        write_response_file();
      },
      ::testing::ExitedWithCode(1),
      "fatal error: could not open temporary response file /no/such/dir/x.args.[0-9]+");
}

}  // namespace
