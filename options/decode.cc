// Command-line decoding: lookup, prefix rules, argument checks, canonical
// spellings and pruning.
#include "options/decode.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/options.h"
#include "support/alloc.h"

// Turns the words of a command line into decoded_option records. decode_cmdline_options walks the
// words, passes dash words to decode_cmdline_option and hands the finished array to prune_options.
// One option goes through lookup_option, then the prefix map if that finds nothing, then argument
// fetching, alias replacement, value checks and canonical spelling; a stage works on what the one
// before settled, so their order matters. Texts built on the way live on the shared
// options_obstack, while other record pointers lead into the caller's words or the option tables,
// so all of these must outlive the records.
const option_prefix_rule option_prefix_map[option_prefix_map_size] = {
    {"-Wno-", nullptr, "-W", false, true},
    {"-fno-", nullptr, "-f", false, true},
    {"-gno-", nullptr, "-g", false, true},
    {"-mno-", nullptr, "-m", false, true},
    {"--debug=", nullptr, "-g", false, false},
    {"--machine-", nullptr, "-m", true, false},
    {"--machine-no-", nullptr, "-m", false, true},
    {"--machine=", nullptr, "-m", false, false},
    {"--machine=no-", nullptr, "-m", false, true},
    {"--machine", "", "-m", false, false},
    {"--machine", "no-", "-m", false, true},
    {"--optimize=", nullptr, "-O", false, false},
    {"--std=", nullptr, "-std=", false, false},
    {"--std", "", "-std=", false, false},
    {"--warn-", nullptr, "-W", true, false},
    {"--warn-no-", nullptr, "-W", false, true},
    {"--", nullptr, "-f", true, false},
    {"--no-", nullptr, "-f", false, true},
};

// Grows one obstack object piece by piece and closes it with a null byte. No other object may be
// half-built on options_obstack at the call, or the pieces would be appended to it.
const char *options_concat(const char *first, ...) {
  va_list args;
  va_start(args, first);
  for (const char *text = first; text; text = va_arg(args, const char *))
    obstack_grow(&options_obstack, text, std::strlen(text));
  va_end(args);
  obstack_1grow(&options_obstack, '\0');
  return static_cast<const char *>(obstack_finish(&options_obstack));
}

// ---- lookup ----------------------------------------------------------------

size_t lookup_option(const char *input, uint32_t lang_mask) {
  size_t length = std::strlen(input);
  size_t low = 0, high = option_table_size;
  // Needs a sorted table. It ends at the last row whose text, compared over its own length, does
  // not sort after the input; row 0 is not compared and is the result when nothing fits.
  while (high - low > 1) {
    size_t mid = (low + high) / 2;
    const option_descriptor &row = option_table[mid];
    if (std::strncmp(input, row.text() + 1, row.text_length) >= 0)
      low = mid;
    else
      high = mid;
  }
  size_t candidate = low;
  size_t wrong_lang = OPTION_INDEX_UNKNOWN;
  // That row need not match, so back_chain leads on to other rows until the table size ends the
  // chain. For "std=c++17" a joined row "-std=" matches over its 4 characters; a row that is not
  // joined must match the input to its end.
  for (size_t i = candidate; i != option_table_size; i = option_table[i].back_chain) {
    const option_descriptor &row = option_table[i];
    if (std::strncmp(input, row.text() + 1, row.text_length) == 0 &&
        (input[row.text_length] == '\0' || (row.flags & OPTF_JOINED))) {
      if (row.flags & lang_mask)
        return i;
      // This kind of row ends the search at once and makes the input unknown, even if an earlier
      // link matched for another language.
      if ((row.flags & OPTF_JOINED) && (row.flags & OPTF_UNDOCUMENTED) &&
          !(row.flags & OPTF_LANGUAGE_AND_CLASS_MASK))
        return OPTION_INDEX_UNKNOWN;
      // The first match in the wrong language is kept while the search goes on for one that fits,
      // so the caller can tell a wrong language from an unknown option.
      if (wrong_lang == OPTION_INDEX_UNKNOWN)
        wrong_lang = i;
    }
  }
  if (wrong_lang != OPTION_INDEX_UNKNOWN || input[0] != '-')
    return wrong_lang;

  // An abbreviation of a "--" option: the rows after the candidate that
  // begin with the whole input.
  size_t accepted = OPTION_INDEX_UNKNOWN;
  unsigned matches = 0;
  for (size_t i = candidate + 1; i < option_table_size; i++) {
    const option_descriptor &row = option_table[i];
    if (std::strncmp(row.text() + 1, input, length) != 0)
      break;
    matches++;
    if (matches == 1) {
      // decode_cmdline_option finds a joined argument by the full text length, which would lie
      // past the end of a shortened word.
      if (row.flags & OPTF_JOINED)
        return OPTION_INDEX_UNKNOWN;
      accepted = i;
    } else {
      const option_descriptor &first = option_table[accepted];
      // A second match is tolerated only if it is joined and one character longer, as "--foo="
      // after "--foo"; the shorter row is still the result. A third match makes the input
      // ambiguous.
      if (matches == 2 && (row.flags & OPTF_JOINED) && row.text_length == first.text_length + 1 &&
          std::strncmp(row.text(), first.text(), first.text_length + 1) == 0)
        continue;
      return OPTION_INDEX_UNKNOWN;
    }
  }
  return accepted;
}

