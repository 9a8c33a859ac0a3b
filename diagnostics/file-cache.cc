// The source file cache: its slots and their line-record storage.

#include "diagnostics/file-cache.h"

#include <cstdlib>

#include "support/dump.h"
#include "support/alloc.h"


// Each slot gets a fixed array of line records when the cache is built, and its stream, data and
// records are released when the cache is destroyed; the dump prints one entry for every slot.
source_file_cache::source_file_cache() {
  for (slot &s : m_slots) {
    s.lines = static_cast<line_record *>(
        checked_malloc(line_records_per_slot * sizeof(line_record)));
    s.lines_alloc = line_records_per_slot;
  }
}

source_file_cache::~source_file_cache() {
  for (slot &s : m_slots) {
    if (s.stream)
      fclose(s.stream);
    // free() accepts null, so a slot that never got any data needs no test here, while fclose()
    // does not and is guarded above.
    free(s.data);
    free(s.lines);
  }
}

void source_file_cache::dump(FILE *out, int indent) const {
  for (int i = 0; i < num_slots; i++) {
    const slot &s = m_slots[i];
    fprintf(out, "%*sslot[%i]:\n", indent, "", i);
    if (!s.file_path) {
      dump_string_field(out, indent + 2, "file_path", "(none)");
      continue;
    }
    dump_string_field(out, indent + 2, "file_path", s.file_path);
    dump_long_field(out, indent + 2, "use_count", long(s.use_count));
    dump_long_field(out, indent + 2, "size", long(s.size));
    dump_long_field(out, indent + 2, "lines", long(s.lines_length));
  }
}
