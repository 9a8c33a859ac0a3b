/*
 * Feeds command-line words to the option decoder and dispatcher, then checks what the common
 * handler left behind. Most tests go through the fixture's handle(), which decodes one option and
 * runs it with a handler set that holds only common_handle_option; a few build a record and call
 * the handler directly, to choose a value or language mask that this path does not give. Results
 * are read from current_options, from explicit_options, which tells the user's own choices from
 * derived ones, and from the global diagnostics context. The option structures are set up afresh
 * for each test, but tests that change the diagnostics context have to put its settings back
 * themselves.
 */
#include "options/common-handler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "options/diagnostics-test-fixture.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/text-sink.h"
#include "options/sanitizers.h"

namespace {

bool accept_unknown(const decoded_option *) { return true; }
void ignore_wrong_lang(const decoded_option *, uint32_t) {}

// The count 1 has to match the number of entries in the braces. With this one entry, an option can
// reach no other handler, so every effect seen in the tests comes from common_handle_option or
// from what it calls.
const option_handler_set common_only = {
    accept_unknown, ignore_wrong_lang, nullptr, 1, {{common_handle_option, OPTF_COMMON}}};

class CommonHandler : public diagnostics_suite {
protected:
  static void SetUpTestSuite() { start_suite("common-handler_test"); }
  void SetUp() override {
    // An obstack must be initialized before anything is allocated from it, so this comes ahead of
    // the setup of the options.
    obstack_init(&options_obstack);
    init_options_struct();
  }
  // Frees the heap vectors that handled options left in current_options, then the obstack. Tests
  // may also call it in mid-run, followed by SetUp, to get a fresh option state.
  void TearDown() override {
    // The vectors of the options kept for later, and those of the handler.
    deferred_option_vec *vectors[] = {current_options.flag_ignored_attributes,
                                      current_options.flag_instrument_functions_exclude_files,
                                      current_options.flag_instrument_functions_exclude_functions};
    for (deferred_option_vec *vec : vectors)
      free_vec(vec);
    // Options of kind VAR_DEFERRED are found through the option table, so a new option of that
    // kind is cleaned up without a change here.
    for (size_t i = 0; i < option_table_size; i++)
      if (option_table[i].var_kind == VAR_DEFERRED) {
        // option_variable gives the address of the option's field within current_options. The
        // field holds a vector pointer, hence the pointer to pointer, which also lets the field be
        // nulled after the free so that no stale pointer is freed again.
        auto **var = static_cast<deferred_option_vec **>(option_variable(&current_options, i));
        free_vec(*var);
        *var = nullptr;
      }
    current_options.flag_ignored_attributes = nullptr;
    // Freeing a null object releases everything in the obstack and leaves it uninitialized, so
    // obstack_init has to run before it is used again.
    obstack_free(&options_obstack, nullptr);
  }
  // Null is accepted because a vector exists only once an option has added to it. The item array
  // is a separate allocation and is reached through the vector, so it goes first.
  static void free_vec(deferred_option_vec *vec) {
    if (vec) {
      std::free(vec->items);
      std::free(vec);
    }
  }
  // Decodes and handles WORDS as a driver command line does.
  void handle(std::initializer_list<const char *> words) {
    // Room for seven words and the terminating null; callers must not pass more.
    const char *argv[8];
    size_t n = 0;
    for (const char *w : words)
      argv[n++] = w;
    argv[n] = nullptr;
    decoded_option record;
    // Fills a single record, so the words must form one option, together with its separate
    // arguments if it has them. A test of two options calls handle twice.
    decode_cmdline_option(argv, &record);
    // The options of the compilers proper are of another class than the
    // driver's; this test handles them as a compiler would.
    ASSERT_EQ(record.errors & ~DECODE_ERR_WRONG_LANG, 0) << argv[0];
    // A failed ASSERT returns from handle only, not from the test that called it, so the caller's
    // later checks and cleanup still run.
    ASSERT_TRUE(run_option_handlers(&current_options, &explicit_options, &record, OPTF_DRIVER,
                                    diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                    &common_only, false, diagnostics::global_dc));
  }
};

// One row of the debug table: one or two options, and the state expected after the last of them.
// The field errors counts the new errors of both options together.
struct debug_case {
  const char *first;
  const char *second; // or none
  int write_symbols;
  int explicit_symbols;
  int debug_level;
  int errors;
};

TEST_F(CommonHandler, DebugFormatsAndLevels) {
  // A plain -g selects DWARF but leaves the explicit choice at NO_DEBUG, while naming a format
  // records it in both places. That is why -g followed by -gvms switches quietly, but -gdwarf
  // followed by -gvms costs one error, with the later format winning. BTF and CTF combine with
  // DWARF instead: -gdwarf -gbtf gives 2 | 16 = 18. A bad level, as in -g4, still selects the
  // format but leaves the level at 0.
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
    // All rows run inside one test, so the state is reset by hand. TearDown comes first because
    // the framework's SetUp, or that of the previous row, is still in effect; the framework's own
    // TearDown cleans up after the last row.
    TearDown();
    SetUp();
    // Errors are compared as a difference, so those reported by earlier rows do not count.
    int before = errors();
    handle({c.first});
    if (c.second)
      handle({c.second});
    // In rows with one option c.second is null, which the test framework's message stream prints
    // as "(null)".
    EXPECT_EQ(current_options.write_symbols, c.write_symbols) << c.first << " " << c.second;
    EXPECT_EQ(explicit_options.write_symbols, c.explicit_symbols) << c.first << " " << c.second;
    EXPECT_EQ(current_options.debug_info_level, c.debug_level) << c.first << " " << c.second;
    EXPECT_EQ(errors() - before, c.errors) << c.first << " " << c.second;
  }
}

