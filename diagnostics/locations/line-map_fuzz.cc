// Fuzzes the line-map table builder's descriptions, and the lookups and
// expansions over every table it accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diagnostics/locations/line-map-builder.h"

// Feeds arbitrary bytes to the table builder as a description and, when one is accepted, probes
// the ordinary maps at their starts and a few offsets beyond, and the macro maps token by token. A
// lookup that lands in the wrong map aborts. The results of the expansions are dropped, so those
// calls are exercised only for crashes and failed assertions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string description(reinterpret_cast<const char *>(data), size);
  line_map_builder builder;
  std::string error;
  if (!builder.parse(description, &error))
    return 0;
  const line_map_table *t = builder.table();
  for (unsigned i = 0; i < t->ordinary_used; i++) {
    const line_map_ordinary &map = t->ordinary_maps[i];
    for (source_loc offset : {source_loc(0), source_loc(1), source_loc(0x21),
                              source_loc(1) << map.column_and_range_bits}) {
      source_loc loc = map.start_location + offset;
      // The probe may run past a short map into its neighbour, so a different answer passes only
      // at or beyond the next map's start. Testing for the last map first keeps the index i + 1
      // inside the used maps.
      if (find_ordinary_map(t, loc) != &map && (i + 1 == t->ordinary_used ||
                                               loc < t->ordinary_maps[i + 1].start_location))
        abort();
      expand_location_1(t, loc, false, location_aspect::start);
      expand_location_1(t, loc, true, location_aspect::finish);
      location_source_range(t, loc);
      strip_location_range(t, loc);
    }
  }
  for (unsigned i = 0; i < t->macro_used; i++) {
    const line_map_macro &map = t->macro_maps[i];
    for (uint32_t token = 0; token < map.token_count; token++) {
      source_loc loc = map.start_location + token;
      if (find_line_map(t, loc) != &map)
        abort();
      expand_location_1(t, loc, false);
      expand_location_1(t, loc, true);
      location_in_macro_definition(t, loc);
      first_non_macro_location(t, loc);
    }
  }
  return 0;
}
