/*
 * Runs the help printer over a table of 26 made-up option rows and compares what it writes with
 * text spelled out here. test_table builds the rows, texts and enumerations in vectors and exposes
 * them as a help_option_table. The Help fixture pairs that table with its own copy of the options,
 * and print() sends one group through the printer into a string. The printer records in opts what
 * it has shown, so a test that wants the same rows again needs TearDown and SetUp between the
 * prints. Columns adds control over standard input and COLUMNS, on which the chosen width depends.
 */
#include "options/help.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "support/capture-output.h"

namespace {

// A small table of rows, each made to show one rule of the printer.  The
// variables are fields of options_struct of the right types.
class test_table {
public:
  test_table() {
    // Offset 0 is the empty text, so a help offset of 0 means no help; real texts start at offset
    // 1.
    pool_.push_back('\0');
    enum_values_.push_back(value("alpha", 0));
    enum_values_.push_back(value("beta", 1));
    enum_values_.push_back(value("gamma", 2));
    // A zero entry ends the values of an enumeration and is not part of its count: alpha, beta and
    // gamma sit at 0 to 2 and the end at 3, so "x" is at index 4, where the second enumeration
    // starts.
    enum_values_.push_back({0, 0, 0});
    enum_values_.push_back(value("x", 5));
    enum_values_.push_back({0, 0, 0});
    enums_.push_back({text("Letters for -Wenum=:"), 0, 0, 3, 4, set_int, get_int});
    // Without a heading text this enumeration gets no value list, even when a row of the group
    // uses it. Its one value is 5, while the tests set diagnostics_color to 1 or 2, so the state
    // comes out as [default].
    enums_.push_back({0, 0, 4, 1, 4, set_int, get_int});

    const uint32_t W = OPTF_WARNING, J = OPTF_JOINED;
    // The offsets are those of real fields, through which the printer reads the state of a row out
    // of the options; several rows may share one field.
    const uint16_t A = offsetof(options_struct, param_align_threshold);
    const uint16_t B = offsetof(options_struct, flag_max_errors);
    const uint16_t C = offsetof(options_struct, diagnostics_color);
    const uint16_t D = offsetof(options_struct, flag_asan_shadow_offset_string);
    const uint16_t E = offsetof(options_struct, warn_larger_than);
    const uint16_t F = offsetof(options_struct, flag_large_source_files);
    add("-Wfoo", "Warn about foo.", W).var_offset = A;                                  // 0
    // The part of the help before the tab takes the place of the option's name in the left column,
    // -Wtabbed=<n>, and is shown instead of the range.
    add("-Wtabbed=", "-Wtabbed=<n>\tWarn when n is large.", W | J, B).range_max = 9;    // 1
    // With no tab in the help the range is appended to the name, -Wranged=<2,5>. It is a label
    // only: the state still prints 7, the value of the field, though that lies outside the range.
    option_descriptor &ranged = add("-Wranged=", "Ranged.", W | J, B);                  // 2
    ranged.range_min = 2;
    ranged.range_max = 5;
    // alias_target is an index into the rows of this table, here -Wfoo. With no help of its own
    // the row is described as "Same as -Wfoo."
    add("-Walias", nullptr, W).alias_target = 0;                                        // 3
    // Each alias argument is joined to the target's name: -Wtabbed=3 and, for the negated form,
    // -Wtabbed=0. The description gives both, the state only the first.
    option_descriptor &both = add("-Walias-both", nullptr, W);                          // 4
    both.alias_target = 1;
    both.alias_arg_offset = text("3");
    both.neg_alias_arg_offset = text("0");
    option_descriptor &one = add("-Walias-one", nullptr, W);                            // 5
    one.alias_target = 1;
    one.alias_arg_offset = text("1");
    // An alias with help keeps it, and the "Same as" sentence follows after two blanks.
    add("-Walias-own", "Own words.", W).alias_target = 0;                               // 6
    // A warning text adds the sentence that uses are diagnosed; the text itself does not appear in
    // the help.
    add("-Wold", "Old spelling.", W).warning_offset = text("%qs is old");               // 7
    // This target stands for no row, so there is no name to print: the state is [ignored] and the
    // description says that documentation is lacking.
    add("-Wignored", nullptr, W).alias_target = OPTION_INDEX_IGNORED;                   // 8
    option_descriptor &letters = add("-Wenum=", "Pick a letter.", W | J, C);            // 9
    letters.var_kind = VAR_ENUM;
    letters.var_enum = 0;
    option_descriptor &other = add("-Wenum-default=", nullptr, W | J, C);               // 10
    other.var_kind = VAR_ENUM;
    other.var_enum = 1;
    add("-Wname=", "Name it.", W | J, D).var_kind = VAR_STRING;                         // 11
    option_descriptor &size = add("-Wsize=", "Size it.", W | J, E);                     // 12
    size.var_kind = VAR_SIZE;
    // These attributes make the state a number followed by "bytes", so a value of 0 prints as "0
    // bytes" and not as [disabled].
    size.option_attributes = OPTA_HOST_WIDE_INT | OPTA_BYTE_SIZE;
    // Neither language bit is in the default mask 0x10, so the state lists the languages that have
    // the option. With 0x20 in the mask it is the on/off state of the field.
    add("-Wlang-only", "C++ only.", W | 0x20 | 0x4000, A);                              // 13
    add("-Wlong",
        "Warn when a very long description needs to be wrapped across several lines of the "
        "output.",
        W);                                                                             // 14
    add("-Wsecret", nullptr, W | OPTF_UNDOCUMENTED);                                    // 15
    add("-Wpick=", "Pick one.", W | J);                                                 // 16
    // At 80 columns a text has 50 columns of room. The part up to "non-" takes 47 and "standard"
    // no longer fits, so this row shows a break after a hyphen inside a word.
    add("-Wpath", "Search the include/library directories and non-standard ones.", W);  // 17
    add("-fall-langs", "Every language.", OPTF_COMMON | OPTF_LANGUAGE_MASK, A);         // 18
    // Has the common class but just one language, so including OPTF_COMMON leaves it out. Asking
    // for C, or giving OPTF_COMMON as the any mask, shows it.
    add("-fsome-langs", "Only C.", OPTF_COMMON | 0x10);                                 // 19
    // Differs from the row above by OPTF_DRIVER, which keeps it in the common group despite its
    // single language.
    add("-fdriver-common", "Driver and C.", OPTF_COMMON | OPTF_DRIVER | 0x10);          // 20
    // With neither a language nor the common class this row stays out, even of the joined group
    // whose bit it has.
    add("-dthing", "Driver only.", OPTF_DRIVER | J);                                    // 21
    add("-fplain", "Plain.", OPTF_COMMON, F);                                           // 22
    // At 32 characters the name overruns the 27-column item; it is not cut, and the text follows
    // after one blank.
    add("-Wa-very-long-option-name-indeed", "Long name.", W, A);                        // 23
    // Items of 28 and 29 characters: two tabs before a state, then one.
    add("-Wexactly-twenty-eight-chars", "28.", OPTF_OPTIMIZATION, A);                   // 24
    add("-Wexactly-twenty-nine-chars-x", "29.", OPTF_OPTIMIZATION, A);                  // 25

    // Filled in last because adding texts or rows can move the storage of the vectors, while the
    // table keeps plain pointers into it. Those pointers are good only as long as this object
    // lives.
    table_ = {rows_.data(), rows_.size(),     pool_.data(),    enums_.data(),
              enums_.size(), enum_values_.data(), language_names, valid_arguments};
  }