// ---- integers and enumerations ---------------------------------------------

int64_t parse_integral_argument(const char *text, int *err, bool byte_size) {
  int dummy;
  // The dummy lets the code below store an error without testing err each time.
  int *error = err ? err : &dummy;
  *error = 0;
  auto fail = [&](int code) -> int64_t {
    *error = code;
    if (!err)
      errno = code;
    return -1;
  };
  // strtoull would accept leading blanks and a sign, and turn "-1" into a huge number. The test
  // also refuses an empty text.
  if (!(text[0] >= '0' && text[0] <= '9'))
    return fail(EINVAL);
  errno = 0;
  char *end;
  // Base 10 comes first, so "010" is 10 and not octal 8. Only a text with something left over goes
  // on to the suffixes or the second conversion.
  uint64_t number = std::strtoull(text, &end, 10);
  // A number beyond 64 unsigned bits is an ERANGE error, unlike one from 2^63 to 2^64-1, which
  // gives the plain -1 below.
  if (errno)
    return fail(errno);
  // Sizes are signed 64-bit values and -1 is the overflow result: a number
  // or a product that does not fit gives -1 with no error code.
  constexpr uint64_t largest = uint64_t(INT64_MAX);
  if (*end == '\0')
    return number > largest ? -1 : static_cast<int64_t>(number);
  if (byte_size) {
    struct suffix {
      const char *text;
      uint64_t multiplier;
      bool exact_case;
    };
    // Case matters for some entries: "2kB" is 2000 and "2KB" is 2048, while "2kb" matches nothing
    // and gives EINVAL. "2kib" is accepted as 2048.
    static const suffix suffixes[] = {
        {"kB", 1000, true},
        {"KiB", 1024, false},
        {"KB", 1024, true},
        {"MB", 1000000, true},
        {"MiB", uint64_t(1) << 20, false},
        {"GB", 1000000000, false},
        {"GiB", uint64_t(1) << 30, false},
        {"TB", 1000000000000, false},
        {"TiB", uint64_t(1) << 40, false},
        {"PB", 1000000000000000, false},
        {"PiB", uint64_t(1) << 50, false},
        {"EB", 1000000000000000000, false},
        {"EiB", uint64_t(1) << 60, false},
    };
    for (const suffix &s : suffixes) {
      if (s.exact_case ? std::strcmp(end, s.text) == 0 : strcasecmp(end, s.text) == 0) {
        uint64_t product;
        // The builtin catches products beyond 64 bits, the comparison those that fit only
        // unsigned: "8EiB" is 2^63, one above the largest size.
        if (__builtin_mul_overflow(number, s.multiplier, &product) || product > largest)
          return -1;
        return static_cast<int64_t>(product);
      }
    }
    return fail(EINVAL);
  }
  errno = 0;
  // Base 0 reads "0x1F" as 31, where the decimal conversion stopped at the x. "12abc" still leaves
  // a rest and gives EINVAL.
  uint64_t value = std::strtoull(text, &end, 0);
  int code = errno;
  if (*end != '\0')
    return fail(code ? code : EINVAL);
  if (code)
    return fail(code);
  return value > largest ? -1 : static_cast<int64_t>(value);
}

