#include "lang/common/libraries.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

void scan_library(link_choices &choices, record_marks &marks, unsigned i, const char *argument) {
  if (argument && strcmp(argument, "m") == 0) {
    choices.add_math_library = false;
    marks.set(i, mark_math);
  } else if (argument && strcmp(argument, "c") == 0) {
    marks.set(i, mark_libc);
  } else {
    choices.needs_runtime();
  }
}

rebuilt_records::rebuilt_records(unsigned capacity)
    : m_records(static_cast<decoded_option *>(checked_malloc(sizeof(decoded_option) * capacity))),
      m_capacity(capacity) {}

void rebuilt_records::finish(decoded_option **options, unsigned *count) {
  velk_assert(m_count <= m_capacity);
  *options = m_records;
  *count = m_count;
}

bool held_libraries::hold(const record_marks &marks, unsigned i, const decoded_option &record) {
  if (!math && marks.has(i, mark_math)) {
    math = &record;
    return true;
  }
  if (!libc && marks.has(i, mark_libc)) {
    libc = &record;
    return true;
  }
  return false;
}

void push_math_library(rebuilt_records &out, const link_choices &choices,
                       const held_libraries &held) {
  if (held.math)
    out.push(*held.math);
  else if (choices.add_math_library)
    out.push_library("m");
}

void push_closing_records(rebuilt_records &out, const link_choices &choices,
                          const held_libraries &held) {
  if (held.libc)
    out.push(*held.libc);
  if (choices.shared_companion())
    out.push_option(OPT_shared_libvelk, nullptr);
}
