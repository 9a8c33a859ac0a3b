// The Modula-2 system libraries: the comma list of -flibs=, or the default
// list of a dialect, turned into the full library names.
#pragma once

// "quoriso,quorcor,quorpim,quorlog" for "iso", else
// "quorcor,quorlog,quorpim,quoriso".
const char *default_m2_library_list(const char *dialect);

// A new text: a copy of ITEM when LIST is null, else LIST, "," and ITEM.
char *join_with_commas(const char *list, const char *item);

// LIST extended by the full name for NAME (an abbreviation or a full name);
// an invalid NAME is reported as an error and LIST comes back unchanged.
char *append_m2_library_name(char *list, const char *name);

// The full names of the items of the comma list TEXT, in order, joined by
// commas; null when no item is valid. A trailing comma is ignored; every
// invalid item (an empty one too) is reported.
char *expand_m2_library_list(const char *text);
