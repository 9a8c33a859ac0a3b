// Line emitters of the debug dumps: heading lines and field lines (a name, a
// colon, a blank and the value), indented by a count of spaces.  Nested dumps
// add 2 to the indentation per level.
#pragma once

#include <cstdio>

void dump_indent(FILE *out, int indent);
// "NAME:"
void dump_heading(FILE *out, int indent, const char *name);
// "NAME: TEXT"
void dump_string_field(FILE *out, int indent, const char *name, const char *text);
// "NAME: true" or "NAME: false"
void dump_bool_field(FILE *out, int indent, const char *name, bool flag);
// "NAME: VALUE"
void dump_long_field(FILE *out, int indent, const char *name, long value);
// "(none)"
void dump_none_line(FILE *out, int indent);
