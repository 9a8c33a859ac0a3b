// Acting on decoded options: reporting, value storage and the handler walk.
#include "options/dispatch.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "options/common-handler.h"
#include "options/suggest.h"
#include "support/alloc.h"

// ---- error reporting ---------------------------------------------------------

// Lists the values of enumeration E allowed for LANG_MASK and reports them,
// with the closest one to ARGUMENT as a hint.
static void report_enum_values(source_loc loc, const option_descriptor &option,
                               const char *argument, uint32_t lang_mask) {
  const option_enum &e = option_enum_table[option.var_enum];
  // The candidates are copies owned here, released only after the message is out, so a hint that
  // points into them stays valid.
  string_vec candidates;
  // The array ends at the entry without a text. Driver-only values are offered only when LANG_MASK
  // has OPTF_DRIVER.
  for (const option_enum_value *v = e.values(); v->text(); v++)
    if (!(v->flags & OPTION_ENUM_DRIVER_ONLY) || (lang_mask & OPTF_DRIVER))
      string_vec_push(&candidates, checked_strdup(v->text()));
  char *list = nullptr;
  const char *hint = candidates_list_and_hint(argument, &list, &candidates);
  if (hint)
    inform(loc, "valid arguments to %qs are: %s; did you mean %qs?", option.text(), list, hint);
  else
    inform(loc, "valid arguments to %qs are: %s", option.text(), list);
  std::free(list);
  string_vec_free(&candidates);
}

// The error and the list of allowed values form one diagnostic group, so both reports must stay
// between begin_group and end_group.
static void report_bad_enum(source_loc loc, const option_descriptor &option,
                            const char *command_line_text, const char *argument,
                            uint32_t lang_mask) {
  const option_enum &e = option_enum_table[option.var_enum];
  diagnostics::context *dc = diagnostics::global_dc;
  dc->begin_group();
  if (e.unknown_value_message())
    error_at(loc, e.unknown_value_message(), argument);
  else
    error_at(loc, "unrecognized argument in option %qs", command_line_text);
  report_enum_values(loc, option, argument, lang_mask);
  dc->end_group();
}

// Finds the element of a bad enumeration-set argument and reports it; false
// when the argument shows no fault.
static bool report_bad_enum_set(source_loc loc, const option_descriptor &option,
                                const char *command_line_text, const char *argument,
                                uint32_t lang_mask) {
  const option_enum_value *list = option_enum_table[option.var_enum].values();
  bool sets = option.var_value == VAR_ENUM_SET;
  uint64_t used = 0;
  const char *remembered = nullptr;
  size_t remembered_length = 0;
  int remembered_set = 0;
  // The walk over the elements may run twice. For "a,b,c" with a and c of set 2, the first run
  // stops at c, remembers it and starts again; the second stops at a, so the message can name a
  // first and c second.
  const char *p = argument;
  for (;;) {
    const char *comma = std::strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    // An empty element: for "a,,b" the text ",b" is reported; for "a," p stands on the terminator,
    // so one step back gives ","; an empty argument is passed as it is, since a step back would
    // leave the string.
    if (length == 0) {
      // The text from that comma on (or the empty text) is the culprit.
      report_bad_enum(loc, option, command_line_text, (*p || p == argument) ? p : p - 1, lang_mask);
      return true;
    }
    int value;
    int found = enum_value_for_argument(list, p, length, &value, lang_mask);
    if (found < 0) {
      char *element = checked_strndup(p, length);
      report_bad_enum(loc, option, command_line_text, element, lang_mask);
      std::free(element);
      return true;
    }
    if (sets) {
      // Only set numbers 1 to 63 take part in the check for repeated sets, which keeps the shift
      // within the 64 bits of used.
      int set = list[found].set_number();
      if (remembered) {
        if (set == remembered_set) {
          error_at(loc, "invalid argument in option %qs", command_line_text);
          char *first = checked_strndup(p, length);
          char *later = checked_strndup(remembered, remembered_length);
          if (std::strcmp(first, later) == 0)
            inform(loc, "%qs specified multiple times in the same option", first);
          else
            inform(loc, "%qs is mutually exclusive with %qs and cannot be specified together",
                   first, later);
          std::free(first);
          std::free(later);
          return true;
        }
      } else if (set >= 1 && set <= 63 && (used & (uint64_t(1) << set))) {
        // Remember this element and look for the first one of its set.
        remembered = p;
        remembered_length = length;
        remembered_set = set;
        used = uint64_t(1) << set;
        p = argument;
        continue;
      } else if (set >= 1 && set <= 63) {
        used |= uint64_t(1) << set;
      }
    }
    if (!comma)
      break;
    p = comma + 1;
  }
  return false;
}

