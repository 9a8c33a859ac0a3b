// The option table of every driver: one row per option that any compiler of
// the collection knows, sorted by the text without its leading dash, the
// enumerations of option arguments; the flag and attribute bits come from
// the generator's lists (option-flags.h).
//
// The tables are generated from options/options.desc.  They are read-only
// data without relocations: every text lives in option_text_pool and a row
// holds its offset, so the accessors below turn offsets into pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/option-flags.h"
#include "options/option-ids.h"

extern const char *const language_names[num_languages];

// How an option's variable is set (see store_option_value).
enum option_var_kind : int32_t {
  VAR_INTEGER = 0,
  VAR_EQUAL = 1,
  VAR_BIT_CLEAR = 2,
  VAR_BIT_SET = 3,
  VAR_SIZE = 4,
  VAR_STRING = 5,
  VAR_ENUM = 6,
  VAR_DEFERRED = 7,
};
// option_descriptor::var_value of a VAR_ENUM row.
constexpr int64_t VAR_ENUM_PLAIN = 0;
constexpr int64_t VAR_ENUM_SET = 1;
constexpr int64_t VAR_ENUM_BIT_SET = 2;

// The pseudo indices after the last row.  They never index the table.
constexpr size_t OPTION_INDEX_UNKNOWN = option_table_size + 1;
constexpr size_t OPTION_INDEX_IGNORED = option_table_size + 2;
constexpr size_t OPTION_INDEX_REMOVED = option_table_size + 3;
constexpr size_t OPTION_INDEX_PROGRAM_NAME = option_table_size + 4;
constexpr size_t OPTION_INDEX_INPUT_FILE = option_table_size + 5;

// option_descriptor::var_offset of a row without variable.
constexpr uint16_t OPTION_NO_VARIABLE = 0xffff;

extern const char option_text_pool[];

// A pool offset as a text; offset 0 is "none".
inline const char *option_pool_text(uint32_t offset) {
  return offset ? option_text_pool + offset : nullptr;
}

// One row of option_table.
struct option_descriptor {
  uint32_t text_offset;
  uint32_t help_offset;
  uint32_t missing_argument_offset;
  uint32_t warning_offset;
  uint32_t alias_arg_offset;
  uint32_t neg_alias_arg_offset;
  // Row this one is an alias of; option_table_size when it is no alias, or
  // OPTION_INDEX_IGNORED / OPTION_INDEX_REMOVED.
  uint16_t alias_target;
  // The longest joined row whose text is a proper prefix of this one's;
  // option_table_size when there is none.
  uint16_t back_chain;
  // Length of the text without its leading dash.
  uint8_t text_length;
  // -1: no negation relation; the own index: cancelled by a later use of
  // itself; another index: the next member of a negation cycle.
  int32_t neg_index;
  uint32_t flags;
  uint16_t option_attributes;
  uint16_t var_offset;
  uint16_t var_enum;
  option_var_kind var_kind;
  int64_t var_value;
  int32_t range_min;
  int32_t range_max; // -1: no range check

  // The option text with its leading dash ("-fdiagnostics-color=").
  const char *text() const { return option_text_pool + text_offset; }
  const char *help() const { return option_pool_text(help_offset); }
  // Error format for a missing argument (one %qs: the option as written).
  const char *missing_argument_message() const { return option_pool_text(missing_argument_offset); }
  // Warning format printed whenever the option is read.
  const char *warning_message() const { return option_pool_text(warning_offset); }
  const char *alias_arg() const { return option_pool_text(alias_arg_offset); }
  const char *neg_alias_arg() const { return option_pool_text(neg_alias_arg_offset); }
  bool has_variable() const { return var_offset != OPTION_NO_VARIABLE; }
};

// One value of an enumeration.
struct option_enum_value {
  uint32_t text_offset; // 0 ends a value list
  int32_t value;
  uint32_t flags;       // OPTION_ENUM_* and the set number << OPTION_ENUM_SET_SHIFT

  const char *text() const { return option_pool_text(text_offset); }
  int set_number() const { return static_cast<int>(flags >> OPTION_ENUM_SET_SHIFT); }
};

extern const option_enum_value option_enum_values[];
// Entries of option_enum_values, end entries included.
extern const size_t option_enum_value_count;

// The setter and getter of an enumeration variable.
using option_enum_setter = void (*)(void *var, int value);
using option_enum_getter = int (*)(const void *var);

// One row of option_enum_table.
struct option_enum {
  uint32_t help_heading_offset;
  uint32_t unknown_value_offset;
  uint32_t first_value;
  uint32_t value_count;
  uint32_t var_size; // 4: every enumeration variable is an int
  option_enum_setter set;
  option_enum_getter get;

  // Heading printed before the list of values in help output, or none.
  const char *help_heading() const { return option_pool_text(help_heading_offset); }
  // Error format for an unknown value (one %qs: the argument), or none.
  const char *unknown_value_message() const { return option_pool_text(unknown_value_offset); }
  // The values sorted by text, ending with an entry whose text is none.
  const option_enum_value *values() const { return option_enum_values + first_value; }
};

extern const option_descriptor option_table[option_table_size];
extern const option_enum option_enum_table[option_enum_table_size];

// The named fields of options_struct with their positions (nothing reads it).
struct options_struct_field {
  const char *name;
  size_t position;
};
extern const options_struct_field options_struct_fields[];
