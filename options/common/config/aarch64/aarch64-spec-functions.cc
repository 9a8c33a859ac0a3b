/*
 * Rewrites the text given to -march= or -mcpu= into one canonical architecture string, and decides
 * by plain text search whether a value names something other than a base Armv8-A core. Both
 * rewriters parse first, then either return fresh text or report an error with candidate names and
 * hand back the argument itself. A value that one option's parser does not know is tried with the
 * other option's parser, which yields the "did you mean" hint.
 */
#include "options/common/config/aarch64/aarch64-spec-functions.h"

#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "options/common/config/aarch64/aarch64-names.h"
#include "options/suggest.h"
#include "support/alloc.h"

namespace {

void report_architecture_candidates(const char *text) {
  string_vec candidates;
  for (const aarch64_architecture *a = aarch64_architectures; a->name; a++)
    string_vec_push(&candidates, checked_strdup(a->name));
  // Added by hand after the table rows; the CPU list below gets no such entry.
  string_vec_push(&candidates, checked_strdup("native"));
  aarch64_report_candidates(text, &candidates);
  string_vec_free(&candidates);
}

void report_cpu_candidates(const char *text) {
  string_vec candidates;
  for (const aarch64_cpu *c = aarch64_cpus; c->name; c++)
    string_vec_push(&candidates, checked_strdup(c->name));
  aarch64_report_candidates(text, &candidates);
  string_vec_free(&candidates);
}

} // namespace

// The last argument is the one rewritten. On success the result is newly allocated, on failure it
// is the argv pointer itself, so a caller cannot free it without telling the two apart.
const char *aarch64_rewrite_march(int argc, const char **argv) {
  velk_assert(argc > 0);
  const char *value = argv[argc - 1];
  int architecture_id;
  aarch64_feature_flags flags;
  std::string bad_name;
  switch (aarch64_parse_arch_spec(value, &architecture_id, &flags, &bad_name)) {
  case AARCH64_PARSE_OK:
    return checked_strdup(aarch64_canonical_arch_string(architecture_id, flags).c_str());
  case AARCH64_PARSE_BAD_MODIFIER:
    error("invalid feature modifier %qs in %<-march=%s%>", bad_name.c_str(), value);
    aarch64_report_extension_candidates(bad_name.c_str());
    break;
  case AARCH64_PARSE_UNKNOWN: {
    error("unknown value %qs for %<-march%>", value);
    report_architecture_candidates(value);
    int cpu_id;
    // The hint needs the whole value to parse as a CPU, modifiers included. The parse may
    // overwrite flags and bad_name, which are not read again on this path.
    if (aarch64_parse_cpu_spec(value, &cpu_id, &flags, &bad_name) == AARCH64_PARSE_OK)
      inform(UNKNOWN_LOCATION, "did you mean %<-mcpu=%s%>?", value);
    break;
  }
  case AARCH64_PARSE_MISSING:
    error("missing arch name in %<-march=%s%>", value);
    break;
  }
  // The run ends with the error; the assembler command carries the value as given.
  return value;
}

const char *aarch64_rewrite_mcpu(int argc, const char **argv) {
  velk_assert(argc > 0);
  const char *value = argv[argc - 1];
  int cpu_id;
  aarch64_feature_flags flags;
  std::string bad_name;
  switch (aarch64_parse_cpu_spec(value, &cpu_id, &flags, &bad_name)) {
  case AARCH64_PARSE_OK:
    // The assembler receives the CPU's architecture, never the CPU's name.
    return checked_strdup(
        aarch64_canonical_arch_string(aarch64_cpus[cpu_id].architecture_id, flags).c_str());
  case AARCH64_PARSE_BAD_MODIFIER:
    error("invalid feature modifier %qs in %<-mcpu=%s%>", bad_name.c_str(), value);
    aarch64_report_extension_candidates(bad_name.c_str());
    break;
  case AARCH64_PARSE_UNKNOWN: {
    error("unknown value %qs for %<-mcpu%>", value);
    report_cpu_candidates(value);
    int architecture_id;
    if (aarch64_parse_arch_spec(value, &architecture_id, &flags, &bad_name) ==
        AARCH64_PARSE_OK)
      inform(UNKNOWN_LOCATION, "did you mean %<-march=%s%>?", value);
    break;
  }
  case AARCH64_PARSE_MISSING:
    error("missing cpu name in %<-mcpu=%s%>", value);
    break;
  }
  return value;
}

const char *is_host_cpu_not_armv8_base(int argc, const char **argv) {
  static const char spec_true[] = "";
  velk_assert(argc > 0);
  const char *value = argv[0];
  if (!value)
    return nullptr;
  // Must come before the name test: "armv8-a+sve" contains "armv8-a" but has to give true.
  // "armv8.2-a" does not contain "armv8-a" and also ends up true.
  if (std::strstr(value, "+sve"))
    return spec_true;
  if (std::strstr(value, "cortex-a53") || std::strstr(value, "armv8-a"))
    return nullptr;
  return spec_true;
}