// Reports one error, the first that applies in the fixed order of the tests, even when several
// bits are set. False leaves the errors to the caller, as with DECODE_ERR_WRONG_LANG alone, which
// read_cmdline_option passes to a callback.
bool report_option_error(source_loc loc, const option_descriptor *option,
                         const char *command_line_text, const char *argument, int errors,
                         uint32_t lang_mask) {
  if (errors & DECODE_ERR_DISABLED) {
    error_at(loc, "command-line option %qs is not supported by this configuration",
             command_line_text);
    return true;
  }
  if (errors & DECODE_ERR_MISSING_ARG) {
    if (option->missing_argument_message())
      error_at(loc, option->missing_argument_message(), command_line_text);
    else
      error_at(loc, "missing argument to %qs", command_line_text);
    return true;
  }
  if (errors & DECODE_ERR_BAD_UINT) {
    if (option->option_attributes & OPTA_BYTE_SIZE)
      error_at(loc,
               "argument to %qs should be a non-negative integer optionally followed by a size unit",
               option->text());
    else
      error_at(loc, "argument to %qs should be a non-negative integer", option->text());
    return true;
  }
  if (errors & DECODE_ERR_OUT_OF_RANGE) {
    error_at(loc, "argument to %qs is not between %d and %d", option->text(), option->range_min,
             option->range_max);
    return true;
  }
  if ((errors & DECODE_ERR_BAD_ENUM_SET) &&
      report_bad_enum_set(loc, *option, command_line_text, argument, lang_mask))
    return true;
  if (errors & DECODE_ERR_BAD_ENUM) {
    report_bad_enum(loc, *option, command_line_text, argument, lang_mask);
    return true;
  }
  return false;
}

// ---- value storage -------------------------------------------------------------

