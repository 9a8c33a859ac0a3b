// Fuzzes the specs-file parser: any text parses into entries or stops at a
// malformed one with an offset inside the text, always making progress.
#include <cstdint>
#include <cstdlib>

#include "driver/specs.h"
#include "support/alloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte chooses between a main file and a -specs= file.
  bool is_main = size > 0 && (data[0] & 1);
  char *buffer = copy_counted_string(reinterpret_cast<const char *>(data), size);
  const char *p = buffer;
  specs_file_item item;
  specs_file_error error;
  for (;;) {
    const char *before = p;
    bool more = next_specs_file_item(buffer, size, &p, is_main, &item, &error);
    if (p < before || p > buffer + size)
      abort();
    if (!more)
      break;
    if (p == before || !item.name)
      abort();
    if (item.kind == specs_file_item::definition && !item.value)
      abort();
    free(item.name);
    free(item.value);
  }
  if (error.format && (error.offset < 0 || static_cast<size_t>(error.offset) > size))
    abort();
  free(buffer);
  return 0;
}
