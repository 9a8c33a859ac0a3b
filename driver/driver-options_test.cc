// The driver option handler, run through process_command on decoded
// command lines.
#include "driver/driver-options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "driver/command-line.h"
#include "driver/search-paths.h"
#include "driver/switches.h"
#include "options/decode.h"
#include "options/options.h"
#include "support/scratch.h"

namespace {

// A copy of a recorded switch with owned strings, so whole lists compare with == and the result
// does not depend on the global switch table.
struct switch_view {
  std::string text;
  std::vector<std::string> args;
  bool validated;
  bool known;
  bool operator==(const switch_view &) const = default;
};

// The options write globals that last for the whole test program, so each run has to start from
// the defaults. The switch and input lists are not reset here; process_command starts them afresh.
void reset_driver_state() {
  assembler_option_list.clear();
  preprocessor_option_list.clear();
  linker_option_list.clear();
  link_hardening_blocked = static_link_given = false;
  // The list is an owned heap copy or null, and free takes both.
  free(offload_target_list);
  offload_target_list = nullptr;
  save_temps_mode = 0;
  save_temps_overrides_dumpdir = false;
  current_language = nullptr;
  last_language_input_count = -1;
  compare_debug_mode = 0;
  compare_debug_option = nullptr;
  compare_debug_second_given = false;
  output_option_given = compile_only_given = false;
  output_file_name = nullptr;
  dump_directory = dump_base = dump_base_extension = nullptr;
  user_specs_list = nullptr;
  help_requested = version_requested = false;
  subprocess_help_kind = 0;
}

class DriverOptions : public ::testing::Test {
protected:
  // Runs once for all tests of the suite: the diagnostics context and the options obstack must
  // exist before the first command line is decoded.
  static void SetUpTestSuite() {
    diagnostics::global_dc->initialize();
    velk::obstack_begin(&options_obstack, 65536);
  }
  void SetUp() override { reset_driver_state(); }

