/*
 * Checks how option values reach their variables and the record of explicitly given options, and
 * how options are generated and integers parsed. The Store cases work on the globals
 * current_options and explicit_options, which the fixture sets up again before each case. The
 * earlier ones call store_option_value through a short helper; the later ones go through
 * apply_generated_option and control_warning_option with a set of one handler that counts its
 * calls. The remaining cases need no options structure: they look at the decoded_option that
 * generate_option fills in, or compare the integer parser with tables of expected values and error
 * codes.
 */
#include "options/dispatch.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "options/diagnostics-test-fixture.h"

namespace {

class Store : public diagnostics_suite {
protected:
  static void SetUpTestSuite() { start_suite("dispatch_test"); }
  void SetUp() override {
    obstack_init(&options_obstack);
    init_options_struct();
  }
  void TearDown() override {
    // The options and the explicit record share this vector, so it is freed through
    // current_options alone. The items go first, as the vector holds the pointer to them.
    if (deferred_option_vec *vec = current_options.warn_attributes_list) {
      std::free(vec->items);
      std::free(vec);
    }
    // A null object releases the whole obstack; SetUp starts it again for the next case.
    obstack_free(&options_obstack, nullptr);
  }
  // With no diagnostics context and an unspecified kind nothing is classified, so only the storing
  // is tested. Without MASK an enumeration is replaced whole.
  void store(size_t index, int64_t value, const char *arg = nullptr, uint64_t mask = 0) {
    store_option_value(&current_options, &explicit_options, index, value, arg,
                       diagnostics::message_kind::unspecified, UNKNOWN_LOCATION, nullptr, mask);
  }
};

TEST_F(Store, IntegerAndItsLimit) {
  store(OPT_Wunused, 1);
  EXPECT_EQ(current_options.warn_unused, 1);
  EXPECT_EQ(explicit_options.warn_unused, 1);
  // Too big for an int: reported and not stored.
  int errors_before = diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error);
  // The cast comes before the addition, which would overflow in int. Errors are compared as a
  // difference, since the global counter may hold earlier ones.
  store(OPT_Wunused, int64_t(INT_MAX) + 1);
  EXPECT_EQ(current_options.warn_unused, 1);
  EXPECT_EQ(diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error),
            errors_before + 1);
}

TEST_F(Store, EqualBitsAndSize) {
  store(OPT_gdwarf64, 1);
  EXPECT_EQ(current_options.dwarf_offset_size, 8);
  store(OPT_gdwarf64, 0); // the logical negation of the constant
  EXPECT_EQ(current_options.dwarf_offset_size, 0);
  store(OPT_fPIC, 1);
  EXPECT_EQ(current_options.flag_pic, 2);

  // Bit 0x10 belongs to neither option and must survive both. They share bit 0x1: one sets it,
  // giving 0x11, the other clears it, giving 0x10. The record holds 0x1, since both decided only
  // that bit.
  current_options.target_flags = 0x10;
  store(OPT_mbig_endian, 1);
  EXPECT_EQ(current_options.target_flags, 0x11);
  store(OPT_mlittle_endian, 1);
  EXPECT_EQ(current_options.target_flags, 0x10);
  EXPECT_EQ(explicit_options.target_flags, 0x1);

  store(OPT_Wframe_larger_than_, 4096);
  EXPECT_EQ(current_options.warn_frame_larger_than, 4096);
  EXPECT_EQ(explicit_options.warn_frame_larger_than, 4096);
}

TEST_F(Store, StringsKeepTheLastDeferredKeepsAll) {
  store(OPT_dumpbase, 1, "first");
  store(OPT_dumpbase, 1, "second");
  const char *const *text =
      static_cast<const char *const *>(option_variable(&current_options, OPT_dumpbase));
  EXPECT_STREQ(*text, "second");
  EXPECT_STREQ(*static_cast<const char *const *>(option_variable(&explicit_options, OPT_dumpbase)),
               "");

  // Both occurrences must be kept in order, although the second is the negated form with value 0.
  store(OPT_Wattributes_, 1, "vendor::a");
  store(OPT_Wattributes_, 0, "vendor::b");
  deferred_option_vec *vec = current_options.warn_attributes_list;
  ASSERT_NE(vec, nullptr);
  ASSERT_EQ(vec->count, 2u);
  EXPECT_STREQ(vec->items[0].arg, "vendor::a");
  EXPECT_EQ(vec->items[1].value, 0);
  EXPECT_EQ(explicit_options.warn_attributes_list, vec);
}

TEST_F(Store, EnumerationSetsReplaceOnlyTheirBits) {
  current_options.flag_cf_protection = 8; // "check", set 4
  // 1 | (8 & ~0x3) = 9: the mask covers the low two bits, so the 8 stays. The later store with
  // mask 0 replaces the whole value.
  store(OPT_fcf_protection_, 1, "branch", 0x3);
  EXPECT_EQ(current_options.flag_cf_protection, 9);
  EXPECT_EQ(explicit_options.flag_cf_protection, 1);
  store(OPT_fcf_protection_, 0, "none", 0);
  EXPECT_EQ(current_options.flag_cf_protection, 0);
}

