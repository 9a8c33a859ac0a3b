// Option help grouped by class or language.
#include "options/help.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "options/decode.h"
#include "options/dispatch.h"
#include "support/alloc.h"

namespace {

// Width of the column that holds the option (or the item before a tab).
constexpr unsigned left_column = 27;
// Every help text, alias note and state text is cut to this many bytes.
constexpr size_t help_text_limit = 255;

// A list ends at a null entry, so this one is empty and no target option gets a line of valid
// arguments.
const char *const no_valid_arguments[] = {nullptr};

// Offset 0 stands for an absent text and gives null, so callers must test the result.
const char *pool_text(const help_option_table &table, uint32_t offset) {
  return offset ? table.text_pool + offset : nullptr;
}

const char *row_text(const help_option_table &table, const option_descriptor &row) {
  return table.text_pool + row.text_offset;
}

// The row's variable inside OPTS, or null.
void *row_variable(const option_descriptor &row, options_struct *opts) {
  return row.has_variable() ? reinterpret_cast<char *>(opts) + row.var_offset : nullptr;
}

// A text of at most help_text_limit bytes.
struct help_text {
  // Stays null-terminated through each append: at most help_text_limit bytes are in use, so
  // snprintf has room for the terminator and cuts what does not fit. With 250 bytes used, 5 more
  // are kept.
  char bytes[help_text_limit + 1] = "";

