// The test-support line-map table builder.

#include "diagnostics/locations/line-map-builder.h"

#include <cstdlib>
#include <sstream>

// Each ordinary map gets 2^40 locations.
static constexpr int map_budget_bits = 40;

// The first map starts at 2^40, well above the reserved locations 0 and 1, and later ones start
// 2^40 above the last map's start, even if that start was given explicitly. With the default 12 +
// 5 bits this leaves room for 2^23 lines per map.
source_loc line_map_builder::next_ordinary_start() const {
  if (m_ordinary.empty())
    return source_loc(1) << map_budget_bits;
  return m_ordinary.back().start_location + (source_loc(1) << map_budget_bits);
}

const char *line_map_builder::file_name(const std::string &name, bool auto_map) {
  for (const auto &n : m_names)
    if (*n == name)
      return n->c_str();
  // The scan above found no such name, so add_file interns a new one at the end of m_names and
  // back() is its string.
  if (auto_map) {
    add_file(name);
    return m_names.back()->c_str();
  }
  return nullptr;
}

// Returns the new map's index. START is stored unchecked, so a caller passing one must keep it
// above the last map's start: range and the table lookups rely on increasing starts. parse makes
// that check itself.
int line_map_builder::add_file(const std::string &name, uint32_t first_line, int column_bits,
                               int range_bits, source_loc included_from, bool sysp,
                               uint8_t reason, source_loc start) {
  const char *interned = nullptr;
  for (const auto &n : m_names)
    if (*n == name)
      interned = n->c_str();
  if (!interned) {
    // Each string has its own heap block, so the c_str() pointers held by maps stay valid while
    // m_names grows.
    m_names.push_back(std::make_unique<std::string>(name));
    interned = m_names.back()->c_str();
  }
  line_map_ordinary map{};
  map.start_location = start ? start : next_ordinary_start();
  map.reason = reason;
  map.sysp = sysp;
  map.column_and_range_bits = uint8_t(column_bits + range_bits);
  map.range_bits = uint8_t(range_bits);
  map.first_line = first_line;
  map.included_from = included_from;
  map.file_name = interned;
  m_ordinary.push_back(map);
  return int(m_ordinary.size()) - 1;
}

// Macro maps grow downwards from LINE_MAP_ADHOC_BASE with no gaps, one location per token. A first
// map of 2 tokens starts at 0x3ffffffffffffffe, and a second of 3 tokens at 0x3ffffffffffffffb.
int line_map_builder::add_macro(const std::string &name, source_loc expansion,
                                const std::vector<std::pair<source_loc, source_loc>> &tokens) {
  source_loc top = m_macros.empty() ? LINE_MAP_ADHOC_BASE : m_macros.back().start_location;
  auto locations = std::make_unique<std::vector<source_loc>>();
  for (const auto &[spelling, definition] : tokens) {
    locations->push_back(spelling);
    locations->push_back(definition);
  }
  line_map_macro map{};
  map.start_location = top - tokens.size();
  map.token_count = uint32_t(tokens.size());
  m_macro_names.push_back(std::make_unique<std::string>(name));
  map.macro = m_macro_names.back().get();
  // Taken only after the last push_back, which could have moved the buffer. Moving the unique_ptr
  // below leaves the vector, and so this pointer, in place.
  map.locations = locations->data();
  map.expansion = expansion;
  m_macros.push_back(map);
  m_macro_locations.push_back(std::move(locations));
  return int(m_macros.size()) - 1;
}

source_loc line_map_builder::location(const std::string &file, int line, int column) const {
  const line_map_ordinary *best = nullptr;
  for (const line_map_ordinary &map : m_ordinary)
    if (file == map.file_name && map.first_line <= uint32_t(line) &&
        (!best || map.first_line >= best->first_line))
      best = &map;
  // A negative line turns into a huge unsigned value in the loop and may match a map, so it has to
  // be refused here.
  if (!best || line < 1 || column < 0)
    return 0;
  int column_bits = best->column_and_range_bits - best->range_bits;
  // With 12 column bits, column 4095 still fits and 4096 gives 0; a larger column would spill into
  // the line bits.
  if (column_bits < 63 && source_loc(column) >= (source_loc(1) << column_bits))
    return 0;
  return best->start_location +
         (source_loc(uint32_t(line) - best->first_line) << best->column_and_range_bits) +
         (source_loc(column) << best->range_bits);
}

source_loc line_map_builder::macro_token(const std::string &name, int token) const {
  // Searched backwards, so a name used by several macro maps means the latest. If TOKEN is out of
  // range there, the result is 0 and earlier maps are not tried.
  for (size_t i = m_macro_names.size(); i-- > 0;)
    if (*m_macro_names[i] == name) {
      const line_map_macro &map = m_macros[i];
      if (token < 0 || uint32_t(token) >= map.token_count)
        return 0;
      return map.start_location + source_loc(token);
    }
  return 0;
}

