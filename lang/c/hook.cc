// The C driver's language hook: a command line with Objective-C sources
// links the companion runtime as a shared library unless something asks for
// a static one.
#include <cstring>

#include "driver/lang-hook.h"
#include "lang/common/record-builder.h"
#include "lang/common/records.h"

int added_libraries;

namespace {

// "x.m" and "x.mi" name Objective-C sources (lower case only).
bool is_objective_c_source(const char *name) {
  size_t length = strlen(name);
  return (length > 2 && ends_with(name, ".m")) || (length > 3 && ends_with(name, ".mi"));
}

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  bool objective_c_seen = false;
  for (unsigned i = 1; i < *count; i++) {
    size_t option = records[i].option_index;
    if (option == OPT_static || option == OPT_static_libvelk)
      return;
    if (is_input_file(records[i]) && records[i].argument &&
        is_objective_c_source(records[i].argument))
      objective_c_seen = true;
  }
  if (!objective_c_seen)
    return;
  record_builder out(*count + 1, record_builder::when_full::grow);
  for (unsigned i = 0; i < *count; i++)
    out.push(records[i]);
  out.push_option(OPT_shared_libvelk, nullptr);
  out.finish(options, count);
}

int lang_specific_before_link() { return 0; }
