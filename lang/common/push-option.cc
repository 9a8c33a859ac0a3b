#include "lang/common/push-option.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "support/alloc.h"

namespace {

struct rebuild_state {
  decoded_option *decoded;
  unsigned decoded_count;
  decoded_option *rebuilt;
  unsigned rebuilt_count;
  unsigned capacity;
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
  state.decoded = decoded;
  state.decoded_count = count;
  state.rebuilt = decoded;
  state.rebuilt_count = 0;
  state.capacity = count;
}

void push_decoded_option(const decoded_option &record) {
  if (state.rebuilt == state.decoded) {
    if (state.rebuilt_count < state.decoded_count &&
        same_record(record, state.decoded[state.rebuilt_count])) {
      state.rebuilt_count++;
      return;
    }
    // The first difference: from here on every record is appended to a copy.
    state.capacity = 4 * state.decoded_count + 20;
    auto *copy = static_cast<decoded_option *>(
        checked_malloc(sizeof(decoded_option) * state.capacity));
    if (state.rebuilt_count)
      memcpy(copy, state.decoded, sizeof(decoded_option) * state.rebuilt_count);
    state.rebuilt = copy;
  }
  if (state.rebuilt_count >= state.capacity)
    fatal_error(UNKNOWN_LOCATION, "overflowed output argument list for %qs",
                record.command_line_text);
  state.rebuilt[state.rebuilt_count++] = record;
}

decoded_option *rebuilt_options() { return state.rebuilt; }
unsigned rebuilt_count() { return state.rebuilt_count; }
bool rebuilt_options_copied() { return state.rebuilt != state.decoded; }

void print_driving_line() {
  fputs(translate("Driving:"), stderr);
  for (unsigned i = 0; i < state.rebuilt_count; i++)
    fprintf(stderr, " %s", state.rebuilt[i].command_line_text);
  fputc('\n', stderr);
}
