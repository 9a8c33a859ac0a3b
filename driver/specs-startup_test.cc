/*
 * Tests the main specs lookup, the option defaults and the self specs through the same global
 * switch table and search path that the driver uses. The table tests load a known set of switches,
 * apply a spec and inspect the entries. The lookup test changes the working directory and global
 * paths, so each of its cases runs in a child process and reports through stderr and the exit
 * code.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "driver/search-paths.h"
#include "driver/spec-test-support.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/options.h"
#include "support/scratch.h"

namespace {

// Decoding keeps option texts on the options obstack, which the driver's
// start-up initialises.
class OptionsObstack : public ::testing::Environment {
  void SetUp() override {
    velk::obstack_begin(&options_obstack, 65536);
    init_options_struct();
  }
};
// Exists only so that its initialiser registers the environment before the tests run; the test
// framework owns and deletes the object.
const auto *const options_obstack_environment =
    ::testing::AddGlobalTestEnvironment(new OptionsObstack);

// Creates just the last directory of the path, so parents must be made first. An mkdir failure is
// ignored.
std::string make_directory(const std::string &path) {
  mkdir(path.c_str(), 0755);
  return path;
}

void touch(const std::string &path) { std::ofstream(path) << "*x:\ny\n\n"; }

// The installation's specs file is only looked for in absolute directories:
// a "specs" file in the working directory (an empty LIBRARY_PATH element)
// must not replace every command the driver runs.
[[noreturn]] void report_specs_lookup(bool with_absolute_directory, bool in_machine_directory) {
  // mkdtemp rewrites the pattern in place, so it needs a writable string.
  std::string pattern = scratch::pattern("specs-lookup");
  std::string root = mkdtemp(pattern.data());
  std::string relative = make_directory(root + "/work");
  touch(relative + "/specs");
  // Code 3 keeps a failed setup from passing as the expected exit code 0.
  if (chdir(relative.c_str()) != 0)
    exit(3);
  machine_version_suffix = "aarch64-brelt-linux-yorn/16/";
  machine_only_suffix = "aarch64-brelt-linux-yorn/";
  // This relative prefix leads to the "specs" file just created in the working directory, the one
  // the lookup must skip.
  insert_search_prefix(&startfile_search_path, "./", nullptr, 1, 0, true);
  std::string install = make_directory(root + "/install");
  if (with_absolute_directory) {
    std::string file = install + "/specs";
    if (in_machine_directory) {
      make_directory(install + "/aarch64-brelt-linux-yorn");
      file = make_directory(install + "/aarch64-brelt-linux-yorn/16") + "/specs";
    }
    touch(file);
  }
  insert_search_prefix(&startfile_search_path, (install + "/").c_str(), nullptr, 1, 0, false);
  char *found = find_installation_specs_file();
  std::string shown = found ? found : "none";
  // Cuts off the random root so that the expected text is fixed. A wrong hit through "./" would
  // not start with the root and would show up unchanged.
  if (shown.rfind(root, 0) == 0)
    shown.erase(0, root.size());
  scratch::remove_tree(root);
  fprintf(stderr, "found=%s\n", shown.c_str());
  exit(0);
}

// The last case has the file only in the versioned machine directory, so it passes only if the
// machine suffix is tried too.
TEST(InstallationSpecsFile, NeverFromARelativeDirectory) {
  EXPECT_EXIT(report_specs_lookup(false, false), ::testing::ExitedWithCode(0), "^found=none\n$");
  EXPECT_EXIT(report_specs_lookup(true, false), ::testing::ExitedWithCode(0),
              "^found=/install/specs\n$");
  EXPECT_EXIT(report_specs_lookup(true, true), ::testing::ExitedWithCode(0),
              "^found=/install/aarch64-brelt-linux-yorn/16/specs\n$");
}

// Names are compared without the leading dash, as the table stores them: "-O2" is "O2" here.
bool has_switch(const char *name) {
  for (int i = 0; i < switches.count; i++)
    if (strcmp(switches.entries[i].option_text, name) == 0)
      return true;
  return false;
}

struct default_case {
  std::vector<const char *> switches;
  const char *name;
  bool adds_march;
};

// The "cpu" and "tune" cases use the -march template on purpose: if the name were not checked, the
// march switch would appear and fail them.
TEST(OptionDefaultSpecs, OnlyTheArchitectureHasAValue) {
  static const char templ[] = "%{!march=*:%{!mcpu=*:-march=%(VALUE)}}";
  const default_case cases[] = {
      {{}, "arch", true},
      {{"-O2"}, "arch", true},
      {{"-mcpu=cortex-a53"}, "arch", false},
      {{"-march=armv9-a"}, "arch", false},
      {{}, "cpu", false},
      {{}, "tune", false},
  };
  for (const default_case &c : cases) {
    spec_test::set_switches(c.switches);
    apply_option_default_spec(c.name, templ);
    EXPECT_EQ(has_switch("march=armv8-a"), c.adds_march) << c.name;
    EXPECT_EQ(switches.entries[switches.count].option_text, nullptr);
  }
}

TEST(SelfSpecs, AddSwitchesAndMakeRemovalsPermanent) {
  spec_test::set_switches({"-fmultiflags", "-O2"});
  apply_self_spec("%<fmultiflags");
  // A removed switch stays in its slot and is only flagged, so the count remains 2.
  EXPECT_TRUE(switches.entries[0].live_flags & SWITCH_IGNORE);
  EXPECT_TRUE(switches.entries[0].live_flags & SWITCH_REMOVED_FOREVER);
  EXPECT_FALSE(switches.entries[1].live_flags & SWITCH_REMOVED_FOREVER);
  EXPECT_EQ(switches.count, 2);

  spec_test::set_switches({});
  apply_self_spec(" %{!mbig-endian:%{!mlittle-endian:-mlittle-endian}} %{!mabi=*:-mabi=lp64}");
  EXPECT_TRUE(has_switch("mlittle-endian"));
  EXPECT_TRUE(has_switch("mabi=lp64"));
  EXPECT_FALSE(switches.entries[0].is_validated);
  EXPECT_TRUE(switches.entries[0].is_known);

  // With both choices already made, the same spec adds nothing.
  spec_test::set_switches({"-mbig-endian", "-mabi=ilp32"});
  apply_self_spec(" %{!mbig-endian:%{!mlittle-endian:-mlittle-endian}} %{!mabi=*:-mabi=lp64}");
  EXPECT_EQ(switches.count, 2);
  apply_self_spec("");
  EXPECT_EQ(switches.count, 2);
}

// Three words give two switches, because -o takes the next word as its argument. The argument list
// ends in null, and so does the table, at entry 2.
TEST(SelfSpecs, OptionsWithSeparateArgumentsAndOutputNames) {
  spec_test::set_switches({});
  apply_self_spec("-o out.s -fcompare-debug-second");
  ASSERT_EQ(switches.count, 2);
  EXPECT_STREQ(switches.entries[0].option_text, "o");
  ASSERT_NE(switches.entries[0].switch_args, nullptr);
  EXPECT_STREQ(switches.entries[0].switch_args[0], "out.s");
  EXPECT_EQ(switches.entries[0].switch_args[1], nullptr);
  EXPECT_FALSE(switches.entries[0].is_validated);
  EXPECT_TRUE(switches.entries[0].is_known);
  EXPECT_STREQ(switches.entries[1].option_text, "fcompare-debug-second");
  EXPECT_EQ(switches.entries[2].option_text, nullptr);
}

TEST(SelfSpecs, WordsThatAreNoOptionsAreFatal) {
  spec_test::set_switches({});
  // The pattern .{1,3} accepts a quote mark of one to three bytes, so both ASCII and UTF-8 quotes
  // match.
  EXPECT_EXIT(apply_self_spec("file.c"), ::testing::ExitedWithCode(1),
              "switch .{1,3}file.c.{1,3} does not start with .{1,3}-");
  EXPECT_EXIT(apply_self_spec("-"), ::testing::ExitedWithCode(1),
              "spec-generated switch is just .{1,3}-");
}

} // namespace
