/*
 * Checks the generated option tables against the code that reads them: row order and back chains
 * against the decoder's search, derived fields against chosen rows, and the default options image
 * against init_options_struct. The table tests read constant data and keep no state between them.
 * The structure tests work on the process-wide options structures and obstack, so the first sets
 * up and releases the obstack itself, while the death test clears it in a child process.
 */
#include "options/option-table.h"

#include <cstring>

#include <gtest/gtest.h>

#include "options/decode.h"
#include "options/options.h"

namespace {

TEST(OptionTable, EndsAndPseudoIndices) {
  EXPECT_STREQ(option_table[0].text(), "-###");
  EXPECT_STREQ(option_table[option_table_size - 1].text(), "-z");
  EXPECT_EQ(option_table_size, 2376u);
  // Index 2376, option_table_size itself, already means "no row" in alias_target and back_chain,
  // so the pseudo indices start one later.
  EXPECT_EQ(OPTION_INDEX_UNKNOWN, 2377u);
  EXPECT_EQ(OPTION_INDEX_INPUT_FILE, 2381u);
  EXPECT_STREQ(option_table[OPT_fdiagnostics_add_output_].text(), "-fdiagnostics-add-output=");
  EXPECT_STREQ(option_table[OPT____].text(), "-###");
}

// Every row is found by the binary search of the decoder, which relies on
// the order and on the back chains.
TEST(OptionTable, SortedAndEveryRowFound) {
  // The strict comparison also rules out two rows with equal texts.
  for (size_t i = 1; i < option_table_size; i++)
    EXPECT_LT(strcmp(option_table[i - 1].text() + 1, option_table[i].text() + 1), 0)
        << option_table[i].text();
  for (size_t i = 0; i < option_table_size; i++) {
    const option_descriptor &row = option_table[i];
    EXPECT_EQ(row.text_length, strlen(row.text()) - 1);
    // The bare text of this row is not accepted as an option, yet the row still serves as a back
    // chain, for instance of OPT_gno_pubnames.
    if (i == OPT_gno_)
      EXPECT_EQ(lookup_option(row.text() + 1, OPTF_LANGUAGE_AND_CLASS_MASK), OPTION_INDEX_UNKNOWN);
    else
      EXPECT_EQ(lookup_option(row.text() + 1, OPTF_LANGUAGE_AND_CLASS_MASK), i) << row.text();
    if (row.back_chain != option_table_size) {
      const option_descriptor &prefix = option_table[row.back_chain];
      EXPECT_TRUE(prefix.flags & OPTF_JOINED) << row.text();
      EXPECT_EQ(strncmp(row.text(), prefix.text(), strlen(prefix.text())), 0) << row.text();
    }
  }
}

TEST(OptionTable, ExamplesOfDerivedFields) {
  EXPECT_EQ(option_table[OPT_fdiagnostics_color_].back_chain, option_table_size);
  // OPT_g is a prefix too, but the longest joined prefix wins; the shorter one is reached by
  // following the chain once more.
  EXPECT_EQ(option_table[OPT_gdwarf_].back_chain, OPT_gdwarf);
  EXPECT_EQ(option_table[OPT_gdwarf].back_chain, OPT_g);
  EXPECT_EQ(option_table[OPT_fdump_final_insns_].back_chain, OPT_fdump_);
  EXPECT_EQ(option_table[OPT_gno_pubnames].back_chain, OPT_gno_);
  // Negation: cycles, self-cancelling rows, rows without relation.
  EXPECT_EQ(option_table[OPT_fpic].neg_index, OPT_fpie);
  EXPECT_EQ(option_table[OPT_cpp_].neg_index, OPT_nocpp);
  EXPECT_EQ(option_table[OPT_fexceptions].neg_index, OPT_fexceptions);
  EXPECT_EQ(option_table[OPT_Xlinker].neg_index, -1);
  EXPECT_EQ(option_table[OPT_wrapper].neg_index, -1);
}

TEST(OptionTable, EnumerationListsEndWithNone) {
  // One entry and its end entry.
  const option_enum &one =
      option_enum_table[option_table[OPT__param_lto_partition_locality_heuristics_].var_enum];
  EXPECT_EQ(one.value_count, 1u);
  EXPECT_STREQ(one.values()[0].text(), "cpp_template");
  EXPECT_EQ(one.values()[1].text(), nullptr);
  for (size_t e = 0; e < option_enum_table_size; e++) {
    const option_enum &row = option_enum_table[e];
    EXPECT_EQ(row.var_size, 4u);
    // value_count leaves out the end entry, so this index is the entry whose text is none.
    EXPECT_EQ(row.values()[row.value_count].text(), nullptr);
    for (uint32_t v = 1; v < row.value_count; v++)
      EXPECT_LT(strcmp(row.values()[v - 1].text(), row.values()[v].text()), 0);
  }
  int var = 0;
  option_enum_table[0].set(&var, 7);
  EXPECT_EQ(var, 7);
  EXPECT_EQ(option_enum_table[0].get(&var), 7);
}

TEST(OptionsStruct, DefaultImageAndInit) {
  EXPECT_EQ(default_options_image.diagnostics_text_art_charset, 3);
  EXPECT_EQ(default_options_image.diagnostics_urls, 2);
  EXPECT_EQ(default_options_image.dwarf_version, 5);
  EXPECT_EQ(default_options_image.dwarf_offset_size, 4);
  EXPECT_EQ(default_options_image.debug_generate_pub_sections, -1);
  EXPECT_EQ(default_options_image.selected_arch, 18);
  EXPECT_EQ(default_options_image.selected_tune, 117);
  EXPECT_EQ(default_options_image.cx_method, 0);

  obstack_init(&options_obstack);
  // Filling the record with ones first shows that init_options_struct really zeroes it.
  memset(&explicit_options, 0xff, sizeof explicit_options);
  init_options_struct();
  options_struct zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&explicit_options, &zero, sizeof zero), 0);
  EXPECT_EQ(current_options.cx_method, 1);
  // Undoing the one preset lets the whole structure be compared with the image.
  current_options.cx_method = 0;
  EXPECT_EQ(memcmp(&current_options, &default_options_image, sizeof current_options), 0);
  obstack_free(&options_obstack, nullptr);
}

TEST(OptionsStructDeathTest, InitNeedsTheObstack) {
  EXPECT_DEATH(
      {
        memset(&options_obstack, 0, sizeof options_obstack);
        init_options_struct();
      },
      "init_options_struct");
}

} // namespace