static bool enum_entry_allowed(const option_enum_value &entry, uint32_t lang_mask) {
  return !(entry.flags & OPTION_ENUM_DRIVER_ONLY) || (lang_mask & OPTF_DRIVER);
}

int enum_value_for_argument(const option_enum_value *list, const char *text, size_t length,
                            int *value, uint32_t lang_mask) {
  for (int i = 0; list[i].text(); i++) {
    const char *entry = list[i].text();
    // With a length the entry must end there too: for "red,blue" and length 3, "red" fits but
    // "redder" does not. Length 0 compares the whole text, so a caller that splits lists must
    // catch empty elements itself.
    bool equal = length ? std::strncmp(entry, text, length) == 0 && entry[length] == '\0'
                        : std::strcmp(entry, text) == 0;
    if (equal && enum_entry_allowed(list[i], lang_mask)) {
      *value = list[i].value;
      return i;
    }
  }
  return -1;
}

bool enum_argument_for_value(const option_enum_value *list, const char *pool, const char **text,
                             int value, uint32_t lang_mask) {
  // A canonical entry wins wherever it stands in the list; failing that, the first allowed entry
  // gives the text and the result is false. False can also mean that nothing was found, in which
  // case *text is left untouched.
  for (int i = 0; list[i].text_offset != 0; i++)
    if (list[i].value == value && (list[i].flags & OPTION_ENUM_CANONICAL) &&
        enum_entry_allowed(list[i], lang_mask)) {
      *text = pool + list[i].text_offset;
      return true;
    }
  for (int i = 0; list[i].text_offset != 0; i++)
    if (list[i].value == value && enum_entry_allowed(list[i], lang_mask)) {
      *text = pool + list[i].text_offset;
      return false;
    }
  return false;
}

bool enum_argument_for_value(const option_enum_value *list, const char **text, int value,
                             uint32_t lang_mask) {
  return enum_argument_for_value(list, option_text_pool, text, value, lang_mask);
}

// ---- canonical spellings ---------------------------------------------------

void generate_canonical_option(size_t option_index, const char *argument, int64_t value,
                               decoded_option *record) {
  const option_descriptor &option = option_table[option_index];
  const char *text = option.text();
  // The negative form gets "no-" after its letter: "-Wfoo" with value 0 becomes "-Wno-foo". A row
  // that rejects negation keeps its text, since its 0 can only be an argument's value.
  if (value == 0 && !(option.option_attributes & OPTA_REJECT_NEGATIVE) &&
      (text[1] == 'W' || text[1] == 'f' || text[1] == 'g' || text[1] == 'm')) {
    char letter[3] = {'-', text[1], '\0'};
    text = options_concat(letter, "no-", text + 2, nullptr);
  }
  record->canonical_parts[2] = nullptr;
  record->canonical_parts[3] = nullptr;
  if (argument) {
    // A row that takes a separate argument is spelled in two parts even when it is also joined, so
    // both ways of writing it give the same canonical form.
    if ((option.flags & OPTF_SEPARATE) && !(option.option_attributes & OPTA_SEPARATE_ALIAS)) {
      record->canonical_parts[0] = text;
      record->canonical_parts[1] = argument;
      record->canonical_count = 2;
    } else {
      velk_assert(option.flags & OPTF_JOINED);
      record->canonical_parts[0] = options_concat(text, argument, nullptr);
      record->canonical_parts[1] = nullptr;
      record->canonical_count = 1;
    }
  } else {
    record->canonical_parts[0] = text;
    record->canonical_parts[1] = nullptr;
    record->canonical_count = 1;
  }
}

