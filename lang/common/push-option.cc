#include "lang/common/push-option.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/intl.h"
#include "lang/common/record-builder.h"

namespace {

struct rebuild_state {
  decoded_option *decoded;
  unsigned decoded_count;
  // Records taken from the decoded array while no copy was made.
  unsigned matched;
  // The copy, made at the first difference; it never grows.
  record_builder *copy;
};

rebuild_state state;

bool same_text(const char *a, const char *b) {
  if (!a || !b)
    return a == b;
  return strcmp(a, b) == 0;
}

// The warning text and the mask take no part: they are not what the core
// acts on when it reads a record.
bool same_record(const decoded_option &a, const decoded_option &b) {
  if (a.option_index != b.option_index || !same_text(a.argument, b.argument) ||
      !same_text(a.command_line_text, b.command_line_text) ||
      a.canonical_count != b.canonical_count || a.value != b.value || a.errors != b.errors)
    return false;
  for (int part = 0; part < 4; part++)
    if (!same_text(a.canonical_parts[part], b.canonical_parts[part]))
      return false;
  return true;
}

} // namespace

void start_rebuilt_options(decoded_option *decoded, unsigned count) {
  delete state.copy;
  state = {decoded, count, 0, nullptr};
}

void push_decoded_option(const decoded_option &record) {
  if (!state.copy) {
    if (state.matched < state.decoded_count &&
        same_record(record, state.decoded[state.matched])) {
      state.matched++;
      return;
    }
    // The first difference: the records so far and every later one go to a
    // copy of four times the decoded count plus 20 records.
    state.copy = new record_builder(4 * state.decoded_count + 20,
                                    record_builder::when_full::fail);
    for (unsigned i = 0; i < state.matched; i++)
      state.copy->push(state.decoded[i]);
  }
  state.copy->push(record);
}

decoded_option *rebuilt_options() { return state.copy ? state.copy->records() : state.decoded; }
unsigned rebuilt_count() { return state.copy ? state.copy->count() : state.matched; }
bool rebuilt_options_copied() { return state.copy != nullptr; }

void print_driving_line() {
  fputs(translate("Driving:"), stderr);
  const decoded_option *records = rebuilt_options();
  for (unsigned i = 0; i < rebuilt_count(); i++)
    fprintf(stderr, " %s", records[i].command_line_text);
  fputc('\n', stderr);
}
