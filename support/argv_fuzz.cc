// Fuzzes the response-file parser: any text splits without a fault, and the
// vector written back with write_argv_file splits into the same vector.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/argv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = copy_counted_string(reinterpret_cast<const char *>(data), size);
  char **argv = split_into_argv(text);

  char *written = nullptr;
  size_t written_size = 0;
  FILE *stream = open_memstream(&written, &written_size);
  if (stream == nullptr || write_argv_file(argv, stream) != 0)
    abort();
  fclose(stream);

  char **again = split_into_argv(written);
  int argc = count_argv(argv);
  if (count_argv(again) != argc)
    abort();
  for (int i = 0; i < argc; ++i)
    if (strcmp(argv[i], again[i]) != 0)
      abort();

  free_argv(again);
  free(written);
  free_argv(argv);
  free(text);
  return 0;
}
