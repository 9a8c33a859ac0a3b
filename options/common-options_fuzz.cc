// Fuzzes the parsers of user text in the common options: the sanitizer lists
// of the three sanitizer options and the urlifier's reading of quoted texts.
// The first byte picks the option and the form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/context.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/text-sink.h"
#include "options/option-ids.h"
#include "options/sanitizers.h"
#include "options/urls.h"

// The context lives for the whole run; its messages go nowhere.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  program_name = "fuzz-common-options";
  diagnostics::global_dc->initialize();
  pp_set_stream(diagnostics::global_dc->get_sink(0).get_printer(), std::fopen("/dev/null", "w"));
  std::atexit([] { diagnostics::global_dc->finish(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  static const size_t options[] = {OPT_fsanitize_, OPT_fsanitize_recover_, OPT_fsanitize_trap_};
  unsigned selector = data[0];
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t length = size - 1;

  // The quoted text need not end with a NUL.
  const option_urlifier urlifier(selector & 0x1ff);
  std::free(urlifier.url_for_quoted_text(text, length));

  char *list = static_cast<char *>(std::malloc(length + 1));
  std::memcpy(list, text, length);
  list[length] = '\0';
  parse_sanitizer_list(list, UNKNOWN_LOCATION, options[selector % 3], 0, (selector >> 2) & 1);
  std::free(list);
  return 0;
}
