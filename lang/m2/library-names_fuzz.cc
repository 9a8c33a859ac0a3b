// Fuzzes the expansion of a Modula-2 library list (the -flibs= argument):
// any text expands without a fault into nothing or a comma list of full
// library names, one name per valid item and one report per invalid item.
// The harness stands in for the reporting entry point and counts the reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "lang/m2/library-names.h"
#include "support/alloc.h"

namespace {

size_t reports;

bool is_full_name(const char *name, size_t length) {
  static const char *const full_names[] = {"quoriso", "quorpim", "quormin", "quorlog", "quorcor"};
  for (const char *full : full_names)
    if (strlen(full) == length && memcmp(full, name, length) == 0)
      return true;
  return false;
}

} // namespace

void error(const char *, ...) { reports++; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = copy_counted_string(reinterpret_cast<const char *>(data), size);
  // Items end at a comma; a comma at the very end starts no item.
  size_t items = 1;
  for (const char *p = text; *p; p++)
    if (*p == ',' && p[1] != '\0')
      items++;
  reports = 0;
  char *list = expand_m2_library_list(text);
  size_t names = 0;
  for (const char *name = list; name;) {
    size_t length = strcspn(name, ",");
    if (!is_full_name(name, length))
      abort();
    names++;
    name = name[length] ? name + length + 1 : nullptr;
  }
  if (names + reports != items)
    abort();
  free(list);
  free(text);
  return 0;
}
