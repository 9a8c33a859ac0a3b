// Option help grouped by class or language: a heading per group, one wrapped
// line per option with its current state, then the value lists of the
// enumerations the group used.  The drivers print their own help, so only a
// handler running with another language mask than the driver class reaches
// this printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "options/option-table.h"
#include "options/options.h"

// The rows a help printer walks.  The option table is one such table; the
// printer's tests use small ones of their own.
struct help_option_table {
  const option_descriptor *rows;
  size_t row_count;
  // The texts of the rows and of the enumeration values are offsets into it.
  const char *text_pool;
  const option_enum *enums;
  size_t enum_count;
  // What option_enum::first_value indexes.
  const option_enum_value *enum_values;
  const char *const *language_names;
  // The target's valid arguments of row INDEX, ending with null; null or an
  // empty list when it has none.
  const char *const *(*valid_arguments)(size_t index);
};

// The option table with the target's valid-values hook.
const help_option_table &option_help_table();

// The target's valid arguments of an option: the AArch64 target lists none.
const char *const *target_option_valid_arguments(size_t index);

// Prints the heading of the group that INCLUDE, EXCLUDE and ANY select and
// then the group, on standard output.  Settles OPTS->help_columns first when
// it is 0: COLUMNS when it is a positive decimal number, else the terminal
// width of standard input, else 80.
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, options_struct *opts,
                         uint32_t lang_mask);
// The lines of the group below the heading, on standard output.
void print_options_help(uint32_t include, uint32_t exclude, uint32_t any, unsigned columns,
                        options_struct *opts, uint32_t lang_mask);

// The same over TABLE, on OUT.
void print_specific_help(const help_option_table &table, FILE *out, uint32_t include,
                         uint32_t exclude, uint32_t any, options_struct *opts,
                         uint32_t lang_mask);
void print_options_help(const help_option_table &table, FILE *out, uint32_t include,
                        uint32_t exclude, uint32_t any, unsigned columns, options_struct *opts,
                        uint32_t lang_mask);