  const help_option_table &table() const { return table_; }

private:
  static void set_int(void *var, int value) { *static_cast<int *>(var) = value; }
  static int get_int(const void *var) { return *static_cast<const int *>(var); }
  static const char *const *valid_arguments(size_t index) {
    static const char *const pick[] = {"one", "two", nullptr};
    // 16 is the index of -Wpick=. A row inserted ahead of it shifts this number, and one inserted
    // near the start also shifts the alias_target values 0 and 1.
    return index == 16 ? pick : nullptr;
  }

  // Returns an offset and not a pointer, since the pool may move as it grows. The ending null is
  // copied too: "alpha" lands at offset 1, right after the initial null, and the next text at 7.
  uint32_t text(const char *s) {
    uint32_t offset = uint32_t(pool_.size());
    pool_.insert(pool_.end(), s, s + strlen(s) + 1);
    return offset;
  }
  option_enum_value value(const char *s, int v) { return {text(s), v, 0}; }
  option_descriptor &add(const char *option, const char *help, uint32_t flags,
                         uint16_t var_offset = OPTION_NO_VARIABLE) {
    option_descriptor row{};
    row.text_offset = text(option);
    row.help_offset = help ? text(help) : 0;
    // option_table_size marks a row that is no alias; the alias rows overwrite it after add()
    // returns.
    row.alias_target = uint16_t(option_table_size);
    row.back_chain = uint16_t(option_table_size);
    // The length leaves out the leading dash, 4 for -Wfoo, and must fit in eight bits.
    row.text_length = uint8_t(strlen(option) - 1);
    row.neg_index = -1;
    row.flags = flags;
    row.var_offset = var_offset;
    row.var_kind = VAR_INTEGER;
    // -1 means no range, so a joined row such as -Wname= prints its bare name.
    row.range_max = -1;
    // Room for 32 rows is more than the 26 added, so the references handed out stay valid through
    // later calls. In a table grown past 32, a reference has to be used before the next add().
    rows_.reserve(32);
    rows_.push_back(row);
    return rows_.back();
  }

