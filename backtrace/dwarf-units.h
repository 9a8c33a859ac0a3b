// DWARF units, attribute values and the address map of a module.
//
// Loading a module reads only what the first lookup cannot do without: the
// unit headers, their abbreviation tables and the top-level address ranges.
// Everything else (line programs, functions) waits in the unit until a pc
// falls into it.  The readers here are shared by all DWARF code: they never
// read outside their bounds and report the first underflow of each reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf.h"
#include "backtrace/state.h"

// Tags, attributes and forms that the reader looks at.
enum : uint64_t {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_skeleton_unit = 0x4a,
};

enum : uint64_t {
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
  DW_AT_MIPS_linkage_name = 0x2007,
};

enum : uint64_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  // Extensions from before version 5 that producers still write.
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21,
};

// A bounded reader over one section.  Offsets in messages count from START.
struct dwarf_buf {
  const char *name;
  const unsigned char *start;
  const unsigned char *buf;
  size_t left;
  int big_endian;
  trace_error_callback error_callback;
  void *data;
  int reported_underflow;
};

void dwarf_buf_init(dwarf_buf *b, const char *name, const unsigned char *start, size_t offset,
                    size_t left, int big_endian, trace_error_callback error_callback, void *data);
// Reports "MSG in SECTION at OFFSET" through the reader's error callback.
void dwarf_report_error(dwarf_buf *b, const char *msg, int errnum);
// Moves COUNT bytes on; fewer left reports the reader's underflow and fails.
int dwarf_skip(dwarf_buf *b, size_t count);

unsigned dwarf_read_byte(dwarf_buf *b);
int dwarf_read_sbyte(dwarf_buf *b);
uint16_t dwarf_read_uint16(dwarf_buf *b);
uint32_t dwarf_read_uint24(dwarf_buf *b);
uint32_t dwarf_read_uint32(dwarf_buf *b);
uint64_t dwarf_read_uint64(dwarf_buf *b);
uint64_t dwarf_read_offset(dwarf_buf *b, int is_dwarf64);
uint64_t dwarf_read_address(dwarf_buf *b, int addrsize);
uint64_t dwarf_read_uleb128(dwarf_buf *b);
int64_t dwarf_read_sleb128(dwarf_buf *b);
// The text at the reader's position; the reader moves past its NUL.  None
// (after an underflow) when the text is not terminated inside the reader.
const char *dwarf_read_string(dwarf_buf *b);
// A unit or line-program length; sets *IS_DWARF64 for the 64-bit format.
uint64_t dwarf_read_initial_length(dwarf_buf *b, int *is_dwarf64);

enum class dwarf_value_kind {
  none,
  address,
  address_index,
  unsigned_value,
  signed_value,
  string,
  string_index,
  unit_reference,
  info_reference,
  alt_info_reference,
  section_offset,
  type_signature,
  rnglist_index,
  block,
  expression,
};

struct dwarf_value {
  dwarf_value_kind kind;
  union {
    uint64_t uint;
    int64_t sint;
    const char *string;
  };
};

struct dwarf_attribute_spec {
  uint64_t name;
  uint64_t form;
  int64_t implicit_const;
};

struct dwarf_abbrev {
  uint64_t code;
  uint64_t tag;
  int has_children;
  size_t attr_count;
  dwarf_attribute_spec *attrs;
};

struct dwarf_abbrevs {
  size_t count;
  dwarf_abbrev *abbrevs;
};

struct line_row;
struct function_range;

enum class dwarf_lines_state { unread, read, unusable };

struct dwarf_unit {
  // The unit's entries, after its header.
  const unsigned char *unit_data;
  size_t unit_data_len;
  // Offset of UNIT_DATA from the unit's start.
  size_t unit_data_offset;
  // The unit's bytes in .debug_info: [low_offset, high_offset).
  uint64_t low_offset;
  uint64_t high_offset;
  int version;
  int is_dwarf64;
  int addrsize;
  dwarf_abbrevs abbrevs;
  const char *filename;
  const char *comp_dir;
  // The unit's name joined to its directory, computed on first need.
  const char *abs_filename;
  int has_line_program;
  uint64_t lineoff;
  uint64_t str_offsets_base;
  uint64_t addr_base;
  uint64_t rnglists_base;
  dwarf_lines_state lines_state;
  line_row *lines;
  size_t lines_count;
  function_range *function_ranges;
  size_t function_ranges_count;
};

struct unit_range {
  uintptr_t low;
  uintptr_t high;
  dwarf_unit *u;
};

struct dwarf_data {
  dwarf_data *next;
  dwarf_data *alternate;
  uintptr_t base_address;
  // Sorted, followed by one sentinel that ADDRS_COUNT leaves out.
  unit_range *addrs;
  size_t addrs_count;
  dwarf_unit **units;
  size_t units_count;
  dwarf_sections sections;
  int big_endian;
  // Top-level function ranges are collected here and cut off per unit; the
  // spare space is kept for the next unit.
  trace_vector fvec;
};

