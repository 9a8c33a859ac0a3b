// char-widths: prints the display width and the combining flag the
// diagnostics library gives every code point, as runs "FIRST LAST WIDTH
// COMBINING" (hexadecimal bounds), for comparison with other tables.

#include <cstdio>

#include "diagnostics/locations/columns.h"

int main() {
  uint32_t first = 0;
  int width = char_display_width(0);
  bool combining = is_combining_char(0);
  for (uint32_t c = 1; c <= 0x110000; c++) {
    int w = c < 0x110000 ? char_display_width(c) : -1;
    bool k = c < 0x110000 && is_combining_char(c);
    if (w != width || k != combining) {
      printf("%X %X %d %d\n", first, c - 1, width, combining ? 1 : 0);
      first = c;
      width = w;
      combining = k;
    }
  }
  printf("unicode %s rows %d combining-rows %d\n", width_table_unicode_version(),
         width_table_rows(), combining_table_rows());
  return 0;
}
