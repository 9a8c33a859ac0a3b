// process_command and the language-hook contract, with a hook of the test's
// own in the table the programs' entry point fills.
#include "driver/command-line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "driver/main.h"
#include "driver/search-paths.h"
#include "driver/switches.h"
#include "options/decode.h"
#include "options/options.h"
#include "support/alloc.h"

namespace {

int test_added_libraries;
int hook_calls;
// What the hook saw when it was called.
unsigned seen_count;
int seen_added_libraries;
int32_t seen_inputs, seen_switches;
bool seen_exec_prefix;
// The input the hook adds, and whether it marks it as its own.
const char *hook_input = "hooked.c";
bool hook_marks_input = true;

void test_hook(decoded_option **options, unsigned int *count) {
  hook_calls++;
  seen_count = *count;
  seen_added_libraries = test_added_libraries;
  seen_inputs = inputs.count;
  seen_switches = switches.count;
  seen_exec_prefix = exec_prefix != nullptr;
  // A new array: the old records and one more input.
  auto *grown =
      static_cast<decoded_option *>(checked_malloc((*count + 1) * sizeof(decoded_option)));
  memcpy(grown, *options, *count * sizeof(decoded_option));
  decoded_option &added = grown[*count];
  added = grown[0];
  added.option_index = OPTION_INDEX_INPUT_FILE;
  added.argument = added.command_line_text = added.canonical_parts[0] = hook_input;
  added.mask = hook_marks_input ? OPTF_DRIVER : 0;
  *options = grown;
  *count += 1;
  test_added_libraries += 1;
}

std::vector<decoded_option> decode(std::vector<const char *> words) {
  words.insert(words.begin(), "velk");
  words.push_back(nullptr);
  decoded_option *options;
  unsigned count;
  decode_cmdline_options(static_cast<unsigned>(words.size() - 1), words.data(), &options, &count);
  std::vector<decoded_option> out(options, options + count);
  free(options);
  return out;
}

class LanguageHook : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    diagnostics::global_dc->initialize();
    velk::obstack_begin(&options_obstack, 65536);
    language_hook = {test_hook, nullptr, &test_added_libraries};
  }
};

TEST_F(LanguageHook, RunsOnceBeforeAnyOptionIsActedOn) {
  init_options_struct();
  setenv("VELK_EXEC_PREFIX", "/opt/test/lib/velk/", 1);
  test_added_libraries = 7;
  hook_calls = 0;
  std::vector<decoded_option> options = decode({"-o", "prog", "a.c"});
  process_command(static_cast<unsigned>(options.size()), options.data());
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(seen_count, 3u);
  EXPECT_EQ(seen_added_libraries, 0);
  EXPECT_EQ(seen_inputs, 0);
  EXPECT_EQ(seen_switches, 0);
  EXPECT_TRUE(seen_exec_prefix);
  unsetenv("VELK_EXEC_PREFIX");
  EXPECT_EQ(test_added_libraries, 1);
  // The array the hook left is the one processed: its input is filed, marked
  // as the hook's own.
  ASSERT_EQ(inputs.count, 2);
  EXPECT_STREQ(inputs.entries[0].file_name, "a.c");
  EXPECT_FALSE(inputs.entries[0].added_by_driver);
  EXPECT_STREQ(inputs.entries[1].file_name, "hooked.c");
  EXPECT_TRUE(inputs.entries[1].added_by_driver);
  // Both tables end with a terminating entry.
  EXPECT_EQ(inputs.entries[2].file_name, nullptr);
  EXPECT_EQ(switches.entries[switches.count].option_text, nullptr);
}

// The standard prefix that installation directories are kept relative to is
// the executable prefix without its "/lib/velk/" tail, unless nothing would
// be left of it.
TEST_F(LanguageHook, StandardPrefixFromTheExecutablePrefix) {
  struct {
    const char *exec_prefix, *std_prefix;
  } cases[] = {
      {"/opt/x/lib/velk/", "/opt/x"},
      {"/lib/velk/", "/lib/velk/"},
      {"/opt/x/lib/velk", "/opt/x/lib/velk"},
      {"/opt/x/", "/opt/x/"},
  };
  for (const auto &c : cases) {
    init_options_struct();
    setenv("VELK_EXEC_PREFIX", c.exec_prefix, 1);
    std::vector<decoded_option> options = decode({"a.c"});
    process_command(static_cast<unsigned>(options.size()), options.data());
    EXPECT_STREQ(exec_prefix, c.exec_prefix);
    EXPECT_STREQ(relocated_std_prefix, c.std_prefix) << c.exec_prefix;
  }
  unsetenv("VELK_EXEC_PREFIX");
}

// The whole run in a child process: an input the hook adds does not count
// toward the rule on -o with several files; one it does not mark does.
TEST_F(LanguageHook, AddedInputsDoNotCountTowardTheOutputRule) {
  auto run = [](bool marked) {
    hook_marks_input = marked;
    setenv("LC_ALL", "C", 1);
    const char *words[] = {"velk", "-###", "-c", "-o", "out.o", "a.c", nullptr};
    int status = run_driver(6, const_cast<char **>(words));
    exit(status == 0 || status == 1 ? 42 : 43);
  };
  EXPECT_EXIT(run(true), ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(run(false), ::testing::ExitedWithCode(1),
              "cannot specify '-o' with '-c', '-S' or '-E' with multiple files");
}

// Also an input the hook adds after the user's, in a language of its own
// (here the -x in force at the end of the command line).
TEST_F(LanguageHook, AddedInputsInAnotherLanguageDoNotCountEither) {
  auto run = [](bool marked) {
    hook_marks_input = marked;
    hook_input = "hooked.s";
    setenv("LC_ALL", "C", 1);
    const char *words[] = {"velk", "-###", "-c", "-o", "out.o", "a.c", "-x", "assembler",
                           nullptr};
    int status = run_driver(8, const_cast<char **>(words));
    exit(status == 0 || status == 1 ? 42 : 43);
  };
  EXPECT_EXIT(run(true), ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(run(false), ::testing::ExitedWithCode(1),
              "cannot specify '-o' with '-c', '-S' or '-E' with multiple files");
}

} // namespace
