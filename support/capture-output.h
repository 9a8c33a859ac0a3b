// Test helper: what a printer writes to a stream, as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

template <typename F>
std::string capture_output(F print) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  print(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}
