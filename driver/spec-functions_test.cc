/*
 * Checks the spec functions in two ways: handlers are called directly with an argument array, and
 * spec text holding "%:NAME(ARGS)" calls is expanded, which also covers argument splitting, lookup
 * and the expansion of the returned text. The spec_test helpers set the switches and the input
 * first; expand then gives a vector of words and expand_line a single string. The tests share
 * driver state such as current_options, output_files and the compare-debug variables, so those
 * that change option values or the compare-debug mode set them again at the end. Fatal errors run
 * in death tests, where a child process must exit with status 1 and print the message.
 */
#include "driver/spec-functions.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "driver/spec-test-support.h"
#include "driver/driver-options.h"
#include "options/options.h"
#include "support/scratch.h"

namespace {

using spec_test::expand;
using spec_test::expand_line;
using spec_test::set_switches;

// The names stand in lookup order, so a new table row needs its name at the same place here and
// both counts of 25 raised.
TEST(SpecFunctions, TableHoldsTheTwentyFiveFunctionsInOrder) {
  const char *names[] = {"getenv", "if-exists", "if-exists-else", "if-exists-then-else",
                         "sanitize", "replace-outfile", "remove-outfile", "version-compare",
                         "include", "find-file", "find-plugindir", "print-asm-header",
                         "compare-debug-dump-opt", "compare-debug-self-opt",
                         "pass-through-libs", "dumps", "gt", "debug-level-gt",
                         "dwarf-version-gt", "fortran-preinclude-file", "join",
                         "local_cpu_detect", "rewrite_march", "rewrite_mcpu",
                         "is_local_not_armv8_base"};
  int i = 0;
  for (; static_spec_functions[i].name; i++) {
    // Must come before names[i] is read: a 26th row would otherwise index past the end of the
    // array.
    ASSERT_LT(i, 25);
    EXPECT_STREQ(static_spec_functions[i].name, names[i]);
    EXPECT_NE(static_spec_functions[i].handler, nullptr);
  }
  // A table that ends too early leaves the loop without failing a check inside it; only this count
  // catches that.
  EXPECT_EQ(i, 25);
}

// The first argument names the variable, the second is appended as it stands. Each of the seven
// characters of "/home/u" gets a backslash, while "/x" gets none.
TEST(SpecFunctions, GetenvQuotesEveryCharacterOfTheValue) {
  setenv("SPEC_FUNCTIONS_TEST_HOME", "/home/u", 1);
  const char *args[] = {"SPEC_FUNCTIONS_TEST_HOME", "/x"};
  EXPECT_STREQ(env_value_spec_function(2, args), "\\/\\h\\o\\m\\e\\/\\u/x");
  // With the suffix argument missing the handler returns null, although the variable is set.
  EXPECT_EQ(env_value_spec_function(1, args), nullptr);
  // Expanded in place, the value is one literal word.
  setenv("SPEC_FUNCTIONS_TEST_ODD", "a b%c", 1);
  // Unquoted, the blank would end the word and the percent sign would start a directive. The
  // backslashes carry both through the second expansion, so "-I", the value and "/inc" form one
  // word.
  set_switches({});
  EXPECT_EQ(expand("-I%:getenv(SPEC_FUNCTIONS_TEST_ODD /inc) next"),
            (std::vector<std::string>{"-Ia b%c/inc", "next"}));
}

TEST(SpecFunctionsDeathTest, GetenvOfAnUnsetVariableIsFatal) {
  unsetenv("SPEC_FUNCTIONS_TEST_UNSET");
  const char *args[] = {"SPEC_FUNCTIONS_TEST_UNSET", ""};
  EXPECT_EXIT(env_value_spec_function(2, args), ::testing::ExitedWithCode(1),
              "environment variable 'SPEC_FUNCTIONS_TEST_UNSET' not defined");
}

// A missing file or a missing alternative gives an empty expansion, not an error:
// if-exists-then-else with only "yes" yields nothing for /no/such. The relative name dev/null must
// also yield nothing. In the conditional rows the returned path is dropped and only the body
// chosen by it appears.
TEST(SpecFunctions, FileTests) {
  struct {
    const char *spec, *expected;
  } cases[] = {
      {"%:if-exists(/dev/null)", "/dev/null"},
      {"%:if-exists(/no/such/file)", ""},
      {"%:if-exists(dev/null)", ""},
      {"%:if-exists-else(/dev/null other)", "/dev/null"},
      {"%:if-exists-else(/no/such other)", "other"},
      {"%:if-exists-then-else(/dev/null yes no)", "yes"},
      {"%:if-exists-then-else(/no/such yes no)", "no"},
      {"%:if-exists-then-else(/no/such yes)", ""},
      // In a conditional only whether a text came back counts.
      {"%{%:if-exists(/dev/null):found}", "found"},
      {"%{%:if-exists(/no/such):found;:none}", "none"},
  };
  set_switches({});
  for (const auto &c : cases)
    EXPECT_EQ(expand_line(c.spec), c.expected) << c.spec;
}

// The arguments are an operator, one or two versions, a switch prefix and the result text. Parts
// compare as numbers, so 10.10 is above 10.5 although it sorts lower as a string. The operators
// with "!" also hold when the switch is absent. "><" includes its lower bound and excludes its
// upper one: between 10.5 and 10.7, 10.6 holds and 10.7 does not; "<>" is the opposite.
TEST(SpecFunctions, VersionCompare) {
  struct {
    const char *version, *spec;
    bool holds;
  } cases[] = {
      {"10.5", "%:version-compare(>= 10.5 mver= R)", true},
      {"10.10", "%:version-compare(>= 10.5 mver= R)", true},
      {"10.4", "%:version-compare(>= 10.5 mver= R)", false},
      {"10.4", "%:version-compare(< 10.5 mver= R)", true},
      {"10.4", "%:version-compare(!< 10.5 mver= R)", false},
      {nullptr, "%:version-compare(!< 10.5 mver= R)", true},
      {nullptr, "%:version-compare(!> 10.5 mver= R)", true},
      {nullptr, "%:version-compare(>= 10.5 mver= R)", false},
      {"10.6", "%:version-compare(>< 10.5 10.7 mver= R)", true},
      {"10.7", "%:version-compare(>< 10.5 10.7 mver= R)", false},
      {"10.7", "%:version-compare(<> 10.5 10.7 mver= R)", true},
      {"10.6", "%:version-compare(<> 10.5 10.7 mver= R)", false},
  };
  for (const auto &c : cases) {
    // The word "-other" does not begin with the prefix mver=, so the null rows test a command line
    // without the switch.
    std::string word = c.version ? std::string("-mver=") + c.version : "-other";
    set_switches({(new std::string(word))->c_str()});
    EXPECT_EQ(expand_line(c.spec), c.holds ? "R" : "") << c.spec << " with " << word;
  }
  // The last live switch counts.
  set_switches({"-mver=9", "-mver=11"});
  // Version 9 would fail the comparison and expand to nothing, so R shows that 11 was the one
  // compared.
  EXPECT_EQ(expand_line("%:version-compare(>= 10 mver= R)"), "R");
}

TEST(SpecFunctionsDeathTest, VersionCompareErrors) {
  struct {
    const char *spec, *message;
  } cases[] = {
      {"%:version-compare(>= 10.5 mver= R)", "invalid version number '10.05'"},
      {"%:version-compare(>= 10.5)", "too few arguments to %:version-compare"},
      {"%:version-compare(>= 10.5 11 mver= R)", "too many arguments to %:version-compare"},
      {"%:version-compare(== 10.5 mver= R)", "unknown operator '==' in %:version-compare"},
  };
  for (const auto &c : cases) {
    // Only the "invalid" row gets the malformed version 10.05, whose second part has a leading
    // zero. The others get a well-formed one, so the error they reach is about the argument count
    // or the operator.
    set_switches({std::strstr(c.message, "invalid") ? "-mver=10.05" : "-mver=10.5"});
    EXPECT_EXIT(expand_line(c.spec), ::testing::ExitedWithCode(1), c.message) << c.spec;
  }
}

// Libraries are kept and object files dropped: x.o disappears, and the separate "-l" and "c" are
// joined into -lc. The result has a blank at both ends.
TEST(SpecFunctions, PassThroughLibs) {
  const char *args[] = {"-lm", "x.o", "libz.a", "-l", "c"};
  EXPECT_STREQ(plugin_pass_through_spec_function(5, args),
               " -plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=libz.a "
               "-plugin-opt=-pass-through=-lc ");
  // A final "-l" with no name after it is dropped and does not read past the arguments.
  const char *dangling[] = {"-lm", "-l"};
  EXPECT_STREQ(plugin_pass_through_spec_function(2, dangling), " -plugin-opt=-pass-through=-lm ");
  // The bare suffix ".a" is the shortest text that counts as an archive; "a" is too short to hold
  // the suffix and is ignored.
  const char *short_a[] = {".a", "a"};
  EXPECT_STREQ(plugin_pass_through_spec_function(2, short_a), " -plugin-opt=-pass-through=.a ");
}

// The first number comes from a nested conditional. Without the switch that expands to nothing, so
// the function sees only "1" and the test fails quietly. With 4 it compares 4 > 1 and holds; with
// 1 it compares 1 > 1 and fails, as the comparison is strict.
TEST(SpecFunctions, GreaterThanInAConditional) {
  const char *spec = "%{%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}";
  set_switches({});
  EXPECT_EQ(expand_line(spec), "");
  set_switches({"-ftree-parallelize-loops=4"});
  EXPECT_EQ(expand_line(spec), "-pthread");
  set_switches({"-ftree-parallelize-loops=1"});
  EXPECT_EQ(expand_line(spec), "");
}

TEST(SpecFunctions, GreaterThanWithoutDigitsIsAnOrdinaryError) {
  set_switches({"-ftree-parallelize-loops=abc"});
  ::testing::internal::CaptureStderr();
  // The bad number is reported but does not end the process: the conditional counts as false and
  // expansion goes on to "after". That is why this is no death test and stderr is captured around
  // the call.
  std::string line = expand_line("%{%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread} after");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "after");
  EXPECT_NE(err.find("error: 'abc' is not a number in '%:gt'"), std::string::npos) << err;
}