// The unit whose bytes hold OFFSET, or none.
dwarf_unit *dwarf_find_unit(dwarf_unit **units, size_t count, uint64_t offset);

const dwarf_abbrev *dwarf_find_abbrev(const dwarf_abbrevs *abbrevs, uint64_t code,
                                      trace_error_callback error_callback, void *data);

int dwarf_read_attribute(uint64_t form, int64_t implicit_const, dwarf_buf *b, int is_dwarf64,
                         int version, int addrsize, const dwarf_sections *sections,
                         dwarf_data *alternate, dwarf_value *val);

// Turns a string or string-index value into a text in *STRING (none for any
// other kind).  Returns 0 after reporting an index out of range.
int dwarf_resolve_string(const dwarf_sections *sections, int is_dwarf64, int big_endian,
                         uint64_t str_offsets_base, const dwarf_value *val,
                         trace_error_callback error_callback, void *data, const char **string);

int dwarf_resolve_address_index(const dwarf_sections *sections, uint64_t addr_base, int addrsize,
                                int big_endian, uint64_t index,
                                trace_error_callback error_callback, void *data,
                                uintptr_t *address);

// The range attributes of one entry, as collected from its attribute list.
struct dwarf_pc_range {
  uint64_t lowpc;
  int have_lowpc;
  int lowpc_is_addr_index;
  uint64_t highpc;
  int have_highpc;
  int highpc_is_relative;
  int highpc_is_addr_index;
  uint64_t ranges;
  int have_ranges;
  int ranges_is_index;
};

// Collects the range attributes among the others.
void dwarf_update_pc_range(const dwarf_attribute_spec *attr, const dwarf_value *val,
                           dwarf_pc_range *range);

using dwarf_range_sink = int (*)(trace_state *state, void *rdata, uintptr_t low, uintptr_t high,
                                 trace_error_callback error_callback, void *data,
                                 trace_vector *vec);

// Feeds every range of an entry to SINK.  Returns 0 after reporting a failure.
int dwarf_add_address_ranges(trace_state *state, const dwarf_sections *sections,
                             uintptr_t base_address, int big_endian, const dwarf_unit *u,
                             uintptr_t base, const dwarf_pc_range *range, dwarf_range_sink sink,
                             void *rdata, trace_error_callback error_callback, void *data,
                             trace_vector *vec);

// Range tables (of units and of functions) hold {low, high, owner}.

// Appends {LOW, HIGH, OWNER} to a vector of ranges; none when memory fails.
template <typename Range, typename Owner>
Range *dwarf_push_range(trace_state *state, trace_vector *vec, uintptr_t low, uintptr_t high,
                        Owner *owner, trace_error_callback error_callback, void *data) {
  auto *r = static_cast<Range *>(trace_vector_grow(state, sizeof(Range), error_callback, data, vec));
  if (r != nullptr)
    *r = Range{low, high, owner};
  return r;
}

// Adds a range of OWNER: one that starts where the last range of the same
// owner ends extends that range instead. With JOIN_GAP, so does one that
// starts one byte after it: the unit map may close such a gap, but a
// function's ranges may not, since the byte between belongs to its caller.
template <typename Range, typename Owner>
int dwarf_add_range(trace_state *state, trace_vector *vec, uintptr_t low, uintptr_t high,
                    Owner *owner, trace_error_callback error_callback, void *data,
                    bool join_gap) {
  size_t count = vec->size / sizeof(Range);
  if (count > 0) {
    auto &[last_low, last_high, last_owner] = static_cast<Range *>(vec->base)[count - 1];
    (void)last_low;
    if (last_owner == owner && (low == last_high || (join_gap && low == last_high + 1))) {
      if (high > last_high)
        last_high = high;
      return 1;
    }
  }
  return dwarf_push_range<Range>(state, vec, low, high, owner, error_callback, data) != nullptr;
}

// The order of range tables before their tie-breaks: low ascending, then
// the longer range first.
template <typename Range>
int dwarf_compare_extents(const Range *x, const Range *y) {
  if (x->low != y->low)
    return x->low < y->low ? -1 : 1;
  if (x->high != y->high)
    return x->high > y->high ? -1 : 1;
  return 0;
}

// Bisection shared by the unit and function range tables: both start with
// low and high and end with a sentinel whose low is all ones.  Returns the
// entry that holds PC (the last of those starting at one address), or none.
template <typename Range>
Range *dwarf_search_ranges(Range *ranges, size_t count, uintptr_t pc) {
  size_t lo = 0, hi = count;
  Range *entry = nullptr;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    Range *r = &ranges[mid];
    if (pc < r->low)
      hi = mid;
    else if (pc > r[1].low)
      lo = mid + 1;
    else {
      entry = r;
      break;
    }
  }
  if (entry == nullptr)
    return nullptr;
  while (entry < ranges + count - 1 && pc == entry[1].low)
    ++entry;
  for (;;) {
    if (pc < entry->high)
      return entry;
    if (entry == ranges)
      return nullptr;
    if (entry[-1].low < entry->low)
      return nullptr;
    --entry;
  }
}
