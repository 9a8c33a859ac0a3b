#include "driver/conditionals.h"

#include <gtest/gtest.h>

#include "driver/spec-test-support.h"

namespace {

using spec_test::expand_line;
using spec_test::set_switches;

struct brace_case {
  std::vector<const char *> switches;
  const char *spec;
  const char *expected;
};

// Brace forms against switch sets; the expected text is the arguments
// separated by blanks.
const brace_case brace_cases[] = {
    // Writing switches: ordered sets keep command-line order.
    {{"-b", "-a"}, "%{a&b}", "-b -a"},
    {{"-a", "-c", "-b"}, "%{a&b}", "-a -b"},
    {{"-O2", "-O0"}, "%{O*}", "-O2 -O0"},
    {{"-Wall", "-Wno-all"}, "%{W*}", "-Wall -Wno-all"},
    {{"-o out"}, "%{o}", "-o out"},
    {{"-o out"}, "%{o*:%*}", "out"},
    {{"-Sa", "-Sb x"}, "%{S*:-x%*}", "-xa -xb x"},
    {{"-march=armv8-a"}, "%{march=*:-march=%*}", "-march=armv8-a"},
    // Later -O and later negative forms win.
    {{"-O2", "-O0"}, "%{O2:X}", ""},
    {{"-O0", "-O2"}, "%{O2:X}", "X"},
    {{"-fomit-frame-pointer", "-fno-omit-frame-pointer"}, "%{fomit-frame-pointer:X}", ""},
    {{"-fno-x", "-fx"}, "%{fno-x:Y}", ""},
    {{"-fx", "-fno-x"}, "%{fno-x:Y}", "Y"},
    {{"-mbig-endian", "-mno-big-endian"}, "%{mbig-endian:B}", ""},
    {{"-Dx", "-Dno-x"}, "%{Dx:Y}", "Y"},
    // Negation, disjunction, choices.
    {{}, "%{!S:X}", "X"},
    {{"-S"}, "%{!S:X}", ""},
    {{"-T"}, "%{S|T:X}", "X"},
    {{}, "%{S|T:X}", ""},
    {{"-S"}, "%{S:X;:Y}", "X"},
    {{}, "%{S:X;:Y}", "Y"},
    {{"-T"}, "%{S:X;T:Z;:Y}", "Z"},
    {{"-S", "-T"}, "%{S:X;T:Z;:Y}", "X"},
    {{"-S"}, "%{S:X %{T:in};:Y}", "X"},
    {{"-S", "-T"}, "%{S:X %{T:in};:Y}", "X in"},
    {{"-static"}, "%{static|shared|r:;!no-pie:-pie}", ""},
    {{}, "%{static|shared|r:;!no-pie:-pie}", "-pie"},
    {{"-no-pie"}, "%{static|shared|r:;!no-pie:-pie}", ""},
    // -D and -U with a separate argument match the joined atom.
    {{"-D FOO"}, "%{DFOO:yes}", "yes"},
    {{"-D FOOBAR"}, "%{DFOO:yes}", ""},
    {{"-D FOOBAR"}, "%{DFOO*:yes}", "yes"},
    {{"-DFOO"}, "%{DFOO:yes}", "yes"},
    // Escaped atom characters.
    {{"-a:b"}, "%{a\\:b:yes}", "yes"},
    // Body blanks at the end are not part of the body.
    {{"-S"}, "%{S:a b   }", "a b"},
};

TEST(Conditionals, BraceFormsAgainstSwitchSets) {
  for (const brace_case &c : brace_cases) {
    set_switches(c.switches);
    std::string words;
    for (const char *w : c.switches)
      words += std::string(" ") + w;
    EXPECT_EQ(expand_line(c.spec), c.expected) << c.spec << " with" << words;
  }
}

TEST(Conditionals, StarredValueIsOneArgument) {
  set_switches({"-o dir/my out.s"});
  EXPECT_EQ(spec_test::expand("%{o*:%*} next"),
            (std::vector<std::string>{"dir/my out.s", "next"}));
}

TEST(Conditionals, SuffixAndRowTestsAreExact) {
  set_switches({});
  compiler_entry row = {"@c", "", nullptr, 0, 1};
  spec_test::set_input("dir/x.cc");
  current_input_compiler = &row;
  EXPECT_EQ(expand_line("%{.c:X}"), "");
  EXPECT_EQ(expand_line("%{.cc:X}"), "X");
  EXPECT_EQ(expand_line("%{!.c:X}"), "X");
  EXPECT_EQ(expand_line("%{,c:R}"), "R");
  EXPECT_EQ(expand_line("%{,c++:R}"), "");
  current_input_compiler = nullptr;
}

TEST(Conditionals, RemovedSwitchIsNotWrittenButStillCounts) {
  set_switches({"-fx"});
  // Judged live first, then removed: still satisfies the test.
  EXPECT_EQ(expand_line("%{fx:A} %<fx %{fx:B} %{fx}"), "A B");
  // Removed before it was ever judged: no longer live.
  set_switches({"-fy"});
  EXPECT_EQ(expand_line("%<fy %{fy:B}"), "");
}

TEST(Conditionals, WritingASwitchValidatesIt) {
  set_switches({"-S", "-T"});
  expand_line("%{S} %{T:x}");
  EXPECT_TRUE(switches.entries[0].is_validated);
  EXPECT_FALSE(switches.entries[1].is_validated);
}

struct invalid_case {
  const char *spec;
  const char *message;
};

// Malformed groups end the driver with the message and status 1.
const invalid_case invalid_cases[] = {
    {"%{:X}", "braced spec ':X}' is invalid at ':'"},
    {"%{S|:X}", "is invalid at ':'"},
    {"%{S:X;:Y;T:Z}", "is invalid at"},
    {"%{!S}", "is invalid at '}'"},
    {"%{S|T}", "is invalid at '}'"},
    {"%{S&T:X}", "is invalid at ':'"},
    {"%{.c*:X}", "is invalid at ':'"},
    {"%{S#}", "is invalid at '#'"},
    {"%{S:X", "braced spec body 'S:X' is invalid"},
    {"%{S:%*}", "braced spec body 'S:%\\*}' is invalid"},
    {"%{S\\", "braced spec 'S\\\\' ends in escape"},
    {"%{;:X}", "is invalid at ';'"},
};

TEST(ConditionalsDeathTest, MalformedGroupsAreFatal) {
  for (const invalid_case &c : invalid_cases) {
    set_switches({"-S"});
    EXPECT_EXIT(expand_line(c.spec), ::testing::ExitedWithCode(1), c.message) << c.spec;
  }
}

TEST(Conditionals, ValidationMarksNamedSwitches) {
  set_switches({"-fa", "-fb", "-fc", "-Wx", "-Wy", "?-mz", "-O2", "-lm"});
  validate_spec_switches("%{fa:%{!fb:x}} %{W*:y;O*:z} %<mz %{.fc:s} %W{lm}", false);
  const bool expected[] = {true, true, false, true, true, false, true, true};
  for (int i = 0; i < switches.count; i++)
    EXPECT_EQ(switches.entries[i].is_validated, expected[i]) << switches.entries[i].option_text;
  // Terms after a body with a linker option are still validated.
  set_switches({"-fa", "-fb"});
  validate_spec_switches("%{fa:%x{-z}%x{-y};fb:b}", false);
  EXPECT_TRUE(switches.entries[1].is_validated);
  set_switches({"-fa", "-fb", "-fc", "-Wx", "-Wy", "?-mz", "-O2", "-lm"});
  // A spec from the user accepts switches no option knows.
  validate_spec_switches("%<mz", true);
  EXPECT_TRUE(switches.entries[5].is_validated);
}

TEST(Conditionals, LivenessIsCachedInTheBits) {
  set_switches({"-O1", "-O3", "-fno-a", "-fa"});
  EXPECT_FALSE(switch_is_live(0, -1));
  EXPECT_EQ(switches.entries[0].live_flags, SWITCH_FALSE);
  EXPECT_TRUE(switches.entries[0].is_validated);
  EXPECT_TRUE(switch_is_live(1, -1));
  EXPECT_EQ(switches.entries[1].live_flags, SWITCH_LIVE);
  EXPECT_FALSE(switch_is_live(2, -1));
  // A short prefix records nothing.
  EXPECT_TRUE(switch_is_live(3, 1));
  EXPECT_EQ(switches.entries[3].live_flags, 0u);
}

} // namespace
