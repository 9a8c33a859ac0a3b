// Fuzzes command-line decoding: the input is split at newlines into the
// words of a command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "options/decode.h"
#include "options/options.h"

// Runs one input through decode_cmdline_options as a command line, then discards the obstack so
// that nothing builds up between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    obstack_init(&options_obstack);
    init_options_struct();
    return true;
  }();
  (void)ready;
  char *text = static_cast<char *>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  const char *words[65];
  unsigned count = 0;
  words[count++] = "velk";
  // Stops at 64 words, leaving the last place for the null entry. A zero byte in the input also
  // ends the command line, since strchr looks no further.
  for (char *p = text; count < 64;) {
    words[count++] = p;
    char *newline = std::strchr(p, '\n');
    if (!newline)
      break;
    *newline = '\0';
    p = newline + 1;
  }
  words[count] = nullptr;
  decoded_option *options;
  unsigned n;
  decode_cmdline_options(count, words, &options, &n);
  std::free(options);
  std::free(text);
  obstack_free(&options_obstack, nullptr);
  obstack_init(&options_obstack);
  return 0;
}
