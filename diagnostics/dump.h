// Line emitters of the debug dumps: heading lines and field lines (a name, a
// colon, a blank and the value), indented by a count of spaces.
#pragma once

#include <cstdio>

namespace diagnostics_dump {

inline void dump_indent(FILE *out, int indent) { fprintf(out, "%*s", indent, ""); }
inline void dump_heading(FILE *out, int indent, const char *name) {
  fprintf(out, "%*s%s:\n", indent, "", name);
}
inline void dump_string_field(FILE *out, int indent, const char *name, const char *text) {
  fprintf(out, "%*s%s: %s\n", indent, "", name, text);
}
inline void dump_bool_field(FILE *out, int indent, const char *name, bool flag) {
  dump_string_field(out, indent, name, flag ? "true" : "false");
}
inline void dump_long_field(FILE *out, int indent, const char *name, long value) {
  fprintf(out, "%*s%s: %ld\n", indent, "", name, value);
}
inline void dump_none_line(FILE *out, int indent) { fprintf(out, "%*s(none)\n", indent, ""); }

} // namespace diagnostics_dump
