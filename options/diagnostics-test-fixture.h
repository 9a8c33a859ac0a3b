// The fixture of the option tests whose code reports through the global
// diagnostics context: the context is set up once per suite under the
// program name the suite gives, and finished after its last test.
#pragma once

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"

class diagnostics_suite : public ::testing::Test {
protected:
  // Called from the suite's SetUpTestSuite with the name its messages carry.
  static void start_suite(const char *program) {
    program_name = program;
    diagnostics::global_dc->initialize();
  }
  static void TearDownTestSuite() { diagnostics::global_dc->finish(); }
  // The errors reported so far.
  static int errors() {
    return diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error);
  }
};
