// Fuzzes the C++ symbol demangler: any text demangles or yields none without
// a fault, a hang or unbounded recursion, and the callback pieces (never
// longer than 255 characters) join to the text demangle_cxx_symbol returns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc.h"
#include "support/demangle/demangle.h"

namespace {

void collect(const char *text, size_t length, void *opaque) {
  if (length > 255 || strlen(text) != length)
    abort();
  static_cast<std::string *>(opaque)->append(text, length);
}

void check(const char *name) {
  char *text = demangle_cxx_symbol(name);
  std::string pieces;
  int ok = demangle_with_callback(name, demangle_options, collect, &pieces);
  if ((text != nullptr) != (ok != 0))
    abort();
  if (text != nullptr && pieces != text)
    abort();
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = copy_counted_string(reinterpret_cast<const char *>(data), size);
  check(text);
  // Most inputs do not start like a mangled name; try them as one as well.
  if (size < 1024) {
    char *prefixed = concat_strings("_Z", text, nullptr);
    check(prefixed);
    free(prefixed);
  }
  free(text);
  return 0;
}