void generate_option(size_t option_index, const char *argument, int64_t value, uint32_t lang_mask,
                     decoded_option *record) {
  const option_descriptor &option = option_table[option_index];
  record->option_index = option_index;
  record->warning_text = nullptr;
  record->argument = argument;
  record->value = value;
  record->mask = 0;
  record->errors = (option.flags & lang_mask) ? 0 : DECODE_ERR_WRONG_LANG;
  // For a target option that also names languages or the driver, sharing only OPTF_COMMON or
  // OPTF_TARGET with lang_mask is not enough: one of the named ones must be in the mask.
  if ((option.flags & OPTF_TARGET) && (option.flags & (OPTF_LANGUAGE_MASK | OPTF_DRIVER)) &&
      !(option.flags & lang_mask & (OPTF_LANGUAGE_MASK | OPTF_DRIVER)) &&
      (option.flags & lang_mask & (OPTF_COMMON | OPTF_TARGET)))
    record->errors |= DECODE_ERR_WRONG_LANG;
  generate_canonical_option(option_index, argument, value, record);
  if (record->canonical_count == 1)
    record->command_line_text = record->canonical_parts[0];
  else if (record->canonical_count == 2)
    record->command_line_text =
        options_concat(record->canonical_parts[0], " ", record->canonical_parts[1], nullptr);
  else
    velk_unreachable();
}

// ---- one option --------------------------------------------------------------

static bool takes_separate(const option_descriptor &row) {
  // OPTA_NO_DRIVER_ARG withdraws the separate argument here, so the next word is left to be
  // decoded by itself.
  return (row.flags & OPTF_SEPARATE) && !(row.option_attributes & OPTA_NO_DRIVER_ARG);
}

// The mask of an enumeration set's element: every value of its set.
static uint64_t enum_set_mask(const option_enum_value *list, int set) {
  // Values pass through uint32_t so that a negative one is not sign-extended into the upper half
  // of the mask.
  uint64_t mask = 0;
  for (int i = 0; list[i].text(); i++)
    if (list[i].set_number() == set)
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(list[i].value));
  return mask;
}