// Unlike getenv, join puts a backslash only before characters that need it, here the percent sign
// and the blank.
TEST(SpecFunctions, JoinMakesOneLiteralWord) {
  set_switches({});
  EXPECT_EQ(expand("%:join(a b c) d"), (std::vector<std::string>{"abc", "d"}));
  // Called directly so that the backslashes can be seen; expanding the result would consume them.
  const char *args[] = {"x%", "y z"};
  EXPECT_STREQ(join_arguments_spec_function(2, args), "x\\%y\\ z");
}

// The directory is dropped from the dump base, so dir/x.c gives x.c. An argument replaces the
// extension in both options, and a name without an extension gets no -dumpbase-ext at all.
TEST(SpecFunctions, DumpsForAnInputWithoutDumpOptions) {
  set_switches({});
  spec_test::set_input("dir/x.c");
  EXPECT_EQ(expand_line("%:dumps()"), "-dumpbase x.c -dumpbase-ext .c");
  EXPECT_EQ(expand_line("%:dumps(.i)"), "-dumpbase x.i -dumpbase-ext .i");
  spec_test::set_input("noext");
  EXPECT_EQ(expand_line("%:dumps()"), "-dumpbase noext");
}

// These functions work by changing output_files in place, so the test looks at the slot and
// ignores the expanded text. A name that matches no slot, such as c.o, changes nothing; a removed
// name leaves a null slot.
TEST(SpecFunctions, OutfileEditing) {
  set_switches({});
  spec_test::set_input("a.c");
  const char **slots = output_files;
  slots[0] = "a.o";
  expand_line("%:replace-outfile(a.o b.o)");
  EXPECT_STREQ(slots[0], "b.o");
  expand_line("%:remove-outfile(c.o)");
  EXPECT_STREQ(slots[0], "b.o");
  expand_line("%:remove-outfile(b.o)");
  EXPECT_EQ(slots[0], nullptr);
}