TEST_F(CommonHandler, CtfLevelIsItsOwn) {
  // The level of -gctfN goes to a field of its own: with -gctf1 the CTF level is 1 while the
  // general level is 2.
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
  // A version out of range costs one error and leaves version 4 in place, yet DWARF stays
  // selected. The later -gdwarf-3 shows that a rejected version does not block a valid one.
  handle({"-gdwarf-6"});
  EXPECT_EQ(errors() - before, 1);
  EXPECT_EQ(current_options.dwarf_version, 4);
  EXPECT_EQ(current_options.write_symbols, DWARF2_DEBUG);
  handle({"-gdwarf-3"});
  EXPECT_EQ(current_options.dwarf_version, 3);
}

TEST_F(CommonHandler, KernelAddressClearsParametersNotSetByTheUser) {
  // These direct writes stand for values that the user did not choose, since they bypass
  // explicit_options. Only asan-stack is then also given as an option, so it alone survives
  // -fsanitize=kernel-address, while asan_globals drops to 0. The hwasan parameter is untouched
  // until kernel-hwaddress is handled.
  current_options.param_asan_globals = 1;
  current_options.param_asan_stack = 1;
  current_options.param_hwasan_instrument_stack = 1;
  handle({"--param=asan-stack=1"});
  handle({"-fsanitize=kernel-address"});
  EXPECT_EQ(current_options.flag_sanitize, 0x5u);
  // The record of user choices holds 1 here, not a copy of the mask 0x5.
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
  // Bit 38 is set by hand next to the bits of the plain form. The negative option has to clear the
  // others and keep this one, which would fail if it simply zeroed the field.
  current_options.flag_sanitize_trap |= 0x4000000000;
  handle({"-fno-sanitize-undefined-trap-on-error"});
  EXPECT_EQ(current_options.flag_sanitize_trap, 0x4000000000u);
}

TEST_F(CommonHandler, ImpliedOptionsUnlessSetByTheUser) {
  // Has to come before -Wunused: an implication skips an option only if the user's choice is
  // already recorded when the implying option is handled.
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
  // The counterpart of the previous test: with no -Wunused before it, -Wextra leaves the
  // unused-parameter warning off.
  handle({"-Wextra"});
  EXPECT_EQ(current_options.warn_unused_parameter, 0);
  handle({"-funroll-all-loops"});
  EXPECT_EQ(current_options.flag_unroll_loops, 1);
  EXPECT_EQ(current_options.flag_web, 1);
}

