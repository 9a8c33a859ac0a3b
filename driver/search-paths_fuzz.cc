// Fuzz target for the search-path texts that come from outside: directory
// lists in the environment (COMPILER_PATH, LIBRARY_PATH, KEY_ROOT values) and
// -B arguments. The input is split at NUL bytes: the first piece is the value
// of FUZZ_ROOT (it may name keys itself), the others are directory texts (an
// input without a NUL byte is one directory text), each inserted with and
// without a key; the lists are then walked and looked up.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/search-paths.h"

namespace {

void free_list(search_path &list) {
  for (search_path_entry *entry = list.first_entry; entry;) {
    search_path_entry *next = entry->next;
    free(entry->prefix);
    free(entry);
    entry = next;
  }
  list.first_entry = nullptr;
  list.max_length = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  machine_version_suffix = "aarch64-brelt-linux-yorn/16/";
  machine_only_suffix = "aarch64-brelt-linux-yorn/";
  // Without a NUL byte the whole input is one directory text.
  size_t first_end = text.find('\0');
  std::string root = first_end == std::string::npos ? "" : text.substr(0, first_end);
  setenv("FUZZ_ROOT", root.empty() ? "/fuzz/root" : root.c_str(), 1);
  search_path list = {nullptr, 0, "fuzz", nullptr, nullptr};
  size_t start = first_end == std::string::npos ? 0 : first_end + 1;
  int n = 0;
  while (start <= text.size() && n < 16) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    std::string directory = text.substr(start, end - start);
    const char *key = (n % 3 == 0) ? nullptr : (n % 3 == 1) ? "FUZZ" : "$FUZZ_ROOT";
    insert_search_prefix(&list, directory.c_str(), key, n % 2, n % 3, n % 2 == 0);
    start = end + 1;
    n++;
  }
  free(build_search_path_var(&list, "X", false, true));
  free(find_in_search_path(&list, "no-such-fuzz-file", X_OK, true));
  free_list(list);
  return 0;
}