source_loc line_map_builder::range(source_loc caret, source_loc start, source_loc finish) {
  if (caret == start && start == finish)
    return caret;
  const line_map_ordinary *map = nullptr;
  // Starts increase, so the last match is the map that holds START.
  for (const line_map_ordinary &m : m_ordinary)
    if (m.start_location <= start)
      map = &m;
  if (map && caret == start && finish >= start &&
      finish <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && map->range_bits > 0) {
    // The width is packed as a count of columns. With 5 range bits the mask is 31: a finish 4
    // columns on differs by 128, and 128 >> 5 = 4 goes into the low bits. A width of 32 columns
    // exceeds the mask and needs an ad-hoc entry, as does a START whose low bits are already in
    // use.
    source_loc mask = (source_loc(1) << map->range_bits) - 1;
    source_loc columns = (finish - start) >> map->range_bits;
    if ((start & mask) == 0 && ((finish - start) & mask) == 0 && columns <= mask)
      return start | columns;
  }
  m_adhoc.push_back({caret, start, finish, nullptr, 0});
  // The low bits are the entry's index, which location_locus masks out again to find it.
  return LINE_MAP_ADHOC_BASE | (m_adhoc.size() - 1);
}

// Decimal only. strtol takes a leading sign, so callers must check the range themselves. OUT may
// be overwritten even when the result is false.
static bool parse_int(const std::string &text, long *out) {
  if (text.empty())
    return false;
  char *end;
  *out = strtol(text.c_str(), &end, 10);
  // All of the text: a NUL inside it does not end it.
  return end == text.c_str() + text.size();
}

// May add to the tables as it reads: a map for a file that has none, and an ad-hoc entry for a
// range that cannot be packed.
bool line_map_builder::parse_location(const std::string &text, source_loc *out,
                                      std::string *error, source_loc *finish) {
  auto bad = [&](const char *why) {
    *error = std::string(why) + ": " + text;
    return false;
  };
  if (text.rfind("macro:", 0) == 0) {
    size_t colon = text.rfind(':');
    long token;
    // The prefix's own colon is at index 5, so a last colon at 5 means there is no token number
    // and one at 6 means the name is empty.
    if (colon <= 6 || !parse_int(text.substr(colon + 1), &token))
      return bad("bad macro location");
    *out = macro_token(text.substr(6, colon - 6), int(token));
    if (finish)
      *finish = *out;
    return *out ? true : bad("no such macro token");
  }
  std::string head = text, tail;
  size_t dash = text.rfind('-');
  // A dash opens a range only if digits and colons alone follow it, with at least one colon. In
  // "a-b.c:3:4" the dash stays part of the file name; "a.c:3:4-3:9" splits into "a.c:3:4" and
  // "3:9".
  if (dash != std::string::npos &&
      text.find_first_not_of("0123456789:", dash + 1) == std::string::npos &&
      text.find(':', dash) != std::string::npos) {
    head = text.substr(0, dash);
    tail = text.substr(dash + 1);
  }
  size_t c2 = head.rfind(':');
  // Searching from the right lets the file name contain colons. A c2 of 0 is handled apart because
  // c2 - 1 would wrap round and search the whole string.
  size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : head.rfind(':', c2 - 1);
  long line, column;
  if (c1 == std::string::npos || c1 == 0 || !parse_int(head.substr(c1 + 1, c2 - c1 - 1), &line) ||
      !parse_int(head.substr(c2 + 1), &column))
    return bad("expected FILE:LINE:COL");
  std::string file = head.substr(0, c1);
  file_name(file, true);
  source_loc start = location(file, int(line), int(column));
  if (!start)
    return bad("no map covers");
  source_loc end = start;
  if (!tail.empty()) {
    size_t colon = tail.find(':');
    long line2, column2;
    if (colon == std::string::npos || !parse_int(tail.substr(0, colon), &line2) ||
        !parse_int(tail.substr(colon + 1), &column2))
      return bad("expected LINE:COL after '-'");
    end = location(file, int(line2), int(column2));
    if (!end)
      return bad("no map covers");
  }
  // With FINISH the caller gets both ends separately; without it they are folded into one location
  // by range, which returns a plain location unchanged.
  if (finish) {
    *out = start;
    *finish = end;
  } else {
    *out = range(start, start, end);
  }
  return true;
}

