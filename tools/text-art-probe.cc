// Test client of the text-art library: prints what the themes draw with, one
// character a line, for the check under tests/text-art.
//   text-art-probe themes      "THEME box FLAGS U+XXXX" and "THEME kind K U+XXXX"

#include <cstdio>
#include <cstring>

#include "text-art/theme.h"
#include "text-art/types.h"

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "themes") == 0) {
    const text_art::ascii_theme ascii;
    const text_art::unicode_theme unicode;
    const text_art::emoji_theme emoji;
    const struct {
      const char *name;
      const text_art::theme *theme;
    } themes[] = {{"ascii", &ascii}, {"unicode", &unicode}, {"emoji", &emoji}};
    for (const auto &t : themes) {
      for (unsigned flags = 0; flags < 16; flags++)
        printf("%s box %u U+%04X\n", t.name, flags, t.theme->box_piece(flags).get_code());
      for (int kind = 0; kind < text_art::theme::num_cppchar_kinds; kind++)
        printf("%s kind %d U+%04X\n", t.name, kind, t.theme->get_cppchar(kind));
    }
    return 0;
  }
  fprintf(stderr, "usage: text-art-probe themes\n");
  return 2;
}
