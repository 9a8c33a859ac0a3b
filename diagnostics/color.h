// Colours and hyperlinks of diagnostics: the dictionary of named colours
// (changeable through VELK_COLORS) and the decisions whether colour and URLs
// are on.  colorize_init and determine_url_format are declared in context.h.
#pragma once

#include <cstddef>

#include "diagnostics/pretty-print.h"

// Every coloured span ends with this.
constexpr const char *color_end_code = "\33[m\33[K";

// The start text of the named colour when SHOW_COLOR is set and the name is
// in the dictionary; otherwise the empty text.
const char *color_start_code(bool show_color, const char *name, size_t name_length);

// TERM is set and not "dumb", and standard error is a terminal.
bool stderr_supports_color();
bool terminal_supports_urls();
// VELK_URLS, else TERM_URLS: unset -> BEL, empty or "no" -> none, "st" -> ST,
// anything else -> BEL.
url_format url_format_from_env();
// Applies VELK_COLORS to the dictionary; false when colour must be off.
bool parse_colors_env();

// The process-wide dictionary of named colours.
class diagnostic_color_dict {
public:
  struct entry {
    const char *m_name;
    size_t m_name_length;
    const char *m_start;
    bool m_owned;
  };
  static diagnostic_color_dict *get() { return s_dict; }
  static diagnostic_color_dict &get_or_create();
  const entry *find_entry(const char *name, size_t name_length) const;
  entry *find_entry(const char *name, size_t name_length);
  size_t size() const { return m_count; }
  const entry &operator[](size_t i) const { return m_entries[i]; }

private:
  static diagnostic_color_dict *s_dict;
  entry *m_entries = nullptr;
  size_t m_count = 0;
};
