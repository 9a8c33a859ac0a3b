/*
 * Reads go straight to the C library and settings go through putenv, with optional tracing on
 * standard error. When old values are remembered, a setting saves the previous one before
 * replacing it.
 */
#include "driver/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "support/alloc.h"

env_manager env;

const char *env_manager::getenv(const char *name) {
  const char *value = ::getenv(name);
  if (trace_calls)
    fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, value ? value : "(null)");
  return value;
}

void env_manager::xput(const char *text) {
  if (trace_calls)
    fprintf(stderr, "env_manager::xput (%s)\n", text);
  if (verbose_requested())
    print_notice(stderr, "%s\n", text);
  if (remember_old_values) {
    const char *equals = strchr(text, '=');
    velk_assert_named(equals != nullptr, "xput");
    // The name ends at the first '=', so "A=b=c" gives "A". The copy stays in saved_values until
    // the holder of the manager frees it.
    char *name = checked_strndup(text, static_cast<size_t>(equals - text));
    const char *old_value = ::getenv(name);
    if (trace_calls)
      fprintf(stderr, "saving old value: %s\n", old_value ? old_value : "(null)");
    saved_values.push_back({name, old_value ? checked_strdup(old_value) : nullptr});
  }
  // putenv keeps the text itself as the entry; it is never freed.
  putenv(const_cast<char *>(text));
}
