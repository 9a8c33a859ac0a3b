#include "options/common-handler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "options/sanitizers.h"

namespace {

bool accept_unknown(const decoded_option *) { return true; }
void ignore_wrong_lang(const decoded_option *, uint32_t) {}

const option_handler_set common_only = {
    accept_unknown, ignore_wrong_lang, nullptr, 1, {{common_handle_option, OPTF_COMMON}}};

class CommonHandler : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    program_name = "common-handler_test";
    diagnostics::global_dc->initialize();
  }
  static void TearDownTestSuite() { diagnostics::global_dc->finish(); }
  void SetUp() override {
    obstack_init(&options_obstack);
    init_options_struct();
  }
  void TearDown() override { obstack_free(&options_obstack, nullptr); }
  static int errors() {
    return diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error);
  }
  // Decodes and handles WORDS as a driver command line does.
  void handle(std::initializer_list<const char *> words) {
    const char *argv[8];
    size_t n = 0;
    for (const char *w : words)
      argv[n++] = w;
    argv[n] = nullptr;
    decoded_option record;
    decode_cmdline_option(argv, &record);
    // The options of the compilers proper are of another class than the
    // driver's; this test handles them as a compiler would.
    ASSERT_EQ(record.errors & ~DECODE_ERR_WRONG_LANG, 0) << argv[0];
    ASSERT_TRUE(run_option_handlers(&current_options, &explicit_options, &record, OPTF_DRIVER,
                                    diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                    &common_only, false, diagnostics::global_dc));
  }
};

struct debug_case {
  const char *first;
  const char *second; // or none
  int write_symbols;
  int explicit_symbols;
  int debug_level;
  int errors;
};

TEST_F(CommonHandler, DebugFormatsAndLevels) {
  const debug_case cases[] = {
      {"-g", nullptr, DWARF2_DEBUG, NO_DEBUG, 2, 0},
      {"-g3", nullptr, DWARF2_DEBUG, NO_DEBUG, 3, 0},
      {"-g0", nullptr, DWARF2_DEBUG, NO_DEBUG, 0, 0},
      {"-g4", nullptr, DWARF2_DEBUG, NO_DEBUG, 0, 1},
      {"-gx", nullptr, DWARF2_DEBUG, NO_DEBUG, 0, 1},
      {"-gdwarf", nullptr, DWARF2_DEBUG, DWARF2_DEBUG, 2, 0},
      {"-gdwarf", "-gbtf", DWARF2_DEBUG | BTF_DEBUG, DWARF2_DEBUG | BTF_DEBUG, 2, 0},
      {"-gdwarf", "-gctf", DWARF2_DEBUG | CTF_DEBUG, DWARF2_DEBUG | CTF_DEBUG, 2, 0},
      {"-gdwarf", "-gvms", VMS_DEBUG, VMS_DEBUG, 2, 1},
      // A plain -g after BTF adds DWARF to the explicit choice.
      {"-gbtf", "-g", DWARF2_DEBUG | BTF_DEBUG, DWARF2_DEBUG | BTF_DEBUG, 2, 0},
      {"-g", "-gvms", VMS_DEBUG, VMS_DEBUG, 2, 0},
      {"-gvms", "-gcodeview", CODEVIEW_DEBUG, CODEVIEW_DEBUG, 2, 1},
      {"-gbtf1", nullptr, BTF_DEBUG, BTF_DEBUG, 2, 1},
      {"-gvms1", nullptr, VMS_DEBUG, VMS_DEBUG, 1, 0},
      // -gdwarf with a level is ambiguous and does nothing.
      {"-gdwarf4", nullptr, NO_DEBUG, NO_DEBUG, 0, 1},
  };
  for (const debug_case &c : cases) {
    TearDown();
    SetUp();
    int before = errors();
    handle({c.first});
    if (c.second)
      handle({c.second});
    EXPECT_EQ(current_options.write_symbols, c.write_symbols) << c.first << " " << c.second;
    EXPECT_EQ(explicit_options.write_symbols, c.explicit_symbols) << c.first << " " << c.second;
    EXPECT_EQ(current_options.debug_info_level, c.debug_level) << c.first << " " << c.second;
    EXPECT_EQ(errors() - before, c.errors) << c.first << " " << c.second;
  }
}

TEST_F(CommonHandler, CtfLevelIsItsOwn) {
  handle({"-gctf1"});
  EXPECT_EQ(current_options.ctf_debug_info_level, 1);
  // CTF output needs at least the normal debug level.
  EXPECT_EQ(current_options.debug_info_level, 2);
  handle({"-gctf0"});
  EXPECT_EQ(current_options.ctf_debug_info_level, 0);
}

TEST_F(CommonHandler, RejectedDwarfVersionKeepsThePreviousOne) {
  handle({"-gdwarf-4"});
  EXPECT_EQ(current_options.dwarf_version, 4);
  int before = errors();
  handle({"-gdwarf-6"});
  EXPECT_EQ(errors() - before, 1);
  EXPECT_EQ(current_options.dwarf_version, 4);
  EXPECT_EQ(current_options.write_symbols, DWARF2_DEBUG);
  handle({"-gdwarf-3"});
  EXPECT_EQ(current_options.dwarf_version, 3);
}

