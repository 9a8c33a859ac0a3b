/*
 * Checks env_manager against the real process environment, using a fresh manager in each test.
 * Settings outlive the manager that made them, so the tests use variable names of their own and
 * unset or preset a variable where its earlier value matters.
 */
#include "driver/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/context.h"

namespace {

// Each record holds heap copies of a name and a value. A null value, for a variable that was
// unset, is fine to pass to free.
void free_saved_values(env_manager &manager) {
  for (env_manager::saved_value &saved : manager.saved_values) {
    free(saved.name);
    free(saved.value);
  }
  manager.saved_values.clear();
}

TEST(EnvManager, XputHandsTheTextItselfToTheEnvironment) {
  env_manager manager;
  // Static because the environment still points at this array after the test returns.
  static char text[] = "VELK_ENV_TEST_A=first";
  manager.xput(text);
  EXPECT_STREQ(getenv("VELK_ENV_TEST_A"), "first");
  // The environment entry is the text: changing it changes the variable.
  text[sizeof text - 2] = 'T';
  EXPECT_STREQ(getenv("VELK_ENV_TEST_A"), "firsT");
  EXPECT_STREQ(manager.getenv("VELK_ENV_TEST_A"), "firsT");
  EXPECT_EQ(manager.getenv("VELK_ENV_TEST_UNSET"), nullptr);
  EXPECT_TRUE(manager.saved_values.empty());
}

TEST(EnvManager, RemembersPreviousValuesWhenAsked) {
  env_manager manager;
  manager.remember_old_values = true;
  unsetenv("VELK_ENV_TEST_B");
  manager.xput("VELK_ENV_TEST_B=1");
  // This setting finds the "1" put by the one before, so the same name gets a second record.
  manager.xput("VELK_ENV_TEST_B=2");
  ASSERT_EQ(manager.saved_values.size(), 2u);
  EXPECT_STREQ(manager.saved_values[0].name, "VELK_ENV_TEST_B");
  EXPECT_EQ(manager.saved_values[0].value, nullptr);
  EXPECT_STREQ(manager.saved_values[1].value, "1");
  EXPECT_STREQ(getenv("VELK_ENV_TEST_B"), "2");
  free_saved_values(manager);
}

TEST(EnvManager, TraceLines) {
  env_manager manager;
  manager.trace_calls = true;
  manager.remember_old_values = true;
  setenv("VELK_ENV_TEST_C", "old", 1);
  testing::internal::CaptureStderr();
  manager.getenv("VELK_ENV_TEST_C");
  manager.getenv("VELK_ENV_TEST_UNSET");
  manager.xput("VELK_ENV_TEST_C=new");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "env_manager::getenv (VELK_ENV_TEST_C) -> old\n"
            "env_manager::getenv (VELK_ENV_TEST_UNSET) -> (null)\n"
            "env_manager::xput (VELK_ENV_TEST_C=new)\n"
            "saving old value: old\n");
  free_saved_values(manager);
}

TEST(EnvManager, ATextWithoutEqualsSignIsAnInternalError) {
  diagnostics::global_dc->initialize();
  env_manager manager;
  // The '=' is looked for only when old values are remembered, so this flag brings the call to the
  // assertion.
  manager.remember_old_values = true;
  EXPECT_EXIT(manager.xput("NO_EQUALS_SIGN"), ::testing::ExitedWithCode(4), "in xput, at");
}

} // namespace