void store_option_value(options_struct *opts, options_struct *opts_set, size_t option_index,
                        int64_t value, const char *argument, diagnostics::message_kind kind,
                        source_loc loc, diagnostics::context *dc, uint64_t mask) {
  const option_descriptor &option = option_table[option_index];
  void *var = option_variable(opts, option_index);
  if (!var)
    return;
  // Without OPTS_SET the value is stored but not recorded as given explicitly; each set_var test
  // below relies on this.
  void *set_var = opts_set ? option_variable(opts_set, option_index) : nullptr;
  if (kind != diagnostics::message_kind::unspecified && dc)
    dc->classify_diagnostics(static_cast<int>(option_index), kind, loc);
  // The variable is an int64_t for these options and an int for the other numeric ones. The
  // variable and its record must be accessed with the same width, or neighbouring fields would be
  // touched.
  bool wide = (option.option_attributes & OPTA_HOST_WIDE_INT) || option.var_kind == VAR_SIZE;
  auto load = [&](void *p) -> int64_t {
    return wide ? *static_cast<int64_t *>(p) : *static_cast<int *>(p);
  };
  auto store = [&](void *p, int64_t v) {
    if (wide)
      *static_cast<int64_t *>(p) = v;
    else
      *static_cast<int *>(p) = static_cast<int>(v);
  };
  switch (option.var_kind) {
  case VAR_INTEGER:
    // A value too big for an int would be cut by store, so it is refused before the variable or
    // the record changes.
    if (!wide && value > INT_MAX) {
      error_at(loc, "argument to %qs is bigger than %d", option.text(), INT_MAX);
      return;
    }
    store(var, value);
    if (set_var)
      store(set_var, 1);
    break;
  case VAR_EQUAL:
    // VALUE only selects between the constant and its logical negation: with the constant 8, 1
    // stores 8 and 0 stores 0; with the constant 0, a VALUE of 0 stores 1.
    store(var, value ? option.var_value : !option.var_value);
    if (set_var)
      store(set_var, 1);
    break;
  case VAR_BIT_SET:
    // Only the option's bits change: with the constant 0x1, turning it on makes 0x11 of 0x10. The
    // record gathers the bits decided either way, so other options that share the variable keep
    // their own marks.
    store(var, value ? (load(var) | option.var_value) : (load(var) & ~option.var_value));
    if (set_var)
      store(set_var, load(set_var) | option.var_value);
    break;
  case VAR_BIT_CLEAR:
    // The mirror image of VAR_BIT_SET: a true VALUE clears the bits. The record still gains them,
    // since it tells which bits were decided, not their state.
    store(var, value ? (load(var) & ~option.var_value) : (load(var) | option.var_value));
    if (set_var)
      store(set_var, load(set_var) | option.var_value);
    break;
  case VAR_SIZE:
    store(var, value);
    // Unlike for VAR_INTEGER, the record holds the size itself and not a mark of 1.
    if (set_var)
      store(set_var, value);
    break;
  // The pointer is stored, not a copy, so ARGUMENT must live as long as the options are used. A
  // later occurrence replaces an earlier one; a non-null pointer in the record marks the option as
  // given.
  case VAR_STRING:
    *static_cast<const char **>(var) = argument;
    if (set_var)
      *static_cast<const char **>(set_var) = "";
    break;
  case VAR_ENUM: {
    const option_enum &e = option_enum_table[option.var_enum];
    int v = static_cast<int>(value);
    // With a mask only the bits it covers are replaced, as enumeration sets need: 8 stored, value
    // 1 and mask 0x3 give 1 | (8 & ~0x3) = 9. Without a mask the whole value is replaced.
    if (mask)
      v = static_cast<int>(value | (e.get(var) & ~static_cast<int64_t>(mask)));
    e.set(var, v);
    if (set_var)
      e.set(set_var, 1);
    break;
  }
  case VAR_DEFERRED: {
    deferred_option_vec **vec = static_cast<deferred_option_vec **>(var);
    // The first occurrence creates the vector, zeroed so that it starts empty; later ones are
    // appended and replace nothing.
    if (!*vec)
      *vec = static_cast<deferred_option_vec *>(checked_calloc(1, sizeof(deferred_option_vec)));
    deferred_option_vec_push(*vec, {option_index, argument, value});
    // The record and the variable share one vector, so it must be freed through only one of them.
    if (set_var)
      *static_cast<deferred_option_vec **>(set_var) = *vec;
    break;
  }
  }
}

// ---- the handler walk ------------------------------------------------------------

// Calls every handler whose class the option has; false at the first refusal.
static bool call_handlers(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc) {
  const option_descriptor &option = option_table[decoded->option_index];
  // Handlers run in the order of the set, and one option may reach several. An option whose
  // classes match no handler counts as accepted.
  for (size_t i = 0; i < handlers->num_handlers; i++)
    if (handlers->handlers[i].mask & option.flags)
      if (!handlers->handlers[i].handler(opts, opts_set, decoded, lang_mask, kind, loc, handlers,
                                         dc, handlers->target_option_override_hook))
        return false;
  return true;
}

// The store comes first, so the handlers see the new value; a refusal afterwards does not undo it.
// With GENERATED_P the store gets no record, though the handlers still receive OPTS_SET.
bool run_option_handlers(options_struct *opts, options_struct *opts_set,
                         const decoded_option *decoded, uint32_t lang_mask,
                         diagnostics::message_kind kind, source_loc loc,
                         const option_handler_set *handlers, bool generated_p,
                         diagnostics::context *dc) {
  const option_descriptor &option = option_table[decoded->option_index];
  if (option.has_variable())
    store_option_value(opts, generated_p ? nullptr : opts_set, decoded->option_index,
                       decoded->value, decoded->argument, kind, loc, dc, decoded->mask);
  return call_handlers(opts, opts_set, decoded, lang_mask, kind, loc, handlers, dc);
}

