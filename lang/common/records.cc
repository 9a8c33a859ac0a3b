/*
 * Builds the option and input records that hooks add, keeps the marks of their first pass, and
 * works out file names by suffix and base name. Input records keep the caller's name pointer, so
 * the text must outlive the record.
 */
#include "lang/common/records.h"

#include <cstdlib>

#include "options/option-table.h"
#include "support/alloc.h"

// Zeroed memory means no record starts out marked.
record_marks::record_marks(unsigned count)
    : m_bits(static_cast<uint8_t *>(checked_calloc(count ? count : 1, 1))) {}

record_marks::~record_marks() { free(m_bits); }

decoded_option make_driver_option(size_t option, const char *argument, int64_t value) {
  decoded_option record;
  generate_option(option, argument, value, OPTF_DRIVER, &record);
  return record;
}

decoded_option make_added_input(const char *name) {
  decoded_option record;
  record.option_index = OPTION_INDEX_INPUT_FILE;
  record.warning_text = nullptr;
  record.argument = name;
  record.command_line_text = name;
  record.canonical_parts[0] = name;
  record.canonical_parts[1] = nullptr;
  record.canonical_parts[2] = nullptr;
  record.canonical_parts[3] = nullptr;
  record.canonical_count = 1;
  record.value = 1;
  record.mask = OPTF_DRIVER;
  record.errors = 0;
  return record;
}

bool ends_with(const char *text, const char *suffix) {
  size_t text_length = strlen(text);
  size_t suffix_length = strlen(suffix);
  // The length test comes first, so the compared position can't fall before the start of a shorter
  // text.
  return text_length >= suffix_length &&
         memcmp(text + text_length - suffix_length, suffix, suffix_length) == 0;
}

const char *path_base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

char *base_name_with_new_suffix(const char *path, size_t suffix_length, const char *replacement) {
  const char *base = path_base_name(path);
  size_t keep = strlen(base);
  // A base name no longer than the suffix keeps nothing: "a" with length 2 and "o" gives just "o".
  keep = keep > suffix_length ? keep - suffix_length : 0;
  size_t replacement_length = strlen(replacement);
  char *result = static_cast<char *>(checked_malloc(keep + replacement_length + 1));
  memcpy(result, base, keep);
  // The extra byte copies the terminating zero.
  memcpy(result + keep, replacement, replacement_length + 1);
  return result;
}

// "a.out" is a literal while the other results are newly allocated, so a caller can't free the
// result without knowing which it got.
const char *default_output_name(const char *source, size_t suffix_length, bool object_output,
                                bool assembly_output) {
  if (!object_output && !assembly_output)
    return "a.out";
  // Assembly wins when both flags are set.
  return base_name_with_new_suffix(source, suffix_length, assembly_output ? "s" : "o");
}