TEST_F(Store, QueryEnabled) {
  struct {
    size_t index;
    // The little-endian option is on when its bit is clear, which it is at the start, so it reads
    // 1 both before and after the store.
    int before, after;
    int64_t value;
  } cases[] = {
      {OPT_Wunused, 0, 1, 1},
      {OPT_gdwarf64, 0, 1, 1},   // equal to its constant
      {OPT_mbig_endian, 0, 1, 1},
      {OPT_mlittle_endian, 1, 1, 1},
      {OPT_Wframe_larger_than_, 0, 1, 100}, // a size is on unless -1, its start
      {OPT_dumpbase, -1, -1, 1},             // strings give no answer
  };
  for (const auto &c : cases) {
    // Each row starts afresh, or values stored by earlier rows could spoil the expected state
    // before the store.
    init_options_struct();
    EXPECT_EQ(query_option_enabled(c.index, OPTF_DRIVER, &current_options), c.before)
        << option_table[c.index].text();
    store(c.index, c.value, "x");
    EXPECT_EQ(query_option_enabled(c.index, OPTF_DRIVER, &current_options), c.after)
        << option_table[c.index].text();
  }
  // No variable, or a language outside the mask.
  EXPECT_EQ(query_option_enabled(OPT_N, OPTF_DRIVER, &current_options), -1);
  current_options.warn_unused = 1;
  EXPECT_EQ(query_option_enabled(OPT_Wc___compat, 1u << 7, &current_options), 0);
}

TEST_F(Store, GeneratedOptionsLeaveTheExplicitRecordAlone) {
  // Static, because a lambda turned into a function pointer cannot capture; reset by hand, because
  // it keeps its value if the case runs again.
  static int calls;
  calls = 0;
  option_handler_set handlers = {
      nullptr, nullptr, nullptr, 1,
      {{[](options_struct *, options_struct *, const decoded_option *d, uint32_t,
           diagnostics::message_kind, source_loc, const option_handler_set *,
           diagnostics::context *, void (*)()) {
          calls++;
          return d->value == 1;
        },
        OPTF_DRIVER | OPTF_COMMON}}};
  apply_generated_option(&current_options, &explicit_options, OPT_gdwarf64, nullptr, 1,
                         OPTF_DRIVER, diagnostics::message_kind::unspecified, UNKNOWN_LOCATION,
                         &handlers, nullptr);
  EXPECT_EQ(current_options.dwarf_offset_size, 8);
  // The generated option reached the variable but not the record, which generated_p withholds from
  // the store.
  EXPECT_EQ(explicit_options.dwarf_offset_size, 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(Store, ControlWarningOptionImplies) {
  static int calls;
  calls = 0;
  option_handler_set handlers = {
      nullptr, nullptr, nullptr, 1,
      {{[](options_struct *, options_struct *, const decoded_option *, uint32_t,
           diagnostics::message_kind, source_loc, const option_handler_set *,
           diagnostics::context *, void (*)()) {
          calls++;
          return true;
        },
        OPTF_COMMON}}};
  // The alias supplies its argument; the value is stored and marked.
  control_warning_option(OPT_Wno_frame_larger_than, diagnostics::message_kind::warning, nullptr,
                         true, UNKNOWN_LOCATION, OPTF_DRIVER, &handlers, &current_options,
                         &explicit_options, nullptr);
  EXPECT_EQ(current_options.warn_frame_larger_than, -1);
  EXPECT_EQ(calls, 1);
  control_warning_option(OPT_Wframe_larger_than_, diagnostics::message_kind::warning, "2KiB", true,
                         UNKNOWN_LOCATION, OPTF_DRIVER, &handlers, &current_options,
                         &explicit_options, nullptr);
  EXPECT_EQ(current_options.warn_frame_larger_than, 2048);
  EXPECT_EQ(explicit_options.warn_frame_larger_than, 2048);
  // A bad integer is reported and changes nothing; without imply nothing is stored.
  int errors = diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error);
  control_warning_option(OPT_Wframe_larger_than_, diagnostics::message_kind::warning, "2kb", true,
                         UNKNOWN_LOCATION, OPTF_DRIVER, &handlers, &current_options,
                         &explicit_options, nullptr);
  control_warning_option(OPT_Wunused, diagnostics::message_kind::warning, nullptr, false,
                         UNKNOWN_LOCATION, OPTF_DRIVER, &handlers, &current_options,
                         &explicit_options, nullptr);
  // Only "2kb" is an error, found before the store and the handler. The second call returns for
  // lack of IMPLY, so calls stays at 2.
  EXPECT_EQ(diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error), errors + 1);
  EXPECT_EQ(current_options.warn_frame_larger_than, 2048);
  EXPECT_EQ(current_options.warn_unused, 0);
  EXPECT_EQ(calls, 2);
}