void read_cmdline_option(const decoded_option *decoded, const option_handler_set *handlers,
                         diagnostics::context *dc) {
  const source_loc loc = UNKNOWN_LOCATION;
  if (decoded->warning_text)
    warning_at(loc, 0, decoded->warning_text, decoded->command_line_text);
  // The special indexes name no row of option_table, so they must be dealt with before the table
  // is read.
  if (decoded->option_index == OPTION_INDEX_UNKNOWN) {
    if (handlers->unknown_option_callback(decoded))
      error_at(loc, "unrecognized command-line option %qs", decoded->argument);
    return;
  }
  if (decoded->option_index == OPTION_INDEX_IGNORED)
    return;
  if (decoded->option_index == OPTION_INDEX_REMOVED) {
    if (decoded->value)
      warning_at(loc, 0, "switch %qs is no longer supported", decoded->command_line_text);
    return;
  }
  velk_assert(decoded->option_index < option_table_size);
  const option_descriptor &option = option_table[decoded->option_index];
  if (decoded->errors) {
    if (report_option_error(loc, &option, decoded->command_line_text, decoded->argument,
                            decoded->errors, OPTF_DRIVER))
      return;
    // An error that was not reported must be the wrong-language one and nothing else. The callback
    // gets the option, and its value is not stored.
    velk_assert(decoded->errors == DECODE_ERR_WRONG_LANG);
    handlers->wrong_lang_callback(decoded, OPTF_DRIVER);
    return;
  }
  if (!run_option_handlers(&current_options, &explicit_options, decoded, OPTF_DRIVER,
                           diagnostics::message_kind::unspecified, loc, handlers, false, dc))
    error_at(loc, "unrecognized command-line option %qs", decoded->command_line_text);
}

// Sets an option as though it had been decoded. With generated_p true the store leaves OPTS_SET
// alone, so the value does not count as explicitly given.
void apply_generated_option(options_struct *opts, options_struct *opts_set, size_t option_index,
                            const char *argument, int64_t value, uint32_t lang_mask,
                            diagnostics::message_kind kind, source_loc loc,
                            const option_handler_set *handlers, diagnostics::context *dc) {
  decoded_option decoded;
  generate_option(option_index, argument, value, lang_mask, &decoded);
  run_option_handlers(opts, opts_set, &decoded, lang_mask, kind, loc, handlers, true, dc);
}

