/*
 * Checks path splitting, base names, the relocation of an installation and the cached current
 * directory. The relocation tests build a small tree with a program and a symbolic link to it,
 * then compare the variant that resolves links with the one that keeps them. Since they change
 * PATH and the working directory, which belong to the whole process, the fixture saves both and
 * restores them. The current directory tests run in child processes and report through exit codes:
 * 0 for success, 1 for a wrong answer, 2 for a failed setup.
 */
#include "support/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include "support/scratch.h"

namespace {

// Copies the components into strings and frees the heap array, so the table can compare plain
// values. A null result becomes an empty vector.
std::vector<std::string> components_of(const char *path, int *count) {
  std::vector<std::string> result;
  char **components = split_path_components(path, count);
  if (components == nullptr)
    return result;
  for (char **c = components; *c != nullptr; ++c)
    result.push_back(*c);
  free_path_components(components);
  return result;
}

TEST(SplitPathComponents, Table) {
  struct {
    const char *path;
    std::vector<std::string> components;
  } cases[] = {
      {"/usr//lib/x", {"/", "usr//", "lib/", "x"}},
      {"/usr/bin/", {"/", "usr/", "bin/"}},
      {"velk", {"velk"}},
      {"a/b", {"a/", "b"}},
      {"/", {"/"}},
      {"//x", {"//", "x"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    // No path has -1 components, so a count that was left unset would show.
    int count = -1;
    EXPECT_EQ(components_of(c.path, &count), c.components) << c.path;
    EXPECT_EQ(count, int(c.components.size())) << c.path;
  }
  int count = -1;
  EXPECT_EQ(split_path_components("", &count), nullptr);
  EXPECT_EQ(count, 0);
  free_path_components(nullptr);
}

TEST(PathBasename, Table) {
  const char *a = "/usr/bin/velk";
  // Compares pointers and not texts, as the result must lie inside the argument; "/usr/bin/" is 9
  // characters long.
  EXPECT_EQ(path_basename(a), a + 9);
  const char *b = "velk";
  EXPECT_EQ(path_basename(b), b);
  EXPECT_STREQ(path_basename("dir/"), "");
}

// An installation tree in a fresh directory: ROOT/opt/x/bin/velk (executable)
// and ROOT/usr/local/bin/velk, a symbolic link to it.
class Relocation : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = scratch::pattern("velk-paths");
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    // The scratch directory may itself be reached through a link. The expected results are built
    // on its resolved name because relocation resolves links too.
    char real[PATH_MAX];
    ASSERT_NE(realpath(templ.c_str(), real), nullptr);
    root = real;
    // Parents come before their children, since mkdir creates one level at a time.
    for (const char *dir : {"/opt", "/opt/x", "/opt/x/bin", "/usr", "/usr/local",
                            "/usr/local/bin", "/empty"})
      ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
    // An empty file with execute permission is enough: the search looks at permission and file
    // type, and nothing runs the file.
    int fd = open((root + "/opt/x/bin/velk").c_str(), O_CREAT | O_WRONLY, 0755);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(symlink((root + "/opt/x/bin/velk").c_str(), (root + "/usr/local/bin/velk").c_str()),
              0);
    const char *path = getenv("PATH");
    saved_path = path != nullptr ? path : "";
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    // Leaves the tree before it is removed, as a test may have made a directory inside it the
    // current one.
    ASSERT_EQ(chdir(saved_cwd), 0);
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Takes ownership of the heap result and frees it; null becomes "(null)", so both outcomes
  // compare as strings.
  static std::string text(char *result) {
    std::string s = result != nullptr ? result : "(null)";
    free(result);
    return s;
  }
  std::string resolved(const std::string &program, const char *bindir = "/usr/bin/",
                       const char *target = "/usr/lib/velk/") {
    return text(relocate_prefix(program.c_str(), bindir, target));
  }
  std::string kept(const std::string &program, const char *bindir = "/usr/bin/",
                   const char *target = "/usr/lib/velk/") {
    return text(relocate_prefix_keep_links(program.c_str(), bindir, target));
  }

  std::string root;
  std::string saved_path;
  char saved_cwd[PATH_MAX];
};

// The configured directories share "/" and "usr/". What remains is one step up from bin/ and then
// "lib/velk/".
TEST_F(Relocation, MovedInstallation) {
  EXPECT_EQ(resolved(root + "/opt/x/bin/velk"), root + "/opt/x/bin/../lib/velk/");
  EXPECT_EQ(kept(root + "/opt/x/bin/velk"), root + "/opt/x/bin/../lib/velk/");
  // A deeper configured program directory climbs once per extra component.
  EXPECT_EQ(resolved(root + "/opt/x/bin/velk", "/usr/local/bin/"),
            root + "/opt/x/bin/../../lib/velk/");
}

// The link and its target sit in different directories, so the two variants must give different
// answers for the same program.
TEST_F(Relocation, SymbolicLink) {
  EXPECT_EQ(resolved(root + "/usr/local/bin/velk"), root + "/opt/x/bin/../lib/velk/");
  EXPECT_EQ(kept(root + "/usr/local/bin/velk"), root + "/usr/local/bin/../lib/velk/");
}

TEST_F(Relocation, ConfiguredPlaceAndImpossibleCases) {
  // The program's directory components equal the configured ones, so there is nothing to relocate.
  EXPECT_EQ(resolved("/usr/bin/velk"), "(null)");
  EXPECT_EQ(kept("/usr/bin/velk"), "(null)");
  // Nothing in common between program directory and target.
  EXPECT_EQ(resolved(root + "/opt/x/bin/velk", "/usr/bin/", "lib/velk/"), "(null)");
  // A null argument ends the call before anything is allocated.
  EXPECT_EQ(text(relocate_prefix(nullptr, "/usr/bin/", "/usr/lib/velk/")), "(null)");
  EXPECT_EQ(text(relocate_prefix("/x/velk", nullptr, "/usr/lib/velk/")), "(null)");
  EXPECT_EQ(text(relocate_prefix("/x/velk", "/usr/bin/", nullptr)), "(null)");
}

TEST_F(Relocation, BareNameSearchesPath) {
  // The first entry holds no velk, so the search has to go on to the second.
  setenv("PATH", (root + "/empty:" + root + "/opt/x/bin").c_str(), 1);
  EXPECT_EQ(resolved("velk"), root + "/opt/x/bin/../lib/velk/");
  EXPECT_EQ(kept("velk"), root + "/opt/x/bin/../lib/velk/");
  // A directory entry without its '/' gets one.
  setenv("PATH", (root + "/usr/local/bin/").c_str(), 1);
  EXPECT_EQ(kept("velk"), root + "/usr/local/bin/../lib/velk/");
  // Not found: a bare name has no directory, so nothing is relocated.
  setenv("PATH", (root + "/empty").c_str(), 1);
  EXPECT_EQ(resolved("velk"), "(null)");
  EXPECT_EQ(kept("velk"), "(null)");
  // A directory called like the program is not a program.
  setenv("PATH", root.c_str(), 1);
  EXPECT_EQ(kept("opt"), "(null)");
}

TEST_F(Relocation, RelativeResultsAreNeverReturned) {
  // The empty PATH entry is the current directory.
  setenv("PATH", ":/nonexistent", 1);
  ASSERT_EQ(chdir((root + "/opt/x/bin").c_str()), 0);
  // The search yields "./velk". Resolving it gives an absolute path, while the variant that keeps
  // links is left with "./" as its first component and returns null.
  EXPECT_EQ(resolved("velk"), root + "/opt/x/bin/../lib/velk/");
  EXPECT_EQ(kept("velk"), "(null)");
  ASSERT_EQ(chdir((root + "/opt/x").c_str()), 0);
  // The name contains a '/', so PATH is not searched and the path is taken relative to the current
  // directory.
  EXPECT_EQ(resolved("bin/velk"), root + "/opt/x/bin/../lib/velk/");
  EXPECT_EQ(kept("bin/velk"), "(null)");
}

TEST_F(Relocation, ResolvedPathCopy) {
  EXPECT_EQ(text(resolved_path_copy((root + "/usr/local/bin/velk").c_str())),
            root + "/opt/x/bin/velk");
  EXPECT_EQ(text(resolved_path_copy((root + "/opt/x/bin/../bin/velk").c_str())),
            root + "/opt/x/bin/velk");
  // realpath fails for a missing file, so the text comes back unchanged.
  EXPECT_EQ(text(resolved_path_copy("no/such/file")), "no/such/file");
}

// current_dir computes once per process, so each case runs in a child.
TEST(CurrentDir, PwdNamingTheSameDirectoryIsTakenAsItIs) {
  // The ".." in the answer shows that PWD was used, since getcwd would give "/usr/lib". The second
  // call must return the same pointer, which shows the caching.
  EXPECT_EXIT(
      {
        if (chdir("/usr/lib") != 0)
          _exit(2);
        setenv("PWD", "/usr/bin/../lib", 1);
        const char *dir = current_dir();
        _exit(dir != nullptr && strcmp(dir, "/usr/bin/../lib") == 0 && current_dir() == dir ? 0
                                                                                            : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// PWD is refused for two reasons in turn: first it is absolute but names another directory, then
// it lacks the leading '/', which rules it out before any stat.
TEST(CurrentDir, PwdOfAnotherDirectoryFallsBackToGetcwd) {
  EXPECT_EXIT(
      {
        if (chdir("/usr/lib") != 0)
          _exit(2);
        setenv("PWD", "/usr/bin", 1);
        const char *dir = current_dir();
        _exit(dir != nullptr && strcmp(dir, "/usr/lib") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        if (chdir("/usr/lib") != 0)
          _exit(2);
        setenv("PWD", "usr/lib", 1);
        const char *dir = current_dir();
        _exit(dir != nullptr && strcmp(dir, "/usr/lib") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Removing the current directory makes getcwd fail with ENOENT, and unsetting PWD leaves no other
// source. errno is cleared before each call, so the second ENOENT has to come from the remembered
// error.
TEST(CurrentDir, FailureIsRemembered) {
  EXPECT_EXIT(
      {
        std::string templ = scratch::pattern("velk-cwd");
        if (mkdtemp(templ.data()) == nullptr || chdir(templ.c_str()) != 0 || rmdir(templ.c_str()) != 0)
          _exit(2);
        unsetenv("PWD");
        errno = 0;
        if (current_dir() != nullptr || errno != ENOENT)
          _exit(1);
        // Even once the directory is usable again, the answer stays.
        if (chdir("/") != 0)
          _exit(2);
        errno = 0;
        _exit(current_dir() == nullptr && errno == ENOENT ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
