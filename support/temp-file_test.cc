#include "support/temp-file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "support/scratch.h"

namespace {

// The directory is chosen once per process, so every case runs in a child
// that exits 0 when all its checks held (and says which one did not).
#define CHILD_CHECK(condition)                                                                \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      fprintf(stderr, "failed: %s\n", #condition);                                            \
      _exit(1);                                                                               \
    }                                                                                         \
  } while (0)

class TempFile : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = scratch::pattern("velk-temp");
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    for (const char *dir : {"/one", "/two", "/three"})
      ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
    FILE *file = fopen((root + "/file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Sets TMPDIR, TMP and TEMP (null unsets) relative to the root ("" for the
  // root itself is never used).
  void set(const char *tmpdir, const char *tmp, const char *temp) {
    const char *names[] = {"TMPDIR", "TMP", "TEMP"};
    const char *values[] = {tmpdir, tmp, temp};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr)
        unsetenv(names[i]);
      else
        setenv(names[i], (values[i][0] == '/' ? std::string(values[i]) : root + "/" + values[i])
                             .c_str(),
               1);
    }
  }
  std::string root;
};

TEST_F(TempFile, DirectoryOrder) {
  struct {
    const char *tmpdir, *tmp, *temp;
    const char *chosen;  // relative to the root, or absolute
  } cases[] = {
      {"one", "two", "three", "one/"},
      {nullptr, "two", "three", "two/"},
      {nullptr, nullptr, "three", "three/"},
      {"file", "two", "three", "two/"},     // not a directory
      {"missing", "file", "three", "three/"},
      {nullptr, nullptr, nullptr, "/tmp/"},
      {"file", "missing", "file", "/tmp/"},
  };
  for (const auto &c : cases) {
    std::string expected = c.chosen[0] == '/' ? c.chosen : root + "/" + c.chosen;
    EXPECT_EXIT(
        {
          set(c.tmpdir, c.tmp, c.temp);
          const char *dir = pick_temp_dir();
          CHILD_CHECK(strcmp(dir, expected.c_str()) == 0);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << expected;
  }
}

TEST_F(TempFile, ReadOnlyDirectoryIsSkipped) {
  // The superuser may write anywhere: its child drops to an unprivileged user
  // for whom "one" is read-only and "two" is writable.
  bool superuser = geteuid() == 0;
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/one").c_str(), 0555), 0);
  if (superuser)
    ASSERT_EQ(chmod((root + "/two").c_str(), 0777), 0);
  EXPECT_EXIT(
      {
        set("one", "two", nullptr);
        if (superuser)
          CHILD_CHECK(setgid(65534) == 0 && setuid(65534) == 0);
        CHILD_CHECK(strcmp(pick_temp_dir(), (root + "/two/").c_str()) == 0);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// With no usable candidate at all (here: a root directory that has no /tmp
// and no /var/tmp), files go to the current directory.
TEST_F(TempFile, NoUsableDirectoryMeansTheCurrentOne) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs chroot";
  ASSERT_EQ(mkdir((root + "/empty-root").c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        set("file", "missing", nullptr);
        CHILD_CHECK(chroot((root + "/empty-root").c_str()) == 0);
        CHILD_CHECK(chdir("/") == 0);
        CHILD_CHECK(strcmp(pick_temp_dir(), "./") == 0);
        char *name = create_temp_file(".o");
        CHILD_CHECK(strncmp(name, "./cc", 4) == 0 && strlen(name) == 4 + 6 + 2);
        CHILD_CHECK(access(name + 2, F_OK) == 0);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(UsableTempDir, AlreadyChosenWins) {
  EXPECT_STREQ(usable_temp_dir("/tmp", "/chosen"), "/chosen");
  EXPECT_STREQ(usable_temp_dir("/tmp", nullptr), "/tmp");
  EXPECT_EQ(usable_temp_dir(nullptr, nullptr), nullptr);
  EXPECT_EQ(usable_temp_dir("/no/such/dir", nullptr), nullptr);
}

TEST_F(TempFile, NameFormModeAndContents) {
  EXPECT_EXIT(
      {
        set("one", nullptr, nullptr);
        std::string dir = root + "/one/";
        char *name = create_temp_file(".s");
        CHILD_CHECK(strncmp(name, (dir + "cc").c_str(), dir.size() + 2) == 0);
        size_t length = strlen(name);
        CHILD_CHECK(length == dir.size() + 2 + 6 + 2);
        CHILD_CHECK(strcmp(name + length - 2, ".s") == 0);
        CHILD_CHECK(strstr(name, "XXXXXX") == nullptr);
        struct stat st;
        CHILD_CHECK(stat(name, &st) == 0);
        CHILD_CHECK(S_ISREG(st.st_mode));
        CHILD_CHECK((st.st_mode & 07777) == 0600);
        CHILD_CHECK(st.st_size == 0);
        // No suffix, a second file with another name.
        char *other = create_temp_file(nullptr);
        CHILD_CHECK(strlen(other) == dir.size() + 2 + 6);
        CHILD_CHECK(strcmp(other, name) != 0);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TempFile, ChosenOnceForTheProcess) {
  EXPECT_EXIT(
      {
        set("one", nullptr, nullptr);
        free(create_temp_file(nullptr));
        set("two", nullptr, nullptr);
        char *name = create_temp_file(nullptr);
        CHILD_CHECK(strncmp(name, (root + "/one/cc").c_str(), root.size() + 7) == 0);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string exit_marker;
void write_exit_marker() {
  FILE *file = fopen(exit_marker.c_str(), "w");
  if (file != nullptr)
    fclose(file);
}

// A file that cannot be made is a message and status 1 through exit(), so
// that the program's exit handlers delete what it made so far.
TEST_F(TempFile, FailureExitsThroughTheExitHandlers) {
  exit_marker = root + "/exit-handlers-ran";
  ASSERT_EQ(mkdir((root + "/gone").c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        set("gone", nullptr, nullptr);
        pick_temp_dir();
        rmdir((root + "/gone").c_str());
        atexit(write_exit_marker);
        create_temp_file(".o");
        _exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^Cannot create temporary file in .*/velk-temp-[A-Za-z0-9]+/gone/: No such file or "
      "directory\n$");
  EXPECT_EQ(access(exit_marker.c_str(), F_OK), 0);
}

}  // namespace