  std::vector<char> pool_;
  std::vector<option_descriptor> rows_;
  std::vector<option_enum_value> enum_values_;
  std::vector<option_enum> enums_;
  help_option_table table_{};
};

// "  ITEM" in the 27-character column, a blank, then TEXT.
std::string line(const std::string &item, const std::string &text) {
  std::string padded = item;
  // Longer items are left whole. An empty item gives 30 blanks, 2 + 27 + 1, which is how the
  // expected continuation lines are made.
  if (padded.size() < 27)
    padded.resize(27, ' ');
  return "  " + padded + " " + text + "\n";
}

const char *const warning_heading = "The following options control compiler warning messages:\n";
const char *const enum_list = "  Letters for -Wenum=:\n    alpha beta gamma\n\n";
const char *const pick_list = "  Known valid arguments for -Wpick= option:\n    one two\n\n";

class Help : public ::testing::Test {
protected:
  // Runs once per suite, not per test. Columns inherits it, so the diagnostics context is
  // initialized and finished again for that suite.
  static void SetUpTestSuite() {
    program_name = "help_test";
    diagnostics::global_dc->initialize();
  }
  static void TearDownTestSuite() { diagnostics::global_dc->finish(); }
  void SetUp() override {
    obstack_init(&options_obstack);
    init_options_struct();
    // A copy, so what the tests change in opts does not reach the global options.
    opts = current_options;
    // Null in these two fields means that nothing has been shown yet; the printer fills them in,
    // and TearDown frees them.
    opts.help_printed = nullptr;
    opts.help_enum_printed = nullptr;
    opts.param_align_threshold = 1;
    opts.flag_max_errors = 7;
    // Selects beta among the letters; the state of an enumeration row is the name of the matching
    // value.
    opts.diagnostics_color = 1;
    opts.flag_asan_shadow_offset_string = "hello";
    opts.warn_larger_than = 4096;
    opts.flag_large_source_files = 0;
  }
  void TearDown() override {
    std::free(opts.help_printed);
    std::free(opts.help_enum_printed);
    // A null object releases the whole obstack and leaves it uninitialized, so SetUp has to run
    // obstack_init before it is used again.
    obstack_free(&options_obstack, nullptr);
  }
  std::string print(uint32_t include, uint32_t exclude, uint32_t any, int columns,
                    uint32_t lang_mask = 0x10) {
    // Set on each call, so a nonzero width here keeps COLUMNS and the terminal out of the result.
    // The record of shown rows is not reset and carries over to the next call on the same opts.
    opts.help_columns = columns;
    return capture_output([&](FILE *out) {
      print_specific_help(rows.table(), out, include, exclude, any, &opts, lang_mask);
    });
  }