TEST_F(CommonHandler, KernelAddressClearsParametersNotSetByTheUser) {
  current_options.param_asan_globals = 1;
  current_options.param_asan_stack = 1;
  current_options.param_hwasan_instrument_stack = 1;
  handle({"--param=asan-stack=1"});
  handle({"-fsanitize=kernel-address"});
  EXPECT_EQ(current_options.flag_sanitize, 0x5u);
  EXPECT_EQ(explicit_options.flag_sanitize, 1u);
  EXPECT_EQ(current_options.param_asan_globals, 0);
  EXPECT_EQ(current_options.param_asan_stack, 1);
  EXPECT_EQ(current_options.param_hwasan_instrument_stack, 1);
  handle({"-fsanitize=kernel-hwaddress"});
  EXPECT_EQ(current_options.param_hwasan_instrument_stack, 0);
}

TEST_F(CommonHandler, SanitizeTrapPlainForm) {
  handle({"-fsanitize-trap"});
  EXPECT_EQ(current_options.flag_sanitize_trap, SANITIZE_TRAP_ALL);
  current_options.flag_sanitize_trap |= 0x4000000000;
  handle({"-fno-sanitize-undefined-trap-on-error"});
  EXPECT_EQ(current_options.flag_sanitize_trap, 0x4000000000u);
}

TEST_F(CommonHandler, ImpliedOptionsUnlessSetByTheUser) {
  handle({"-Wno-unused-label"});
  handle({"-Wunused"});
  EXPECT_EQ(current_options.warn_unused_function, 1);
  EXPECT_EQ(current_options.warn_unused_variable, 1);
  EXPECT_EQ(current_options.warn_unused_label, 0);
  // -Wextra implies -Wunused-parameter only together with -Wunused.
  handle({"-Wextra"});
  EXPECT_EQ(current_options.warn_sign_compare, 1);
  EXPECT_EQ(current_options.warn_unused_parameter, 1);
  // Chains: -Wextra gives -Wuninitialized, which gives -Wmaybe-uninitialized.
  EXPECT_EQ(current_options.warn_maybe_uninitialized, 1);
  // Generated options do not count as set by the user.
  EXPECT_EQ(explicit_options.warn_sign_compare, 0);
}

TEST_F(CommonHandler, ExtraWithoutUnusedLeavesUnusedParameter) {
  handle({"-Wextra"});
  EXPECT_EQ(current_options.warn_unused_parameter, 0);
  handle({"-funroll-all-loops"});
  EXPECT_EQ(current_options.flag_unroll_loops, 1);
  EXPECT_EQ(current_options.flag_web, 1);
}

TEST_F(CommonHandler, DiagnosticsSettings) {
  diagnostics::context &dc = *diagnostics::global_dc;
  handle({"-freport-bug"});
  EXPECT_TRUE(dc.m_report_bug);
  handle({"-fno-report-bug"});
  EXPECT_FALSE(dc.m_report_bug);
  handle({"-Wfatal-errors"});
  EXPECT_TRUE(dc.m_fatal_errors);
  handle({"-fmax-errors=7"});
  EXPECT_EQ(dc.m_max_errors, 7u);
  dc.m_fatal_errors = false;
  dc.m_max_errors = 0;
  handle({"--help=warnings"});
  EXPECT_EQ(current_options.exit_after_options, 1);
  ASSERT_GE(help_option_arguments.count, 1u);
  EXPECT_STREQ(help_option_arguments.items[help_option_arguments.count - 1], "warnings");
}

TEST_F(CommonHandler, CommaSeparatedItems) {
  struct items_case {
    const char *text;
    std::string joined; // the items separated by '|'
  } cases[] = {
      {"a,b", "a|b"},
      {"a\\,b,c", "a,b|c"},
      {"a,,b", "a||b"},
      {"a,", "a"},
      {"", ""},
  };
  for (const items_case &c : cases) {
    deferred_option_vec *vec = nullptr;
    append_comma_separated_items(&vec, OPT_Wattributes_, c.text);
    ASSERT_NE(vec, nullptr);
    std::string joined;
    for (size_t i = 0; i < vec->count; i++)
      joined += (i ? "|" : "") + std::string(vec->items[i].arg);
    EXPECT_EQ(joined, c.joined) << c.text;
    std::free(vec->items);
    std::free(vec);
  }
}

TEST_F(CommonHandler, AlignValues) {
  struct align_case {
    const char *text;
    bool ok;
    int first;
  } cases[] = {
      {"16", true, 16},           {"16:8", true, 16},  {"1:2:3:4", true, 1},
      {"65536", true, 65536},     {"65537", false, 0}, {"1:2:3:4:5", false, 0},
      {"", false, 0},             {"8:", false, 0},    {"x", false, 0},
      {"99999999999999", false, 0},
  };
  for (const align_case &c : cases) {
    int before = errors();
    int first = 0;
    EXPECT_EQ(parse_align_values(UNKNOWN_LOCATION, c.text, "loops", &first), c.ok) << c.text;
    EXPECT_EQ(errors() - before, c.ok ? 0 : 1) << c.text;
    if (c.ok)
      EXPECT_EQ(first, c.first) << c.text;
  }
}

TEST_F(CommonHandler, DiagnosticOutputBaseName) {
  current_options.main_input_basename = "main";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "main");
  current_options.opt_dumpbase = "b";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "b");
  current_options.opt_dumpdir = "d/";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "d/b");
  current_options.opt_dumpbase = "x/b";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "x/b");
}

} // namespace
