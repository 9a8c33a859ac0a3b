// -dumpspecs against the golden file, and reading that output back as a
// specs file. A program of its own: the built-in specs must be untouched.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "driver/compilers.h"
#include "support/capture-output.h"
#include "driver/multilib.h"
#include "driver/specs.h"
#include "support/scratch.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts the driver sets while it starts, before -dumpspecs can act.
void set_startup_texts() {
  set_static_spec(&version_spec, "16.2.0", false);
  assemble_multilib_strings();
}

std::string dump_to_string() { return capture_output([](FILE *out) { print_dumpspecs(out); }); }

TEST(DumpSpecs, MatchesTheGoldenFileByteForByte) {
  set_startup_texts();
  std::string golden = read_file(VELK_SOURCE_DIR "/tests/specs/dumpspecs.golden");
  ASSERT_FALSE(golden.empty());
  std::string dump = dump_to_string();
  EXPECT_EQ(dump.size(), golden.size());
  EXPECT_TRUE(dump == golden) << "first difference at byte "
                              << std::mismatch(dump.begin(), dump.end(), golden.begin(),
                                               golden.end())
                                         .first -
                                     dump.begin();
  // A second dump prints the same: the built-in specs are installed once.
  EXPECT_TRUE(dump_to_string() == dump);
}

TEST(DumpSpecs, ReadsBackAsASpecsFile) {
  set_startup_texts();
  std::string dump = dump_to_string();
  std::map<std::string, std::string> before;
  for (spec_entry *e = spec_list; e; e = e->next)
    before[e->name] = *e->text_slot;
  std::string link = link_command_spec;

  std::string path = scratch::pattern("dumpspecs");
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
  close(fd);
  copy_default_compilers();
  read_specs_file(path.c_str(), false, false);
  unlink(path.c_str());

  int n = 0;
  for (spec_entry *e = spec_list; e; e = e->next, n++) {
    std::string expected = before[e->name];
    // Blanks at the start of a text are skipped when it is read.
    expected.erase(0, expected.find_first_not_of(" \t\n"));
    EXPECT_EQ(*e->text_slot, expected) << e->name;
  }
  EXPECT_EQ(n, builtin_spec_count + 1);
  EXPECT_EQ(link_command_spec, link);
  EXPECT_EQ(n_compilers, builtin_compiler_count);
}

} // namespace