TEST(SpecFunctions, FunctionsRunOnlyWhereTheirTermOrBodyIsUsed) {
  unsetenv("SPEC_FUNCTIONS_TEST_UNSET");
  // With -T given and -S not, the first spec skips its body, and in the second T already settles
  // the alternatives before the function's term is reached.
  set_switches({"-T"});
  // An unset variable would be fatal if the function ran.
  EXPECT_EQ(expand_line("%{S:%:getenv(SPEC_FUNCTIONS_TEST_UNSET x)}"), "");
  EXPECT_EQ(expand_line("%{T|%:getenv(SPEC_FUNCTIONS_TEST_UNSET x):y}"), "y");
}

// The returned "xy" is added to the word begun by "pre", but "post" after the closing parenthesis
// starts a new word.
TEST(SpecFunctions, CallKeepsTheCallersArgumentState) {
  set_switches({});
  // The partly built word resumes after the call, and the returned text
  // continues it.
  EXPECT_EQ(expand("a pre%:join(x y)post"), (std::vector<std::string>{"a", "prexy", "post"}));
}

// The rows follow the stages of a call: name, opening parenthesis, closing parenthesis, lookup,
// argument expansion and the handler's own count check. Since abc is no known function either, its
// two rows also show that syntax errors are reported before the lookup.
TEST(SpecFunctionsDeathTest, MalformedCallsAreFatal) {
  struct {
    const char *spec, *message;
  } cases[] = {
      {"%:a.b(x)", "malformed spec function name"},
      {"%:abc", "no arguments for spec function"},
      {"%:abc(x", "malformed spec function arguments"},
      {"%:nope(x)", "unknown spec function 'nope'"},
      {"%:join(%e)", "error in arguments to spec function 'join'"},
      {"%:dumps(a b)", "too many arguments for %:dumps"},
      {"%:debug-level-gt()", "wrong number of arguments to %:debug-level-gt"},
  };
  for (const auto &c : cases) {
    set_switches({});
    EXPECT_EXIT(expand_line(c.spec), ::testing::ExitedWithCode(1), c.message) << c.spec;
  }
}

} // namespace

