#include "driver/switches.h"

#include <cstring>

#include "support/alloc.h"

switch_table switches;
input_table inputs;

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

} // namespace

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
