// Helpers that every language hook uses to read and build decoded_option
// records: the per-record marks of a hook's first pass, new option and input
// records, and tests on file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "options/decode.h"

// One small bit set per decoded record, all clear at the start; a hook's
// first pass marks records that its second pass treats specially.
class record_marks {
public:
  explicit record_marks(unsigned count);
  ~record_marks();
  record_marks(const record_marks &) = delete;
  record_marks &operator=(const record_marks &) = delete;

  void set(unsigned record, uint8_t mark) { m_bits[record] |= mark; }
  bool has(unsigned record, uint8_t mark) const { return (m_bits[record] & mark) != 0; }

private:
  uint8_t *m_bits;
};

// An option record as the driver would have decoded it from its canonical
// spelling: OPTION with ARGUMENT (or none) and VALUE, checked against the
// driver's class (options the driver does not own get DECODE_ERR_WRONG_LANG,
// so that the core passes them on as switches).
decoded_option make_driver_option(size_t option, const char *argument, int64_t value = 1);

// An input-file record for NAME that the hook adds: its mask is the driver
// class, which makes the core mark the input as added by the hook.
decoded_option make_added_input(const char *name);

inline bool is_input_file(const decoded_option &record) {
  return record.option_index == OPTION_INDEX_INPUT_FILE;
}

// The record's argument equals TEXT; a record without argument equals nothing.
inline bool argument_is(const decoded_option &record, const char *text) {
  return record.argument && strcmp(record.argument, text) == 0;
}

// TEXT is at least as long as SUFFIX and ends with it, byte for byte.
bool ends_with(const char *text, const char *suffix);

// The part of NAME from its last '.' on, or null when NAME has no '.'.
inline const char *last_dot_part(const char *name) { return strrchr(name, '.'); }

// The part of PATH after its last '/'.
const char *path_base_name(const char *path);

// A new text: the base name of PATH with its last SUFFIX_LENGTH characters
// replaced by REPLACEMENT ("dir/hello.go", 2, "o" gives "hello.o").
char *base_name_with_new_suffix(const char *path, size_t suffix_length, const char *replacement);

// The output name a hook gives when no -o was given: "a.out" for a command
// that ends in a link, else the base name of SOURCE with its last
// SUFFIX_LENGTH characters replaced by "s" (ASSEMBLY_OUTPUT, -S) or "o"
// (OBJECT_OUTPUT, the other steps that stop early).
const char *default_output_name(const char *source, size_t suffix_length, bool object_output,
                                bool assembly_output);
