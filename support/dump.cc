/*
 * Each line emitter indents through dump_indent, then writes its text and newline with fprintf.
 */
#include "support/dump.h"

// Pads an empty string to INDENT columns: 0 writes nothing, 3 writes three blanks. A negative
// count would pad to its absolute value.
void dump_indent(FILE *out, int indent) { fprintf(out, "%*s", indent, ""); }

void dump_heading(FILE *out, int indent, const char *name) {
  dump_indent(out, indent);
  fprintf(out, "%s:\n", name);
}

void dump_string_field(FILE *out, int indent, const char *name, const char *text) {
  dump_indent(out, indent);
  fprintf(out, "%s: %s\n", name, text);
}

void dump_bool_field(FILE *out, int indent, const char *name, bool flag) {
  dump_string_field(out, indent, name, flag ? "true" : "false");
}

void dump_long_field(FILE *out, int indent, const char *name, long value) {
  dump_indent(out, indent);
  fprintf(out, "%s: %ld\n", name, value);
}

void dump_none_line(FILE *out, int indent) {
  dump_indent(out, indent);
  fprintf(out, "(none)\n");
}
