// The compilers table, the choice of a row for one input and the per-input
// state of the spec escapes.
#include "driver/compilers.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/spec-interp.h"
#include "driver/switches.h"
#include "support/alloc.h"

// The built-in rows (generated from driver/compilers.def).
#include "driver/compilers.inc"

compiler_entry *compilers;
int32_t n_compilers;

const char *input_filename;
size_t input_filename_length;
const char *input_basename;
size_t basename_length;
size_t suffixed_basename_length;
const char *input_suffix;
struct stat input_stat;
bool input_stat_set;
const compiler_entry *current_input_compiler;

namespace {

// -E is on the command line: standard input may then be a header.
bool e_switch_given() {
  for (int32_t i = 0; i < switches.count; i++)
    if (strcmp(switches.entries[i].option_text, "E") == 0)
      return true;
  return false;
}

bool is_language_row(const compiler_entry &row, const char *language) {
  return row.suffix[0] == '@' && strcmp(row.suffix + 1, language) == 0;
}

} // namespace

void copy_default_compilers() {
  compilers = static_cast<compiler_entry *>(checked_malloc(sizeof default_compilers));
  memcpy(compilers, default_compilers, sizeof default_compilers);
  n_compilers = builtin_compiler_count;
}

void append_compiler_row(const char *suffix, const char *spec) {
  size_t size = (static_cast<size_t>(n_compilers) + 2) * sizeof *compilers;
  if (spec_expansion_in_progress()) {
    // A specs file read by %:include while an input is being compiled: the
    // input loop and the interpreter hold pointers to rows of the table, so
    // the old table stays where it is and a new one takes the rows.
    auto *grown = static_cast<compiler_entry *>(checked_malloc(size));
    memcpy(grown, compilers, (static_cast<size_t>(n_compilers) + 1) * sizeof *compilers);
    compilers = grown;
  } else {
    compilers = static_cast<compiler_entry *>(checked_realloc(compilers, size));
  }
  compilers[n_compilers] = compiler_entry{suffix, spec, nullptr, 0, 0};
  n_compilers++;
  compilers[n_compilers] = compiler_entry{nullptr, nullptr, nullptr, 0, 0};
}

compiler_entry *find_compiler_for_suffix(const char *name, size_t length, const char *language) {
  if (!language) {
    bool is_stdin = length == 1 && name[0] == '-';
    compiler_entry *row = nullptr;
    for (int32_t i = n_compilers - 1; i >= 0 && !row; i--) {
      const char *suffix = compilers[i].suffix;
      size_t suffix_length = strlen(suffix);
      if (is_stdin ? strcmp(suffix, "-") == 0
                   : suffix_length < length &&
                         memcmp(name + length - suffix_length, suffix, suffix_length) == 0)
        row = &compilers[i];
    }
    if (!row)
      return nullptr; // a linker input
    if (row->spec[0] != '@')
      return row;
    language = row->spec + 1;
    name = nullptr;
  }
  if (language[0] == '*')
    return nullptr;
  for (int32_t i = n_compilers - 1; i >= 0; i--) {
    compiler_entry &row = compilers[i];
    if (!is_language_row(row, language))
      continue;
    if (name && length == 1 && name[0] == '-' &&
        (strcmp(row.suffix, "@c-header") == 0 || strcmp(row.suffix, "@c++-header") == 0) &&
        !e_switch_given())
      fatal_error(UNKNOWN_LOCATION,
                  "cannot use %<-%> as input filename for a precompiled header");
    return &row;
  }
  error("language %s not recognized", language);
  return nullptr;
}

bool is_pseudo_file_name(const char *name) {
  return strcmp(name, "-") == 0 || strcmp(name, "/dev/null") == 0;
}

void set_current_input(const char *name) {
  input_filename = name;
  input_filename_length = strlen(name);
  const char *slash = strrchr(name, '/');
  input_basename = slash ? slash + 1 : name;
  suffixed_basename_length = strlen(input_basename);
  // The last '.' of the base name, never its first character.
  const char *p = input_basename + suffixed_basename_length;
  while (p != input_basename && *p != '.')
    p--;
  if (*p == '.' && p != input_basename) {
    basename_length = static_cast<size_t>(p - input_basename);
    input_suffix = p + 1;
  } else {
    basename_length = suffixed_basename_length;
    input_suffix = "";
  }
  input_stat_set = false;
}