// Stops at the first bad line. Maps added by earlier lines, or by locations already read on that
// line, remain.
bool line_map_builder::parse(const std::string &description, std::string *error) {
  std::istringstream in(description);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::string keyword, name;
    if (!(words >> keyword))
      continue;
    auto bad = [&](const std::string &why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (!(words >> name))
      return bad("missing name");
    std::vector<std::pair<std::string, std::string>> attributes;
    for (std::string word; words >> word;) {
      size_t eq = word.find('=');
      // Split at the first '=', so a value may contain more of them. A bare word such as sys gets
      // an empty value.
      attributes.push_back(eq == std::string::npos
                               ? std::make_pair(word, std::string())
                               : std::make_pair(word.substr(0, eq), word.substr(eq + 1)));
    }
    if (keyword == "file") {
      // These defaults match those of add_file. The limits below allow at most 40 + 20 = 60 column
      // and range bits, which keeps the shifts in location under 64.
      long first = 1, columns = 12, ranges = 5, reason = LC_ENTER;
      source_loc from = 0, start = 0;
      bool sysp = false;
      for (const auto &[key, value] : attributes) {
        bool ok = true;
        if (key == "first")
          ok = parse_int(value, &first) && first >= 0;
        else if (key == "columns")
          ok = parse_int(value, &columns) && columns >= 0 && columns <= 40;
        else if (key == "ranges")
          ok = parse_int(value, &ranges) && ranges >= 0 && ranges <= 20;
        else if (key == "reason")
          ok = parse_int(value, &reason) && reason >= 0 && reason <= 255;
        else if (key == "sys")
          sysp = true;
        else if (key == "from") {
          std::string why;
          if (!parse_location(value, &from, &why))
            return bad(why);
        } else if (key == "start") {
          char *end;
          start = strtoull(value.c_str(), &end, 16);
          // An empty value reads as 0 and fails the lower bound. Above the upper bound,
          // is_macro_map would take the map for a macro map.
          ok = end == value.c_str() + value.size() && start >= 2 &&
               start <= LINE_MAP_MAX_ORDINARY_START;
        } else
          return bad("unknown attribute " + key);
        if (!ok)
          return bad("bad value of " + key);
      }
      // Checked once every attribute is read: a from= naming a file with no
      // map yet has just given it one.
      if (start && !m_ordinary.empty() && start <= m_ordinary.back().start_location)
        return bad("bad value of start");
      add_file(name, uint32_t(first), int(columns), int(ranges), from, sysp, uint8_t(reason),
               start);
    } else if (keyword == "macro") {
      // A successful parse_location never yields 0, so 0 still means that no at= was given.
      source_loc at = 0;
      std::vector<std::pair<source_loc, source_loc>> tokens;
      for (const auto &[key, value] : attributes) {
        std::string why;
        if (key == "at") {
          if (!parse_location(value, &at, &why))
            return bad(why);
        } else if (key == "tokens") {
          std::istringstream list(value);
          for (std::string pair; std::getline(list, pair, ',');) {
            // The first slash ends SPELL, so only DEF can name a file with a slash in it.
            size_t slash = pair.find('/');
            source_loc spelling, definition;
            if (slash == std::string::npos ||
                !parse_location(pair.substr(0, slash), &spelling, &why) ||
                !parse_location(pair.substr(slash + 1), &definition, &why))
              return bad(why.empty() ? "expected SPELL/DEF" : why);
            tokens.emplace_back(spelling, definition);
          }
        } else {
          return bad("unknown attribute " + key);
        }
      }
      if (!at || tokens.empty())
        return bad("a macro needs at= and tokens=");
      add_macro(name, at, tokens);
    } else {
      return bad("unknown keyword " + keyword);
    }
  }
  return true;
}

// Casts without a check, so MACRO must be null or a pointer that add_macro stored in a map.
const char *line_map_builder::macro_name(const void *macro) {
  return macro ? static_cast<const std::string *>(macro)->c_str() : nullptr;
}

// Refreshes one member table and returns the same address each time. Call it again after adding
// maps or ranges: the counts are copies, and the ad-hoc vector may have moved.
const line_map_table *line_map_builder::table() {
  m_table.ordinary_maps = m_ordinary.data();
  m_table.ordinary_allocated = unsigned(m_ordinary.capacity());
  m_table.ordinary_used = unsigned(m_ordinary.size());
  // A cached index that is still in range is kept, since the lookups test it before using it.
  if (m_table.ordinary_cache >= m_table.ordinary_used)
    m_table.ordinary_cache = 0;
  m_table.macro_maps = m_macros.data();
  m_table.macro_allocated = unsigned(m_macros.capacity());
  m_table.macro_used = unsigned(m_macros.size());
  if (m_table.macro_cache >= m_table.macro_used)
    m_table.macro_cache = 0;
  m_table.adhoc = m_adhoc.data();
  return &m_table;
}