  // Runs one command line from decoding to process_command. The driver state keeps pointers to the
  // argument texts, so the words must outlive the checks; string literals do.
  void process(std::vector<const char *> words) {
    // Option values from the previous run would otherwise carry over into this one.
    init_options_struct();
    words.insert(words.begin(), "velk");
    // Like argv, the array ends in a null pointer, which the count passed below leaves out.
    words.push_back(nullptr);
    decoded_option *options;
    unsigned count;
    decode_cmdline_options(static_cast<unsigned>(words.size() - 1), words.data(), &options,
                           &count);
    process_command(count, options);
    free(options);
  }
  static std::vector<switch_view> recorded_switches() {
    std::vector<switch_view> out;
    for (int32_t i = 0; i < switches.count; i++) {
      const switch_entry &e = switches.entries[i];
      switch_view v{e.option_text, {}, e.is_validated, e.is_known};
      // switch_args is either null, for a switch without arguments, or a null-terminated array.
      for (const char **a = e.switch_args; a && *a; a++)
        v.args.push_back(*a);
      out.push_back(v);
    }
    return out;
  }
  static std::vector<std::string> input_names() {
    std::vector<std::string> out;
    // Each input reads "name|language", with nothing after the bar when no language is set, so
    // "a.o|" has none and "-lm|*" has "*".
    for (int32_t i = 0; i < inputs.count; i++)
      out.push_back(std::string(inputs.entries[i].file_name) + "|" +
                    (inputs.entries[i].language_name ? inputs.entries[i].language_name : ""));
    return out;
  }
  static std::vector<std::string> texts(const std::vector<char *> &list) {
    return std::vector<std::string>(list.begin(), list.end());
  }
};

TEST_F(DriverOptions, AssemblerAndPreprocessorTextsAreSplitAtEveryComma) {
  // The doubled comma yields an empty text of its own, while the -Xassembler argument "-c,d" stays
  // in one piece. None of these options is recorded as a switch.
  process({"-Wa,-a,,-b", "-Xassembler", "-c,d", "-Wp,-DX,-DY", "-Xpreprocessor", "-P"});
  EXPECT_EQ(texts(assembler_option_list), (std::vector<std::string>{"-a", "", "-b", "-c,d"}));
  EXPECT_EQ(texts(preprocessor_option_list), (std::vector<std::string>{"-DX", "-DY", "-P"}));
  EXPECT_TRUE(recorded_switches().empty());
}

TEST_F(DriverOptions, LinkerTextsKeepTheirPlaceAmongTheInputs) {
  // "-z" and "now" must come out between a.o and -lm, the place where -Wl stood.
  process({"a.o", "-Wl,-z,now", "-lm", "-Xlinker", "--gc", "b.o"});
  EXPECT_EQ(input_names(), (std::vector<std::string>{"a.o|", "-z|*", "now|*", "-lm|*",
                                                     "--gc|*", "b.o|"}));
  EXPECT_FALSE(link_hardening_blocked);
  // Runs without a reset: the input list holds only the new inputs, and the flag was still false,
  // so "-z,lazy" must be what sets it.
  process({"-Wl,-z,lazy"});
  EXPECT_EQ(input_names(), (std::vector<std::string>{"-z|*", "lazy|*"}));
  EXPECT_TRUE(link_hardening_blocked);
}

TEST_F(DriverOptions, LinkHardeningIsBlockedByOtherLinkOptions) {
  // The table holds both spellings of the linker keywords, as separate -z arguments and inside
  // -Wl, with "now" and "relro" as the values that must not block.
  struct {
    std::vector<const char *> words;
    bool blocked;
  } cases[] = {
      {{"-r"}, true},          {{"-shared"}, true},          {{"-pie"}, true},
      {{"-no-pie"}, true},     {{"-z", "lazy"}, true},       {{"-z", "norelro"}, true},
      {{"-z", "now"}, false},  {{"-Wl,-z,norelro"}, true},   {{"-Wl,-z,relro"}, false},
  };
  for (const auto &c : cases) {
    // The flag is never cleared by an option, so without this reset the first blocking case would
    // make all later ones read true.
    reset_driver_state();
    process(c.words);
    EXPECT_EQ(link_hardening_blocked, c.blocked) << c.words[0];
  }
}

TEST_F(DriverOptions, SaveTempsModes) {
  // In the -dumpdir case the override ends up false because -dumpdir comes last. In the case
  // before it, the trailing plain -save-temps leaves the override of -save-temps=obj in place.
  struct {
    std::vector<const char *> words;
    int mode;
    bool overrides;
  } cases[] = {
      // After process_command any nonzero mode reads 2; the directory
      // choice has gone into the dump naming.
      {{"-save-temps"}, 2, false},
      {{"-save-temps=cwd"}, 2, true},
      {{"-save-temps=obj", "-save-temps"}, 2, true},
      {{"-save-temps=object", "-dumpdir", "d/"}, 2, false},
      {{"-o", "x"}, 0, false},
  };
  for (const auto &c : cases) {
    reset_driver_state();
    process(c.words);
    EXPECT_EQ(save_temps_mode, c.mode) << c.words[0];
    EXPECT_EQ(save_temps_overrides_dumpdir, c.overrides) << c.words[0];
  }
}

// The handler on its own, before process_command folds the directory choice
// into the dump naming: a later -save-temps= sets the mode, a later
// -save-temps keeps the one an earlier -save-temps= chose.
TEST_F(DriverOptions, SaveTempsModeAsTheHandlerLeavesIt) {
  struct {
    std::vector<const char *> words;
    int mode;
  } cases[] = {
      {{"-save-temps", "-save-temps=obj"}, 3},
      {{"-save-temps=obj", "-save-temps"}, 3},
      {{"-save-temps", "-save-temps=cwd"}, 1},
      {{"-save-temps=cwd", "-save-temps"}, 1},
      {{"-save-temps=cwd", "-save-temps=object"}, 3},
      {{"-save-temps"}, 2},
  };
  for (const auto &c : cases) {
    reset_driver_state();
    init_options_struct();
    std::vector<const char *> words = c.words;
    words.insert(words.begin(), "velk");
    words.push_back(nullptr);
    decoded_option *options;
    unsigned count;
    decode_cmdline_options(static_cast<unsigned>(words.size() - 1), words.data(), &options,
                           &count);
    // Starts at 1 because entry 0 is the program name. The arguments are the exact globals that
    // the handler's assertion asks for.
    for (unsigned i = 1; i < count; i++)
      driver_handle_option(&current_options, &explicit_options, &options[i], OPTF_DRIVER,
                           diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                           &driver_option_handlers, diagnostics::global_dc, nullptr);
    free(options);
    EXPECT_EQ(save_temps_mode, c.mode) << c.words[0] << " " << c.words.back();
  }
}

// With nothing to compile, a request for help or a version gets the one
// dummy input through which the compilers proper print theirs.
TEST_F(DriverOptions, HelpAndVersionAloneGetTheDummyInput) {
  // The dummy input has language c even after -x c++. A real input such as a.c replaces it, and -v
  // alone is no request that needs one.
  struct {
    std::vector<const char *> words;
    std::vector<std::string> inputs;
  } cases[] = {
      {{"--version"}, {"help-dummy|c"}},
      {{"--help"}, {"help-dummy|c"}},
      {{"--target-help"}, {"help-dummy|c"}},
      {{"--help=common"}, {"help-dummy|c"}},
      {{"-x", "c++", "--version"}, {"help-dummy|c"}},
      {{"--version", "a.c"}, {"a.c|"}},
      {{"-v"}, {}},
  };
  for (const auto &c : cases) {
    reset_driver_state();
    process(c.words);
    EXPECT_EQ(input_names(), c.inputs) << c.words[0];
    // Inputs from the command line and the dummy alike must not carry the mark of inputs added by
    // the driver.
    for (int32_t i = 0; i < inputs.count; i++)
      EXPECT_FALSE(inputs.entries[i].added_by_driver);
  }
}

TEST_F(DriverOptions, SwitchesAsTheSpecsSeeThem) {
  // Covers the ways an option is recorded: -o with a separate argument, -L and -F joined to
  // theirs, and the rest in canonical form.
  process({"-o", "out", "-Ldir", "-F", "fw", "-pipe", "-static", "-fcompare-debug-second",
           "-gcodeview"});
  // The texts have no leading dash. Of these options only -pipe is validated by the handler; the
  // others are just known.
  std::vector<switch_view> expected = {
      {"o", {"out"}, false, true},  {"Ldir", {}, false, true},
      {"Ffw", {}, false, true},     {"pipe", {}, true, true},
      {"static", {}, false, true},  {"fcompare-debug-second", {}, false, true},
      {"gcodeview", {}, false, true}};
  EXPECT_EQ(recorded_switches(), expected);
  EXPECT_TRUE(output_option_given);
  EXPECT_STREQ(output_file_name, "out");
  EXPECT_TRUE(static_link_given);
  EXPECT_TRUE(compare_debug_second_given);
  EXPECT_EQ(compare_debug_mode, 0);
  // -gcodeview appears twice in the results, as a switch above and as this linker input.
  EXPECT_EQ(input_names(), (std::vector<std::string>{"--pdb=|*"}));
}

TEST_F(DriverOptions, UnknownOptionsBecomeSwitches) {
  process({"-Wno-no-such-warning", "-fno-such-flag-at-all", "-mthumb-no-such"});
  auto found = recorded_switches();
  // An assertion and not an expectation, because the checks below index the first three elements.
  ASSERT_EQ(found.size(), 3u);
  // An unknown -Wno- option is left to the compilers proper; any other
  // unknown option may still be defined by a specs file.
  EXPECT_EQ(found[0], (switch_view{"Wno-no-such-warning", {}, false, true}));
  EXPECT_EQ(found[1], (switch_view{"fno-such-flag-at-all", {}, false, false}));
  EXPECT_EQ(found[2], (switch_view{"mthumb-no-such", {}, false, false}));
}

TEST_F(DriverOptions, OffloadTargets) {
  // An argument that starts with a dash is options only, so it gives a switch and leaves the
  // target list null.
  process({"-foffload=-O2"});
  EXPECT_EQ(recorded_switches(),
            (std::vector<switch_view>{{"foffload-options=-O2", {}, false, true}}));
  EXPECT_EQ(offload_target_list, nullptr);

  reset_driver_state();
  testing::internal::CaptureStderr();
  // "default" leaves the list null, then "x" is refused with an error and a note, and the list
  // becomes empty but not null.
  process({"-foffload=default,x"});
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("not configured to support"), std::string::npos) << messages;
  EXPECT_NE(messages.find("valid"), std::string::npos) << messages;
  ASSERT_NE(offload_target_list, nullptr);
  EXPECT_STREQ(offload_target_list, "");