// Classifies the diagnostics of a warning option and, with IMPLY, also sets the option. The
// argument is checked after the classification, so a bad one is reported and leaves the value
// unchanged but the new KIND in place.
void control_warning_option(size_t option_index, diagnostics::message_kind kind,
                            const char *argument, bool imply, source_loc loc, uint32_t lang_mask,
                            const option_handler_set *handlers, options_struct *opts,
                            options_struct *opts_set, diagnostics::context *dc) {
  // An alias_target equal to option_table_size means no alias. One step is followed, and an
  // argument fixed by the alias takes the place of the caller's.
  if (option_table[option_index].alias_target != option_table_size) {
    const option_descriptor &alias = option_table[option_index];
    velk_assert(!(alias.option_attributes & (OPTA_SEPARATE_ALIAS | OPTA_NEGATIVE_ALIAS)));
    if (alias.alias_arg())
      argument = alias.alias_arg();
    option_index = alias.alias_target;
  }
  // An alias may lead to a special index, so this test must follow the alias step and precede the
  // use of the index in option_table.
  if (option_index == OPTION_INDEX_IGNORED || option_index == OPTION_INDEX_REMOVED)
    return;
  if (dc)
    dc->classify_diagnostics(static_cast<int>(option_index), kind, loc);
  if (!imply)
    return;
  const option_descriptor &option = option_table[option_index];
  // Options that keep bits, constants, strings or deferred lists are only classified, even with
  // IMPLY.
  if (option.var_kind != VAR_INTEGER && option.var_kind != VAR_ENUM && option.var_kind != VAR_SIZE)
    return;
  int64_t value = 1;
  // An empty argument counts as none unless the option may go without one; a joined option is then
  // reported as lacking its argument.
  if (argument && !argument[0] && !(option.option_attributes & OPTA_MISSING_OK))
    argument = nullptr;
  if ((option.flags & OPTF_JOINED) && !argument) {
    report_option_error(loc, &option, option.text(), argument, DECODE_ERR_MISSING_ARG, lang_mask);
    return;
  }
  if (argument && (option.option_attributes & (OPTA_UINTEGER | OPTA_HOST_WIDE_INT))) {
    int error = 0;
    // For an option with OPTA_BYTE_SIZE "2KiB" gives 2048, while "2kb" is an error and nothing is
    // stored.
    value = parse_integral_argument(argument, &error, option.option_attributes & OPTA_BYTE_SIZE);
    if (error) {
      report_option_error(loc, &option, option.text(), argument, DECODE_ERR_BAD_UINT, lang_mask);
      return;
    }
  }
  if (argument && option.var_kind == VAR_ENUM) {
    const option_enum_value *list = option_enum_table[option.var_enum].values();
    int found;
    if (enum_value_for_argument(list, argument, 0, &found, lang_mask) < 0) {
      report_option_error(loc, &option, option.text(), argument, DECODE_ERR_BAD_ENUM, lang_mask);
      return;
    }
    value = found;
    // The table's own spelling replaces the caller's, so the generated option carries the
    // canonical name of the value.
    const char *canonical = nullptr;
    enum_argument_for_value(list, &canonical, found, lang_mask);
    if (canonical)
      argument = canonical;
  }
  // Here the store gets OPTS_SET, so, unlike with apply_generated_option, the implied value is
  // recorded as explicit.
  decoded_option decoded;
  generate_option(option_index, argument, value, lang_mask, &decoded);
  store_option_value(opts, opts_set, option_index, value, argument, kind, loc, dc, 0);
  call_handlers(opts, opts_set, &decoded, lang_mask, kind, loc, handlers, dc);
}

int query_option_enabled(const option_descriptor &option, const void *var, uint32_t lang_mask) {
  lang_mask |= OPTF_COMMON;
  // An option whose languages are all outside LANG_MASK is off whatever its variable holds, so
  // this test comes before the one for the variable. Options without language bits skip it.
  if ((option.flags & OPTF_LANGUAGE_MASK) && !(option.flags & lang_mask & OPTF_LANGUAGE_MASK))
    return 0;
  if (!var)
    return -1;
  bool wide = (option.option_attributes & OPTA_HOST_WIDE_INT) || option.var_kind == VAR_SIZE;
  int64_t v = wide ? *static_cast<const int64_t *>(var) : *static_cast<const int *>(var);
  switch (option.var_kind) {
  case VAR_INTEGER:
    return v == 0 ? 0 : v < 0 ? -1 : 1;
  case VAR_EQUAL:
    return v == option.var_value;
  case VAR_BIT_CLEAR:
    return (v & option.var_value) == 0;
  case VAR_BIT_SET:
    return (v & option.var_value) != 0;
  case VAR_SIZE:
    // A size is off only at -1, so 0 counts as on.
    return v != -1;
  // Strings, enumerations and deferred options have no on or off state.
  default:
    return -1;
  }
}

int query_option_enabled(size_t option_index, uint32_t lang_mask, const options_struct *opts) {
  return query_option_enabled(option_table[option_index], option_variable(opts, option_index),
                              lang_mask);
}

// ---- the target class --------------------------------------------------------------

bool target_handle_option(options_struct *opts, options_struct *opts_set,
                          const decoded_option *decoded, uint32_t lang_mask,
                          diagnostics::message_kind kind, source_loc loc,
                          const option_handler_set *handlers, diagnostics::context *dc,
                          void (*target_option_override_hook)()) {
  // The hook receives neither the context nor the kind, so only the global context and an
  // unspecified kind are accepted; others would be dropped unnoticed.
  velk_assert(dc == diagnostics::global_dc);
  velk_assert(kind == diagnostics::message_kind::unspecified);
  return aarch64_handle_target_option(opts, decoded);
}
