/*
 * Checks how the driver's directory lists are built, expanded and walked. A shared fixture gives
 * every test an empty list, fixed machine suffixes and a scratch directory, and resets globals
 * that other tests change. Most tests insert directory texts with insert_search_prefix, then
 * compare the stored prefixes or the directories offered by a walk with an expected sequence, so
 * order is checked as well as content. Code that might hang, or that is meant to exit, runs in a
 * child process.
 */
#include "driver/search-paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "driver/driver-options.h"
#include "driver/multilib.h"
#include "driver/specs.h"
#include "support/scratch.h"

namespace {

// Copies the prefixes in list order, so a single comparison checks both how each text was
// rewritten and where it was placed.
std::vector<std::string> entries(const search_path &list) {
  std::vector<std::string> out;
  for (const search_path_entry *e = list.first_entry; e; e = e->next)
    out.push_back(e->prefix);
  return out;
}

// DATA is the vector to fill. The null result means "nothing found yet", so the walk goes on to
// its last candidate and the whole sequence gets recorded.
void *record_candidate(char *candidate, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(candidate);
  return nullptr;
}

std::vector<std::string> candidates(const search_path &list, bool with_multilibs) {
  std::vector<std::string> out;
  walk_search_path_for_file(&list, with_multilibs, 0, record_candidate, &out);
  return out;
}

class SearchPaths : public ::testing::Test {
protected:
  // The suffixes, multilib settings and relocated prefix are globals that tests overwrite, so each
  // test must start by setting them again.
  void SetUp() override {
    list = {nullptr, 0, "test", nullptr, nullptr};
    machine_version_suffix = "mach/16/";
    machine_only_suffix = "mach/";
    multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
    relocated_std_prefix = "/usr";
    unsetenv("VELK_ROOT");
    // mkdtemp writes the final name into the buffer it is given, hence the writable local string;
    // the result is copied into the fixture before that string goes away.
    std::string pattern = scratch::pattern("search-paths");
    root = mkdtemp(pattern.data());
  }
  void TearDown() override { std::system(("rm -rf " + root).c_str()); }
  // NAME is relative to the scratch directory, and its parent must exist. The temporary stream
  // closes at the end of its statement, so the file is complete before chmod, which sets MODE
  // exactly, whatever the umask.
  void make_file(const std::string &name, mode_t mode) {
    std::ofstream(root + "/" + name) << "x";
    chmod((root + "/" + name).c_str(), mode);
  }
  search_path list;
  std::string root;
};

// The fourth argument is the priority, and lower values come first: /b1/ and /b2/ (0) move ahead
// of /std/ and /env/ (1), each pair keeping its order. The maximum length 5 is that of "/std/"
// without its NUL.
TEST_F(SearchPaths, PriorityOrderKeepsInsertionOrderWithinAPriority) {
  insert_search_prefix(&list, "/std/", nullptr, 1, 0, false);
  insert_search_prefix(&list, "/b1/", nullptr, 0, 0, false);
  insert_search_prefix(&list, "/env/", nullptr, 1, 0, false);
  insert_search_prefix(&list, "/b2/", nullptr, 0, 0, false);
  EXPECT_EQ(entries(list), (std::vector<std::string>{"/b1/", "/b2/", "/std/", "/env/"}));
  EXPECT_EQ(list.max_length, 5);
}

// Key "VELK" reads VELK_ROOT, whose value replaces the leading relocated prefix: with /moved set,
// /usr/lib/velk/ becomes /moved/lib/velk/. The first insertion happens while the variable is unset
// and keeps its text.
TEST_F(SearchPaths, InstallationDirectoriesGoThroughTheirKey) {
  insert_search_prefix(&list, "/usr/lib/velk/", "VELK", 1, 0, false);
  setenv("VELK_ROOT", "/moved", 1);
  insert_search_prefix(&list, "/usr/lib/velk/", "VELK", 1, 0, false);
  // Without a key, and for a text that only shares the prefix's characters,
  // nothing is rewritten.
  insert_search_prefix(&list, "/usr/lib/velk/", nullptr, 1, 0, false);
  insert_search_prefix(&list, "/usrx/lib/", "VELK", 1, 0, false);
  // From here the prefix to replace is /opt/inst. A key starting with "$" names the variable
  // itself, with no _ROOT added, so /opt/inst/bin/ becomes /tools/bin/.
  relocated_std_prefix = "/opt/inst";
  unsetenv("VELK_ROOT");
  insert_search_prefix(&list, "/opt/inst/lib/velk/", "OBJTOOLS", 1, 0, false);
  setenv("TOOLDIR_TEST", "/tools", 1);
  insert_search_prefix(&list, "/opt/inst/bin/", "$TOOLDIR_TEST", 1, 0, false);
  EXPECT_EQ(entries(list),
            (std::vector<std::string>{"/usr/lib/velk/", "/moved/lib/velk/", "/usr/lib/velk/",
                                      "/usrx/lib/", "/opt/inst/lib/velk/", "/tools/bin/"}));
  unsetenv("VELK_ROOT");
}

// "@NAME" is looked up as NAME_ROOT and "$NAME" as NAME; when unset, both give the relocated
// prefix, here /usr. The argument is a heap copy because the function takes it over, and the
// result is freed by the caller.
TEST_F(SearchPaths, ExpandPrefixKeysRepeatsAndFallsBack) {
  unsetenv("NO_SUCH_KEY_ROOT");
  unsetenv("NO_SUCH_VARIABLE");
  struct {
    const char *in, *out;
  } cases[] = {
      {"@NO_SUCH_KEY/lib/", "/usr/lib/"},
      {"$NO_SUCH_VARIABLE/x", "/usr/x"},
      {"@NO_SUCH_KEY", "/usr"},
      {"plain/dir/", "plain/dir/"},
  };
  for (const auto &c : cases) {
    char *out = expand_prefix_keys(strdup(c.in));
    EXPECT_STREQ(out, c.out) << c.in;
    free(out);
  }
  // A value may start with a key of its own: $OUTER_TEST/b/ becomes $INNER_TEST/a/b/, then
  // /in/a/b/.
  setenv("OUTER_TEST", "$INNER_TEST/a", 1);
  setenv("INNER_TEST", "/in", 1);
  char *out = expand_prefix_keys(strdup("$OUTER_TEST/b/"));
  EXPECT_STREQ(out, "/in/a/b/");
  free(out);
}

// A key whose value leads back to itself is expanded once per name; the
// rest of the text is kept as it then stands instead of looping forever.
TEST_F(SearchPaths, ExpandPrefixKeysStopsAtACycle) {
  // The first row goes from $LOOP_A_TEST/z/ to $LOOP_B_TEST/x/z/ to $LOOP_A_TEST/y/x/z/ and stops
  // there, as LOOP_A_TEST has had its turn.
  struct {
    const char *in, *out;
  } cases[] = {
      {"$LOOP_A_TEST/z/", "$LOOP_A_TEST/y/x/z/"},
      {"$LOOP_SELF_TEST/z", "$LOOP_SELF_TEST/z"},
      {"@LOOP_KEY/lib/", "@LOOP_KEY/lib/"},
      {"@LOOP_STD/lib/", "@std/lib/"},
  };
  for (const auto &c : cases) {
    // The child process keeps these settings away from later tests. If the expansion never ends,
    // the alarm kills the child by a signal, which fails the check for exit code 0.
    EXPECT_EXIT(
        {
          alarm(5);
          setenv("LOOP_A_TEST", "$LOOP_B_TEST/x", 1);
          setenv("LOOP_B_TEST", "$LOOP_A_TEST/y", 1);
          setenv("LOOP_SELF_TEST", "$LOOP_SELF_TEST", 1);
          setenv("LOOP_KEY_ROOT", "@LOOP_KEY", 1);
          unsetenv("LOOP_STD_ROOT");
          unsetenv("std_ROOT");
          // A relocated prefix that itself reads as a key.
          relocated_std_prefix = "@std";
          char *out = expand_prefix_keys(strdup(c.in));
          fprintf(stderr, "%s", out);
          _exit(strcmp(out, c.out) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.in << " should give " << c.out;
  }
}

// A missing directory and the ".." after it are dropped together, since the system could not
// resolve that path. After an existing directory ".." must stay: the directory may be a symbolic
// link whose real parent is elsewhere. With m1/m2/../.. the inner pair folds first, then the outer
// one. A ".." with no name before it, or after ".", is kept.
TEST_F(SearchPaths, ParentReferencesFoldOnlyOverMissingDirectories) {
  mkdir((root + "/a").c_str(), 0755);
  mkdir((root + "/a/b").c_str(), 0755);
  struct {
    std::string in, out;
  } cases[] = {
      {root + "/a/missing/../c/", root + "/a/c/"},
      {root + "/a/b/../c/", root + "/a/b/../c/"},
      {root + "/a/m1/m2/../../c/", root + "/a/c/"},
      {root + "/a/missing//../c/", root + "/a/c/"},
      {"no-such-dir/../y", "y"},
      {"../y/", "../y/"},
      {"/../y/", "/../y/"},
      {"no-such-dir/./../y", "no-such-dir/./../y"},
  };
  for (const auto &c : cases) {
    // A fresh list per row makes entry 0 the one just inserted.
    list = {nullptr, 0, "test", nullptr, nullptr};
    insert_search_prefix(&list, c.in.c_str(), nullptr, 1, 0, false);
    EXPECT_EQ(entries(list)[0], c.out) << c.in;
  }
}

// The fifth argument picks the suffixes tried: 0 gives the versioned directory and the bare one, 1
// the versioned one alone, 2 the versioned one and the machine one.
TEST_F(SearchPaths, WalkOrderFollowsTheMachineSuffixModes) {
  insert_search_prefix(&list, "/m0/", nullptr, 1, 0, false);
  insert_search_prefix(&list, "/m1/", nullptr, 1, 1, false);
  insert_search_prefix(&list, "/m2/", nullptr, 1, 2, false);
  insert_search_prefix(&list, "/os/", nullptr, 1, 0, true);
  EXPECT_EQ(candidates(list, true),
            (std::vector<std::string>{"/m0/mach/16/", "/m0/", "/m1/mach/16/", "/m2/mach/16/",
                                      "/m2/mach/", "/os/mach/16/", "/os/"}));
  // The multiarch directory comes just before the bare one, and only for entries that try the bare
  // one, so /m1/ and /m2/ gain nothing.
  multiarch_dir = "arch-triplet";
  EXPECT_EQ(candidates(list, false),
            (std::vector<std::string>{"/m0/mach/16/", "/m0/arch-triplet/", "/m0/",
                                      "/m1/mach/16/", "/m2/mach/16/", "/m2/mach/",
                                      "/os/mach/16/", "/os/arch-triplet/", "/os/"}));
}

TEST_F(SearchPaths, MultilibPartsGetASecondPassWithoutThem) {
  insert_search_prefix(&list, "/d/", nullptr, 1, 0, false);
  insert_search_prefix(&list, "/os/", nullptr, 1, 0, true);
  multilib_os_dir = "../lib64";
  // Only the OS part is in use: the second pass skips the multilib
  // candidates and tries the OS-multilib entry bare.
  EXPECT_EQ(candidates(list, true),
            (std::vector<std::string>{"/d/mach/16/", "/d/", "/os/mach/16/", "/os/../lib64/",
                                      "/os/"}));
  multilib_dir = "ml";
  // Machine-suffixed candidates take the plain multilib part even for the OS entry; only the bare
  // OS directory takes ../lib64. The second pass then repeats all four directories without either
  // part.
  EXPECT_EQ(candidates(list, true),
            (std::vector<std::string>{"/d/mach/16/ml/", "/d/ml/", "/os/mach/16/ml/",
                                      "/os/../lib64/", "/d/mach/16/", "/d/", "/os/mach/16/",
                                      "/os/"}));
  // "." means none: no variants and no second pass.
  multilib_dir = multilib_os_dir = ".";
  EXPECT_EQ(candidates(list, true),
            (std::vector<std::string>{"/d/mach/16/", "/d/", "/os/mach/16/", "/os/"}));
}

// The execute lookup passes a/tool (a directory) and b/tool (mode 0644), then finds c/mach/16/tool
// before c/tool because the versioned directory is tried first.
TEST_F(SearchPaths, FindInSearchPathSkipsDirectoriesAndUnusableFiles) {
  std::string a = root + "/a/", b = root + "/b/", c = root + "/c/";
  for (const std::string &d : {a, b, c})
    mkdir(d.c_str(), 0755);
  mkdir((a + "tool").c_str(), 0755);
  make_file("b/tool", 0644);
  make_file("c/tool", 0755);
  mkdir((c + "mach").c_str(), 0755);
  mkdir((c + "mach/16").c_str(), 0755);
  make_file("c/mach/16/tool", 0755);
  for (const std::string &d : {a, b, c})
    insert_search_prefix(&list, d.c_str(), nullptr, 1, 0, false);

  char *found = find_in_search_path(&list, "tool", X_OK, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), c + "mach/16/tool");
  free(found);
  // Only execute lookups pass over directories.
  found = find_in_search_path(&list, "tool", R_OK, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), a + "tool");
  free(found);
  EXPECT_EQ(find_in_search_path(&list, "absent", R_OK, false), nullptr);
  // An absolute name is tested as it stands and not joined to the entries.
  found = find_in_search_path(&list, (b + "tool").c_str(), R_OK, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), b + "tool");
  free(found);
  EXPECT_FALSE(can_access_file(a.c_str(), X_OK));
  EXPECT_TRUE(can_access_file(a.c_str(), R_OK));
}

// With the third argument false, missing directories are listed too. With true, only the existing
// one remains: its mach/16 subdirectory was never made.
TEST_F(SearchPaths, SearchPathVariableListsEveryCandidate) {
  std::string d = root + "/d/";
  mkdir(d.c_str(), 0755);
  insert_search_prefix(&list, d.c_str(), nullptr, 1, 0, false);
  insert_search_prefix(&list, "/no/such/", nullptr, 1, 1, false);
  EXPECT_STREQ(build_search_path_var(&list, "", false, false),
               ("=" + d + "mach/16/:" + d + ":/no/such/mach/16/").c_str());
  EXPECT_STREQ(build_search_path_var(&list, "LIBRARY_PATH", true, false),
               ("LIBRARY_PATH=" + d).c_str());
}

TEST_F(SearchPaths, SysrootPrefixes) {
  // This list is a global outside the fixture, so it is emptied by hand.
  startfile_search_path.first_entry = nullptr;
  target_system_root = "/root/";
  // The slash ending the system root and the one starting the path must not double: "/root/" and
  // "/lib/" give /root/lib/. A sysroot suffix goes between them.
  add_sysroot_prefix("/lib/", "OBJTOOLS");
  target_sysroot_suffix = "/le";
  add_sysroot_prefix("/lib64/", "OBJTOOLS");
  target_sysroot_suffix = nullptr;
  target_system_root = nullptr;
  add_sysroot_prefix("/usr/lib/", "OBJTOOLS");
  EXPECT_EQ(entries(startfile_search_path),
            (std::vector<std::string>{"/root/lib/", "/root/le/lib64/", "/usr/lib/"}));
  EXPECT_TRUE(startfile_search_path.first_entry->os_multilib);
  diagnostics::global_dc->initialize();
  EXPECT_EXIT(add_sysroot_prefix("lib/", nullptr), ::testing::ExitedWithCode(1),
              "system path 'lib/' is not absolute");
}

} // namespace