TEST_F(CommonHandler, DiagnosticsSettings) {
  // These settings are stored in the global context, not in current_options, so the fixture's
  // reset of the options does not undo them.
  diagnostics::context &dc = *diagnostics::global_dc;
  handle({"-freport-bug"});
  EXPECT_TRUE(dc.m_report_bug);
  handle({"-fno-report-bug"});
  EXPECT_FALSE(dc.m_report_bug);
  handle({"-Wfatal-errors"});
  EXPECT_TRUE(dc.m_fatal_errors);
  handle({"-fmax-errors=7"});
  EXPECT_EQ(dc.m_max_errors, 7u);
  // Put back by hand because the context outlives this test; with fatal errors left on, the first
  // error expected by a later test could end the run.
  dc.m_fatal_errors = false;
  dc.m_max_errors = 0;
  // Tab stops outside 1 to 100 leave the setting alone.  The option is of
  // the C family's class, so the case is run directly.
  int tabstop = dc.m_tabstop;
  // The rows depend on their order: 101 and 0 are refused, so both expect the 4 that the first row
  // stored. The rows 100 and 1 show that both ends of the range are accepted.
  struct {
    int64_t value;
    int expected;
  } tabstops[] = {{4, 4}, {101, 4}, {0, 4}, {100, 100}, {1, 1}};
  for (const auto &t : tabstops) {
    decoded_option record;
    std::string arg = std::to_string(t.value);
    generate_option(OPT_ftabstop_, arg.c_str(), t.value, OPTF_COMMON, &record);
    // The handler returns true for the refused values too: a tab stop out of range counts as
    // handled and is merely not stored.
    EXPECT_TRUE(common_handle_option(&current_options, &explicit_options, &record, OPTF_COMMON,
                                     diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                     &common_only, diagnostics::global_dc, nullptr));
    EXPECT_EQ(dc.m_tabstop, t.expected) << t.value;
  }
  dc.m_tabstop = tabstop;
  handle({"--help=warnings"});
  EXPECT_EQ(current_options.exit_after_options, 1);
  // The vector is global and is not emptied here, so only its last item is checked, not an exact
  // count.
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
    // Starts as null in each row, so each call has to create the vector. This holds even for the
    // empty text, which is why the check for null comes before the items are read.
    deferred_option_vec *vec = nullptr;
    append_comma_separated_items(&vec, OPT_Wattributes_, c.text);
    ASSERT_NE(vec, nullptr);
    std::string joined;
    // The separator goes before each item but the first, which makes empty items visible: "a,,b"
    // splits into "a", "" and "b" and joins to "a||b", while "a," yields just "a".
    for (size_t i = 0; i < vec->count; i++)
      joined += (i ? "|" : "") + std::string(vec->items[i].arg);
    EXPECT_EQ(joined, c.joined) << c.text;
    std::free(vec->items);
    std::free(vec);
  }
}

TEST_F(CommonHandler, AlignValues) {
  // The rows sit on both sides of the limits: 65536 is accepted and 65537 is not, four numbers are
  // accepted and five are not. An empty number, as in "8:", is invalid, and a number too large for
  // an int is refused instead of wrapping to a smaller value. Each rejected text costs exactly one
  // error.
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
    // The value is compared only on success; the 0 in the failing rows is a filler and says
    // nothing about what the output holds after an error.
    if (c.ok)
      EXPECT_EQ(first, c.first) << c.text;
  }
}

TEST_F(CommonHandler, DiagnosticOutputBaseName) {
  // The settings build up from step to step. The main input name serves until a dump base is
  // given, and the dump directory is then put in front as it is, so it needs its own slash: "d/"
  // and "b" give "d/b". A dump base that contains a slash is used without the directory, so "x/b"
  // does not become "d/x/b".
  current_options.main_input_basename = "main";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "main");
  current_options.opt_dumpbase = "b";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "b");
  current_options.opt_dumpdir = "d/";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "d/b");
  current_options.opt_dumpbase = "x/b";
  EXPECT_STREQ(diagnostic_output_base_name(&current_options), "x/b");
}