unsigned decode_cmdline_option(const char **words, decoded_option *record) {
  const char *word = words[0];
  const char *rewritten = word; // the word the option text was found in
  size_t index = lookup_option(word + 1, OPTF_DRIVER);
  int64_t value = 1;
  unsigned extra = 0;
  long adjust = 0;
  int errors = 0;
  const char *argument = nullptr;
  const char *warning = nullptr;
  unsigned used = 1;
  bool separate_arg = false;
  uint64_t mask = 0;

  // Rules are tried in table order until a rewritten text names an option. "--warn-no-x" is first
  // tried as "-Wno-x" by the "--warn-" rule; if no such row exists, "--warn-no-" makes it "-Wx"
  // with value 0.
  for (size_t r = 0; index == OPTION_INDEX_UNKNOWN && r < option_prefix_map_size; r++) {
    const option_prefix_rule &rule = option_prefix_map[r];
    size_t prefix_length = std::strlen(rule.prefix);
    if (std::strncmp(word, rule.prefix, prefix_length) != 0)
      continue;
    const char *source;
    size_t matched;
    unsigned rule_extra;
    // A two-word rule takes the option text from the next word: "--std" "c++17" is looked up as
    // "-std=c++17", and extra counts the additional word.
    if (rule.next_word_prefix) {
      size_t next_length = std::strlen(rule.next_word_prefix);
      if (!words[1] ||
          std::strncmp(words[1], rule.next_word_prefix, next_length) != 0)
        continue;
      source = words[1];
      matched = next_length;
      rule_extra = 1;
    } else {
      source = word;
      matched = prefix_length;
      rule_extra = 0;
    }
    // Keeps a bare prefix such as "--" from being looked up as "-f" alone.
    if (rule.needs_more && source[matched] == '\0')
      continue;
    const char *candidate = options_concat(rule.replacement, source + matched, nullptr);
    index = lookup_option(candidate + 1, OPTF_DRIVER);
    if (index != OPTION_INDEX_UNKNOWN) {
      value = rule.negates ? 0 : 1;
      extra = rule_extra;
      // Lets the argument be found in the original word. "--std=c++17" gives 6 - 5 = 1, so with
      // text_length 4 the argument starts at 4 + 1 + 1 = 6. "--std" "c++17" gives 0 - 5 = -5,
      // which is the start of the second word.
      adjust = static_cast<long>(matched) - static_cast<long>(std::strlen(rule.replacement));
      rewritten = source;
    }
  }

  // A refused negation is recorded like an unknown option and differs only in its error bit. One
  // word is used even if a two-word rule matched, so the next word is decoded on its own.
  if (index == OPTION_INDEX_UNKNOWN ||
      (value == 0 && (option_table[index].option_attributes & OPTA_REJECT_NEGATIVE))) {
    record->option_index = OPTION_INDEX_UNKNOWN;
    record->warning_text = nullptr;
    record->argument = word;
    record->value = 1;
    record->mask = 0;
    record->errors = index == OPTION_INDEX_UNKNOWN ? 0 : DECODE_ERR_NEGATIVE;
    record->canonical_parts[0] = word;
    record->canonical_parts[1] = record->canonical_parts[2] = record->canonical_parts[3] = nullptr;
    record->canonical_count = 1;
    record->command_line_text = word[0] ? word : "\"\"";
    return 1;
  }

  const option_descriptor *option = &option_table[index];
  // This has to follow the refusal test above, which takes 0 for the negative form.
  if (option->var_kind == VAR_SIZE)
    value = 0;
  used = extra + 1;
  warning = option->warning_message();
  if (option->option_attributes & OPTA_DISABLED)
    errors |= DECODE_ERR_DISABLED;

  // Arguments.
  bool separate = takes_separate(*option);
  bool joined = option->flags & OPTF_JOINED;
  if (joined) {
    argument = rewritten + option->text_length + 1 + adjust;
    // An empty joined argument falls back to the next word if the row allows one; otherwise it
    // becomes null, which the missing-argument test looks for. With OPTA_MISSING_OK the empty
    // string is kept as the argument.
    if (*argument == '\0' && !(option->option_attributes & OPTA_MISSING_OK)) {
      if (separate) {
        argument = words[used];
        if (argument) {
          used++;
          separate_arg = true;
        }
      } else {
        argument = nullptr;
      }
    }
  } else if (separate) {
    argument = words[used];
    if (argument) {
      used++;
      separate_arg = true;
    }
  }
  // Judged on the row as written, before alias replacement: an argument supplied by the alias does
  // not make up for one missing from the command line.
  if (!argument && (joined || separate))
    errors |= DECODE_ERR_MISSING_ARG;

  // Aliases.
  if (option->alias_target != option_table_size &&
      (!(option->option_attributes & OPTA_SEPARATE_ALIAS) || separate_arg)) {
    size_t target = option->alias_target;
    if (target == OPTION_INDEX_IGNORED || target == OPTION_INDEX_REMOVED) {
      // These pseudo indices have no table row. option stays on the alias row, whose warning is
      // kept, and the index test below skips the value checks.
      velk_assert(!option->alias_arg() && !option->neg_alias_arg());
      index = target;
      argument = nullptr;
    } else {
      velk_assert(target < option_table_size);
      const option_descriptor &to = option_table[target];
      // Aliases are resolved in one step, so a target may itself be an alias only when a separate
      // alias leads to it.
      velk_assert(to.alias_target == option_table_size ||
                  (option->option_attributes & OPTA_SEPARATE_ALIAS));
      // With two alias arguments the polarity picks one and is then used up: the negative form
      // takes neg_alias_arg with value 1, so the target is not negated as well.
      if (option->neg_alias_arg()) {
        velk_assert(option->alias_arg() && !(option->option_attributes & OPTA_NEGATIVE_ALIAS));
        argument = value ? option->alias_arg() : option->neg_alias_arg();
        value = 1;
      } else if (option->alias_arg()) {
        argument = option->alias_arg();
      }
      if (option->option_attributes & OPTA_NEGATIVE_ALIAS)
        value = !value;
      index = target;
      option = &to;
      separate = takes_separate(to);
      joined = to.flags & OPTF_JOINED;
      if (!(errors & DECODE_ERR_MISSING_ARG) && (joined || separate) && !argument &&
          (to.option_attributes & OPTA_MISSING_OK))
        argument = "";
      // The alias's own warning stays unless the target has one.
      if (to.warning_message())
        warning = to.warning_message();
      if (to.option_attributes & OPTA_DISABLED)
        errors |= DECODE_ERR_DISABLED;
    }
  }

  if (index < option_table_size) {
    if (!(option->flags & OPTF_DRIVER))
      errors |= DECODE_ERR_WRONG_LANG;
    // Lowering makes a copy, as the argument may point into argv or the table, and comes before
    // the number and enumeration lookups, which must see the lowered text.
    if (argument && (option->option_attributes & OPTA_TOLOWER)) {
      size_t length = std::strlen(argument);
      char *lower = static_cast<char *>(obstack_alloc(&options_obstack, length + 1));
      for (size_t i = 0; i <= length; i++)
        lower[i] = (argument[i] >= 'A' && argument[i] <= 'Z') ? argument[i] - 'A' + 'a' : argument[i];
      argument = lower;
    }
    if (argument && (option->option_attributes & (OPTA_UINTEGER | OPTA_HOST_WIDE_INT))) {
      int error = 0;
      // An empty argument counts as 0 and is kept from the parser, which would refuse it.
      value = *argument ? parse_integral_argument(argument, &error,
                                                  option->option_attributes & OPTA_BYTE_SIZE)
                        : 0;
      if (error)
        errors |= DECODE_ERR_BAD_UINT;
      // A range_max of -1 means no range. A failed or overflowing number is -1 here, so a range
      // starting at 0 flags it as well.
      if (option->range_max != -1 && (value < option->range_min || value > option->range_max))
        errors |= DECODE_ERR_OUT_OF_RANGE;
    }
    if (argument && option->var_kind == VAR_ENUM) {
      const option_enum &e = option_enum_table[option->var_enum];
      const option_enum_value *list = e.values();
      if (option->var_value == VAR_ENUM_PLAIN) {
        int found;
        if (enum_value_for_argument(list, argument, 0, &found, OPTF_DRIVER) < 0) {
          errors |= DECODE_ERR_BAD_ENUM;
        } else {
          value = found;
          const char *canonical;
          if (enum_argument_for_value(list, &canonical, found, OPTF_DRIVER) || canonical)
            argument = canonical;
        }
      } else {
        uint64_t used_sets = 0, sum = 0;
        const char *p = argument;
        for (;;) {
          const char *comma = std::strchr(p, ',');
          size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
          int element;
          // An empty element, as in "a,,b", must be refused here: length 0 would compare the whole
          // remaining text.
          int found = length ? enum_value_for_argument(list, p, length, &element, OPTF_DRIVER) : -1;
          if (found < 0) {
            errors |= DECODE_ERR_BAD_ENUM_SET;
            break;
          }
          uint64_t element_mask;
          if (option->var_value == VAR_ENUM_SET) {
            int set = list[found].set_number();
            // The number must be 1 to 63 to have a bit in used_sets, and a set may be named once:
            // a second element of set 2 finds bit 2 already on and is an error.
            if (set < 1 || set > 63 || (used_sets & (uint64_t(1) << set))) {
              errors |= DECODE_ERR_BAD_ENUM_SET;
              break;
            }
            used_sets |= uint64_t(1) << set;
            // The mask covers the whole set, so the element replaces its rivals. In the other kind
            // of list only the named bits are replaced.
            element_mask = enum_set_mask(list, set);
          } else {
            element_mask = static_cast<uint32_t>(element);
          }
          sum |= static_cast<uint32_t>(element);
          mask |= element_mask;
          if (!comma)
            break;
          p = comma + 1;
        }
        // The negative form keeps 0: the mask then names the bits and the value puts nothing in
        // their place.
        if (value == 1)
          value = static_cast<int64_t>(sum);
      }
    }
  }

  record->option_index = index;
  record->warning_text = warning;
  record->argument = argument;
  record->value = value;
  record->mask = mask;
  record->errors = errors;
  velk_assert(used >= 1 && used <= 4);
  record->canonical_count = used;
  for (unsigned i = 0; i < 4; i++)
    record->canonical_parts[i] = nullptr;
  // Must be done before the text below is begun, since options_concat would append to that
  // unfinished obstack object and close it.
  if (index < option_table_size)
    generate_canonical_option(index, argument, value, record);

  // The words as given, an empty one written as "".
  for (unsigned i = 0; i < used; i++) {
    if (i)
      obstack_1grow(&options_obstack, ' ');
    if (words[i][0])
      obstack_grow(&options_obstack, words[i], std::strlen(words[i]));
    else
      obstack_grow(&options_obstack, "\"\"", 2);
  }
  obstack_1grow(&options_obstack, '\0');
  record->command_line_text = static_cast<const char *>(obstack_finish(&options_obstack));
  return used;
}

