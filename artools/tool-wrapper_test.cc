/*
 * Checks the report for a tool killed by a signal and the rule that a directory is not taken for a
 * program. The report is tried on composed wait statuses and on that of a forked child. The file
 * rule is tried on a scratch directory, first through is_usable_file and then through
 * find_in_search_dirs, which depends on it.
 */
#include "artools/tool-wrapper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include "support/scratch.h"

namespace {

// A wait status as Linux reports a child killed by SIGNAL_NUMBER: the signal
// in the low seven bits, 0x80 when a core was written.
int killed_status(int signal_number, bool core) { return signal_number | (core ? 0x80 : 0); }

std::string message(const char *tool, int status) {
  char *text = signal_message(tool, status);
  std::string result = text;
  free(text);
  return result;
}

TEST(SignalMessage, CoreDumpedOnlyWhenTheStatusSaysSo) {
  // 11 | 0x80 is 0x8b; the two assertions confirm that the system's macros read this composed
  // value as intended before the text is compared.
  const int with_core = killed_status(SIGSEGV, true);
  ASSERT_TRUE(WIFSIGNALED(with_core));
  ASSERT_TRUE(WCOREDUMP(with_core));
  EXPECT_EQ(message("/bin/nm", with_core),
            "/bin/nm terminated with signal 11 [Segmentation fault], core dumped\n");
  EXPECT_EQ(message("/bin/nm", killed_status(SIGSEGV, false)),
            "/bin/nm terminated with signal 11 [Segmentation fault]\n");
  EXPECT_EQ(message("ar", killed_status(SIGABRT, true)),
            "ar terminated with signal 6 [Aborted], core dumped\n");
  EXPECT_EQ(message("ar", killed_status(SIGTERM, false)),
            "ar terminated with signal 15 [Terminated]\n");
}

// The status a real child leaves: killed by SIGKILL, which writes no core.
TEST(SignalMessage, FromARealChild) {
  pid_t child = fork();
  if (child == 0) {
    // SIGKILL cannot be caught, so the child ends here. Should raise fail, _exit keeps it from
    // running on into the test framework.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(message("ranlib", status), "ranlib terminated with signal 9 [Killed]\n");
}

TEST(UsableFile, DirectoriesAreNeverPrograms) {
  std::string directory = scratch::pattern("velk-wrapper");
  // mkdtemp fills in the name in place, so the copy is taken after it.
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  std::string dir = directory;
  // Mode 0755 lets access(X_OK) succeed on the directory, which leaves the directory test as the
  // reason for refusal.
  ASSERT_EQ(mkdir((dir + "/ar").c_str(), 0755), 0);
  std::string file = dir + "/nm";
  FILE *stream = fopen(file.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  // fopen creates files without execute permission.
  chmod(file.c_str(), 0755);

  EXPECT_FALSE(is_usable_file((dir + "/ar").c_str(), X_OK));
  EXPECT_FALSE(is_usable_file((dir + "/ar").c_str(), R_OK));
  EXPECT_TRUE(is_usable_file(file.c_str(), X_OK));
  EXPECT_FALSE(is_usable_file((dir + "/missing").c_str(), R_OK));

  search_dir_list list{};
  // Prefix and name are joined as they are, so the slash is needed.
  search_dirs_add(&list, (dir + "/").c_str(), false);
  EXPECT_EQ(find_in_search_dirs(&list, "ar", X_OK), nullptr);
  EXPECT_EQ(find_in_search_dirs(&list, (dir + "/ar").c_str(), X_OK), nullptr);
  char *found = find_in_search_dirs(&list, "nm", X_OK);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), file);
  free(found);

  unlink(file.c_str());
  rmdir((dir + "/ar").c_str());
  rmdir(directory.c_str());
  for (int i = 0; i < list.count; i++)
    free(list.dirs[i]);
  free(list.dirs);
}

} // namespace