  reset_driver_state();
  process({"-foffload=disable"});
  ASSERT_NE(offload_target_list, nullptr);
  EXPECT_STREQ(offload_target_list, "");
  reset_driver_state();
  // The order matters: "default" coming last removes the empty list that "disable" made.
  process({"-foffload=disable", "-foffload=default"});
  EXPECT_EQ(offload_target_list, nullptr);
}

TEST_F(DriverOptions, LanguageSelection) {
  // The language applies to the inputs after it, so "a" is compiled as c and "b" goes back to
  // having none.
  process({"-x", "c", "a", "-x", "none", "b"});
  EXPECT_EQ(input_names(), (std::vector<std::string>{"a|c", "b|"}));
  EXPECT_EQ(current_language, nullptr);
  // -x none resets the language without touching the input count it was
  // given at.
  EXPECT_EQ(last_language_input_count, 0);
}

TEST_F(DriverOptions, CompareDebug) {
  // The plain form stands for -fcompare-debug=-gtoggle, and that longer spelling is what gets
  // recorded.
  process({"-fcompare-debug"});
  EXPECT_EQ(compare_debug_mode, 1);
  EXPECT_STREQ(compare_debug_option, "-gtoggle");
  EXPECT_EQ(recorded_switches(),
            (std::vector<switch_view>{{"fcompare-debug=-gtoggle", {}, false, true}}));
  EXPECT_NE(getenv("SOURCE_DATE_EPOCH"), nullptr);
  reset_driver_state();
  // The handler gives -1 for the negative form; after process_command the mode reads 0.
  process({"-fno-compare-debug"});
  EXPECT_EQ(compare_debug_mode, 0);
  EXPECT_EQ(compare_debug_option, nullptr);
}

