// Locations and the read-only line-map table that gives them their meaning.
//
// A source_loc is one 64-bit value.  0 is no location and 1 the built-in one;
// ordinary locations follow (the lower part of them may carry a packed range
// in their low bits), then macro locations, and from 0x4000000000000000 on
// ad-hoc locations that index the table's ad-hoc entries.  The table is
// filled by a client (a compiler proper); the programs of this system have
// none and only ever use locations 0 and 1.
#pragma once

#include <cstdint>

#include "diagnostics/diagnostic.h"

// Locations up to this value may hold a packed range.
constexpr source_loc LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x2800000000000000ull;
// A map starting above this value is a macro map.
constexpr source_loc LINE_MAP_MAX_ORDINARY_START = 0x37ffffffffffffffull;
// The lowest ad-hoc location; also the lowest macro location of a table
// without macro maps.
constexpr source_loc LINE_MAP_ADHOC_BASE = 0x4000000000000000ull;

// The reasons of an ordinary map that the include-chain lines read.
enum : uint8_t {
  LC_ENTER = 0,
  LC_LEAVE = 1,
  LC_RENAME = 2,
  LC_RENAME_VERBATIM = 3,
  LC_ENTER_MACRO = 4,
  LC_MODULE = 5,
};

struct line_map {
  source_loc start_location;
};

struct line_map_ordinary : line_map {
  uint8_t reason;
  uint8_t sysp;
  uint8_t column_and_range_bits;
  uint8_t range_bits;
  uint32_t first_line;
  source_loc included_from;
  const char *file_name;
};

struct line_map_macro : line_map {
  uint32_t token_count;
  const void *macro;
  // Two locations per token: in the context of the expansion, then in the
  // macro's definition.
  source_loc *locations;
  source_loc expansion;
};

struct adhoc_entry {
  source_loc locus;
  source_loc range_start;
  source_loc range_finish;
  void *data;
  uintptr_t discriminator;
};

// The table.  Ordinary maps are sorted by increasing start, macro maps by
// decreasing start (the last one holds the lowest macro location).  The
// cached indices are the only state the lookups write.
struct line_map_table {
  line_map_ordinary *ordinary_maps;
  unsigned ordinary_allocated;
  unsigned ordinary_used;
  mutable unsigned ordinary_cache;
  line_map_macro *macro_maps;
  unsigned macro_allocated;
  unsigned macro_used;
  mutable unsigned macro_cache;
  adhoc_entry *adhoc;
};

// A place expanded into file, line and column.  The file is null for
// UNKNOWN_LOCATION.
struct resolved_location {
  const char *file = nullptr;
  int line = 0;
  int column = 0;
  void *data = nullptr;
  bool sysp = false;
};

enum class location_aspect : int { caret = 0, start = 1, finish = 2 };
enum class location_resolution_kind : int { expansion_point = 0, spelling = 1, definition = 2 };

struct source_range {
  source_loc start;
  source_loc finish;
};

// Expansion without a table: knows exactly locations 0 and 1.
resolved_location expand_location_no_table(source_loc loc);

bool is_macro_map(const line_map *map);
bool is_adhoc_location(source_loc loc);
// The location itself, or for an ad-hoc location the locus of its entry.
source_loc location_locus(const line_map_table *table, source_loc loc);
// The lowest macro location of TABLE (0x4000000000000000 without macro maps).
source_loc lowest_macro_location(const line_map_table *table);

const line_map_ordinary *find_ordinary_map(const line_map_table *table, source_loc loc);
const line_map *find_line_map(const line_map_table *table, source_loc loc);
bool location_is_from_macro_expansion(const line_map_table *table, source_loc loc);
source_range location_source_range(const line_map_table *table, source_loc loc);
source_loc strip_location_range(const line_map_table *table, source_loc loc);
source_loc resolve_location(const line_map_table *table, source_loc loc,
                            location_resolution_kind kind, const line_map_ordinary **map);
source_loc first_non_macro_location(const line_map_table *table, source_loc loc);
source_loc macro_location_to_expansion_point(const line_map_table *table, source_loc loc,
                                             const line_map **map);
bool location_in_macro_definition(const line_map_table *table, source_loc loc);

resolved_location expand_location_1(const line_map_table *table, source_loc loc,
                                    bool expansion_point_p);
resolved_location expand_location_1(const line_map_table *table, source_loc loc,
                                    bool expansion_point_p, location_aspect aspect);
resolved_location linemap_expand_location(const line_map_table *table, const line_map *map,
                                          source_loc loc);

// The line of LOC in the ordinary map MAP.
int ordinary_map_line(const line_map_ordinary *map, source_loc loc);
// Whether LOC lies in a system header (expansion point).
bool location_in_system_header(const line_map_table *table, source_loc loc);
// Orders two locations by their expansion points: negative, 0 or positive.
int compare_locations(const line_map_table *table, source_loc a, source_loc b);