// ---- the whole command line ------------------------------------------------

static void fill_word_record(decoded_option *record, uint64_t index, const char *word) {
  record->option_index = index;
  record->warning_text = nullptr;
  record->argument = word;
  record->command_line_text = word;
  record->canonical_parts[0] = word;
  record->canonical_parts[1] = record->canonical_parts[2] = record->canonical_parts[3] = nullptr;
  record->canonical_count = 1;
  record->value = 1;
  record->mask = 0;
  record->errors = 0;
}

static const char *const plain_output_options[] = {
    "-fno-diagnostics-show-caret",
    "-fno-diagnostics-show-line-numbers",
    "-fdiagnostics-color=never",
    "-fdiagnostics-urls=never",
    "-fdiagnostics-path-format=separate-events",
    "-fdiagnostics-text-art-charset=none",
    "-fno-diagnostics-show-event-links",
    "-fno-diagnostics-show-nesting",
};

void decode_cmdline_options(unsigned argc, const char **argv, decoded_option **options_out,
                            unsigned *count_out) {
  // A word gives at most one record, so argc places are enough except for the plain-output word,
  // which makes its own room.
  size_t allocated = argc ? argc : 1;
  decoded_option *options =
      static_cast<decoded_option *>(checked_malloc(allocated * sizeof(decoded_option)));
  unsigned count = 0;
  if (argc)
    fill_word_record(&options[count++], OPTION_INDEX_PROGRAM_NAME, argv[0]);
  for (unsigned i = 1; i < argc;) {
    const char *word = argv[i];
    // A lone "-" is an input file. Past this test word[1] is not the end of the word, so word + 2
    // below stays inside it.
    if (word[0] != '-' || word[1] == '\0') {
      fill_word_record(&options[count++], OPTION_INDEX_INPUT_FILE, word);
      i++;
      continue;
    }
    // The joined text replaces the next word, which the next turn decodes as one option. A
    // "--param" at the very end has nothing to join and is decoded as it stands.
    if (std::strcmp(word, "--param") == 0 && i + 1 < argc) {
      argv[i + 1] = options_concat("--param=", argv[i + 1], nullptr);
      i++;
      continue;
    }
    if ((word[1] == '-' || word[1] == 'f') &&
        std::strcmp(word + 2, "diagnostics-plain-output") == 0) {
      // One word becomes eight records, seven more than its own place. This number must follow the
      // length of plain_output_options.
      allocated += 7;
      options = static_cast<decoded_option *>(
          checked_realloc(options, allocated * sizeof(decoded_option)));
      for (const char *text : plain_output_options) {
        const char *words[2] = {text, nullptr};
        decode_cmdline_option(words, &options[count++]);
      }
      i++;
      continue;
    }
    i += decode_cmdline_option(argv + i, &options[count++]);
  }
  options = prune_options(options, &count);
  *options_out = options;
  *count_out = count;
}

