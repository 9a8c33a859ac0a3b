// Lookups in the line-map table and the expansion of locations.

#include "diagnostics/locations/line-map.h"

#include "diagnostics/intl.h"

// Turns a location into a file, line and column by way of the line-map table. An ad-hoc location
// is first replaced by its locus, then the map holding it is found by a cached binary search;
// macro locations are followed from map to map until an ordinary one is reached, whose offset is
// split into line and column. expand_location_1 ties these steps together, and the remaining
// queries reuse the same walk. The lookups need sorted maps and write nothing but the table's two
// cached indices, even through a const table.
resolved_location expand_location_no_table(source_loc loc) {
  resolved_location result;
  if (loc == BUILTINS_LOCATION)
    result.file = translate("<built-in>");
  return result;
}

// Maps have no kind field; the start alone decides, and the casts to line_map_macro in this code
// depend on it. Null is not a macro map.
bool is_macro_map(const line_map *map) {
  return map && map->start_location > LINE_MAP_MAX_ORDINARY_START;
}

bool is_adhoc_location(source_loc loc) { return loc >= LINE_MAP_ADHOC_BASE; }

source_loc location_locus(const line_map_table *table, source_loc loc) {
  // The bits below the ad-hoc base are the entry's index, so 0x4000000000000003 reads entry 3. The
  // index is not checked against a count, and without a table or entries LOC comes back as it is.
  if (is_adhoc_location(loc) && table && table->adhoc)
    return table->adhoc[loc & (LINE_MAP_ADHOC_BASE - 1)].locus;
  return loc;
}

source_loc lowest_macro_location(const line_map_table *table) {
  if (!table || table->macro_used == 0)
    return LINE_MAP_ADHOC_BASE;
  return table->macro_maps[table->macro_used - 1].start_location;
}

// Null only without a table, without ordinary maps or for the reserved locations. A locus below
// the first map's start still gets the first map.
const line_map_ordinary *find_ordinary_map(const line_map_table *table, source_loc loc) {
  if (!table)
    return nullptr;
  source_loc locus = location_locus(table, loc);
  if (locus < 2 || table->ordinary_used == 0)
    return nullptr;
  const line_map_ordinary *maps = table->ordinary_maps;
  unsigned used = table->ordinary_used;
  unsigned cached = table->ordinary_cache < used ? table->ordinary_cache : 0;
  // Neighbouring lookups tend to hit the same map, so the cached one is tried first. If it fails,
  // its start still tells which side of it to search.
  if (locus >= maps[cached].start_location &&
      (cached + 1 == used || locus < maps[cached + 1].start_location))
    return &maps[cached];
  unsigned lo, hi;
  if (locus >= maps[cached].start_location) {
    lo = cached;
    hi = used;
  } else {
    lo = 0;
    hi = cached;
  }
  // Narrows to the last map starting at or before LOCUS. With starts 10, 20, 30, 40, cached 0 and
  // locus 35, mid 2 moves lo to 2, mid 3 moves hi to 3, and map 2 is the answer.
  while (hi - lo > 1) {
    unsigned mid = (lo + hi) / 2;
    if (locus < maps[mid].start_location)
      hi = mid;
    else
      lo = mid;
  }
  table->ordinary_cache = lo;
  return &maps[lo];
}

// Needs at least one macro map, as the cached one is read at once. Starts decrease here, so the
// search looks for the first index whose start is at or below LOCUS.
static const line_map_macro *find_macro_map(const line_map_table *table, source_loc locus) {
  const line_map_macro *maps = table->macro_maps;
  int used = int(table->macro_used);
  int cached = int(table->macro_cache) < used ? int(table->macro_cache) : 0;
  const line_map_macro &c = maps[cached];
  if (c.start_location <= locus && locus < c.start_location + c.token_count)
    return &c;
  int lo, hi;
  // LOCUS is past the end of the cached map, so its map has a higher start and a smaller index.
  // With cached 0, hi becomes -1, which is why the indices are signed.
  if (locus >= c.start_location) {
    lo = 0;
    hi = cached - 1;
  } else {
    lo = cached;
    hi = used;
  }
  // With starts 90, 80, 70, cached 0 and locus 75, lo = 0 and hi = 3; mid 1 moves lo to 2, mid 2
  // moves hi to 2, and map 2 is found.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (locus < maps[mid].start_location)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= used)
    lo = used - 1;
  table->macro_cache = unsigned(lo);
  return &maps[lo];
}

const line_map *find_line_map(const line_map_table *table, source_loc loc) {
  if (!table)
    return nullptr;
  source_loc locus = location_locus(table, loc);
  if (locus < 2)
    return nullptr;
  // Macro locations lie above the ordinary ones, so one comparison picks the array to search. The
  // count is tested first because find_macro_map cannot work on an empty one.
  if (table->macro_used > 0 && locus >= lowest_macro_location(table))
    return find_macro_map(table, locus);
  return find_ordinary_map(table, locus);
}

