/*
 * Turns abbreviations and full names of Modula-2 libraries into one comma list of full names.
 * expand_m2_library_list cuts the text at its commas and passes the items to
 * append_m2_library_name, which looks each up in the table and grows the list through
 * join_with_commas. The list is a heap text: a successful append frees the old one and returns a
 * new one, so callers must go on with the returned pointer.
 */
#include "lang/m2/library-names.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

namespace {

struct m2_library_name {
  const char *abbreviation;
  const char *full_name;
};

const m2_library_name m2_library_names[] = {
    {"iso", "quoriso"}, {"pim", "quorpim"}, {"min", "quormin"},
    {"log", "quorlog"}, {"cor", "quorcor"},
};

} // namespace

const char *default_m2_library_list(const char *dialect) {
  return strcmp(dialect, "iso") == 0 ? "quoriso,quorcor,quorpim,quorlog"
                                     : "quorcor,quorlog,quorpim,quoriso";
}

char *join_with_commas(const char *list, const char *item) {
  return list ? concat_strings(list, ",", item, nullptr) : checked_strdup(item);
}

char *append_m2_library_name(char *list, const char *name) {
  const char *item = nullptr;
  for (const m2_library_name &library : m2_library_names)
    if (strcmp(name, library.abbreviation) == 0 || strcmp(name, library.full_name) == 0)
      item = library.full_name;
  if (!item) {
    error("%qs is not a valid Modula-2 system library name or abbreviation", name);
    return list;
  }
  char *joined = join_with_commas(list, item);
  free(list);
  return joined;
}

char *expand_m2_library_list(const char *text) {
  char *list = nullptr;
  for (;;) {
    const char *comma = strchr(text, ',');
    if (!comma)
      return append_m2_library_name(list, text);
    // The lookup compares whole strings, so an item needs a terminated copy: "pim,log" first
    // yields "pim".
    char *item = checked_strndup(text, comma - text);
    list = append_m2_library_name(list, item);
    free(item);
    text = comma + 1;
    if (*text == '\0')
      return list;
  }
}