// ---- pruning -------------------------------------------------------------------

static bool cancels(size_t later, size_t earlier) {
  // Walk the later row's negation cycle from its neg_index until it returns
  // to the later row.  A walk that never returns (a row that joins a cycle
  // from outside) stops after a full turn of the table.
  int next = option_table[later].neg_index;
  for (size_t steps = 0; next >= 0 && steps <= option_table_size; steps++) {
    // Tested before the return to the later row, so that a repeated option cancels its former
    // self: if A and B negate each other, a later A steps to B, then to A, and finds the earlier
    // A.
    if (static_cast<size_t>(next) == earlier)
      return true;
    if (static_cast<size_t>(next) == later)
      return false;
    next = option_table[next].neg_index;
  }
  return false;
}

static bool real_row_without_errors(const decoded_option &record) {
  // A wrong language does not keep a record out of pruning. Other error bits do, so such a record
  // stays in place and its error is not lost.
  return record.option_index < option_table_size && !(record.errors & ~DECODE_ERR_WRONG_LANG);
}

// Whether the record can cancel earlier ones (or be cancelled).
static bool prunable(const decoded_option &record) {
  if (!real_row_without_errors(record))
    return false;
  const option_descriptor &row = option_table[record.option_index];
  if (row.neg_index < 0)
    return false;
  // Joined options differ by argument, so a later one does not simply undo an earlier one. The
  // exception is a row that rejects negation and names itself in neg_index: there the last
  // argument wins.
  if ((row.flags & OPTF_JOINED) && !((row.option_attributes & OPTA_REJECT_NEGATIVE) &&
                                     static_cast<size_t>(row.neg_index) == record.option_index))
    return false;
  return true;
}