bool location_is_from_macro_expansion(const line_map_table *table, source_loc loc) {
  return location_locus(table, loc) >= lowest_macro_location(table);
}

// The range bits of MAP as a mask.
static source_loc range_mask(const line_map_ordinary *map) {
  // The & 63 keeps the shift count below the width of a source_loc; 5 range bits give 0x1f.
  return (source_loc(1) << (map->range_bits & 63)) - 1;
}

// An ad-hoc entry stores both ends, while a packed location holds its width in columns in the low
// bits. With 5 range bits and low bits 4, the finish is start + (4 << 5), four columns on. Other
// locations are their own start and finish.
source_range location_source_range(const line_map_table *table, source_loc loc) {
  if (is_adhoc_location(loc) && table && table->adhoc) {
    const adhoc_entry &entry = table->adhoc[loc & (LINE_MAP_ADHOC_BASE - 1)];
    return {entry.range_start, entry.range_finish};
  }
  if (loc >= 2 && loc <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES &&
      loc < lowest_macro_location(table)) {
    if (const line_map_ordinary *map = find_ordinary_map(table, loc)) {
      source_loc start = loc & ~range_mask(map);
      source_loc finish = start + ((loc & range_mask(map)) << (map->range_bits & 63));
      return {start, finish};
    }
  }
  return {loc, loc};
}

source_loc strip_location_range(const line_map_table *table, source_loc loc) {
  source_loc locus = location_locus(table, loc);
  // The low bits of a macro location count tokens rather than a range, so they must not be masked
  // off.
  if (locus < 2 || locus >= lowest_macro_location(table))
    return locus;
  const line_map_ordinary *map = find_ordinary_map(table, locus);
  return map ? locus & ~range_mask(map) : locus;
}

// The number of LOCUS's token in the macro map MAP.
static unsigned token_index(const line_map_macro *map, source_loc locus) {
  return unsigned((locus - map->start_location) & 0x7fffffff);
}

// Follows one link per macro map, chosen by KIND, until the location is no longer in a macro;
// nested expansions take several turns. MAP, when not null, receives the ordinary map of the
// result, or null if the walk ends at a reserved location.
source_loc resolve_location(const line_map_table *table, source_loc loc,
                            location_resolution_kind kind, const line_map_ordinary **map) {
  source_loc locus = location_locus(table, loc);
  if (locus < 2) {
    if (map)
      *map = nullptr;
    return loc;
  }
  // An ordinary location keeps its ad-hoc form, and with it its range.
  source_loc current = loc;
  while (location_locus(table, current) >= 2 &&
         is_macro_map(find_line_map(table, current))) {
    locus = location_locus(table, current);
    auto *macro = static_cast<const line_map_macro *>(find_line_map(table, locus));
    unsigned token = token_index(macro, locus);
    switch (kind) {
    case location_resolution_kind::expansion_point:
      current = macro->expansion;
      break;
    case location_resolution_kind::spelling:
      // Each token owns two slots: token 3 has its spelling at index 6 and its definition at index
      // 7.
      current = macro->locations[2 * token];
      break;
    case location_resolution_kind::definition:
      current = macro->locations[2 * token + 1];
      break;
    }
  }
  if (map)
    *map = find_ordinary_map(table, current);
  return current;
}

// On entry *MAP must be the macro map of LOC; on return it is the map of the result. This moves
// out by one level only.
source_loc macro_location_to_expansion_point(const line_map_table *table, source_loc loc,
                                             const line_map **map) {
  auto *macro = static_cast<const line_map_macro *>(*map);
  source_loc next = macro->locations[2 * token_index(macro, location_locus(table, loc))];
  // A token whose spelling lies in another macro map came through that macro, so the walk goes
  // there; otherwise it goes to where this macro was expanded.
  if (!is_macro_map(find_line_map(table, next)))
    next = macro->expansion;
  *map = find_line_map(table, next);
  return next;
}

// Moves outwards while the token is spelt in a system header or at a reserved location, so a token
// from a system macro is reported where that macro was used. The result may still be a macro
// location, which callers then resolve.
source_loc first_non_macro_location(const line_map_table *table, source_loc loc) {
  const line_map *map = find_line_map(table, loc);
  if (!is_macro_map(map))
    return loc;
  const line_map_ordinary *spelling_map = nullptr;
  source_loc spelling =
      resolve_location(table, loc, location_resolution_kind::spelling, &spelling_map);
  source_loc current = loc;
  while (is_macro_map(map) &&
         (location_locus(table, spelling) < 2 || (spelling_map && spelling_map->sysp))) {
    current = macro_location_to_expansion_point(table, current, &map);
    spelling = resolve_location(table, current, location_resolution_kind::spelling,
                                &spelling_map);
  }
  return current;
}

