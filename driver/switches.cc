#include "driver/switches.h"

#include <algorithm>
#include <cstring>

#include "support/alloc.h"

command_line_state command_line;
switch_table &switches = command_line.switches;
input_table &inputs = command_line.inputs;

namespace {

// 16 entries at first, then doubling; the reallocation never fails.
template <typename Table>
void grow_table(Table &table) {
  if (table.capacity == 0) {
    table.capacity = 16;
    table.entries = static_cast<decltype(table.entries)>(
        checked_realloc(table.entries, table.capacity * sizeof *table.entries));
  } else if (static_cast<uint32_t>(table.count) == table.capacity) {
    table.capacity *= 2;
    table.entries = static_cast<decltype(table.entries)>(
        checked_realloc(table.entries, table.capacity * sizeof *table.entries));
  }
}

// Bumped by every recorded switch, so that the name index sees a table that
// was emptied and filled again.
uint64_t switch_generation;

// The switch indices sorted by name, then by position; valid for the table
// (entries, count) it was built from, at the generation it was built at.
struct switch_name_index {
  const switch_entry *entries = nullptr;
  int32_t count = -1;
  uint64_t generation = 0;
  std::vector<int32_t> order;
} name_index;

const std::vector<int32_t> &current_name_index() {
  if (name_index.entries != switches.entries || name_index.count != switches.count ||
      name_index.generation != switch_generation) {
    name_index.entries = switches.entries;
    name_index.count = switches.count;
    name_index.generation = switch_generation;
    name_index.order.resize(switches.count);
    for (int32_t i = 0; i < switches.count; i++)
      name_index.order[i] = i;
    std::sort(name_index.order.begin(), name_index.order.end(), [](int32_t a, int32_t b) {
      int order = std::strcmp(switches.entries[a].option_text, switches.entries[b].option_text);
      return order != 0 ? order < 0 : a < b;
    });
  }
  return name_index.order;
}

// The range of the index whose names start with the LENGTH characters at
// NAME; the names equal to them come first in it, in table order.
std::pair<const int32_t *, const int32_t *> prefix_range(const char *name, size_t length) {
  const std::vector<int32_t> &order = current_name_index();
  const int32_t *first = order.data(), *last = order.data() + order.size();
  first = std::lower_bound(first, last, 0, [&](int32_t i, int) {
    return std::strncmp(switches.entries[i].option_text, name, length) < 0;
  });
  const int32_t *end = std::upper_bound(first, last, 0, [&](int, int32_t i) {
    return std::strncmp(switches.entries[i].option_text, name, length) > 0;
  });
  return {first, end};
}

} // namespace

void find_switches(const char *name, size_t length, bool prefix, std::vector<int32_t> &found) {
  found.clear();
  auto [first, end] = prefix_range(name, length);
  for (const int32_t *p = first; p != end; p++) {
    if (!prefix && switches.entries[*p].option_text[length] != '\0')
      break;
    found.push_back(*p);
  }
  if (prefix)
    std::sort(found.begin(), found.end());
}

bool later_switch_named(int32_t index, const char *name, size_t length) {
  auto [first, end] = prefix_range(name, length);
  // The exact names lead the range in table order: the last of them decides.
  const int32_t *p = first;
  while (p != end && switches.entries[*p].option_text[length] == '\0')
    p++;
  return p != first && p[-1] > index;
}

void grow_switch_table() { grow_table(switches); }

void grow_input_table() { grow_table(inputs); }

void record_switch(const char *text, int arg_count, const char *const *args, bool validated,
                   bool known) {
  grow_switch_table();
  switch_entry &entry = switches.entries[switches.count];
  entry.option_text = text + 1;
  if (arg_count > 0) {
    const char **copy =
        static_cast<const char **>(checked_malloc((arg_count + 1) * sizeof *copy));
    for (int i = 0; i < arg_count; i++)
      copy[i] = args[i];
    copy[arg_count] = nullptr;
    entry.switch_args = copy;
  } else {
    entry.switch_args = nullptr;
  }
  entry.live_flags = 0;
  entry.is_known = known;
  entry.is_validated = validated;
  entry.pending_output = false;
  switches.count++;
  switch_generation++;
}

void terminate_switch_table() {
  grow_switch_table();
  std::memset(&switches.entries[switches.count], 0, sizeof(switch_entry));
}

void append_input(const char *file_name, const char *language_name, bool added_by_driver) {
  grow_input_table();
  input_file &entry = inputs.entries[inputs.count];
  entry.file_name = file_name;
  entry.language_name = language_name;
  entry.chosen_compiler = nullptr;
  entry.is_compiled = 0;
  entry.is_preprocessed = 0;
  entry.added_by_driver = added_by_driver;
  inputs.count++;
}

void terminate_input_table() {
  grow_input_table();
  std::memset(&inputs.entries[inputs.count], 0, sizeof(input_file));
}
