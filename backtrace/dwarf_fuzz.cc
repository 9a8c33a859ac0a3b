// Fuzz target: arbitrary bytes as the DWARF sections of a module.  Byte 0
// holds flags (bit 0 big-endian, bit 1 an alternate file), then eight 16-bit lengths give the sizes
// of .debug_line, .debug_abbrev, .debug_ranges, .debug_str, .debug_addr,
// .debug_str_offsets, .debug_line_str and .debug_rnglists, which follow in
// that order; the rest is .debug_info.  Each section lives in a heap block
// of exactly its size, so that the sanitizer sees any read outside it.  A
// built module has every unit's lines and functions read and is looked up
// around each of its unit ranges, each address held by an entry of the map
// being found by the search.
//
// The reader keeps what it builds for the life of its state, so each run
// would leave its pages behind; the shared page bookkeeping gives back at
// the end of each run whatever the reader mapped during it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backtrace/dwarf-lines.h"
#include "backtrace/fuzz-pages.h"

namespace {

int ignore_frame(void *, uintptr_t, const char *filename, int, const char *function) {
  // Touch the texts: they must be terminated inside their sections.
  volatile size_t n = (filename ? std::strlen(filename) : 0) + (function ? std::strlen(function) : 0);
  (void)n;
  return 0;
}

void ignore_error(void *, const char *msg, int) {
  volatile size_t n = std::strlen(msg);
  (void)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 17)
    return 0;
  fuzz_pages_scope pages;
  trace_state *state = trace_create_state(nullptr);
  if (state == nullptr)
    return 0;
  int big_endian = data[0] & 1;
  static const int order[] = {DEBUG_LINE,    DEBUG_ABBREV,      DEBUG_RANGES,
                              DEBUG_STR,     DEBUG_ADDR,        DEBUG_STR_OFFSETS,
                              DEBUG_LINE_STR, DEBUG_RNGLISTS};
  size_t pos = 17;
  std::vector<uint8_t> bytes[DEBUG_MAX];
  for (int i = 0; i < 8; ++i) {
    size_t len = data[1 + 2 * i] | (data[2 + 2 * i] << 8);
    if (len > size - pos)
      len = size - pos;
    bytes[order[i]].assign(data + pos, data + pos + len);
    pos += len;
  }
  bytes[DEBUG_INFO].assign(data + pos, data + size);
  dwarf_sections sections;
  for (int i = 0; i < DEBUG_MAX; ++i) {
    bytes[i].shrink_to_fit();
    sections.data[i] = bytes[i].empty() ? nullptr : bytes[i].data();
    sections.size[i] = bytes[i].size();
  }
  // Bit 1: the same sections, loaded first, stand for the alternate file.
  dwarf_data *alternate = nullptr;
  if (data[0] & 2)
    alternate =
        dwarf_build_module_data(state, 0, &sections, big_endian, nullptr, ignore_error, nullptr);
  dwarf_data *ddata =
      dwarf_build_module_data(state, 0, &sections, big_endian, alternate, ignore_error, nullptr);
  if (ddata == nullptr)
    return 0;
  for (size_t i = 0; i < ddata->units_count; ++i)
    dwarf_read_unit_lines(state, ddata, ddata->units[i], ignore_error, nullptr);
  for (size_t i = 0; i < ddata->addrs_count && i < 64; ++i) {
    const unit_range &r = ddata->addrs[i];
    for (uintptr_t pc : {r.low, r.low + 1, r.high - 1, r.high}) {
      int found;
      dwarf_lookup_in_units(state, ddata, pc, ignore_frame, ignore_error, nullptr, &found);
      // No address of any entry may be hidden from the search by others.
      bool held = false;
      for (size_t j = 0; j < ddata->addrs_count && !held; ++j)
        held = pc >= ddata->addrs[j].low && pc < ddata->addrs[j].high;
      if (held && pc != ~uintptr_t{0} &&
          dwarf_search_ranges(ddata->addrs, ddata->addrs_count, pc) == nullptr)
        abort();
    }
  }
  return 0;
}