namespace {

// A sanitizer counts as enabled only by bits that are set and not trapped: set 0x20 with trap 0x20
// leaves nothing, while set 0x60 with trap 0x20 leaves 0x40. Leak tolerates the address row's 0x2
// beside its own 0x10, but not 0x1 or 0x8. An unknown name is false, not an error.
TEST(SpecFunctions, SanitizerTests) {
  struct {
    uint64_t set, trap;
    const char *name;
    bool enabled;
  } cases[] = {
      {0x2, 0, "address", true},
      {0x4, 0, "address", false},
      {0x4, 0, "kernel-address", true},
      {0x20000000, 0, "hwaddress", true},
      {0x40000000, 0, "kernel-hwaddress", true},
      {0x100000000, 0, "memtag-stack", true},
      {0x8, 0, "thread", true},
      {0x20, 0, "undefined", true},
      {0x20, 0x20, "undefined", false},
      {0x60, 0x20, "undefined", true},
      {0x10, 0, "leak", true},
      {0x12, 0, "leak", true},
      {0x11, 0, "leak", false},
      {0x18, 0, "leak", false},
      {0x2, 0, "nonsense", false},
  };
  set_switches({});
  for (const auto &c : cases) {
    current_options.flag_sanitize = c.set;
    current_options.flag_sanitize_trap = c.trap;
    std::string spec = std::string("%{%:sanitize(") + c.name + "):on}";
    EXPECT_EQ(expand_line(spec.c_str()), c.enabled ? "on" : "") << spec << " set " << c.set;
  }
  // The flags are global and would otherwise change the result of later tests in the same process.
  current_options.flag_sanitize = current_options.flag_sanitize_trap = 0;
}

// The outer level test gates everything, so level 0 gives nothing even with version 5. Inside it
// the first version test that holds wins: 5 > 4 picks --gdwarf-5, 4 > 3 picks --gdwarf-4, and 2
// falls through to --gdwarf2.
TEST(SpecFunctions, DebugLevelAndDwarfVersion) {
  const char *spec = "%{%:debug-level-gt(0):%{%:dwarf-version-gt(4):--gdwarf-5 ;"
                     "%:dwarf-version-gt(3):--gdwarf-4 ;:--gdwarf2 }}";
  set_switches({});
  struct {
    int level, version;
    const char *expected;
  } cases[] = {{0, 5, ""}, {2, 5, "--gdwarf-5"}, {2, 4, "--gdwarf-4"}, {1, 2, "--gdwarf2"}};
  for (const auto &c : cases) {
    current_options.debug_info_level = c.level;
    current_options.dwarf_version = c.version;
    EXPECT_EQ(expand_line(spec), c.expected) << c.level << " " << c.version;
  }
  current_options.debug_info_level = 0;
  current_options.dwarf_version = 5;
}

} // namespace