// The messages of the cases the compilers proper reach, as the global
// context prints them.
TEST_F(CommonHandler, MessagesOfCompilerOptions) {
  // Several rows mark limits. Structure packing accepts 8 but refuses 12, which is no power of
  // two, and 32, which is one but is too large. A patchable entry of "4,2" is valid, while "2,4"
  // is not, because the second number exceeds the first. A misspelled warning gets a hint only
  // when a similar name exists, so the long run of q has none. In "-dApxDq" only the q is
  // reported.
  struct message_case {
    // The word arrays behind these lists live as long as the cases array, because aggregate
    // initialization extends their lifetime as it does for a reference member.
    std::initializer_list<const char *> words;
    const char *message; // "" for none
  } cases[] = {
      {{"-Werror=unused-variable"}, ""},
      {{"-Werror=format=2"}, ""},
      {{"-Werror=unused-variabel"},
       "error: '-Werror=unused-variabel': no option '-Wunused-variabel'; did you mean "
       "'-Wunused-variable'?\n"},
      {{"-Wno-error=qqqqqqqqqqqqqqqqqqqq"},
       "error: '-Wno-error=qqqqqqqqqqqqqqqqqqqq': no option '-Wqqqqqqqqqqqqqqqqqqqq'\n"},
      {{"-Werror=l,"}, "error: '-Werror=l,': '-Wl,' is not an option that controls warnings\n"},
      {{"-Wattributes=vendor::attr"},
       "error: arguments ignored for '-Wattributes='; use '-Wno-attributes=' instead\n"},
      {{"-dApxDq"}, "warning: unrecognized velk debugging option: q\n"},
      {{"-falign-jumps=8:x"}, "error: invalid arguments for '-falign-jumps' option: '8:x'\n"},
      {{"-falign-functions=1:2:3:4:5"},
       "error: invalid number of arguments for '-falign-functions' option: '1:2:3:4:5'\n"},
      {{"-falign-loops=65537"}, "error: '-falign-loops' is not between 0 and 65536\n"},
      {{"-falign-labels=65536:8"}, ""},
      {{"-flto=auto"}, ""},
      {{"-flto=12"}, ""},
      {{"-flto=0"}, "error: unrecognized argument to '-flto=' option: '0'\n"},
      {{"-flto=fast"}, "error: unrecognized argument to '-flto=' option: 'fast'\n"},
      {{"-foffload-abi=lp64"}, "error: '-foffload-abi' option can be specified only for offload compiler\n"},
      {{"-fpack-struct=8"}, ""},
      {{"-fpack-struct=12"}, "error: structure alignment must be a small power of two, not 12\n"},
      {{"-fpack-struct=32"}, "error: structure alignment must be a small power of two, not 32\n"},
      {{"-fpatchable-function-entry=4,2"}, ""},
      {{"-fpatchable-function-entry=2,4"}, "error: invalid arguments for '-fpatchable-function-entry'\n"},
      {{"-fpatchable-function-entry=65536"}, "error: invalid arguments for '-fpatchable-function-entry'\n"},
      {{"-fpatchable-function-entry=1,2,3"}, "error: invalid arguments for '-fpatchable-function-entry'\n"},
      {{"-fstack-check=specific"}, ""},
      {{"-fstack-check=maybe"}, "warning: unknown stack check parameter 'maybe'\n"},
      {{"-fzero-call-used-regs=used-gpr"}, ""},
      {{"-fzero-call-used-regs=some"}, "error: unrecognized argument to '-fzero-call-used-regs=': 'some'\n"},
      // The hint of a recovery list only names sanitizers that can recover.
      {{"-fsanitize-recover=unreachabl"},
       "error: unrecognized argument to '-fsanitize-recover=' option: 'unreachabl'\n"},
  };
  diagnostics::context &dc = *diagnostics::global_dc;
  // The rows share one option state, unlike those of the debug table; just the printed text is
  // compared.
  for (const message_case &c : cases) {
    char *data = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&data, &size);
    // The sink's printer is pointed at a memory stream for the length of one option, so the
    // complete text of a message can be compared and not just the error count.
    pretty_printer *pp = dc.get_sink(0).get_printer();
    FILE *saved = pp->m_buffer->m_stream;
    pp_set_stream(pp, out);
    handle(c.words);
    // The old stream is restored before the memory stream is closed, so the printer is never left
    // with a closed file.
    pp_set_stream(pp, saved);
    // The buffer and size of open_memstream are valid only after a flush or close, so the text is
    // copied after this call. The buffer is then the caller's to free.
    fclose(out);
    std::string text(data, size);
    std::free(data);
    // A message starts with the same name that was passed to start_suite. An empty expectation
    // means that the option must print nothing at all, so it gets no prefix.
    std::string expected = *c.message ? std::string("common-handler_test: ") + c.message : "";
    EXPECT_EQ(text, expected) << *c.words.begin();
  }
}