// -fhardened asks the link for a position-independent program with full
// relocation read-only, unless other link options say otherwise.
TEST_F(DriverOptions, HardenedLinkOptions) {
  // The link options are added behind the last input, although -fhardened stands between the two
  // files.
  process({"a.o", "-fhardened", "b.o"});
  EXPECT_EQ(input_names(),
            (std::vector<std::string>{"a.o|", "b.o|", "-z|*", "now|*", "-z|*", "relro|*"}));
  auto found = recorded_switches();
  ASSERT_EQ(found.size(), 2u);
  // The added -pie comes after the switch from the command line. It is validated but not known,
  // unlike a -pie that passes through the handler.
  EXPECT_EQ(found[1], (switch_view{"pie", {}, true, false}));
  // Each of these options follows -fhardened and still prevents the additions, so the decision is
  // made after the whole line was read.
  for (const char *other : {"-static", "-shared", "-r"}) {
    reset_driver_state();
    // The output is captured and dropped; only the inputs and switches are checked.
    testing::internal::CaptureStderr();
    process({"a.o", "-fhardened", other});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(input_names(), (std::vector<std::string>{"a.o|"})) << other;
    for (const switch_view &v : recorded_switches())
      EXPECT_NE(v.text, "pie") << other;
  }
}

TEST_F(DriverOptions, GtoggleFlipsTheDebugLevel) {
  // Toggling a level of 0 gives 2, and toggling any other level gives 0: -g1 goes to 0 just as -g
  // does, whose own level is 2.
  struct {
    std::vector<const char *> words;
    int level;
  } cases[] = {
      {{"-gtoggle"}, 2},
      {{"-g", "-gtoggle"}, 0},
      {{"-g1", "-gtoggle"}, 0},
      {{"-g"}, 2},
      {{"-O2"}, 0},
  };
  for (const auto &c : cases) {
    reset_driver_state();
    process(c.words);
    EXPECT_EQ(current_options.debug_info_level, c.level) << c.words[0];
  }
}

