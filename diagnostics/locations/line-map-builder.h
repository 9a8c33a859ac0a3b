// A test-support builder of line-map tables: it lays out ordinary maps,
// include chains, macro maps and ad-hoc ranges exactly as the library reads
// them, from calls or from a short description:
//
//   # comment
//   file NAME [first=LINE] [columns=BITS] [ranges=BITS] [from=LOC] [sys]
//             [reason=N] [start=HEX]
//   macro NAME at=LOC tokens=SPELL/DEF[,SPELL/DEF...]
//
// A LOC is FILE:LINE:COL (in the last map of FILE whose first line is at
// most LINE) or macro:NAME:TOKEN (a token of an earlier macro map).  Maps
// get start locations in the order they are described; every map of one
// file shares one file-name pointer.  A macro used inside another macro's
// expansion is described after it, at=macro:OUTER:TOKEN, with the tokens
// that came from arguments spelt as tokens of OUTER.  A macro map's macro
// pointer points at its NAME (see macro_name).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/locations/line-map.h"

class line_map_builder {
public:
  // Room for many maps up front, so that the maps never move while a
  // diagnostic in flight points at one.
  line_map_builder() {
    m_ordinary.reserve(4096);
    m_macros.reserve(1024);
  }
  line_map_builder(const line_map_builder &) = delete;
  line_map_builder &operator=(const line_map_builder &) = delete;

  // Appends the maps of DESCRIPTION; false with a message on a bad line.
  bool parse(const std::string &description, std::string *error);

  // START 0 places the map after the previous one.
  int add_file(const std::string &name, uint32_t first_line = 1, int column_bits = 12,
               int range_bits = 5, source_loc included_from = 0, bool sysp = false,
               uint8_t reason = LC_ENTER, source_loc start = 0);
  // TOKENS: per token its location in the context of the expansion and its
  // location in the definition.
  int add_macro(const std::string &name, source_loc expansion,
                const std::vector<std::pair<source_loc, source_loc>> &tokens);

  // 0 when FILE has no map covering LINE or COLUMN does not fit.
  source_loc location(const std::string &file, int line, int column) const;
  source_loc macro_token(const std::string &name, int token) const;
  // A location with a range: packed into CARET when it can be, else ad hoc.
  source_loc range(source_loc caret, source_loc start, source_loc finish);

  // "FILE:LINE:COL", "macro:NAME:TOKEN" or "FILE:LINE:COL-LINE:COL" (a range
  // whose caret is its start).  FINISH, when not null, receives the range's
  // finish (the caret for a plain location).
  bool parse_location(const std::string &text, source_loc *out, std::string *error,
                      source_loc *finish = nullptr);
  // The interned file-name pointer of NAME, creating a map for it (lines
  // from 1) when AUTO_MAP is set and it has none.
  const char *file_name(const std::string &name, bool auto_map);

  const line_map_table *table();
  // The name of a macro map's macro: the maps this builder makes point their
  // macro at its name.
  static const char *macro_name(const void *macro);
  const std::string &error_text() const { return m_error; }

private:
  source_loc next_ordinary_start() const;
  std::vector<std::unique_ptr<std::string>> m_names;
  std::vector<line_map_ordinary> m_ordinary;
  std::vector<line_map_macro> m_macros;
  std::vector<std::unique_ptr<std::vector<source_loc>>> m_macro_locations;
  // The name of each macro map, in the maps' order; the maps' macro
  // pointers point at these strings, which never move.
  std::vector<std::unique_ptr<std::string>> m_macro_names;
  std::vector<adhoc_entry> m_adhoc;
  line_map_table m_table{};
  std::string m_error;
};