  test_table rows;
  options_struct opts;
};

// The warning group under -quiet at 80 columns, without the rows that lack
// help of their own when DOCUMENTED_ONLY.
std::string quiet_warnings(bool documented_only) {
  // Kept in table order, the order in which the printer walks the rows: 0 to 17 and then 23, the
  // ones with OPTF_WARNING.
  static const struct {
    std::string text;
    bool documented;
  } lines[] = {
      {line("-Wfoo", "Warn about foo."), true},
      {line("-Wtabbed=<n>", "Warn when n is large."), true},
      {line("-Wranged=<2,5>", "Ranged."), true},
      {line("-Walias", "Same as -Wfoo."), false},
      {line("-Walias-both", "Same as -Wtabbed=3 (or, in negated form,") +
           line("", "-Wtabbed=0)."),
       false},
      {line("-Walias-one", "Same as -Wtabbed=1."), false},
      {line("-Walias-own", "Own words.  Same as -Wfoo."), true},
      {line("-Wold", "Old spelling.  Uses of this option are diagnosed."), true},
      {line("-Wignored", "This option lacks documentation."), false},
      {line("-Wenum=", "Pick a letter."), true},
      {line("-Wenum-default=", "This option lacks documentation."), false},
      {line("-Wname=", "Name it."), true},
      {line("-Wsize=", "Size it."), true},
      {line("-Wlang-only", "C++ only."), true},
      {line("-Wlong", "Warn when a very long description needs to be") +
           line("", "wrapped across several lines of the output."),
       true},
      {line("-Wsecret", "This option lacks documentation."), false},
      {line("-Wpick=", "Pick one."), true},
      {line("-Wpath", "Search the include/library directories and non-") +
           line("", "standard ones."),
       true},
      {"  -Wa-very-long-option-name-indeed Long name.\n", true},
  };
  std::string text = warning_heading;
  for (const auto &l : lines)
    if (l.documented || !documented_only)
      text += l.text;
  // A blank line ends the rows; then come the enumeration lists, and after them the valid
  // arguments.
  return text + "\n" + enum_list + pick_list;
}

TEST_F(Help, DescriptionsUnderQuiet) {
  opts.quiet_flag = 1;
  EXPECT_EQ(print(OPTF_WARNING, 0, 0, 80), quiet_warnings(false));
}

// Without quiet_flag the state takes the place of the description. Rows with no variable, such as
// -Wold, end after the tabs, and aliases show the option they stand for instead of a value.
TEST_F(Help, StatesInPlaceOfDescriptions) {
  std::string expected = std::string(warning_heading) +
                         line("-Wfoo", "\t\t[enabled]") +
                         line("-Wtabbed=<n>", "\t\t7") +
                         line("-Wranged=<2,5>", "\t\t7") +
                         line("-Walias", "\t\t-Wfoo") +
                         line("-Walias-both", "\t\t-Wtabbed=3") +
                         line("-Walias-one", "\t\t-Wtabbed=1") +
                         line("-Walias-own", "\t\t-Wfoo") +
                         line("-Wold", "\t\t") +
                         line("-Wignored", "\t\t[ignored]") +
                         line("-Wenum=", "\t\tbeta") +
                         line("-Wenum-default=", "\t\t[default]") +
                         line("-Wname=", "\t\thello") +
                         line("-Wsize=", "\t\t4096 bytes") +
                         line("-Wlang-only", "\t\t[available in C++, ObjC++]") +
                         line("-Wlong", "\t\t") +
                         line("-Wsecret", "\t\t") +
                         line("-Wpick=", "\t\t") +
                         line("-Wpath", "\t\t") +
                         "  -Wa-very-long-option-name-indeed \t[enabled]\n"
                         "\n" +
                         enum_list + pick_list;
  EXPECT_EQ(print(OPTF_WARNING, 0, 0, 80), expected);
}

TEST_F(Help, StatesFollowTheVariablesAndTheLanguageMask) {
  opts.param_align_threshold = 0;
  opts.diagnostics_color = 2;
  opts.flag_asan_shadow_offset_string = nullptr;
  opts.warn_larger_than = 0;
  // Looks for single lines only, since the other rows are covered above. The mask 0x20 replaces
  // the default 0x10 and changes the state of -Wlang-only.
  std::string out = print(OPTF_WARNING, 0, 0, 80, 0x20);
  EXPECT_NE(out.find(line("-Wfoo", "\t\t[disabled]")), std::string::npos) << out;
  EXPECT_NE(out.find(line("-Wenum=", "\t\tgamma")), std::string::npos) << out;
  EXPECT_NE(out.find(line("-Wname=", "\t\t")), std::string::npos) << out;
  EXPECT_NE(out.find(line("-Wsize=", "\t\t0 bytes")), std::string::npos) << out;
  // C++ is in the mask now: the on/off state of the variable.
  EXPECT_NE(out.find(line("-Wlang-only", "\t\t[disabled]")), std::string::npos) << out;
}

// Excluding OPTF_UNDOCUMENTED drops more than the flagged -Wsecret: rows without help of their
// own, such as -Walias and -Wignored, go as well. The letters are still listed because -Wenum=
// remains.
TEST_F(Help, UndocumentedRowsLeftOut) {
  opts.quiet_flag = 1;
  EXPECT_EQ(print(OPTF_WARNING, OPTF_UNDOCUMENTED, 0, 80), quiet_warnings(true));
}

// Groups, headings and widths: each case one call on a fresh state.
struct group_case {
  const char *name;
  // A row qualifies with every bit of a nonzero include or with some bit of any, and with no bit
  // of exclude. So warning and joined together show -Wtabbed= but not -Wfoo, and 0x10 without 0x20
  // drops -fall-langs, which has both.
  uint32_t include, exclude, any;
  // The room for a text is this less 30: two blanks, the 27-column item and a blank. At 40 that is
  // 10. "Driver and" would fill it exactly, but a break has to fall short of the room, so the line
  // ends after "Driver". At 20 no room is left and each word gets its own line.
  int columns;
  // True expects descriptions, false the states in their place.
  bool quiet;
  const char *expected;
};

// The heading follows from the masks, not from the rows found, so an empty group still has one.
// When the include mask names languages and nothing is found, there is a line for each of them
// instead of the general sentence; in that case excluding OPTF_COMMON removes -fall-langs, the row
// that has every language.
const group_case group_cases[] = {
    {"common at 80", OPTF_COMMON, 0, 0, 80, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every language.\n"
     "  -fdriver-common             Driver and C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    {"common at 40", OPTF_COMMON, 0, 0, 40, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every\n"
     "                              language.\n"
     "  -fdriver-common             Driver\n"
     "                              and C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    {"common at 20", OPTF_COMMON, 0, 0, 20, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every\n"
     "                              language.\n"
     "  -fdriver-common             Driver\n"
     "                              and\n"
     "                              C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    // A state without a break point stays on one line however narrow.
    {"common states at 40", OPTF_COMMON, 0, 0, 40, false,
     "The following options are language-independent:\n"
     "  -fall-langs                 \t\t[enabled]\n"
     "  -fdriver-common             \t\t\n"
     "  -fplain                     \t\t[disabled]\n"
     "\n"},
    {"language", 0x10, 0, 0, 80, true,
     "The following options are supported by the language C:\n"
     "  -fall-langs                 Every language.\n"
     "  -fsome-langs                Only C.\n"
     "  -fdriver-common             Driver and C.\n"
     "\n"},
    {"language, others excluded", 0x10, 0x20, 0, 80, true,
     "The following options are specific to just the language C:\n"
     "  -fsome-langs                Only C.\n"
     "  -fdriver-common             Driver and C.\n"
     "\n"},
    {"language-related", 0, 0, 0x10, 80, true,
     "The following options are language-related:\n"
     "  -fall-langs                 Every language.\n"
     "  -fsome-langs                Only C.\n"
     "  -fdriver-common             Driver and C.\n"
     "\n"},
    {"any class", 0, 0, OPTF_COMMON, 80, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every language.\n"
     "  -fsome-langs                Only C.\n"
     "  -fdriver-common             Driver and C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    {"undocumented", OPTF_UNDOCUMENTED, 0, 0, 80, true,
     "The following options are not documented:\n"
     "  -Wsecret                    This option lacks documentation.\n"
     "\n"},
    // The driver's own rows stay out; the class heading wins over the
    // argument headings.
    {"joined", OPTF_JOINED, 0, 0, 80, true,
     "The following options take joined arguments:\n"
     "  -Wtabbed=<n>                Warn when n is large.\n"
     "  -Wranged=<2,5>              Ranged.\n"
     "  -Wenum=                     Pick a letter.\n"
     "  -Wenum-default=             This option lacks documentation.\n"
     "  -Wname=                     Name it.\n"
     "  -Wsize=                     Size it.\n"
     "  -Wpick=                     Pick one.\n"
     "\n"
     "  Letters for -Wenum=:\n"
     "    alpha beta gamma\n"
     "\n"
     "  Known valid arguments for -Wpick= option:\n"
     "    one two\n"
     "\n"},
    {"warning and joined", OPTF_WARNING | OPTF_JOINED, 0, 0, 80, false,
     "The following options control compiler warning messages:\n"
     "  -Wtabbed=<n>                \t\t7\n"
     "  -Wranged=<2,5>              \t\t7\n"
     "  -Wenum=                     \t\tbeta\n"
     "  -Wenum-default=             \t\t[default]\n"
     "  -Wname=                     \t\thello\n"
     "  -Wsize=                     \t\t4096 bytes\n"
     "  -Wpick=                     \t\t\n"
     "\n"
     "  Letters for -Wenum=:\n"
     "    alpha beta gamma\n"
     "\n"
     "  Known valid arguments for -Wpick= option:\n"
     "    one two\n"
     "\n"},
    {"nothing found", OPTF_PARAMS, 0, 0, 80, true,
     "The following options control parameters:\n"
     " No options with the desired characteristics were found\n"
     "\n"},
    {"no such language", 0x200 | 0x4, OPTF_COMMON, 0, 80, true,
     "The following options are supported by the language Go:\n"
     " None found.  Use --help=AdaWhy to show *all* the options supported by the AdaWhy "
     "front-end.\n"
     " None found.  Use --help=Go to show *all* the options supported by the Go front-end.\n"
     "\n"},
    {"optimizations", OPTF_OPTIMIZATION, 0, 0, 80, false,
     "The following options control optimizations:\n"
     "  -Wexactly-twenty-eight-chars \t\t[enabled]\n"
     "  -Wexactly-twenty-nine-chars-x \t[enabled]\n"
     "\n"},
    // 45 columns leave "Every language." exactly the room it needs; 44 do not.
    {"common at 45", OPTF_COMMON, 0, 0, 45, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every language.\n"
     "  -fdriver-common             Driver and C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    {"common at 44", OPTF_COMMON, 0, 0, 44, true,
     "The following options are language-independent:\n"
     "  -fall-langs                 Every\n"
     "                              language.\n"
     "  -fdriver-common             Driver and C.\n"
     "  -fplain                     Plain.\n"
     "\n"},
    {"target", OPTF_TARGET | OPTF_DRIVER, 0, 0, 80, true,
     "The following options are target specific:\n"
     " No options with the desired characteristics were found\n"
     "\n"},
};

TEST_F(Help, GroupsHeadingsAndWidths) {
  for (const group_case &c : group_cases) {
    // The cases share rows, and a row already shown is not printed again: without a fresh state
    // "common at 40" would only report that all was displayed. TearDown goes first because the
    // framework has already run SetUp, and its own TearDown then ends the last round.
    TearDown();
    SetUp();
    // Has to follow SetUp, which overwrites the whole of opts.
    opts.quiet_flag = c.quiet ? 1 : 0;
    EXPECT_EQ(print(c.include, c.exclude, c.any, c.columns), c.expected) << c.name;
  }
}

// What has been shown is remembered by row and not by group, so a different group made up of the
// same rows is used up too.
TEST_F(Help, SecondPrintOfAGroup) {
  print(OPTF_WARNING, 0, 0, 80);
  EXPECT_EQ(print(OPTF_WARNING, 0, 0, 80),
            std::string(warning_heading) +
                " All options with the desired characteristics have already been displayed\n"
                "\n");
  // The joined rows were all shown with the warnings, and so was the list of
  // letters; the rows of another group still print.
  EXPECT_EQ(print(OPTF_JOINED, 0, 0, 80),
            "The following options take joined arguments:\n"
            " All options with the desired characteristics have already been displayed\n"
            "\n");
  // Switching to descriptions does not clear the record; these rows print because none of them has
  // the warning class.
  opts.quiet_flag = 1;
  EXPECT_EQ(print(OPTF_COMMON, 0, 0, 80),
            "The following options are language-independent:\n"
            "  -fall-langs                 Every language.\n"
            "  -fdriver-common             Driver and C.\n"
            "  -fplain                     Plain.\n"
            "\n");
}

TEST_F(Help, EnumerationListsWrapAtTheWidth) {
  opts.quiet_flag = 1;
  // "    alpha beta gamma" is 20 columns: it fits at 20, not at 19.
  std::string at20 = print(OPTF_JOINED, 0, 0, 20);
  EXPECT_NE(at20.find("  Letters for -Wenum=:\n    alpha beta gamma\n\n"), std::string::npos)
      << at20;
  // The list of letters counts as shown after the first print, so the narrower one needs a fresh
  // state.
  TearDown();
  SetUp();
  opts.quiet_flag = 1;
  std::string at19 = print(OPTF_JOINED, 0, 0, 19);
  EXPECT_NE(at19.find("  Letters for -Wenum=:\n    alpha beta\n    gamma\n\n"), std::string::npos)
      << at19;
}

// Makes the width independent of where the tests run, and puts standard input and COLUMNS back
// afterwards.
class Columns : public Help {
protected:
  void SetUp() override {
    Help::SetUp();
    saved_stdin = dup(STDIN_FILENO);
    int null = open("/dev/null", O_RDONLY);
    // With /dev/null as standard input there is no terminal to ask for a width, so the fallback is
    // 80 even when the tests are started from a terminal. The descriptor saved above keeps the old
    // input open for TearDown.
    dup2(null, STDIN_FILENO);
    close(null);
    const char *columns = getenv("COLUMNS");
    // Kept apart from the value because an unset COLUMNS and an empty one must be restored
    // differently. The value itself is copied, as a later setenv may invalidate the pointer from
    // getenv.
    had_columns = columns != nullptr;
    if (had_columns)
      saved_columns = columns;
  }
  void TearDown() override {
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    if (had_columns)
      setenv("COLUMNS", saved_columns.c_str(), 1);
    else
      unsetenv("COLUMNS");
    Help::TearDown();
  }
  // Setting 0 makes the printer choose a width, which it stores in opts. No row has OPTF_PARAMS,
  // so no rows are marked as shown and the call can be repeated without a new SetUp.
  int width_chosen() {
    opts.help_columns = 0;
    capture_output([&](FILE *out) {
      print_specific_help(rows.table(), out, OPTF_PARAMS, 0, 0, &opts, 0x10);
    });
    return opts.help_columns;
  }
  int saved_stdin = -1;
  bool had_columns = false;
  std::string saved_columns;
};

// The whole of COLUMNS must be a positive decimal number. Leading zeros are accepted, "007" giving
// 7, while a sign, a leading blank, trailing letters or a number too large for an int lead to 80.
TEST_F(Columns, FromTheEnvironmentElseEighty) {
  static const struct {
    const char *value; // null: unset
    int width;
  } cases[] = {{"40", 40}, {"132", 132}, {"007", 7}, {nullptr, 80}, {"", 80},
               {"0", 80},  {"-5", 80},   {"12x", 80}, {" 40", 80}, {"99999999999", 80}};
  for (const auto &c : cases) {
    if (c.value)
      setenv("COLUMNS", c.value, 1);
    else
      unsetenv("COLUMNS");
    EXPECT_EQ(width_chosen(), c.width) << (c.value ? c.value : "(unset)");
  }
  // A width already known is kept.
  setenv("COLUMNS", "40", 1);
  // 60 differs from both COLUMNS and the fallback, so the check can tell a kept width from either
  // of them.
  opts.help_columns = 60;
  capture_output([&](FILE *out) {
    print_specific_help(rows.table(), out, OPTF_PARAMS, 0, 0, &opts, 0x10);
  });
  EXPECT_EQ(opts.help_columns, 60);
}

}  // namespace