  void append(const char *text) {
    size_t used = strlen(bytes);
    snprintf(bytes + used, sizeof bytes - used, "%s", text);
  }
  template <typename... Args> void append_format(const char *format, Args... args) {
    size_t used = strlen(bytes);
    snprintf(bytes + used, sizeof bytes - used, format, args...);
  }
};

// The help of ROW with the alias and warning notes into OUT; false when the
// row is left out.
bool describe(const help_option_table &table, const option_descriptor &row, uint32_t exclude,
              help_text *out) {
  const char *own = pool_text(table, row.help_offset);
  const char *help = own;
  if (help == nullptr) {
    // A row without help is left out when the caller excludes undocumented options; otherwise a
    // stock sentence takes its place.
    if ((exclude & OPTF_UNDOCUMENTED) != 0)
      return false;
    help = "This option lacks documentation.";
  }
  help = translate(help);
  const option_descriptor *target =
      row.alias_target < table.row_count ? &table.rows[row.alias_target] : nullptr;
  if (target != nullptr && target->help_offset != 0) {
    const char *target_text = row_text(table, *target);
    const char *alias_arg = pool_text(table, row.alias_arg_offset);
    const char *neg_alias_arg = pool_text(table, row.neg_alias_arg_offset);
    // A row with no help of its own is described by its target alone; one with help keeps it and
    // gets the note added. A target without help gives no note at all.
    if (own == nullptr) {
      if (alias_arg != nullptr && neg_alias_arg != nullptr)
        out->append_format(translate("Same as %s%s (or, in negated form, %s%s)."), target_text,
                           alias_arg, target_text, neg_alias_arg);
      else if (alias_arg != nullptr)
        out->append_format(translate("Same as %s%s."), target_text, alias_arg);
      else
        out->append_format(translate("Same as %s."), target_text);
    } else {
      out->append_format(translate("%s  Same as %s."), help, target_text);
    }
  } else {
    out->append(help);
  }
  if (row.warning_offset != 0)
    out->append_format("  %s", translate("Uses of this option are diagnosed."));
  return true;
}

// The on/off part of a state: the alias target, "[ignored]", or what the
// variable says.
void append_on_off_state(const help_option_table &table, const option_descriptor &row,
                         options_struct *opts, uint32_t lang_mask, help_text *state) {
  if (row.alias_target < table.row_count) {
    const char *alias_arg = pool_text(table, row.alias_arg_offset);
    state->append_format("%s%s", row_text(table, table.rows[row.alias_target]),
                         alias_arg ? alias_arg : "");
  } else if (row.alias_target == OPTION_INDEX_IGNORED) {
    state->append("[ignored]");
  } else {
    // An answer of -1 adds nothing, since the option is then neither known to be on nor off.
    int enabled = query_option_enabled(row, row_variable(row, opts), lang_mask);
    if (enabled > 0)
      state->append(translate("[enabled]"));
    else if (enabled == 0)
      state->append(translate("[disabled]"));
  }
}

// The current state of ROW, in place of its description.
void describe_state(const help_option_table &table, const option_descriptor &row,
                    options_struct *opts, uint32_t lang_mask, size_t item_length,
                    help_text *state) {
  // The description starts at column 30, or further right for items longer than 27. With tab stops
  // 8 apart, two tabs lead from column 30 or 31 to 40; an item of 29 to 36 characters needs one
  // tab to get there, so the states line up.
  state->append(item_length < left_column + 2 ? "\t\t" : "\t");
  void *var = row_variable(row, opts);
  if (var == nullptr || row.var_kind == VAR_DEFERRED) {
    // Without a variable only an option that takes no argument has a state.
    if (var == nullptr && (row.flags & OPTF_JOINED) == 0)
      append_on_off_state(table, row, opts, lang_mask, state);
    return;
  }
  // No state is shown for an option that none of the languages in LANG_MASK accept; the languages
  // that do accept it are named instead.
  if (uint32_t languages = row.flags & OPTF_LANGUAGE_MASK; languages != 0 &&
                                                              (languages & lang_mask) == 0) {
    state->append(translate("[available in "));
    const char *separator = "";
    for (size_t i = 0; i < num_languages; ++i)
      if ((languages & (1u << i)) != 0) {
        state->append_format("%s%s", separator, table.language_names[i]);
        separator = ", ";
      }
    state->append("]");
    return;
  }
  if ((row.flags & OPTF_JOINED) == 0) {
    append_on_off_state(table, row, opts, lang_mask, state);
    return;
  }
  if (row.var_kind == VAR_STRING) {
    if (const char *text = *static_cast<const char *const *>(var))
      state->append(text);
  } else if (row.var_kind == VAR_ENUM) {
    const option_enum &enumeration = table.enums[row.var_enum];
    const char *text = nullptr;
    enum_argument_for_value(table.enum_values + enumeration.first_value, table.text_pool, &text,
                            enumeration.get(var), lang_mask);
    state->append(text != nullptr ? text : translate("[default]"));
  } else if ((row.option_attributes & OPTA_HOST_WIDE_INT) != 0 || row.var_kind == VAR_SIZE) {
    state->append_format(translate("%llu bytes"),
                         static_cast<unsigned long long>(*static_cast<const uint64_t *>(var)));
  } else {
    state->append_format("%i", *static_cast<const int *>(var));
  }
}

// Allows a line break after a hyphen or slash that follows a letter and has no space behind it.
// "front-end" may be split after its hyphen, while "-o" may not, since no letter comes before.
bool breaks_after(const char *text, size_t i) {
  return (text[i] == '-' || text[i] == '/') && text[i + 1] != ' ' && i > 0 &&
         isalpha(static_cast<unsigned char>(text[i - 1]));
}

// Prints ITEM in the left column and TEXT beside it, wrapped at COLUMNS.
void wrap_help(FILE *out, const char *text, const char *item, size_t item_width,
               unsigned columns) {
  size_t remaining = strlen(text);
  do {
    // Each line spends 2 columns on the indent, at least 27 on the item and 1 on the space
    // between. With 80 columns a short item leaves 50 and one of 40 characters leaves 37. On a
    // narrow terminal the room is 0, since the unsigned subtraction would wrap round.
    size_t taken = std::max<size_t>(left_column, item_width) + 3;
    size_t room = taken <= columns ? columns - taken : 0;
    size_t length = remaining;
    if (room < length) {
      // The last break within the room, else the first one after it.
      for (size_t i = 0; text[i] != '\0'; ++i) {
        // While length equals remaining, no break has been found. Breaks before the room ends keep
        // moving length forward; past it the first one found ends the search, so a word longer
        // than the room is printed whole and overruns the line.
        if (i >= room && length != remaining)
          break;
        if (text[i] == ' ')
          length = i;
        else if (breaks_after(text, i))
          length = i + 1;
      }
    }
    fprintf(out, "  %-*.*s %.*s\n", int(left_column), int(item_width), item, int(length), text);
    // From the second line on the precision is 0, so the left column is blank but still padded to
    // its width.
    item_width = 0;
    // The spaces at the break are dropped so that the next line starts with a word. Text and
    // remaining move by the same length, so the loop ends exactly at the terminator.
    while (text[length] == ' ')
      ++length;
    text += length;
    remaining -= length;
  } while (remaining != 0);
}

// Lines of at most COLUMNS: "    " and the values of ENUMERATION.
void print_enum_values(const help_option_table &table, FILE *out, const option_enum &enumeration,
                       unsigned columns) {
  fprintf(out, "  %s\n    ", translate(pool_text(table, enumeration.help_heading_offset)));
  // The count starts at 4, the bare indent. With COLUMNS 20, values of 6 characters reach 10, then
  // 17; a third would reach 24 and so starts a new line. Values are not split, so a long one may
  // overrun.
  size_t column = 4;
  for (const option_enum_value *value = table.enum_values + enumeration.first_value;
       value->text_offset != 0; ++value) {
    const char *text = table.text_pool + value->text_offset;
    size_t length = strlen(text);
    if (column > 4 && column + 1 + length <= columns) {
      fprintf(out, " %s", text);
      column += 1 + length;
    } else {
      if (column > 4) {
        fputs("\n    ", out);
        column = 4;
      }
      fputs(text, out);
      column += length;
    }
  }
  fputs("\n\n", out);
}

// COLUMNS counts only as a plain positive number that fits an int; with "80x" or "0" the terminal
// on standard input is asked, and 80 is the last resort.
unsigned terminal_width() {
  if (const char *text = getenv("COLUMNS"); text != nullptr && *text != '\0') {
    long value = 0;
    const char *p = text;
    while (isdigit(static_cast<unsigned char>(*p)) && value <= INT_MAX)
      value = value * 10 + (*p++ - '0');
    if (*p == '\0' && value > 0 && value <= INT_MAX)
      return unsigned(value);
  }
  winsize size;
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

// The heading of the group, or null when the flags give none.
const char *group_heading(const help_option_table &table, uint32_t include, uint32_t exclude,
                          uint32_t any, const char **language) {
  // The order matters: a later match replaces an earlier one, so with both OPTF_WARNING and
  // OPTF_TARGET included the target heading is used.
  static const struct {
    uint32_t bit;
    const char *heading;
  } class_headings[] = {
      {OPTF_PARAMS, "The following options control parameters"},
      {OPTF_WARNING, "The following options control compiler warning messages"},
      {OPTF_OPTIMIZATION, "The following options control optimizations"},
      {OPTF_TARGET, "The following options are target specific"},
      {OPTF_COMMON, "The following options are language-independent"},
  };
  const char *heading = nullptr;
  *language = "";
  // With several languages included, the one with the highest bit is named. Excluding a language
  // bit changes the wording to options of this language alone.
  for (unsigned bit = 0; bit < num_languages; ++bit)
    if ((include & (1u << bit)) != 0) {
      heading = (exclude & OPTF_LANGUAGE_MASK) != 0
                    ? "The following options are specific to just the language "
                    : "The following options are supported by the language ";
      *language = table.language_names[bit];
    }
  // The class bits follow the language bits; the driver class has no heading.
  for (const auto &entry : class_headings)
    if ((include & entry.bit) != 0) {
      heading = entry.heading;
      *language = "";
    }
  if (heading != nullptr)
    return heading;
  if (any != 0)
    return (any & OPTF_LANGUAGE_MASK) != 0 ? "The following options are language-related"
                                           : "The following options are language-independent";
  if ((include & OPTF_UNDOCUMENTED) != 0)
    return "The following options are not documented";
  if ((include & OPTF_SEPARATE) != 0)
    return "The following options take separate arguments";
  if ((include & OPTF_JOINED) != 0)
    return "The following options take joined arguments";
  return nullptr;
}

const help_option_table real_table = {
    option_table,         option_table_size,    option_text_pool,
    option_enum_table,    option_enum_table_size, option_enum_values,
    language_names,       target_option_valid_arguments,
};

}  // namespace

const help_option_table &option_help_table() { return real_table; }

const char *const *target_option_valid_arguments(size_t) { return no_valid_arguments; }

// The marks in OPTS outlast the call, so a row shown for one group is not shown again for the
// next. Rows are printed first, then the enumerations they use, then the lists of valid arguments.
void print_options_help(const help_option_table &table, FILE *out, uint32_t include,
                        uint32_t exclude, uint32_t any, unsigned columns, options_struct *opts,
                        uint32_t lang_mask) {
  // Sized for the option table at least, so that a smaller table's marks
  // never make the array too short for a later use.
  if (opts->help_printed == nullptr)
    opts->help_printed = static_cast<unsigned char *>(
        checked_calloc(std::max<size_t>(table.row_count, option_table_size), 1));
  if (opts->help_enum_printed == nullptr)
    opts->help_enum_printed = static_cast<unsigned char *>(
        checked_calloc(std::max<size_t>(table.enum_count, option_enum_table_size), 1));

  struct listed_arguments {
    const char *option;
    const char *const *values;
  };
  std::vector<listed_arguments> valid_lists;
  bool found = false;
  bool displayed = false;

  for (size_t i = 0; i < table.row_count; ++i) {
    const option_descriptor &row = table.rows[i];
    uint32_t flags = row.flags;
    // A row needs all bits of INCLUDE or just one of ANY. An INCLUDE of 0 must be ruled out first,
    // since (flags & 0) == 0 would take in every row.
    bool taken = (include != 0 && (flags & include) == include) || (flags & any) != 0;
    if (!taken || (flags & exclude) != 0)
      continue;
    // The driver lists its own options.
    if ((flags & OPTF_LANGUAGE_AND_CLASS_MASK) == OPTF_DRIVER)
      continue;
    // The common group leaves out what only some languages accept.
    uint32_t languages = flags & OPTF_LANGUAGE_MASK;
    // An option that also belongs to the driver stays in the common group even if only some
    // languages accept it.
    if ((include & OPTF_COMMON) != 0 && (flags & OPTF_DRIVER) == 0 && languages != 0 &&
        languages != OPTF_LANGUAGE_MASK)
      continue;
    // Set before the test for earlier printing, so that a group whose rows were all shown before
    // gets the message about that and not the one about finding nothing.
    found = true;
    if (opts->help_printed[i] != 0)
      continue;
    opts->help_printed[i] = 1;

    help_text help;
    if (!describe(table, row, exclude, &help))
      continue;
    displayed = true;

    const char *item = row_text(table, row);
    const char *description = help.bytes;
    size_t item_length = strlen(item);
    char *tab = strchr(help.bytes, '\t');
    if (tab != nullptr) {
      *tab = '\0';
      item = help.bytes;
      item_length = size_t(tab - help.bytes);
      description = tab + 1;
    }
    help_text state;
    // With quiet_flag 0 the current state is shown in place of the description; an item taken from
    // the help text is kept.
    if (opts->quiet_flag == 0) {
      describe_state(table, row, opts, lang_mask, item_length, &state);
      description = state.bytes;
    }
    // Declared outside the block because item may point into it until wrap_help is done. A range
    // of 0 to 3 adds "<0,3>" to the item; a range_max of -1 means no range.
    help_text ranged;
    if (row.range_max != -1 && tab == nullptr) {
      ranged.append_format("%s<%d,%d>", item, row.range_min, row.range_max);
      item = ranged.bytes;
      item_length = strlen(item);
    }
    wrap_help(out, description, item, item_length, columns);

    if (row.var_kind == VAR_ENUM) {
      // Mark 1 asks for the enumeration's values to be printed below, and 2 says that this has
      // happened; the test for 2 keeps a later group from printing them again.
      if (opts->help_enum_printed[row.var_enum] != 2)
        opts->help_enum_printed[row.var_enum] = 1;
    } else if (table.valid_arguments != nullptr) {
      const char *const *values = table.valid_arguments(i);
      // The lists are gathered here so that they come after the whole group and not between its
      // rows.
      if (values != nullptr && values[0] != nullptr)
        valid_lists.push_back({row_text(table, row), values});
    }
  }

  if (!found) {
    uint32_t languages = include & OPTF_LANGUAGE_MASK;
    if (languages == 0)
      fputs(translate(" No options with the desired characteristics were found\n"), out);
    for (size_t i = 0; i < num_languages; ++i)
      if ((languages & (1u << i)) != 0)
        fprintf(out,
                translate(" None found.  Use --help=%s to show *all* the options supported by "
                          "the %s front-end.\n"),
                table.language_names[i], table.language_names[i]);
  } else if (!displayed) {
    fputs(translate(" All options with the desired characteristics have already been displayed\n"),
          out);
  }
  fputc('\n', out);

  for (size_t i = 0; i < table.enum_count; ++i) {
    if (opts->help_enum_printed[i] != 1 || table.enums[i].help_heading_offset == 0)
      continue;
    print_enum_values(table, out, table.enums[i], columns);
    opts->help_enum_printed[i] = 2;
  }

  for (const listed_arguments &list : valid_lists) {
    fprintf(out, translate("  Known valid arguments for %s option:\n   "), list.option);
    for (const char *const *value = list.values; *value != nullptr; ++value)
      fprintf(out, " %s", *value);
    fputs("\n\n", out);
  }
}

void print_specific_help(const help_option_table &table, FILE *out, uint32_t include,
                         uint32_t exclude, uint32_t any, options_struct *opts,
                         uint32_t lang_mask) {
  // A width of 0 means it is not known yet. It is found once and kept in OPTS, so later groups
  // wrap at the same width.
  if (opts->help_columns == 0)
    opts->help_columns = int(terminal_width());
  const char *language;
  const char *heading = group_heading(table, include, exclude, any, &language);
  // The heading must be known before it is translated and printed; flags that yield none are a
  // mistake in the calling code.
  if (heading == nullptr)
    internal_error("unrecognized %<include_flags 0x%x%> passed to %<print_specific_help%>",
                   include);
  fprintf(out, "%s%s:\n", translate(heading), language);
  print_options_help(table, out, include, exclude, any, unsigned(opts->help_columns), opts,
                     lang_mask);
}

void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, options_struct *opts,
                         uint32_t lang_mask) {
  print_specific_help(real_table, stdout, include, exclude, any, opts, lang_mask);
}

void print_options_help(uint32_t include, uint32_t exclude, uint32_t any, unsigned columns,
                        options_struct *opts, uint32_t lang_mask) {
  print_options_help(real_table, stdout, include, exclude, any, columns, opts, lang_mask);
}