bool location_in_macro_definition(const line_map_table *table, source_loc loc) {
  source_loc lowest = lowest_macro_location(table);
  source_loc current = location_locus(table, loc);
  if (current < lowest || !table || table->macro_used == 0)
    return false;
  for (;;) {
    auto *macro = static_cast<const line_map_macro *>(find_line_map(table, current));
    unsigned token = token_index(macro, current);
    source_loc next = location_locus(table, macro->locations[2 * token]);
    // The spelling is itself a token of another macro map, so the question is asked again there.
    if (next >= lowest && next < LINE_MAP_ADHOC_BASE) {
      current = next;
      continue;
    }
    // A token written in the macro's body has the same spelling and definition location; for one
    // passed as an argument they differ.
    return next == location_locus(table, macro->locations[2 * token + 1]);
  }
}

int ordinary_map_line(const line_map_ordinary *map, source_loc loc) {
  source_loc offset = loc - map->start_location;
  return int(map->first_line + (offset >> (map->column_and_range_bits & 63)));
}

// MAP must be the ordinary map of LOC's locus. Macro locations have to be resolved beforehand,
// which the asserts check.
resolved_location linemap_expand_location(const line_map_table *table, const line_map *map,
                                          source_loc loc) {
  source_loc locus = location_locus(table, loc);
  if (locus < 2)
    return expand_location_no_table(locus);
  velk_assert_named(map, "linemap_expand_location");
  if (table->macro_used > 0)
    velk_assert_named(locus < lowest_macro_location(table), "linemap_expand_location");
  auto *ordinary = static_cast<const line_map_ordinary *>(map);
  unsigned column_and_range = ordinary->column_and_range_bits & 63;
  source_loc offset = locus - ordinary->start_location;
  resolved_location result;
  result.file = ordinary->file_name;
  result.line = ordinary_map_line(ordinary, locus);
  // Drops the line bits, then the range bits: offset 262368 leaves 224 of the low 17 bits, and 224
  // >> 5 is column 7.
  result.column = int((offset & ((source_loc(1) << column_and_range) - 1)) >>
                      (ordinary->range_bits & 63));
  result.sysp = ordinary->sysp != 0;
  return result;
}

resolved_location expand_location_1(const line_map_table *table, source_loc loc,
                                    bool expansion_point_p, location_aspect aspect) {
  int a = static_cast<int>(aspect);
  velk_assert_named(a >= 0 && a <= 2, "expand_location_1");
  for (;;) {
    if (loc < 2 || !table)
      return expand_location_no_table(loc <= BUILTINS_LOCATION ? loc : UNKNOWN_LOCATION);
    const line_map_ordinary *map = nullptr;
    source_loc resolved;
    if (expansion_point_p) {
      resolved =
          resolve_location(table, loc, location_resolution_kind::expansion_point, &map);
    } else {
      resolved = first_non_macro_location(table, loc);
      // first_non_macro_location may stop inside a macro, so the spelling is resolved once more to
      // get an ordinary location and its map.
      resolved = resolve_location(table, resolved, location_resolution_kind::spelling, &map);
    }
    if (aspect != location_aspect::caret) {
      source_range range = location_source_range(table, resolved);
      source_loc end = aspect == location_aspect::start ? range.start : range.finish;
      // An end of the range may be a macro location or carry a range of its own, so it goes
      // through the whole resolution again. The loop ends once the wanted end is the location
      // itself.
      if (end != resolved) {
        loc = end;
        continue;
      }
    }
    return linemap_expand_location(table, map, resolved);
  }
}

resolved_location expand_location_1(const line_map_table *table, source_loc loc,
                                    bool expansion_point_p) {
  return expand_location_1(table, loc, expansion_point_p, location_aspect::caret);
}

bool location_in_system_header(const line_map_table *table, source_loc loc) {
  if (!table || location_locus(table, loc) < 2)
    return false;
  const line_map_ordinary *map = nullptr;
  // Judged by where the outermost macro was expanded, so a system macro used in user code does not
  // count as being in a system header.
  resolve_location(table, loc, location_resolution_kind::expansion_point, &map);
  return map && map->sysp;
}

int compare_locations(const line_map_table *table, source_loc a, source_loc b) {
  // Without a table the raw values are compared. With one, two tokens of the same outermost
  // expansion get the same point and compare equal.
  if (table) {
    a = location_locus(table, resolve_location(table, a, location_resolution_kind::expansion_point, nullptr));
    b = location_locus(table, resolve_location(table, b, location_resolution_kind::expansion_point, nullptr));
  }
  return a < b ? -1 : a > b ? 1 : 0;
}
