#include "driver/multilib.h"
#include "support/capture-output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "driver/specs.h"
#include "driver/switches.h"

namespace {

struct multilib_case {
  const char *title;
  // Switches in command-line order; a leading '<' marks one removed by %<.
  std::vector<const char *> switches;
  // Spec texts replacing the built-in multilib strings: {name, text}.
  std::vector<std::pair<const char *, const char *>> specs;
  // "dir=... os=... arch=..." with "-" for no directory.
  const char *expected;
};

// Every case runs in a child process of its own (the selection, the parsed
// defaults and the used-option list are computed once per process) and
// reports on standard error.
[[noreturn]] void select_and_report(const multilib_case &c) {
  assemble_multilib_strings();
  for (auto &[name, text] : c.specs)
    define_spec(name, text, true);
  for (const char *s : c.switches) {
    record_switch(s[0] == '<' ? s + 1 : s, 0, nullptr, true, true);
    if (s[0] == '<')
      switches.entries[switches.count - 1].live_flags |= SWITCH_IGNORE;
  }
  terminate_switch_table();
  select_multilib_dirs();
  fprintf(stderr, "dir=%s os=%s arch=%s\n", multilib_dir ? multilib_dir : "-",
          multilib_os_dir ? multilib_os_dir : "-", multiarch_dir ? multiarch_dir : "-");
  exit(0);
}

TEST(MultilibSelection, Answers) {
  const multilib_case cases[] = {
      {"no option", {}, {}, "dir=- os=../lib64 arch=aarch64-linux-yorn"},
      {"the ABI the self specs add", {"-mabi=lp64", "-mlittle-endian"}, {},
       "dir=- os=../lib64 arch=aarch64-linux-yorn"},
      {"ILP32 is no multilib option", {"-mabi=ilp32"}, {},
       "dir=- os=../lib64 arch=aarch64-linux-yorn"},
      {"a removed switch does not count",
       {"<-mfoo"},
       {{"multilib", "foo mfoo;"}, {"multilib_matches", "mfoo mfoo;"}, {"multilib_defaults", ""}},
       "dir=- os=- arch=-"},
      {"a plain directory falls back to itself as OS directory",
       {"-mfoo"},
       {{"multilib", ". !mfoo;foo mfoo;"}, {"multilib_matches", "mfoo mfoo;"},
        {"multilib_options", "mfoo"}, {"multilib_defaults", ""}},
       "dir=foo os=foo arch=-"},
      {"the OS directory of the line that names the directory",
       {"-mfoo"},
       {{"multilib", "foo mfoo;\nfoo:../lib32:triple-x mfoo;"},
        {"multilib_matches", "mfoo mfoo;"}, {"multilib_defaults", ""}},
       "dir=foo os=../lib32 arch=triple-x"},
      {"nothing matches", {}, {{"multilib", "foo mfoo;"}, {"multilib_defaults", ""}},
       "dir=- os=- arch=-"},
      {"an exclusion that holds", {"-mabi=lp64"}, {{"multilib_exclusions", "mabi=lp64;"}},
       "dir=- os=- arch=-"},
      {"an exclusion that does not hold", {}, {{"multilib_exclusions", "!mabi=lp64;"}},
       "dir=- os=../lib64 arch=aarch64-linux-yorn"},
      {"a reuse rule is scanned after the table",
       {"-mbar"},
       {{"multilib", "foo mfoo;"}, {"multilib_reuse", "bar:../libbar mbar;"},
        {"multilib_matches", "mfoo mfoo;mbar mbar;"}, {"multilib_defaults", ""}},
       "dir=bar os=../libbar arch=-"},
      {"an empty OS part is the dot, dropped without a directory",
       {},
       {{"multilib", ".: ;"}, {"multilib_defaults", ""}},
       "dir=- os=- arch=-"},
  };
  for (const multilib_case &c : cases) {
    std::string pattern = std::string("^") + c.expected + "\n$";
    EXPECT_EXIT(select_and_report(c), ::testing::ExitedWithCode(0), pattern) << c.title;
  }
}

[[noreturn]] void report_used_options() {
  assemble_multilib_strings();
  record_switch("-mabi=ilp32", 0, nullptr, true, true);
  terminate_switch_table();
  fprintf(stderr, "%d%d%d%d%d\n", multilib_switch_in_use("mabi=lp64", 9),
          multilib_switch_in_use("mabi=ilp32", 10), multilib_switch_in_use("mabi=lp6", 8),
          is_multilib_default("mabi=lp64", 9), is_multilib_default("mabi", 4));
  exit(0);
}

TEST(MultilibSelection, UsedOptionsAndDefaults) {
  // The default is used since no option of its group was given; -mabi=ilp32
  // has no match entry.
  EXPECT_EXIT(report_used_options(), ::testing::ExitedWithCode(0), "^10010\n$");
}

struct malformed_case {
  const char *name;
  const char *text;
  const char *message;
};

[[noreturn]] void select_with(const malformed_case &c) {
  assemble_multilib_strings();
  define_spec(c.name, c.text, true);
  terminate_switch_table();
  select_multilib_dirs();
  exit(0);
}

TEST(MultilibSelection, MalformedStringsAreFatal) {
  const malformed_case cases[] = {
      {"multilib_matches", "mabi=lp64;", "multilib spec .{1,3}mabi=lp64;.{1,3} is invalid"},
      {"multilib_matches", "mabi=lp64 a b;", "multilib spec .{1,3}mabi=lp64 a b;.{1,3} is invalid"},
      {"multilib_exclusions", "mabi=lp64", "multilib exclusions .{1,3}mabi=lp64.{1,3} is invalid"},
      {"multilib_exclusions", "!x ", "multilib exclusions .{1,3}!x .{1,3} is invalid"},
      {"multilib", "foo", "multilib select .{1,3}foo.{1,3} .{2,6} is invalid"},
      {"multilib", "foo mfoo", "multilib select .{1,3}foo mfoo.{1,3} .{2,6} is invalid"},
  };
  for (const malformed_case &c : cases)
    EXPECT_EXIT(select_with(c), ::testing::ExitedWithCode(1), c.message) << c.text;
}

std::string multilib_listing() { return capture_output([](FILE *out) { print_multilib_info(out); }); }

[[noreturn]] void list_with(std::vector<std::pair<const char *, const char *>> specs) {
  assemble_multilib_strings();
  for (auto &[name, text] : specs)
    define_spec(name, text, true);
  fputs(multilib_listing().c_str(), stderr);
  exit(0);
}

TEST(MultilibListing, BuiltinIsTheDefaultDirectoryOnly) {
  EXPECT_EXIT(list_with({}), ::testing::ExitedWithCode(0), "^\\.;\n$");
}

TEST(MultilibListing, Lines) {
  struct listing_case {
    std::vector<std::pair<const char *, const char *>> specs;
    const char *expected;
  };
  const listing_case cases[] = {
      // Required options follow '@'; '!' options are not printed; extra words
      // come last. The default directory is listed only when a '!' option of
      // its line is a default.
      {{{"multilib", ". !mfoo;foo mfoo !mbar;"}, {"multilib_extra", "fPIC"}},
       "^foo;@mfoo@fPIC\n$"},
      {{{"multilib", ". !mabi=lp64;foo mfoo !mbar;"}, {"multilib_extra", "fPIC"}},
       "^\\.;@fPIC\nfoo;@mfoo@fPIC\n$"},
      // A duplicate directory and an excluded line are skipped.
      {{{"multilib", ". !mabi=lp64;foo mfoo;foo mbar;baz mbaz;"},
        {"multilib_exclusions", "mbaz;"}},
       "^\\.;\nfoo;@mfoo\n$"},
      // A line whose required options are all defaults is the default itself.
      {{{"multilib", "lp mabi=lp64;x mx;"}}, "^x;@mx\n$"},
      // A line that only names an OS directory is skipped.
      {{{"multilib", ".:../lib64 mabi=lp64;..:odd mx;"}}, "^\\.\\.;@mx\n$"},
  };
  for (const listing_case &c : cases)
    EXPECT_EXIT(list_with(c.specs), ::testing::ExitedWithCode(0), c.expected);
}

TEST(MultilibListing, MalformedSelectIsFatal) {
  EXPECT_EXIT(list_with({{"multilib", ". !mfoo"}}), ::testing::ExitedWithCode(1),
              "multilib select .{1,3}\\. !mfoo.{1,3} is invalid");
  EXPECT_EXIT(list_with({{"multilib_exclusions", "mfoo"}}), ::testing::ExitedWithCode(1),
              "multilib exclusion .{1,3}mfoo.{1,3} is invalid");
}

} // namespace
