/*
 * Appends records to one heap array, which doubles or ends the program when full, depending on the
 * policy. The option and library helpers both go through push, so the room check covers them too.
 */
#include "lang/common/record-builder.h"

#include "diagnostics/diagnostic.h"
#include "lang/common/records.h"
#include "support/alloc.h"

// Zero becomes one because doubling zero would never make room.
record_builder::record_builder(unsigned capacity, when_full policy)
    : m_capacity(capacity ? capacity : 1), m_policy(policy) {
  m_records = static_cast<decoded_option *>(checked_malloc(sizeof(decoded_option) * m_capacity));
}

void record_builder::push(const decoded_option &record) {
  if (m_count == m_capacity) {
    if (m_policy == when_full::fail)
      fatal_error(UNKNOWN_LOCATION, "overflowed output argument list for %qs",
                  record.command_line_text);
    // RECORD may live in the array that is about to move.
    const decoded_option copy = record;
    m_capacity *= 2;
    m_records = static_cast<decoded_option *>(
        checked_realloc(m_records, sizeof(decoded_option) * m_capacity));
    m_records[m_count++] = copy;
    return;
  }
  m_records[m_count++] = record;
}

void record_builder::push_option(size_t option, const char *argument, int64_t value) {
  push(make_driver_option(option, argument, value));
}

void record_builder::push_library(const char *name) {
  push_option(OPT_l, name);
  // Only libraries added here count; a user's held -lm goes through push and leaves the total
  // alone.
  m_added++;
}

void record_builder::finish(decoded_option **options, unsigned *count) const {
  *options = m_records;
  *count = m_count;
}
