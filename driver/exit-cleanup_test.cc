// The exit-time clean-up, in a program of its own: whether the run reached
// its end (final_exit_code) is process-wide state that no other test may set
// first.
#include "driver/exit.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "driver/temp-queues.h"
#include "driver/test-support.h"

namespace {

using driver_test::exists;

class ExitCleanUp : public ::testing::Test {
protected:
  static void SetUpTestSuite() { program_name = "velk"; }
  void SetUp() override {
    dir = driver_test::make_scratch_dir("velk-exit");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    ASSERT_EQ(driver_test::remove_scratch_dir(dir), 0);
  }
  std::string make_file(const char *name) { return driver_test::make_empty_file(dir, name); }
  std::string dir;
};

TEST_F(ExitCleanUp, FailureDeleteFilesGoUnlessTheRunReachedItsEnd) {
  // A run that ends early (a fatal error): outputs go with the temporaries.
  std::string temp = make_file("t.s");
  std::string output = make_file("o.o");
  EXPECT_EXIT(
      {
        atexit(delete_temp_files_at_exit);
        queue_temp_file(temp.c_str(), true, true);
        queue_temp_file(output.c_str(), false, true);
        fatal_error(UNKNOWN_LOCATION, "stop here");
      },
      ::testing::ExitedWithCode(1), "fatal error: stop here");
  EXPECT_FALSE(exists(temp));
  EXPECT_FALSE(exists(output));

  // A run that reached its end keeps its outputs.
  temp = make_file("t2.s");
  output = make_file("o2.o");
  EXPECT_EXIT(
      {
        atexit(delete_temp_files_at_exit);
        queue_temp_file(temp.c_str(), true, true);
        queue_temp_file(output.c_str(), false, true);
        exit(final_exit_code());
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_FALSE(exists(temp));
  EXPECT_TRUE(exists(output));
}

}  // namespace