// The negative form of "-Wattributes=" (which the decoder of the drivers
// rejects) lists attributes to ignore.
TEST_F(CommonHandler, IgnoredAttributes) {
  decoded_option record;
  // The value 0 makes this the negative form. Building the record directly avoids the decoder, and
  // the handler is then called without the dispatcher.
  generate_option(OPT_Wattributes_, "a::b,c::d", 0, OPTF_COMMON, &record);
  int before = errors();
  common_handle_option(&current_options, &explicit_options, &record, OPTF_COMMON,
                       diagnostics::message_kind::unspecified, UNKNOWN_LOCATION, &common_only,
                       diagnostics::global_dc, nullptr);
  ASSERT_NE(current_options.flag_ignored_attributes, nullptr);
  EXPECT_EQ(current_options.flag_ignored_attributes->count, 2u);
  EXPECT_STREQ(current_options.flag_ignored_attributes->items[1].arg, "c::d");
  // The trailing comma makes the whole argument invalid: it costs one error, and "e::f" is not
  // added either, so the count stays at 2.
  generate_option(OPT_Wattributes_, "e::f,", 0, OPTF_COMMON, &record);
  common_handle_option(&current_options, &explicit_options, &record, OPTF_COMMON,
                       diagnostics::message_kind::unspecified, UNKNOWN_LOCATION, &common_only,
                       diagnostics::global_dc, nullptr);
  EXPECT_EQ(errors() - before, 1);
  EXPECT_EQ(current_options.flag_ignored_attributes->count, 2u);
}