namespace {

// The steps depend on each other: mode 0 yields nothing, mode 1 acts as the first compile and
// stores a seed and a dump name, and mode -1 acts as the second compile and uses the stored seed.
TEST(SpecFunctions, CompareDebugDumpOption) {
  set_switches({});
  spec_test::set_input("cd.c");
  compare_debug_mode = 0;
  EXPECT_EQ(expand_line("%:compare-debug-dump-opt()"), "");

  // Given a name and -fcompare-debug on: only the seed comes back, the name
  // is the first compile's dump.
  set_switches({"-fdump-final-insns=given.gkd"});
  compare_debug_mode = 1;
  std::vector<std::string> first = expand("%:compare-debug-dump-opt()");
  ASSERT_EQ(first.size(), 1u);
  // Only the first 15 characters, up to and including the 0, are compared, because the rest of the
  // seed differs from run to run.
  EXPECT_EQ(first[0].compare(0, 15, "-frandom-seed=0"), 0) << first[0];
  EXPECT_STREQ(compare_debug_dump_names[0], "given.gkd");

  // Nothing given: a temporary dump name, passed on; every first compile
  // makes a new seed, and the second compile repeats it once.
  set_switches({});
  std::vector<std::string> made = expand("%:compare-debug-dump-opt()");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].compare(0, 15, "-frandom-seed=0"), 0) << made[0];
  EXPECT_EQ(made[1], std::string("-fdump-final-insns=") + compare_debug_dump_names[0]);
  // Must follow a call in mode 1, since the second compile repeats the seed that call made.
  compare_debug_mode = -1;
  std::vector<std::string> second = expand("%:compare-debug-dump-opt()");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], made[0]);
  EXPECT_NE(compare_debug_dump_names[1], nullptr);
  // The stored seed was consumed by the call before, so only the dump option is left.
  std::vector<std::string> again = expand("%:compare-debug-dump-opt()");
  ASSERT_EQ(again.size(), 1u) << "the seed is used once";
  unlink(compare_debug_dump_names[1]);
  unlink(compare_debug_dump_names[0]);
  unlink(compare_debug_dump_names[1]);
  compare_debug_mode = 0;
}

// Only the second compile gets a text. It is itself spec text, so the direct call compares it
// before expansion; the user's option comes last, after the fixed part.
TEST(SpecFunctions, CompareDebugSelfOptions) {
  compare_debug_mode = 1;
  EXPECT_EQ(compare_debug_self_options_spec_function(0, nullptr), nullptr);
  compare_debug_mode = -1;
  compare_debug_option = "-O1";
  EXPECT_STREQ(compare_debug_self_options_spec_function(0, nullptr),
               "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
               "%{!fcompare-debug-second:-fcompare-debug-second} -O1");
  compare_debug_mode = 0;
  compare_debug_option = nullptr;
}

// The header is printed straight to stdout as a side effect; the null result means that nothing is
// added to the command.
TEST(SpecFunctions, AssemblerHelpHeader) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(assembler_help_header_spec_function(0, nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Assembler options\n=================\n\n"
            "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
}

} // namespace

namespace {

// rewrite_march returns text that continues "-march=", whereas the result of
// is_local_not_armv8_base matters only as present or absent: cortex-a53 returns nothing and the
// body is skipped.
TEST(SpecFunctions, AArch64FunctionsAreCalledThroughTheTable) {
  struct {
    const char *spec, *expected;
  } cases[] = {
      {"-march=%:rewrite_march(armv8-a) next", "-march=armv8-a next"},
      {"%{%:is_local_not_armv8_base(armv8.2-a+sve):not-base}", "not-base"},
      {"%{%:is_local_not_armv8_base(cortex-a53):not-base}", ""},
      {"%{%:is_local_not_armv8_base(neoverse-n1):not-base}", "not-base"},
  };
  set_switches({});
  for (const auto &c : cases)
    EXPECT_EQ(expand_line(c.spec), c.expected) << c.spec;
}

} // namespace

namespace {

TEST(SpecFunctions, FortranPreincludeLooksInTheGivenDirectory) {
  // mkdtemp overwrites its argument with the name it chose, so the pattern must be a writable
  // string; dir keeps a copy.
  std::string templ = scratch::pattern("spec-finclude");
  std::string dir = mkdtemp(templ.data());
  ASSERT_EQ(std::system(("touch " + dir + "/vec.h").c_str()), 0);
  set_switches({});
  // The arguments are the option prefix, the file name and the directory. The prefix is joined
  // directly to the path found; a file that is not found, or a call with two arguments instead of
  // three, expands to nothing without an error.
  std::string spec = "%:fortran-preinclude-file(-fpre-include= vec.h " + dir + ")";
  EXPECT_EQ(expand_line(spec.c_str()), "-fpre-include=" + dir + "/vec.h");
  spec = "%:fortran-preinclude-file(-fpre-include= none.h " + dir + ")";
  EXPECT_EQ(expand_line(spec.c_str()), "");
  EXPECT_EQ(expand_line("%:fortran-preinclude-file(a b)"), "");
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

} // namespace