// Undefined spec variables are allowed for the runs that only ask the
// programs about themselves.
TEST_F(DriverOptions, UndefinedSpecVariablesAllowedForSelfQueries) {
  // An input file makes the answer false. Combining --help with --version keeps it true, but
  // combining -v with --version does not.
  struct {
    std::vector<const char *> words;
    bool allowed;
  } cases[] = {
      {{"-v"}, true},          {{"--help"}, true},        {{"--version"}, true},
      {{"--help", "--version"}, true}, {{"-v", "a.c"}, false}, {{"--help", "a.c"}, false},
      {{"-v", "--version"}, false}, {{"a.c"}, false},
  };
  for (const auto &c : cases) {
    reset_driver_state();
    process(c.words);
    EXPECT_EQ(undefined_spec_vars_allowed, c.allowed) << c.words[0] << " " << c.words.back();
  }
}

// -fcompare-debug makes the time of the build fixed for both compilations,
// but a value the caller set wins.
TEST_F(DriverOptions, SourceDateEpochIsSetWithoutOverwriting) {
  // A value inherited from the environment or left by another test would hide whether this run
  // sets one.
  unsetenv("SOURCE_DATE_EPOCH");
  process({"-O2"});
  EXPECT_EQ(getenv("SOURCE_DATE_EPOCH"), nullptr);
  // The clock is read on both sides of the run, so the value is checked against a range and not
  // against one exact second.
  long long before = static_cast<long long>(time(nullptr));
  process({"-fcompare-debug=-g0"});
  long long after = static_cast<long long>(time(nullptr));
  ASSERT_NE(getenv("SOURCE_DATE_EPOCH"), nullptr);
  long long value = atoll(getenv("SOURCE_DATE_EPOCH"));
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
  // The 1 forces the value in, replacing the time stored by the previous run.
  setenv("SOURCE_DATE_EPOCH", "5", 1);
  reset_driver_state();
  process({"-fcompare-debug"});
  EXPECT_STREQ(getenv("SOURCE_DATE_EPOCH"), "5");
  // The environment is shared by the whole test program, so the variable is removed again for the
  // tests that follow.
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST_F(DriverOptions, BDirectoriesGetATrailingSlashOnlyWhenTheyExist) {
  std::string pattern = scratch::pattern("driver-options");
  // mkdtemp writes the final name into the pattern itself, so it needs the writable buffer. The
  // directory must really exist for the slash to be added.
  std::string dir = mkdtemp(pattern.data());
  // Emptying the list first makes the two -B prefixes its first entries.
  exec_search_path.first_entry = nullptr;
  process({"-B", dir.c_str(), "-Bpre-"});
  ASSERT_NE(exec_search_path.first_entry, nullptr);
  EXPECT_EQ(std::string(exec_search_path.first_entry->prefix), dir + "/");
  // "pre-" is no directory and keeps its text. It stands second, so prefixes of equal priority
  // stay in command-line order.
  EXPECT_STREQ(exec_search_path.first_entry->next->prefix, "pre-");
  EXPECT_EQ(exec_search_path.first_entry->priority, 0);
  rmdir(dir.c_str());
}

TEST_F(DriverOptions, CallsOutsideTheDriverSetUpAreInternalErrors) {
  decoded_option record{};
  record.option_index = OPT_pipe;
  // An options structure other than current_options breaks the handler's precondition, so the call
  // must stop before it looks at OPT_pipe.
  options_struct other{};
  // After earlier errors an internal error only says it is confused.
  diagnostics::global_dc->counters().reset_all();
  // The call runs in a child process, which has to end with status 4 and name the handler in its
  // message, so the test program itself goes on.
  EXPECT_EXIT(driver_handle_option(&other, &explicit_options, &record, OPTF_DRIVER,
                                   diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                   nullptr, diagnostics::global_dc, nullptr),
              ::testing::ExitedWithCode(4), "in driver_handle_option");
}

} // namespace
