// Decoding of a driver command line into decoded_option records: option
// lookup with joined arguments and abbreviations, the alternative spellings
// of the prefix map, argument checks, canonical spellings, and the pruning of
// options that a later option cancels.  Decoding reports nothing: problems end
// in a record's error bits, which read_cmdline_option reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/option-table.h"

// Error bits of decoded_option::errors.
constexpr int DECODE_ERR_DISABLED = 0x1;
constexpr int DECODE_ERR_MISSING_ARG = 0x2;
constexpr int DECODE_ERR_WRONG_LANG = 0x4;
constexpr int DECODE_ERR_BAD_UINT = 0x8;
constexpr int DECODE_ERR_OUT_OF_RANGE = 0x10;
constexpr int DECODE_ERR_BAD_ENUM = 0x20;
constexpr int DECODE_ERR_NEGATIVE = 0x40;
constexpr int DECODE_ERR_BAD_ENUM_SET = 0x80;

// One decoded command-line option.
struct decoded_option {
  // A row of option_table or one of the OPTION_INDEX_* pseudo indices.
  uint64_t option_index;
  // The row's warning format, printed when the option is read; or none.
  const char *warning_text;
  // The argument after alias and enumeration processing; for unknown
  // options, the program name and input files the word itself.
  const char *argument;
  // The words that made the option, joined by blanks ("" for an empty word).
  const char *command_line_text;
  // The canonical spelling: the option text, then separate arguments.
  const char *canonical_parts[4];
  // Parts in use (1 to 4); the number of words consumed.
  unsigned canonical_count;
  // 1 positive form, 0 negative form; integer argument; enumeration value.
  int64_t value;
  // For enumeration-set options the bits the value replaces.  A language
  // hook puts OPTF_DRIVER here in an input-file record it inserts.
  uint64_t mask;
  int errors;
};

// One rule of option_prefix_map: alternative spellings of option texts.
struct option_prefix_rule {
  const char *prefix;
  const char *next_word_prefix; // none: the rule looks at one word only
  const char *replacement;
  bool needs_more;
  bool negates;
};
constexpr size_t option_prefix_map_size = 18;
extern const option_prefix_rule option_prefix_map[option_prefix_map_size];

// Decodes ARGV[0..ARGC) (ARGV[ARGC] is null).  Record 0 is the program name.
// ARGV may be changed in place (a "--param" word joins the next one).  The
// array is allocated with checked_malloc and owned by the caller.
void decode_cmdline_options(unsigned argc, const char **argv, decoded_option **options_out,
                            unsigned *count_out);

// Decodes the option at WORDS[0] (WORDS ends with a null entry) into *RECORD;
// returns the number of words used (1 to 4).
unsigned decode_cmdline_option(const char **words, decoded_option *record);

// Index of the option TEXT (without its leading dash) under LANG_MASK, or
// OPTION_INDEX_UNKNOWN.
size_t lookup_option(const char *text, uint32_t lang_mask);

void generate_canonical_option(size_t option_index, const char *argument, int64_t value,
                               decoded_option *record);
// Fills *RECORD as if the option had been given on the command line.
void generate_option(size_t option_index, const char *argument, int64_t value, uint32_t lang_mask,
                     decoded_option *record);

// A non-negative integer argument; -1 on error with the error code in *ERR
// (or errno when ERR is null).  BYTE_SIZE allows the size suffixes.
int64_t parse_integral_argument(const char *text, int *err, bool byte_size);

// Index of the entry of LIST whose text is TEXT (its first LENGTH characters
// when LENGTH is nonzero), storing its value in *VALUE; -1 when none.
int enum_value_for_argument(const option_enum_value *list, const char *text, size_t length,
                            int *value, uint32_t lang_mask);
// The text for VALUE in *TEXT; true when it is the canonical spelling.
bool enum_argument_for_value(const option_enum_value *list, const char **text, int value,
                             uint32_t lang_mask);
// The same over a list whose texts are offsets into POOL.
bool enum_argument_for_value(const option_enum_value *list, const char *pool, const char **text,
                             int value, uint32_t lang_mask);

// The concatenation of the texts up to the null one, on the options obstack.
const char *options_concat(const char *first, ...) __attribute__((sentinel));

// Drops the records that a later record cancels and moves the last
// "-Wcomplain-wrong-lang", "-fdiagnostics-color=" and "-fdiagnostics-urls="
// records right after the program name.  Frees OPTIONS; returns the new array.
decoded_option *prune_options(decoded_option *options, unsigned *count);
