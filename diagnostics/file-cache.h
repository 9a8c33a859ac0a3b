// The cache of source files whose lines diagnostics quote.  The context owns
// one with 16 slots.  Reading and indexing files is not part of this library
// yet: the programs of this system never quote a source line, so the slots
// stay empty.
#pragma once

#include <cstddef>
#include <cstdio>

class source_file_cache {
public:
  static constexpr int num_slots = 16;
  static constexpr size_t line_records_per_slot = 256;

  // A line record: line number, start offset and length in the slot's data.
  struct line_record {
    size_t line_number;
    size_t start;
    size_t length;
  };
  struct slot {
    const char *file_path = nullptr;
    FILE *stream = nullptr;
    char *data = nullptr;
    size_t size = 0;
    line_record *lines = nullptr;
    size_t lines_length = 0;
    size_t lines_alloc = 0;
    unsigned use_count = 0;
  };

  source_file_cache();
  ~source_file_cache();
  source_file_cache(const source_file_cache &) = delete;
  source_file_cache &operator=(const source_file_cache &) = delete;

  void dump(FILE *out, int indent) const;
  const slot &get_slot(int i) const { return m_slots[i]; }

private:
  slot m_slots[num_slots];
  bool m_input_charset_flag = false;

public:
  bool input_charset_flag() const { return m_input_charset_flag; }
};
