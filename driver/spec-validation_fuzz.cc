// Fuzzes the validation scan that runs over every spec text at start-up,
// including the texts of -specs= files: any text is scanned without a fault
// and only ever marks switches as validated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/conditionals.h"
#include "driver/switches.h"
#include "support/alloc.h"

namespace {

const char *const words[] = {"-O2", "-fno-x", "-fx", "-Wall", "-DFOO", "-o", "-m64", "-S"};
constexpr int word_count = sizeof words / sizeof *words;

void fill_switches() {
  switches.count = 0;
  for (int i = 0; i < word_count; i++)
    record_switch(words[i], 0, nullptr, false, (i & 1) != 0);
  terminate_switch_table();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses whether the text came from the user.
  bool from_user = data[0] & 1;
  char *text = copy_counted_string(reinterpret_cast<const char *>(data + 1), size - 1);
  fill_switches();
  validate_spec_switches(text, from_user);
  for (int i = 0; i < switches.count; i++) {
    const switch_entry &sw = switches.entries[i];
    if (sw.live_flags != 0 || (sw.is_validated && !sw.is_known && !from_user))
      abort();
    if (std::strcmp(sw.option_text, words[i] + 1) != 0)
      abort();
  }
  for (int i = 0; i < switches.count; i++)
    std::free(switches.entries[i].switch_args);
  std::free(text);
  return 0;
}