TEST_F(CommonHandler, CompilerOptionEffects) {
  // The options in this test add up in one state, so the order of the calls matters. Asking for an
  // error also turns the warning on, here with the level taken from the end of the word.
  handle({"-Werror=format=2"});
  EXPECT_EQ(current_options.warn_format, 2);
  handle({"-Werror=unused-variable"});
  EXPECT_EQ(current_options.warn_unused_variable, 1);
  // The letters after -d are read one by one; these three together set the four flags checked
  // below.
  handle({"-dAPa"});
  EXPECT_EQ(current_options.flag_debug_asm, 1);
  EXPECT_EQ(current_options.flag_dump_rtl_in_asm, 1);
  EXPECT_EQ(current_options.flag_print_asm_name, 1);
  EXPECT_EQ(current_options.flag_dump_all_passed, 1);
  handle({"-fzero-call-used-regs=skip"});
  EXPECT_EQ(current_options.flag_zero_call_used_regs, 0);
  handle({"-fzero-call-used-regs=all"});
  EXPECT_NE(current_options.flag_zero_call_used_regs, 0);
  // Wrapping and trapping exclude each other.
  handle({"-ftrapv"});
  handle({"-fwrapv"});
  EXPECT_EQ(current_options.flag_trapv, 0);
  EXPECT_EQ(current_options.flag_wrapv, 1);
  // Given in the other order as well, to show that the later of the two options wins whichever it
  // is. After that, -fno-strict-overflow chooses wrapping and so cancels the trapping again.
  handle({"-ftrapv"});
  EXPECT_EQ(current_options.flag_wrapv, 0);
  handle({"-fno-strict-overflow"});
  EXPECT_EQ(current_options.flag_wrapv, 1);
  EXPECT_EQ(current_options.flag_trapv, 0);
  // Fast math leaves what the user chose.
  handle({"-fno-reciprocal-math"});
  handle({"-ffast-math"});
  EXPECT_EQ(current_options.flag_unsafe_math_optimizations, 1);
  EXPECT_EQ(current_options.flag_associative_math, 1);
  EXPECT_EQ(current_options.flag_reciprocal_math, 0);
  EXPECT_EQ(current_options.flag_trapping_math, 0);
  EXPECT_EQ(current_options.flag_finite_math_only, 1);
  handle({"-fstack-check=generic"});
  EXPECT_EQ(current_options.flag_stack_check, 1);
  // An argument of 0 is stored as -1, so the field does not read as 0 afterwards.
  handle({"-fsched-stalled-insns=0"});
  EXPECT_EQ(current_options.flag_sched_stalled_insns, -1);
  handle({"-fpack-struct=4"});
  EXPECT_EQ(current_options.flag_pack_struct, 4);
  handle({"-Wstack-usage=100"});
  EXPECT_EQ(current_options.flag_stack_usage_info, 1);
  handle({"-Wstrict-aliasing=1"});
  EXPECT_EQ(current_options.warn_strict_aliasing, 1);
  // The plain form stands for level 3 and replaces the level 1 given just before. For
  // -Wstrict-overflow below, the plain form means 2 and the negative form 0.
  handle({"-Wstrict-aliasing"});
  EXPECT_EQ(current_options.warn_strict_aliasing, 3);
  handle({"-Wno-strict-overflow"});
  EXPECT_EQ(current_options.warn_strict_overflow, 0);
  handle({"-Wstrict-overflow"});
  EXPECT_EQ(current_options.warn_strict_overflow, 2);
  handle({"-fprofile-use=prof/dir"});
  EXPECT_STREQ(profile_data_prefix, "prof/dir");
  // Has to precede -fauto-profile, which must leave the correction setting at the user's 0 while
  // it stores the file name and sets its own flag.
  handle({"-fno-profile-correction"});
  handle({"-fauto-profile=data.afdo"});
  EXPECT_STREQ(auto_profile_file, "data.afdo");
  EXPECT_EQ(current_options.flag_auto_profile, 1);
  EXPECT_EQ(current_options.flag_profile_correction, 0);
  // Without an argument, the option falls back to a default section name.
  handle({"-fprofile-info-section"});
  EXPECT_STREQ(current_options.flag_profile_info_section_string, ".velkcov_info");
  handle({"-fsanitize-recover=undefined"});
  EXPECT_EQ(current_options.flag_sanitize_recover, 0x37e76e0u);
}

TEST_F(CommonHandler, RejectedCallgraphWordIsAnUnknownOption) {
  const char *argv[] = {"-fcallgraph-info=su,xx", nullptr};
  decoded_option record;
  decode_cmdline_option(argv, &record);
  // One unknown word in the list makes the handler refuse the whole option, and the dispatcher
  // passes this on as false. The helper handle() asserts true, so the dispatcher is called
  // directly here.
  EXPECT_FALSE(run_option_handlers(&current_options, &explicit_options, &record, OPTF_DRIVER,
                                   diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                   &common_only, false, diagnostics::global_dc));
  handle({"-fcallgraph-info=su,da"});
  EXPECT_EQ(current_options.flag_callgraph_info, 7);
  EXPECT_EQ(current_options.flag_stack_usage_info, 1);
}

} // namespace