TEST(GenerateOption, RecordsAsIfGiven) {
  obstack_init(&options_obstack);
  // Releases the obstack when the case ends, by which time the texts of d are no longer used.
  struct release {
    ~release() { obstack_free(&options_obstack, nullptr); }
  } release_obstack;
  decoded_option d;
  generate_option(OPT_l, "velkphobos", 1, OPTF_DRIVER, &d);
  // A separate argument is a canonical part of its own, and a space joins the two in the text; the
  // joined option below gets no space.
  EXPECT_EQ(d.canonical_count, 2u);
  EXPECT_STREQ(d.canonical_parts[0], "-l");
  EXPECT_STREQ(d.canonical_parts[1], "velkphobos");
  EXPECT_STREQ(d.command_line_text, "-l velkphobos");
  EXPECT_EQ(d.errors, 0);
  generate_option(OPT_Wl_, "-Bstatic", 1, OPTF_DRIVER, &d);
  EXPECT_STREQ(d.command_line_text, "-Wl,-Bstatic");
  // Value 0 gives the negative form. The option is not one for OPTF_DRIVER, so the error is
  // recorded, yet the text is still built.
  generate_option(OPT_Wunused, nullptr, 0, OPTF_DRIVER, &d);
  EXPECT_STREQ(d.command_line_text, "-Wno-unused");
  EXPECT_EQ(d.errors, DECODE_ERR_WRONG_LANG);
}

// A text, whether size suffixes are allowed, and the value and error code
// it gives.
struct integral_case {
  const char *text;
  bool byte_size;
  int64_t value;
  int error;
};

template <size_t N> void expect_integral_cases(const integral_case (&cases)[N]) {
  for (const integral_case &c : cases) {
    // A start value that no row expects shows that the parser sets the error code on success too.
    int error = 12345;
    EXPECT_EQ(parse_integral_argument(c.text, &error, c.byte_size), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ParseIntegral, Table) {
  // Letter case matters: "kB" is 1000, "KB" is 1024 and "kb" is refused, while "KiB" is 1024 in
  // either case. Suffixes count only where byte_size is true.
  const integral_case cases[] = {
      {"10", false, 10, 0},        {"0x10", false, 16, 0},     {"010", false, 10, 0} /* decimal unless text follows */,
      {"x1", false, -1, EINVAL},   {"1kB", true, 1000, 0},     {"1KiB", true, 1024, 0},
      {"1kib", true, 1024, 0},     {"1KB", true, 1024, 0},     {"1kb", true, -1, EINVAL},
      {"2MiB", true, 2 << 20, 0},  {"1gb", true, 1000000000, 0}, {"3Q", true, -1, EINVAL},
      {"16EiB", true, -1, 0},      {"12abc", false, -1, EINVAL}, {"", false, -1, EINVAL},
      // "MB" compares exactly like "kB" and "KB"; the binary suffixes in any case.
      {"1MB", true, 1000000, 0},   {"1mb", true, -1, EINVAL},  {"1mib", true, 1 << 20, 0},
      {"1Kb", true, -1, EINVAL},   {"1KiB", false, -1, EINVAL},
  };
  expect_integral_cases(cases);
}

// Sizes are signed 64-bit values: whatever does not fit, a number or a
// product with its suffix, gives -1 without an error code, never a wrapped
// or negative size. The expected values are worked out by hand.
TEST(ParseIntegral, Overflow) {
  // Several limits come in pairs: 9223372036854775 * 1000 stays below 2^63, one more does not.
  // 2^64 - 1 still fits 64 unsigned bits and gives no error code, while 2^64 gives ERANGE.
  const integral_case cases[] = {
      {"36028797018963968kB", true, -1, 0}, // 2^55 * 1000
      {"20000000000EB", true, -1, 0},
      {"10EB", true, -1, 0},                // 10^19: fits 64 unsigned bits, not 63
      {"9EB", true, 9000000000000000000, 0},
      {"15EiB", true, -1, 0},
      {"8EiB", true, -1, 0},                // exactly 2^63
      {"7EiB", true, 8070450532247928832, 0},
      {"8589934591GiB", true, 9223372035781033984, 0}, // 2^63 - 2^30
      {"8589934592GiB", true, -1, 0},
      {"9223372036854775kB", true, 9223372036854775000, 0},
      {"9223372036854776kB", true, -1, 0},
      {"9223372036854775807KiB", true, -1, 0},
      {"9223372036854775807", true, INT64_MAX, 0},
      {"9223372036854775807", false, INT64_MAX, 0},
      {"9223372036854775808", true, -1, 0},
      {"9223372036854775808", false, -1, 0},
      {"18446744073709551615", false, -1, 0},
      {"18446744073709551616", true, -1, ERANGE},
      {"0x7fffffffffffffff", false, INT64_MAX, 0},
      {"0x8000000000000000", false, -1, 0},
      {"0xffffffffffffffff", false, -1, 0},
  };
  expect_integral_cases(cases);
}

} // namespace
