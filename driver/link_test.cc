// The link step: the job-server check, the linker and plugin lookup, the
// exported search paths, dump names after the output, and the warnings about
// linker inputs when nothing links.
#include "driver/link.h"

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
#include "driver/execute.h"
#include "driver/main.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "driver/spec-test-support.h"
#include "driver/switches.h"
#include "support/scratch.h"

namespace {

// Sets MAKEFLAGS to the given value, or removes it for null, runs the check in this process and
// reads the variable back. The "(unset)" text keeps a missing variable apart from an empty one,
// which the table expects as "".
std::string makeflags_after(const char *value) {
  if (value == nullptr)
    unsetenv("MAKEFLAGS");
  else
    setenv("MAKEFLAGS", value, 1);
  drop_broken_jobserver();
  const char *now = getenv("MAKEFLAGS");
  return now != nullptr ? now : "(unset)";
}

TEST(Jobserver, BrokenDescriptorsAreDropped) {
  int fds[2];
  // A real pipe supplies two descriptors that are open while the table runs, so the word naming
  // them has to survive unchanged.
  ASSERT_EQ(pipe(fds), 0);
  std::string working = "-j4 --jobserver-auth=" + std::to_string(fds[0]) + "," +
                        std::to_string(fds[1]) + " -l2";
  // Dropping the word leaves the blanks on both sides of it: "-j4 --jobserver-auth=900,901 -l2"
  // becomes "-j4  -l2" with two blanks. The rows with 900 and 901 rely on those descriptors not
  // being open in the test process.
  struct {
    const char *before, *after;
  } cases[] = {
      {nullptr, "(unset)"},
      {"-j4", "-j4"},
      {"-j4 --jobserver-auth=900,901 -l2", "-j4  -l2"},
      {"-j4 --jobserver-auth=900,901", "-j4 "},
      {"--jobserver-auth=900", ""},                     // a missing number counts as -1
      {"-j --jobserver-auth=-2,-2 x", "-j --jobserver-auth=-2,-2 x"},  // both negative
      {"--jobserver-auth=fifo:/tmp/jobs", "--jobserver-auth=fifo:/tmp/jobs"},
      {"--jobserver-auth=900,901 --jobserver-auth=fifo:/x", "--jobserver-auth=900,901 --jobserver-auth=fifo:/x"},
      {working.c_str(), working.c_str()},
      // The last word decides; the text before it stays.
      {"--jobserver-auth=fifo:/x --jobserver-auth=900,901 -k", "--jobserver-auth=fifo:/x  -k"},
      // Open descriptors that are not above 0, or one of them negative.
      {"-j --jobserver-auth=0,1", "-j "},
      {"-j --jobserver-auth=3,-1 x", "-j  x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(makeflags_after(c.before), c.after) << (c.before ? c.before : "(unset)");
  // The pipe is closed after the loop, because the working row needs both ends open when it is
  // checked. MAKEFLAGS is then removed so that later tests in this process do not inherit the last
  // row.
  close(fds[0]);
  close(fds[1]);
  unsetenv("MAKEFLAGS");
}

// The driver keeps its state in globals, so SetUp puts those the tests depend on into a known
// state and TearDown releases what a test allocated. A test adds programs and inputs, sets the
// link spec and then calls link().
class LinkTest : public ::testing::Test {
protected:
  // Runs once for the whole suite. The program name set here is the "velk: " prefix in the
  // expected messages.
  static void SetUpTestSuite() {
    program_name = "velk";
    diagnostics::global_dc->initialize();
    load_builtin_specs();
  }
  static void TearDownTestSuite() { diagnostics::global_dc->finish(); }
  void SetUp() override {
    // mkdtemp writes the final name into its argument, hence the writable copy that is then kept
    // as dir.
    std::string templ = scratch::pattern("velk-link");
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    // The blank in the directory name is deliberate: it shows where a path is escaped and where it
    // is exported as it is.
    ASSERT_EQ(mkdir((dir + "/plugin dir").c_str(), 0755), 0);
    // The counters belong to the global context and outlive a test. An error left over from an
    // earlier one would keep the next from linking.
    diagnostics::global_dc->counters()[diagnostics::message_kind::error] = 0;
    diagnostics::global_dc->counters()[diagnostics::message_kind::warning] = 0;
    inputs = input_table{};
    spec_test::set_switches({});
    compile_only_given = false;
    subprocess_help_kind = 0;
    echo_only_level = 1;  // show the link command instead of running it
    // The linker lookup may replace this spec with "ld", so each test starts again from "linkwrap"
    // and can tell whether the lookup changed it.
    set_static_spec(&linker_spec, "linkwrap", false);
    set_static_spec(&linker_plugin_file_spec, "", false);
    // The installation's subdirectories do not exist here.
    machine_version_suffix = "aarch64-brelt-linux-yorn/16/";
    machine_only_suffix = "aarch64-brelt-linux-yorn/";
  }
  // Frees each entry with its prefix, reading the next pointer before the entry goes. The list is
  // reset to empty so that nothing reaches the freed entries.
  static void free_search_path(search_path &list) {
    for (search_path_entry *entry = list.first_entry; entry != nullptr;) {
      search_path_entry *next = entry->next;
      free(entry->prefix);
      free(entry);
      entry = next;
    }
    list = search_path{};
  }
  // The switch arguments are reached through the entries, so they are freed before the array.
  // Tables are emptied after freeing, since set_inputs frees whatever inputs.entries still holds.
  void TearDown() override {
    for (int32_t i = 0; i < switches.count; ++i)
      free(switches.entries[i].switch_args);
    free(switches.entries);
    switches = switch_table{};
    free_search_path(exec_search_path);
    free_search_path(startfile_search_path);
    free(inputs.entries);
    inputs = input_table{};
    echo_only_level = 0;
    link_command_spec = saved_link_command;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // An empty file is enough for the plugin, as the tests look at its path and do not load it.
  void add_plugin() {
    std::string plugin = dir + "/plugin dir/vadideduvo.so";
    FILE *file = fopen(plugin.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    insert_search_prefix(&exec_search_path, (dir + "/plugin dir/").c_str(), nullptr, 0, 0, false);
  }
  // One input of each given name; explicit link files have a 1.
  void set_inputs(std::vector<const char *> names, std::string explicit_flags) {
    // May be called more than once in a test, so the previous table is released first. The names
    // are kept in files as pointers: the caller's strings must outlive the link, and output_files
    // is valid until files is assigned again.
    free(inputs.entries);
    inputs = input_table{};
    for (const char *name : names)
      append_input(name, nullptr, false);
    terminate_input_table();
    files.assign(names.begin(), names.end());
    output_files = files.data();
    // A std::string because the flags are bytes that may be zero. Callers pass the length with
    // such literals, since construction from a plain literal stops at the first zero byte.
    flags = explicit_flags;
  }
  // Returns what the link step wrote to stderr, both diagnostics and the shown command. The fixed
  // program path is the one expected in lto_velk_spec.
  std::string link() {
    testing::internal::CaptureStderr();
    maybe_run_linker(flags.c_str(), "/opt/velk/bin/velk");
    return testing::internal::GetCapturedStderr();
  }
  std::string dir;
  std::vector<const char *> files;
  std::string flags;
  // Initialized when the fixture object is constructed, before the test body replaces the spec, so
  // TearDown can restore it.
  const char *saved_link_command = link_command_spec;
};

TEST_F(LinkTest, LinkerAndPluginFoundAlongThePrograms) {
  add_plugin();
  // A linker input that is not an explicit link file: no warning either way.
  set_inputs({"x.o"}, std::string("\0", 1));
  link_command_spec = "";
  EXPECT_EQ(link(), "");
  EXPECT_STREQ(linker_spec, "ld") << "no linkwrap: ld";
  EXPECT_EQ(linker_plugin_file_spec, dir + "/plugin\\ dir/vadideduvo.so")
      << "a blank in the plugin's path is escaped for the specs";
  EXPECT_STREQ(lto_velk_spec, "/opt/velk/bin/velk");
}

TEST_F(LinkTest, ExportsTheSearchPaths) {
  add_plugin();
  insert_search_prefix(&startfile_search_path, (dir + "/").c_str(), nullptr, 1, 0, false);
  insert_search_prefix(&startfile_search_path, (dir + "/missing/").c_str(), nullptr, 1, 0, false);
  set_inputs({"x.o"}, std::string("\0", 1));
  link_command_spec = "";
  link();
  // The blank stays unescaped here, unlike in linker_plugin_file_spec: the variable holds the
  // plain directory.
  EXPECT_STREQ(getenv("COMPILER_PATH"), (dir + "/plugin dir/").c_str());
  EXPECT_STREQ(getenv("LIBRARY_PATH"), (dir + "/").c_str()) << "only existing directories";
}

TEST_F(LinkTest, WrapperKeptWhenInstalled) {
  add_plugin();
  std::string wrapper = dir + "/plugin dir/linkwrap";
  FILE *file = fopen(wrapper.c_str(), "w");
  fclose(file);
  // With an executable linkwrap on the program path the spec keeps its value from SetUp instead of
  // becoming "ld".
  chmod(wrapper.c_str(), 0755);
  set_inputs({"x.o"}, std::string("\0", 1));
  link_command_spec = "";
  link();
  EXPECT_STREQ(linker_spec, "linkwrap");
}

TEST_F(LinkTest, MissingPluginIsFatalUnlessNotWanted) {
  set_inputs({"x.o"}, std::string("\0", 1));
  link_command_spec = "";
  // The fatal error ends a child process, so the parent carries on with the fixture's state for
  // the second half. The dots in the pattern stand for the quote characters.
  EXPECT_EXIT(maybe_run_linker(flags.c_str(), "velk"), ::testing::ExitedWithCode(1),
              "fatal error: .-fuse-linker-plugin., but vadideduvo.so not found");
  // Releases the array from SetUp before set_switches builds a new one; TearDown frees just the
  // last table.
  free(switches.entries);
  spec_test::set_switches({"-fno-use-linker-plugin"});
  EXPECT_EQ(link(), "");
  EXPECT_STREQ(linker_plugin_file_spec, "");
}

// No plugin is added, which is fatal in the previous test when linking is wanted. The spec staying
// "linkwrap" with no such program present shows that the linker lookup is skipped too.
TEST_F(LinkTest, CompileOnlyLooksUpNothing) {
  set_inputs({"x.o"}, std::string("\0", 1));
  compile_only_given = true;
  link_command_spec = "";
  EXPECT_EQ(link(), "") << "no plugin needed with -c";
  EXPECT_STREQ(linker_spec, "linkwrap");
}

TEST_F(LinkTest, UnusedLinkerInputs) {
  std::string present = dir + "/x.o";
  FILE *file = fopen(present.c_str(), "w");
  fclose(file);
  // Flags 1,1,0,0 mark the first two inputs as explicit link files, and just those are reported.
  // The missing one gets the warning first and then the error; "-lm" and "a.c" stay silent.
  set_inputs({present.c_str(), "missing.o", "-lm", "a.c"}, std::string("\1\1\0\0", 4));
  // -lm goes to the linker as a linker argument, not an explicit file.
  inputs.entries[2].language_name = "*";
  compile_only_given = true;
  link_command_spec = "";
  std::string text = link();
  EXPECT_EQ(text, "velk: warning: " + present +
                      ": linker input file unused because linking not done\n"
                      "velk: warning: missing.o: linker input file unused because linking not done\n"
                      "velk: error: missing.o: linker input file not found: No such file or directory\n");
}

TEST_F(LinkTest, NothingToLinkOrAfterErrors) {
  set_inputs({"a.c"}, std::string("\0", 1));
  // A null output entry means this input contributes nothing to the linker.
  output_files[0] = nullptr;
  // At echo level 1 a link would show this command on stderr, so empty text proves that none was
  // attempted.
  link_command_spec = "linkwrap";
  EXPECT_EQ(link(), "") << "no linker input: no link, no warning";

  set_inputs({"x.o"}, "\1");
  // The input is an explicit link file, which could draw the "unused" warning; the raised counter
  // must suppress that as well as the link.
  diagnostics::global_dc->counters()[diagnostics::message_kind::error] = 1;
  EXPECT_EQ(link(), "") << "after an error nothing links and nothing is said";
}

TEST_F(LinkTest, FailedLinkCountsAsAnError) {
  add_plugin();
  // Level 0 really runs the command, and "false" exits with a failure status. The check is on the
  // error count, not on the message text.
  echo_only_level = 0;
  set_inputs({"x.o"}, "\1");
  link_command_spec = "false";
  link();
  EXPECT_TRUE(any_error_reported());
}

TEST_F(LinkTest, HelpHeaderAndHelpLevels) {
  add_plugin();
  set_inputs({"x.o"}, std::string("\0", 1));
  link_command_spec = "";
  subprocess_help_kind = 1;
  testing::internal::CaptureStdout();
  link();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nLinker options\n==============\n\nUse \"-Wl,OPTION\" to pass \"OPTION\" to the "
            "linker.\n\n");
  EXPECT_STREQ(linker_spec, "ld");

  // --help= with something to link does not link.
  set_static_spec(&linker_spec, "linkwrap", false);
  // The spec was put back to "linkwrap" above, so finding it unchanged shows that this level skips
  // the linker lookup along with the header.
  subprocess_help_kind = 2;
  testing::internal::CaptureStdout();
  link();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(linker_spec, "linkwrap");
}

// The length leaves out an added dot: "d/" with "prog" gives "d/prog." and 6. With the dash flag
// set, the final "-" of "out-" gives way to the dot, hence "out." and 3. Without a base name "d/"
// stays as it is, with its full length 2.
TEST_F(LinkTest, DumpNamesFollowTheOutput) {
  struct {
    const char *base, *dumpdir;
    bool dash;
    const char *expected;
    size_t length;
  } cases[] = {
      {"prog", nullptr, false, "prog.", 4},
      {"prog", "d/", false, "d/prog.", 6},
      {nullptr, "out-", true, "out.", 3},
      {nullptr, "d/", false, "d/", 2},
  };
  for (const auto &c : cases) {
    // Heap copies, because the test later frees dump_directory with free() and the link step
    // leaves output_base_name null.
    output_base_name = c.base != nullptr ? strdup(c.base) : nullptr;
    output_base_name_length = c.base != nullptr ? strlen(c.base) : 0;
    dump_directory = c.dumpdir != nullptr ? strdup(c.dumpdir) : nullptr;
    dump_directory_length = c.dumpdir != nullptr ? strlen(c.dumpdir) : 0;
    dump_prefix_dash_added = c.dash;
    set_inputs({}, "");
    link();
    ASSERT_NE(dump_directory, nullptr);
    EXPECT_STREQ(dump_directory, c.expected);
    EXPECT_EQ(dump_directory_length, c.length);
    EXPECT_EQ(output_base_name, nullptr);
    EXPECT_EQ(input_basename, nullptr);
    // Cleared after each row so that neither the next row nor a later test sees a freed name or a
    // stale dash flag.
    free(dump_directory);
    dump_directory = nullptr;
    dump_prefix_dash_added = false;
  }
}

}  // namespace