decoded_option *prune_options(decoded_option *options, unsigned *count) {
  unsigned n = *count;
  decoded_option *pruned =
      static_cast<decoded_option *>(checked_malloc((n ? n : 1) * sizeof(decoded_option)));
  unsigned kept = 0;
  // The records end up in the order of this list, whose length the loops over k and early_record
  // must match.
  static const size_t early[] = {OPT_Wcomplain_wrong_lang, OPT_fdiagnostics_color_,
                                 OPT_fdiagnostics_urls_};
  int early_record[3] = {-1, -1, -1};
  for (unsigned i = 0; i < n; i++) {
    const decoded_option &record = options[i];
    if (real_row_without_errors(record)) {
      bool moved = false;
      for (int k = 0; k < 3; k++)
        if (record.option_index == early[k]) {
          // Overwriting keeps the last occurrence; earlier ones are dropped, as none of them is
          // copied to pruned.
          early_record[k] = static_cast<int>(i);
          moved = true;
        }
      if (moved)
        continue;
    }
    if (prunable(record)) {
      bool cancelled = false;
      // Searches the input array, so a record that is itself cancelled still cancels others: of A,
      // B, A, where A and B negate each other, only the last A stays.
      for (unsigned j = i + 1; j < n && !cancelled; j++)
        if (prunable(options[j]) && cancels(options[j].option_index, record.option_index))
          cancelled = true;
      if (cancelled)
        continue;
    }
    pruned[kept++] = record;
  }
  // The remembered records act first, right after the program name.
  unsigned insert_at = (kept && pruned[0].option_index == OPTION_INDEX_PROGRAM_NAME) ? 1 : 0;
  for (int k = 0; k < 3; k++) {
    if (early_record[k] < 0)
      continue;
    // There is room for the shift because the remembered records were left out of pruned, so kept
    // is still below n.
    std::memmove(&pruned[insert_at + 1], &pruned[insert_at], (kept - insert_at) * sizeof(decoded_option));
    pruned[insert_at++] = options[early_record[k]];
    kept++;
  }
  // The old array can go only now, after the remembered records were copied out of it.
  std::free(options);
  pruned = static_cast<decoded_option *>(
      checked_realloc(pruned, (kept ? kept : 1) * sizeof(decoded_option)));
  *count = kept;
  return pruned;
}