namespace {

// --help and --target-help print the option groups only for a language mask
// other than the driver class: the drivers print their own help.
TEST_F(CommonHandler, HelpGroupsForAnotherLanguageMask) {
  // Runs one help option under a given language mask and returns what it printed. It calls the
  // handler directly because handle() has a fixed mask, and it uses EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  auto run = [](const char *word, uint32_t lang_mask) {
    const char *argv[] = {word, nullptr};
    decoded_option record;
    decode_cmdline_option(argv, &record);
    // A fixed width keeps the layout of the listing the same in every run, which the exact text
    // compared below relies on.
    current_options.help_columns = 80;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(common_handle_option(&current_options, &explicit_options, &record, lang_mask,
                                     diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                                     &common_only, diagnostics::global_dc, nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    // Both tables are freed and nulled after each run, so that no run starts with what the one
    // before it recorded as printed.
    std::free(current_options.help_printed);
    std::free(current_options.help_enum_printed);
    current_options.help_printed = current_options.help_enum_printed = nullptr;
    return out;
  };
  EXPECT_EQ(run("--help", OPTF_DRIVER), "");
  EXPECT_EQ(run("--target-help", OPTF_DRIVER), "");

  std::string target = run("--target-help", 0x10);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the heading.
  EXPECT_EQ(target.rfind("The following options are target specific:\n", 0), 0u) << target;
  EXPECT_NE(target.find("\n  -mabi=                      \t\tlp64\n"), std::string::npos);
  EXPECT_EQ(target.find("The following options are language-independent"), std::string::npos);

  // C and C++: a group per language, then the language-independent options;
  // an option of both languages is listed in the first group only.
  std::string help = run("--help", 0x10 | 0x20);
  size_t c = help.find("The following options are supported by the language C:\n");
  size_t cxx = help.find("The following options are supported by the language C++:\n");
  size_t common = help.find("The following options are language-independent:\n");
  EXPECT_EQ(c, 0u);
  ASSERT_NE(cxx, std::string::npos);
  ASSERT_NE(common, std::string::npos);
  EXPECT_LT(c, cxx);
  EXPECT_LT(cxx, common);
  // The line break and the spaces around the name tie the match to the start of a listed entry, so
  // a mention of -ansi inside a description is not found. The second search starts one character
  // further on and must find nothing.
  size_t ansi = help.find("\n  -ansi ");
  ASSERT_NE(ansi, std::string::npos);
  EXPECT_LT(ansi, cxx);
  EXPECT_EQ(help.find("\n  -ansi ", ansi + 1), std::string::npos);
}

}  // namespace

TEST_F(CommonHandler, SourcePrintingAndPathSettings) {
  diagnostics::context &dc = *diagnostics::global_dc;
  // The context is shared with the other tests, so the group of printing settings is copied here
  // and written back at the end. The two formats and the depth flag lie outside this group and are
  // reset one by one.
  source_printing_options saved = dc.m_source_printing;
  for (const char *word : {"-fdiagnostics-show-caret", "-fdiagnostics-show-labels", "-fdiagnostics-show-line-numbers", "-fdiagnostics-show-event-links", "-fdiagnostics-minimum-margin-width=6", "-fdiagnostics-escape-format=bytes", "-fdiagnostics-path-format=inline-events", "-fdiagnostics-show-path-depths"})
    handle({word});
  EXPECT_TRUE(dc.m_source_printing.enabled);
  EXPECT_TRUE(dc.m_source_printing.show_labels);
  EXPECT_TRUE(dc.m_source_printing.show_line_numbers);
  EXPECT_TRUE(dc.m_source_printing.show_event_links);
  EXPECT_EQ(dc.m_source_printing.min_margin_width, 6);
  EXPECT_EQ(dc.m_escape_format, 1);
  EXPECT_EQ(dc.m_path_format, 2);
  EXPECT_TRUE(dc.m_show_path_depths);
  // The second round reverses settings that the first one made, which shows that the options write
  // the value both ways and do not merely switch something on. Both formats end at a number other
  // than the first round's: 1 becomes 0 for the escapes, and 2 becomes 1 for the paths.
  for (const char *word : {"-fno-diagnostics-show-caret", "-fno-diagnostics-show-line-numbers", "-fdiagnostics-escape-format=unicode", "-fdiagnostics-path-format=separate-events"})
    handle({word});
  EXPECT_FALSE(dc.m_source_printing.enabled);
  EXPECT_FALSE(dc.m_source_printing.show_line_numbers);
  EXPECT_EQ(dc.m_escape_format, 0);
  EXPECT_EQ(dc.m_path_format, 1);
  dc.m_source_printing = saved;
  dc.m_escape_format = dc.m_path_format = 0;
  dc.m_show_path_depths = false;
}
