// The record array that a language hook builds in place of the decoded
// command line: records are appended in order, and every append checks the
// room before it writes. A growing builder doubles its array when full (the
// hooks that size their array from their first pass); a fixed builder
// reports the hooks' overflow error, naming the record that did not fit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/decode.h"

class record_builder {
public:
  enum class when_full { grow, fail };

  // An empty builder with room for CAPACITY records (at least one).
  record_builder(unsigned capacity, when_full policy);
  record_builder(const record_builder &) = delete;
  record_builder &operator=(const record_builder &) = delete;

  void push(const decoded_option &record);
  // A record the hook generates: OPTION with ARGUMENT (or none) and VALUE.
  void push_option(size_t option, const char *argument, int64_t value = 1);
  // -lNAME, counted as a library the hook added.
  void push_library(const char *name);

  decoded_option *records() const { return m_records; }
  unsigned count() const { return m_count; }
  unsigned capacity() const { return m_capacity; }
  unsigned added_libraries() const { return m_added; }

  // Stores the array and its count through OPTIONS and COUNT; the array
  // lives until the program exits.
  void finish(decoded_option **options, unsigned *count) const;

private:
  decoded_option *m_records;
  unsigned m_count = 0;
  unsigned m_capacity;
  unsigned m_added = 0;
  when_full m_policy;
};
