// DWARF readers, attribute values, unit headers and the address map.
#include "backtrace/dwarf-units.h"

#include <cstdio>
#include <cstring>

// ---- Readers -------------------------------------------------------------

void dwarf_buf_init(dwarf_buf *b, const char *name, const unsigned char *start, size_t offset,
                    size_t left, int big_endian, trace_error_callback error_callback, void *data) {
  // The caller must keep offset within the section and left no larger than the bytes after it,
  // since every later bounds check rests on left alone. start stays at the section's beginning so
  // that error messages can give a position within the section even when reading begins further
  // in.
  b->name = name;
  b->start = start;
  b->buf = start + offset;
  b->left = left;
  b->big_endian = big_endian;
  b->error_callback = error_callback;
  b->data = data;
  b->reported_underflow = 0;
}

// Builds a message from the text, the reader's name and its current position. It does not change
// the reader, so reading can go on after a complaint such as a LEB128 overflow. Without a callback
// the error is dropped silently and only return values and reported_underflow tell of it.
void dwarf_report_error(dwarf_buf *b, const char *msg, int errnum) {
  if (b->error_callback == nullptr)
    return;
  // The text lives on this stack frame, so a callback that wants to keep it must copy it. Longer
  // messages are cut to fit.
  char text[200];
  std::snprintf(text, sizeof text, "%s in %s at %d", msg, b->name,
                static_cast<int>(b->buf - b->start));
  b->error_callback(b->data, text, errnum);
}

// The bounds check that the readers below go through. When fewer than count bytes remain it moves
// nothing, returns 0 and sets reported_underflow, which stays set until the reader is initialized
// again. Callers can therefore do several reads and test the flag once. They must test the flag
// and not just the last value: with 2 bytes left a four-byte read fails, yet a one-byte read after
// it succeeds.
int dwarf_skip(dwarf_buf *b, size_t count) {
  if (b->left < count) {
    // One truncated unit can make many reads fail in a row; only the first is reported.
    if (!b->reported_underflow) {
      dwarf_report_error(b, "DWARF underflow", 0);
      b->reported_underflow = 1;
    }
    return 0;
  }
  b->buf += count;
  b->left -= count;
  return 1;
}

namespace {

// The COUNT bytes at the reader's position as a number, or 0 when they are
// not there.
uint64_t read_fixed(dwarf_buf *b, size_t count) {
  // Kept before the skip, which moves b->buf past the bytes that are to be decoded.
  const unsigned char *p = b->buf;
  if (!dwarf_skip(b, count))
    return 0;
  uint64_t v = 0;
  // Both loops take the most significant byte first. The bytes 34 12 give 0x1234 when
  // little-endian, walking from the end, and 0x3412 when big-endian. count must not exceed 8, or
  // the leading bytes would be shifted out.
  if (b->big_endian) {
    for (size_t i = 0; i < count; ++i)
      v = (v << 8) | p[i];
  } else {
    for (size_t i = count; i > 0; --i)
      v = (v << 8) | p[i - 1];
  }
  return v;
}

}  // namespace

unsigned dwarf_read_byte(dwarf_buf *b) { return static_cast<unsigned>(read_fixed(b, 1)); }

// The cast to signed char comes first so that the sign is carried into the int: the byte 0xff
// gives -1, not 255.
int dwarf_read_sbyte(dwarf_buf *b) {
  return static_cast<int>(static_cast<signed char>(read_fixed(b, 1)));
}

uint16_t dwarf_read_uint16(dwarf_buf *b) { return static_cast<uint16_t>(read_fixed(b, 2)); }
uint32_t dwarf_read_uint24(dwarf_buf *b) { return static_cast<uint32_t>(read_fixed(b, 3)); }
uint32_t dwarf_read_uint32(dwarf_buf *b) { return static_cast<uint32_t>(read_fixed(b, 4)); }
uint64_t dwarf_read_uint64(dwarf_buf *b) { return read_fixed(b, 8); }

uint64_t dwarf_read_offset(dwarf_buf *b, int is_dwarf64) {
  return is_dwarf64 ? dwarf_read_uint64(b) : dwarf_read_uint32(b);
}

// Reads an address of the size given in the unit header. Any size other than 1, 2, 4 or 8 is
// reported and gives 0 without consuming input and without setting reported_underflow.
uint64_t dwarf_read_address(dwarf_buf *b, int addrsize) {
  switch (addrsize) {
  case 1:
    return dwarf_read_byte(b);
  case 2:
    return dwarf_read_uint16(b);
  case 4:
    return dwarf_read_uint32(b);
  case 8:
    return dwarf_read_uint64(b);
  default:
    dwarf_report_error(b, "unrecognized address size", 0);
    return 0;
  }
}

namespace {

// LEB128 in either flavour.  Bits beyond the 64th are dropped; dropping any
// that carry something is reported once per number (for a signed number
// bits that only repeat its sign carry nothing).
uint64_t read_leb128(dwarf_buf *b, bool is_signed) {
  // Each byte adds seven bits, lowest group first, and its top bit says whether another follows.
  // For ac 02 the first group is 0x2c and the second is 2 << 7, which makes 44 + 256 = 300.
  uint64_t value = 0;
  unsigned shift = 0;
  bool overflow = false;
  unsigned byte;
  do {
    const unsigned char *p = b->buf;
    // A number cut off by the end of the data gives 0, not the groups gathered so far.
    if (!dwarf_skip(b, 1))
      return 0;
    byte = *p;
    uint64_t group = byte & 0x7f;
    // Assumes that the whole group is lost, which holds once shift has passed 63; the branch below
    // corrects this while some of the bits still fit.
    uint64_t lost = group;
    unsigned lost_bits = 7;
    if (shift < 64) {
      value |= group << shift;
      // Nothing is lost up to shift 56, where the seven bits still fit. At shift 63 only the
      // lowest bit fits, so lost_bits is 6 and lost is group >> 1.
      lost_bits = shift > 57 ? shift - 57 : 0;
      lost = lost_bits > 0 ? group >> (7 - lost_bits) : 0;
    }
    uint64_t sign_bits = (uint64_t{1} << lost_bits) - 1;
    // A negative number may be written with more sign bits than 64 can hold. For -1 as nine bytes
    // ff and one 7f, bit 63 is set and the lost part is 0x3f, equal to sign_bits, so this is no
    // overflow. The same bytes read as unsigned do overflow.
    if (lost != 0 && !(is_signed && (value >> 63) != 0 && lost == sign_bits))
      overflow = true;
    shift += 7;
  } while (byte & 0x80);
  // Copies the sign bit of the last group into the bits above it: 7e has bit 0x40 set and shift is
  // now 7, so the result is -2. Once shift reaches 64 there is nothing left to fill, and shifting
  // by that much would be undefined.
  if (is_signed && shift < 64 && (byte & 0x40) != 0)
    value |= ~uint64_t{0} << shift;
  // Reported after the loop, when the whole number has been consumed, so the reader stands at the
  // next item and parsing can continue with the truncated value.
  if (overflow)
    dwarf_report_error(b, is_signed ? "signed LEB128 overflows uint64_t" : "LEB128 overflows uint64_t",
                       0);
  return value;
}

}  // namespace

uint64_t dwarf_read_uleb128(dwarf_buf *b) { return read_leb128(b, false); }

int64_t dwarf_read_sleb128(dwarf_buf *b) { return static_cast<int64_t>(read_leb128(b, true)); }

// Returns a pointer into the section, not a copy, so the text lives only as long as the section's
// bytes. An empty text is a valid result that points at its own terminator; nullptr means that no
// terminator was found.
const char *dwarf_read_string(dwarf_buf *b) {
  const char *s = reinterpret_cast<const char *>(b->buf);
  const void *nul = b->left > 0 ? std::memchr(b->buf, 0, b->left) : nullptr;
  if (nul == nullptr) {
    // Asks for one byte more than there is, which makes dwarf_skip report the underflow and set
    // the flag while the position stays put.
    dwarf_skip(b, b->left + 1);
    return nullptr;
  }
  dwarf_skip(b, static_cast<const unsigned char *>(nul) - b->buf + 1);
  return s;
}

// Reads the length that opens a unit and tells the 32-bit from the 64-bit format by the escape
// value 0xffffffff. It consumes 4 or 12 bytes, and read_unit and dwarf_build_module_data count on
// those sizes. The length covers what follows the field, not the field itself.
uint64_t dwarf_read_initial_length(dwarf_buf *b, int *is_dwarf64) {
  uint64_t len = dwarf_read_uint32(b);
  if (len == 0xffffffff) {
    len = dwarf_read_uint64(b);
    *is_dwarf64 = 1;
  } else {
    *is_dwarf64 = 0;
  }
  return len;
}

// ---- Attribute values ----------------------------------------------------

namespace {

// Whether a text starts at OFFSET and ends inside the SIZE bytes at BASE: a
// text that runs off its section would be read from whatever follows it.
bool text_inside(const unsigned char *base, size_t size, uint64_t offset) {
  return offset < size && std::memchr(base + offset, 0, size - offset) != nullptr;
}

// Turns an offset into a string section into a pointer to the text there. val is touched only on
// success, so after an error it still holds what the caller put in it.
int read_string_offset(uint64_t offset, size_t size, const unsigned char *base, const char *msg,
                       dwarf_buf *b, dwarf_value *val) {
  if (!text_inside(base, size, offset)) {
    dwarf_report_error(b, msg, 0);
    return 0;
  }
  val->kind = dwarf_value_kind::string;
  val->string = reinterpret_cast<const char *>(base + offset);
  return 1;
}

// Returns 1 in every case so that callers can return it directly or chain a skip after it with &&.
int set_value(dwarf_value *val, dwarf_value_kind kind, uint64_t v) {
  val->kind = kind;
  val->uint = v;
  return 1;
}

}  // namespace

// Decodes one attribute value and moves the reader past exactly the bytes its form takes, even for
// values nobody uses, because the next attribute starts right there. A result of 0 means an error
// was met, but 1 does not prove that the data was there: a fixed-size read past the end yields 0
// and still returns 1. Callers must also test reported_underflow, as find_unit_ranges does after
// the last attribute of an entry.
int dwarf_read_attribute(uint64_t form, int64_t implicit_const, dwarf_buf *b, int is_dwarf64,
                         int version, int addrsize, const dwarf_sections *sections,
                         dwarf_data *alternate, dwarf_value *val) {
  using k = dwarf_value_kind;
  // Set first, so that the early returns below leave a value of kind none, not stale contents.
  val->kind = k::none;
  val->uint = 0;
  // An indirect form names the real one in the data; chains of them are
  // followed in a loop, since each link costs at least a byte of input.
  while (form == DW_FORM_indirect) {
    form = dwarf_read_uleb128(b);
    implicit_const = 0;
    // A failed read gives form 0, which would otherwise go on to the switch and be reported a
    // second time as an unknown form.
    if (b->reported_underflow)
      return 0;
    // The constant of this form is stored in the abbreviation, and an abbreviation that says
    // indirect has none to offer.
    if (form == DW_FORM_implicit_const) {
      dwarf_report_error(b, "DW_FORM_indirect to DW_FORM_implicit_const", 0);
      return 0;
    }
  }
  switch (form) {
  case DW_FORM_addr:
    return set_value(val, k::address, dwarf_read_address(b, addrsize));
  case DW_FORM_block2:
    // The contents of a block are skipped, not kept; only its kind is recorded. The order matters:
    // set_value runs first, then the length is read and that many bytes are passed over, and the
    // result of the skip becomes the return value.
    return set_value(val, k::block, 0) && dwarf_skip(b, dwarf_read_uint16(b));
  case DW_FORM_block4:
    return set_value(val, k::block, 0) && dwarf_skip(b, dwarf_read_uint32(b));
  case DW_FORM_block:
    return set_value(val, k::block, 0) && dwarf_skip(b, dwarf_read_uleb128(b));
  case DW_FORM_block1:
    return set_value(val, k::block, 0) && dwarf_skip(b, dwarf_read_byte(b));
  case DW_FORM_data2:
    return set_value(val, k::unsigned_value, dwarf_read_uint16(b));
  case DW_FORM_data4:
    return set_value(val, k::unsigned_value, dwarf_read_uint32(b));
  case DW_FORM_data8:
    return set_value(val, k::unsigned_value, dwarf_read_uint64(b));
  case DW_FORM_string:
    val->kind = k::string;
    val->string = dwarf_read_string(b);
    return val->string != nullptr;
  case DW_FORM_data1:
  case DW_FORM_flag:
    return set_value(val, k::unsigned_value, dwarf_read_byte(b));
  case DW_FORM_sdata:
    val->kind = k::signed_value;
    val->sint = dwarf_read_sleb128(b);
    return 1;
  case DW_FORM_strp:
    return read_string_offset(dwarf_read_offset(b, is_dwarf64), sections->size[DEBUG_STR],
                              sections->data[DEBUG_STR], "DW_FORM_strp out of range", b, val);
  case DW_FORM_line_strp:
    return read_string_offset(dwarf_read_offset(b, is_dwarf64), sections->size[DEBUG_LINE_STR],
                              sections->data[DEBUG_LINE_STR], "DW_FORM_line_strp out of range", b,
                              val);
  case DW_FORM_udata:
    return set_value(val, k::unsigned_value, dwarf_read_uleb128(b));
  case DW_FORM_ref_addr:
    // DWARF 2 gave this form the size of an address, later versions the size of an offset. In a
    // 64-bit unit of the 32-bit format that is 8 bytes against 4, and the wrong choice would
    // misalign everything after it.
    if (version == 2)
      return set_value(val, k::info_reference, dwarf_read_address(b, addrsize));
    return set_value(val, k::info_reference, dwarf_read_offset(b, is_dwarf64));
  case DW_FORM_ref1:
    return set_value(val, k::unit_reference, dwarf_read_byte(b));
  case DW_FORM_ref2:
    return set_value(val, k::unit_reference, dwarf_read_uint16(b));
  case DW_FORM_ref4:
    return set_value(val, k::unit_reference, dwarf_read_uint32(b));
  case DW_FORM_ref8:
    return set_value(val, k::unit_reference, dwarf_read_uint64(b));
  case DW_FORM_ref_udata:
    return set_value(val, k::unit_reference, dwarf_read_uleb128(b));
  case DW_FORM_sec_offset:
    return set_value(val, k::section_offset, dwarf_read_offset(b, is_dwarf64));
  case DW_FORM_exprloc:
    return set_value(val, k::expression, 0) && dwarf_skip(b, dwarf_read_uleb128(b));
  // Takes no bytes from the data: being listed in the abbreviation is the whole value.
  case DW_FORM_flag_present:
    return set_value(val, k::unsigned_value, 1);
  // Only the index is kept for the strx forms, since the base it counts from may be given by a
  // later attribute of the same entry. dwarf_resolve_string turns it into text. The addrx forms
  // below work alike, with dwarf_resolve_address_index.
  case DW_FORM_strx:
    return set_value(val, k::string_index, dwarf_read_uleb128(b));
  case DW_FORM_strx1:
    return set_value(val, k::string_index, dwarf_read_byte(b));
  case DW_FORM_strx2:
    return set_value(val, k::string_index, dwarf_read_uint16(b));
  case DW_FORM_strx3:
    return set_value(val, k::string_index, dwarf_read_uint24(b));
  case DW_FORM_strx4:
    return set_value(val, k::string_index, dwarf_read_uint32(b));
  case DW_FORM_addrx:
    return set_value(val, k::address_index, dwarf_read_uleb128(b));
  case DW_FORM_addrx1:
    return set_value(val, k::address_index, dwarf_read_byte(b));
  case DW_FORM_addrx2:
    return set_value(val, k::address_index, dwarf_read_uint16(b));
  case DW_FORM_addrx3:
    return set_value(val, k::address_index, dwarf_read_uint24(b));
  case DW_FORM_addrx4:
    return set_value(val, k::address_index, dwarf_read_uint32(b));
  case DW_FORM_ref_sup4:
    return set_value(val, k::section_offset, dwarf_read_uint32(b));
  case DW_FORM_ref_sup8:
    return set_value(val, k::section_offset, dwarf_read_uint64(b));
  case DW_FORM_strp_sup:
  case DW_FORM_GNU_strp_alt: {
    // Read before looking at alternate, so that the offset is consumed even when there is no
    // alternate data to apply it to. In that case the value becomes none, which is not an error.
    uint64_t offset = dwarf_read_offset(b, is_dwarf64);
    if (alternate == nullptr)
      return set_value(val, k::none, 0);
    return read_string_offset(offset, alternate->sections.size[DEBUG_STR],
                              alternate->sections.data[DEBUG_STR], "DW_FORM_strp_sup out of range",
                              b, val);
  }
  case DW_FORM_data16:
    return set_value(val, k::block, 0) && dwarf_skip(b, 16);
  case DW_FORM_ref_sig8:
    return set_value(val, k::type_signature, dwarf_read_uint64(b));
  case DW_FORM_implicit_const:
    // The value comes from the abbreviation by way of the argument; no input is consumed.
    val->kind = k::unsigned_value;
    val->sint = implicit_const;
    return 1;
  case DW_FORM_loclistx:
  case DW_FORM_GNU_addr_index:
  case DW_FORM_GNU_str_index:
    return set_value(val, k::section_offset, dwarf_read_uleb128(b));
  case DW_FORM_rnglistx:
    return set_value(val, k::rnglist_index, dwarf_read_uleb128(b));
  case DW_FORM_GNU_ref_alt: {
    uint64_t offset = dwarf_read_offset(b, is_dwarf64);
    return set_value(val, alternate != nullptr ? k::alt_info_reference : k::none,
                     alternate != nullptr ? offset : 0);
  }
  default:
    // Without knowing the form its length is unknown too, so the rest of the entry cannot be found
    // and the caller has to give up.
    dwarf_report_error(b, "unrecognized DWARF form", -1);
    return 0;
  }
}

// Turns a string value into a pointer. Text read directly is passed on, and an index goes through
// .debug_str_offsets to .debug_str. Other kinds, such as the none left by a missing alternate
// file, succeed with a null string, so callers must be ready for null after a result of 1. On
// failure *string is not written.
int dwarf_resolve_string(const dwarf_sections *sections, int is_dwarf64, int big_endian,
                         uint64_t str_offsets_base, const dwarf_value *val,
                         trace_error_callback error_callback, void *data, const char **string) {
  switch (val->kind) {
  case dwarf_value_kind::string:
    *string = val->string;
    return 1;
  case dwarf_value_kind::string_index: {
    // Each slot is one offset wide. With the 32-bit format, a base of 8 and index 3, the slot
    // starts at 8 + 3 * 4 = 20 and the section must hold at least 24 bytes.
    uint64_t entry = is_dwarf64 ? 8 : 4;
    uint64_t size = sections->size[DEBUG_STR_OFFSETS];
    // Products that wrap around count as outside the section.
    if (val->uint > (UINT64_MAX - str_offsets_base) / entry ||
        str_offsets_base + val->uint * entry > size ||
        size - (str_offsets_base + val->uint * entry) < entry) {
      if (error_callback != nullptr)
        error_callback(data, "DW_FORM_strx value out of range", 0);
      return 0;
    }
    dwarf_buf b;
    // The reader covers just this one slot, whose presence was checked above, so the read cannot
    // underflow.
    dwarf_buf_init(&b, ".debug_str_offsets", sections->data[DEBUG_STR_OFFSETS],
                   str_offsets_base + val->uint * entry, entry, big_endian, error_callback, data);
    uint64_t offset = dwarf_read_offset(&b, is_dwarf64);
    // The offset comes from the file as well, so the text it names is checked separately from the
    // slot.
    if (!text_inside(sections->data[DEBUG_STR], sections->size[DEBUG_STR], offset)) {
      if (error_callback != nullptr)
        error_callback(data, "DW_FORM_strx offset out of range", 0);
      return 0;
    }
    *string = reinterpret_cast<const char *>(sections->data[DEBUG_STR] + offset);
    return 1;
  }
  default:
    *string = nullptr;
    return 1;
  }
}

// Fetches entry index of the address table that starts at addr_base in .debug_addr. With a base of
// 8, eight-byte addresses and index 2 it reads bytes 24 to 31. The result is the address as
// stored, without the module's load address.
int dwarf_resolve_address_index(const dwarf_sections *sections, uint64_t addr_base, int addrsize,
                                int big_endian, uint64_t index,
                                trace_error_callback error_callback, void *data,
                                uintptr_t *address) {
  uint64_t size = sections->size[DEBUG_ADDR];
  uint64_t width = static_cast<uint64_t>(addrsize);
  // A zero width is refused first because the next test divides by it. That test rules out
  // wrap-around, so the sums after it can be trusted, and the last one requires a whole entry
  // before the section's end.
  if (width == 0 || index > (UINT64_MAX - addr_base) / width || addr_base + index * width > size ||
      size - (addr_base + index * width) < width) {
    if (error_callback != nullptr)
      error_callback(data, "DW_FORM_addrx value out of range", 0);
    return 0;
  }
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_addr", sections->data[DEBUG_ADDR], addr_base + index * width, width,
                 big_endian, error_callback, data);
  *address = static_cast<uintptr_t>(dwarf_read_address(&b, addrsize));
  return !b.reported_underflow;
}

// ---- Units and abbreviations ---------------------------------------------

dwarf_unit *dwarf_find_unit(dwarf_unit **units, size_t count, uint64_t offset) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    dwarf_unit *u = units[mid];
    if (offset < u->low_offset)
      hi = mid;
    else if (offset >= u->high_offset)
      lo = mid + 1;
    else
      return u;
  }
  return nullptr;
}

const dwarf_abbrev *dwarf_find_abbrev(const dwarf_abbrevs *abbrevs, uint64_t code,
                                      trace_error_callback error_callback, void *data) {
  // Producers number abbreviations 1, 2, 3, ...: then the code is the index.
  if (code - 1 < abbrevs->count && abbrevs->abbrevs[code - 1].code == code)
    return &abbrevs->abbrevs[code - 1];
  // Reached when the codes are not simply 1 to n, or the code is unknown. This search needs the
  // table sorted by code, as read_abbrevs leaves it. Code 0 gets here too, since code - 1 wraps to
  // the largest value and fails the test above.
  size_t lo = 0, hi = abbrevs->count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    const dwarf_abbrev *a = &abbrevs->abbrevs[mid];
    if (code < a->code)
      hi = mid;
    else if (code > a->code)
      lo = mid + 1;
    else
      return a;
  }
  if (error_callback != nullptr)
    error_callback(data, "invalid abbreviation code", 0);
  return nullptr;
}

namespace {

// Also works on a half-filled table: read_abbrevs clears it before filling, so entries not reached
// yet have null attrs and are passed over. The sizes given to trace_free must match those
// allocated. Ends with an empty table, so calling it again does nothing.
void free_abbrevs(trace_state *state, dwarf_abbrevs *abbrevs, trace_error_callback error_callback,
                  void *data) {
  for (size_t i = 0; i < abbrevs->count; ++i) {
    if (abbrevs->abbrevs[i].attrs != nullptr)
      trace_free(state, abbrevs->abbrevs[i].attrs,
                 abbrevs->abbrevs[i].attr_count * sizeof(dwarf_attribute_spec), error_callback,
                 data);
  }
  if (abbrevs->abbrevs != nullptr)
    trace_free(state, abbrevs->abbrevs, abbrevs->count * sizeof(dwarf_abbrev), error_callback,
               data);
  abbrevs->count = 0;
  abbrevs->abbrevs = nullptr;
}

int compare_abbrevs(const void *a, const void *b) {
  // Compared, not subtracted, because the difference of two 64-bit codes need not fit an int.
  uint64_t x = static_cast<const dwarf_abbrev *>(a)->code;
  uint64_t y = static_cast<const dwarf_abbrev *>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Skips the attribute pairs of one abbreviation up to its (0, 0) pair and
// returns how many there were, or -1 after an underflow.
long skip_attribute_specs(dwarf_buf *b) {
  long count = 0;
  for (;;) {
    uint64_t name = dwarf_read_uleb128(b);
    uint64_t form = dwarf_read_uleb128(b);
    // Tested before the (0, 0) pair: reads that fail return 0 and would look just like the end of
    // the list.
    if (b->reported_underflow)
      return -1;
    if (name == 0 && form == 0)
      return count;
    // This form stores its constant right after the pair. Left unread, it would be taken for the
    // next attribute's name.
    if (form == DW_FORM_implicit_const)
      dwarf_read_sleb128(b);
    ++count;
  }
}

// Reads the abbreviation table at offset in two passes, one to count the entries and one to fill
// an array of exactly that size. The attribute lists are allocated entry by entry. On failure
// everything allocated here is freed and the table is left empty, so the caller has nothing to
// clean up. A table without entries is a success.
int read_abbrevs(trace_state *state, uint64_t offset, const dwarf_sections *sections,
                 int big_endian, trace_error_callback error_callback, void *data,
                 dwarf_abbrevs *abbrevs) {
  abbrevs->count = 0;
  abbrevs->abbrevs = nullptr;
  if (offset >= sections->size[DEBUG_ABBREV]) {
    if (error_callback != nullptr)
      error_callback(data, "abbrev offset out of range", 0);
    return 0;
  }
  size_t size = sections->size[DEBUG_ABBREV] - offset;
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_abbrev", sections->data[DEBUG_ABBREV], offset, size, big_endian,
                 error_callback, data);
  size_t count = 0;
  for (;;) {
    // A zero code ends the table, but so does a failed read, hence the test of reported_underflow
    // after the loop.
    if (dwarf_read_uleb128(&b) == 0)
      break;
    dwarf_read_uleb128(&b);
    dwarf_read_byte(&b);
    if (skip_attribute_specs(&b) < 0)
      return 0;
    ++count;
  }
  if (b.reported_underflow)
    return 0;
  if (count == 0)
    return 1;

  auto *table =
      static_cast<dwarf_abbrev *>(trace_alloc(state, count * sizeof(dwarf_abbrev), error_callback,
                                              data));
  if (table == nullptr)
    return 0;
  // The zeros matter for cleanup: free_abbrevs may run before each entry has its attributes, and
  // takes a null attrs to mean none.
  std::memset(table, 0, count * sizeof(dwarf_abbrev));
  abbrevs->abbrevs = table;
  abbrevs->count = count;

  // Starts again at the same offset for the second pass, which meets the same entries in the same
  // order.
  dwarf_buf_init(&b, ".debug_abbrev", sections->data[DEBUG_ABBREV], offset, size, big_endian,
                 error_callback, data);
  for (size_t i = 0; i < count; ++i) {
    dwarf_abbrev *a = &table[i];
    a->code = dwarf_read_uleb128(&b);
    a->tag = dwarf_read_uleb128(&b);
    a->has_children = dwarf_read_byte(&b) != 0;
    // A second reader left at the first attribute. b runs ahead to count the pairs and ends up at
    // the next entry, then attrs goes over them again once the array has been allocated.
    dwarf_buf attrs = b;
    long n = skip_attribute_specs(&b);
    if (n < 0) {
      free_abbrevs(state, abbrevs, error_callback, data);
      return 0;
    }
    if (n == 0)
      continue;
    auto *specs = static_cast<dwarf_attribute_spec *>(
        trace_alloc(state, static_cast<size_t>(n) * sizeof(dwarf_attribute_spec), error_callback,
                    data));
    if (specs == nullptr) {
      free_abbrevs(state, abbrevs, error_callback, data);
      return 0;
    }
    for (long j = 0; j < n; ++j) {
      specs[j].name = dwarf_read_uleb128(&attrs);
      specs[j].form = dwarf_read_uleb128(&attrs);
      specs[j].implicit_const =
          specs[j].form == DW_FORM_implicit_const ? dwarf_read_sleb128(&attrs) : 0;
    }
    a->attrs = specs;
    a->attr_count = static_cast<size_t>(n);
  }
  // Entries may come in any order in the section, while both the shortcut and the binary search of
  // dwarf_find_abbrev need them sorted. Each entry keeps its attrs pointer when it moves.
  trace_sort(table, count, sizeof(dwarf_abbrev), compare_abbrevs);
  return 1;
}

}  // namespace

// ---- Address ranges ------------------------------------------------------

void dwarf_update_pc_range(const dwarf_attribute_spec *attr, const dwarf_value *val,
                           dwarf_pc_range *range) {
  using k = dwarf_value_kind;
  switch (attr->name) {
  case DW_AT_low_pc:
    if (val->kind == k::address || val->kind == k::address_index) {
      range->lowpc = val->uint;
      range->have_lowpc = 1;
      range->lowpc_is_addr_index = val->kind == k::address_index;
    }
    break;
  case DW_AT_high_pc:
    if (val->kind == k::address || val->kind == k::address_index) {
      range->highpc = val->uint;
      range->have_highpc = 1;
      range->highpc_is_addr_index = val->kind == k::address_index;
      range->highpc_is_relative = 0;
    } else if (val->kind == k::unsigned_value) {
      range->highpc = val->uint;
      range->have_highpc = 1;
      range->highpc_is_addr_index = 0;
      range->highpc_is_relative = 1;
    }
    break;
  case DW_AT_ranges:
    if (val->kind == k::unsigned_value || val->kind == k::section_offset ||
        val->kind == k::rnglist_index) {
      range->ranges = val->uint;
      range->have_ranges = 1;
      range->ranges_is_index = val->kind == k::rnglist_index;
    }
    break;
  default:
    break;
  }
}

namespace {

int resolve_address(const dwarf_sections *sections, const dwarf_unit *u, int big_endian,
                    uint64_t index, trace_error_callback error_callback, void *data,
                    uintptr_t *address) {
  return dwarf_resolve_address_index(sections, u->addr_base, u->addrsize, big_endian, index,
                                     error_callback, data, address);
}

// The largest address of the given size, such as 0xffffffff for 4 bytes. Eight bytes are handled
// apart because shifting a 64-bit value by 64 is undefined.
uint64_t all_ones(int addrsize) {
  return addrsize >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * addrsize)) - 1;
}

// Walks a list of low and high pairs in .debug_ranges, the form used before DWARF 5, and passes
// each range to the sink. base is what the pairs are relative to, and the list itself may replace
// it on the way.
int add_ranges_from_ranges(trace_state *state, const dwarf_sections *sections,
                           uintptr_t base_address, int big_endian, const dwarf_unit *u,
                           uintptr_t base, const dwarf_pc_range *range, dwarf_range_sink sink,
                           void *rdata, trace_error_callback error_callback, void *data,
                           trace_vector *vec) {
  if (range->ranges >= sections->size[DEBUG_RANGES]) {
    if (error_callback != nullptr)
      error_callback(data, "ranges offset out of range", 0);
    return 0;
  }
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_ranges", sections->data[DEBUG_RANGES], range->ranges,
                 sections->size[DEBUG_RANGES] - range->ranges, big_endian, error_callback, data);
  uint64_t base_selector = all_ones(u->addrsize);
  for (;;) {
    uint64_t low = dwarf_read_address(&b, u->addrsize);
    uint64_t high = dwarf_read_address(&b, u->addrsize);
    // Must come before the test for the closing pair, since two failed reads give 0 and 0 and a
    // truncated list would pass for a complete one.
    if (b.reported_underflow)
      return 0;
    if (low == 0 && high == 0)
      return 1;
    // Not a range but a new base for the pairs after it. If high is 0x4000 here, a following pair
    // 0x10, 0x20 means 0x4010 to 0x4020.
    if (low == base_selector) {
      base = static_cast<uintptr_t>(high);
      continue;
    }
    // The load address is added only here, so that it also applies after the list has replaced
    // base.
    if (!sink(state, rdata, base + low + base_address, base + high + base_address,
              error_callback, data, vec))
      return 0;
  }
}

// The DWARF 5 counterpart, reading .debug_rnglists. The starting point is either a direct offset
// or an index into a table of offsets at the unit's rnglists_base. Each entry then opens with a
// byte that says how its operands are to be read.
int add_ranges_from_rnglists(trace_state *state, const dwarf_sections *sections,
                             uintptr_t base_address, int big_endian, const dwarf_unit *u,
                             uintptr_t base, const dwarf_pc_range *range, dwarf_range_sink sink,
                             void *rdata, trace_error_callback error_callback, void *data,
                             trace_vector *vec) {
  uint64_t size = sections->size[DEBUG_RNGLISTS];
  uint64_t entry = u->is_dwarf64 ? 8 : 4;
  uint64_t offset = range->ranges;
  int overflow = 0;
  if (range->ranges_is_index) {
    overflow = offset > (UINT64_MAX - u->rnglists_base) / entry;
    // With a base of 12, index 2 and the 32-bit format the slot is at 12 + 2 * 4 = 20. Should the
    // product or sum wrap, overflow is already set and this offset is not used.
    offset = u->rnglists_base + offset * entry;
  }
  if (overflow || offset >= size) {
    if (error_callback != nullptr)
      error_callback(data, "rnglists offset out of range", 0);
    return 0;
  }
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_rnglists", sections->data[DEBUG_RNGLISTS], offset, size - offset,
                 big_endian, error_callback, data);
  if (range->ranges_is_index) {
    uint64_t stored = dwarf_read_offset(&b, u->is_dwarf64);
    if (b.reported_underflow)
      return 0;
    // Stored offsets count from rnglists_base, not from the section's start: 0x30 with a base of
    // 0xc leads to 0x3c. The sum may wrap, which is well defined for unsigned numbers and is
    // caught by the next test.
    offset = stored + u->rnglists_base;
    if (stored > UINT64_MAX - u->rnglists_base || offset >= size) {
      if (error_callback != nullptr)
        error_callback(data, "rnglists index offset out of range", 0);
      return 0;
    }
    dwarf_buf_init(&b, ".debug_rnglists", sections->data[DEBUG_RNGLISTS], offset, size - offset,
                   big_endian, error_callback, data);
  }
  for (;;) {
    unsigned kind = dwarf_read_byte(&b);
    // A failed read gives 0, the same as the end of the list, so the flag is what tells a
    // truncated list from a finished one.
    if (b.reported_underflow)
      return 0;
    uintptr_t low = 0, high = 0;
    switch (kind) {
    case 0:  // end of list
      return 1;
    case 1: {  // base address by index
      uint64_t index = dwarf_read_uleb128(&b);
      if (!resolve_address(sections, u, big_endian, index, error_callback, data, &base))
        return 0;
      // Changing the base produces no range, so the sink is passed over. The operand's underflow,
      // if any, is caught by the check at the top of the next round.
      continue;
    }
    case 2: {  // start and end by index
      uint64_t i1 = dwarf_read_uleb128(&b);
      uint64_t i2 = dwarf_read_uleb128(&b);
      if (!resolve_address(sections, u, big_endian, i1, error_callback, data, &low) ||
          !resolve_address(sections, u, big_endian, i2, error_callback, data, &high))
        return 0;
      break;
    }
    case 3: {  // start by index, length
      uint64_t index = dwarf_read_uleb128(&b);
      uint64_t length = dwarf_read_uleb128(&b);
      if (!resolve_address(sections, u, big_endian, index, error_callback, data, &low))
        return 0;
      high = low + length;
      break;
    }
    case 4: {  // offsets from the base
      uint64_t o1 = dwarf_read_uleb128(&b);
      uint64_t o2 = dwarf_read_uleb128(&b);
      // With a base of 0x1000, the offsets 0x10 and 0x30 give the range 0x1010 to 0x1030.
      low = base + o1;
      high = base + o2;
      break;
    }
    case 5:  // base address
      base = dwarf_read_address(&b, u->addrsize);
      continue;
    case 6:  // start and end
      low = dwarf_read_address(&b, u->addrsize);
      high = dwarf_read_address(&b, u->addrsize);
      break;
    case 7: {  // start and length
      low = dwarf_read_address(&b, u->addrsize);
      uint64_t length = dwarf_read_uleb128(&b);
      high = low + length;
      break;
    }
    default:
      dwarf_report_error(&b, "unrecognized DW_RLE value", -1);
      return 0;
    }
    // Operands that could not be read count as 0; this keeps a range made of them from reaching
    // the sink.
    if (b.reported_underflow)
      return 0;
    if (!sink(state, rdata, low + base_address, high + base_address, error_callback, data, vec))
      return 0;
  }
}

}  // namespace

// Passes the ranges of one entry to the sink, with the load address added. A low and high pair
// wins over a range list; an entry with neither is a success that adds nothing. base serves only
// range lists, as the value their offsets start from. A sink that returns 0 stops the walk and
// makes the whole call fail.
int dwarf_add_address_ranges(trace_state *state, const dwarf_sections *sections,
                             uintptr_t base_address, int big_endian, const dwarf_unit *u,
                             uintptr_t base, const dwarf_pc_range *range, dwarf_range_sink sink,
                             void *rdata, trace_error_callback error_callback, void *data,
                             trace_vector *vec) {
  if (range->have_lowpc && range->have_highpc) {
    uintptr_t low = range->lowpc, high = range->highpc;
    if (range->lowpc_is_addr_index &&
        !resolve_address(sections, u, big_endian, range->lowpc, error_callback, data, &low))
      return 0;
    if (range->highpc_is_addr_index &&
        !resolve_address(sections, u, big_endian, range->highpc, error_callback, data, &high))
      return 0;
    // Done only after low has been resolved from its index. A low pc of 0x1000 with a length of
    // 0x40 ends at 0x1040.
    if (range->highpc_is_relative)
      high += low;
    return sink(state, rdata, low + base_address, high + base_address, error_callback, data, vec);
  }
  if (!range->have_ranges)
    return 1;
  if (u->version < 5)
    return add_ranges_from_ranges(state, sections, base_address, big_endian, u, base, range, sink,
                                  rdata, error_callback, data, vec);
  return add_ranges_from_rnglists(state, sections, base_address, big_endian, u, base, range, sink,
                                  rdata, error_callback, data, vec);
}

// ---- The unit list and the address map -----------------------------------

namespace {

// The sink for building the address map. rdata is the unit that the ranges belong to, and vec
// collects them.
int add_unit_range(trace_state *state, void *rdata, uintptr_t low, uintptr_t high,
                   trace_error_callback error_callback, void *data, trace_vector *vec) {
  return dwarf_add_range<unit_range>(state, vec, low, high, static_cast<dwarf_unit *>(rdata),
                                     error_callback, data, true);
}

// Reads every entry of a unit for its address ranges and the unit-level
// attributes.  Nesting is followed with a depth count rather than by
// recursion, so that no input can exhaust the stack.
int find_unit_ranges(trace_state *state, const dwarf_data *ddata, dwarf_unit *u, dwarf_buf *b,
                     trace_error_callback error_callback, void *data, trace_vector *addrs) {
  size_t depth = 0;
  while (b->left > 0) {
    uint64_t code = dwarf_read_uleb128(b);
    if (b->reported_underflow)
      return 0;
    if (code == 0) {
      // A zero code closes the innermost open list of children. With none open it ends the unit,
      // and what follows it is not read.
      if (depth == 0)
        return 1;
      --depth;
      continue;
    }
    const dwarf_abbrev *abbrev = dwarf_find_abbrev(&u->abbrevs, code, error_callback, data);
    if (abbrev == nullptr)
      return 0;
    bool is_unit = abbrev->tag == DW_TAG_compile_unit || abbrev->tag == DW_TAG_skeleton_unit;
    // Fresh for each entry, so that no address or name carries over from the one before.
    dwarf_pc_range range{};
    dwarf_value name{}, comp_dir{};
    for (size_t i = 0; i < abbrev->attr_count; ++i) {
      const dwarf_attribute_spec *attr = &abbrev->attrs[i];
      dwarf_value val;
      if (!dwarf_read_attribute(attr->form, attr->implicit_const, b, u->is_dwarf64, u->version,
                                u->addrsize, &ddata->sections, ddata->alternate, &val))
        return 0;
      dwarf_update_pc_range(attr, &val, &range);
      if (!is_unit)
        continue;
      switch (attr->name) {
      case DW_AT_stmt_list:
        // The line program's offset may be written as a plain number, since DWARF versions before
        // 4 have no separate form for section offsets.
        if (val.kind == dwarf_value_kind::unsigned_value ||
            val.kind == dwarf_value_kind::section_offset) {
          u->lineoff = val.uint;
          u->has_line_program = 1;
        }
        break;
      case DW_AT_name:
        name = val;
        break;
      case DW_AT_comp_dir:
        comp_dir = val;
        break;
      case DW_AT_str_offsets_base:
        if (val.kind == dwarf_value_kind::section_offset)
          u->str_offsets_base = val.uint;
        break;
      case DW_AT_addr_base:
        if (val.kind == dwarf_value_kind::section_offset)
          u->addr_base = val.uint;
        break;
      case DW_AT_rnglists_base:
        if (val.kind == dwarf_value_kind::section_offset)
          u->rnglists_base = val.uint;
        break;
      default:
        break;
      }
    }
    // The one check for the attributes just read, since fixed-size values that ran past the end
    // were accepted as 0. Nothing from this entry has gone into the address map yet.
    if (b->reported_underflow)
      return 0;
    if (is_unit) {
      // Resolved only now, so that a base given after the name applies.
      if (!dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                u->str_offsets_base, &name, error_callback, data, &u->filename) ||
          !dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                u->str_offsets_base, &comp_dir, error_callback, data,
                                &u->comp_dir))
        return 0;
    }
    // Only units and functions contribute ranges. By now each attribute of the entry has been
    // seen, so the bases needed to resolve its indexes are set.
    if (is_unit || abbrev->tag == DW_TAG_subprogram) {
      // The entry's own low pc is the starting base for the offsets in its range list, and 0 if it
      // has none.
      uintptr_t base = range.lowpc;
      if (range.have_lowpc && range.lowpc_is_addr_index &&
          !resolve_address(&ddata->sections, u, ddata->big_endian, range.lowpc, error_callback,
                           data, &base))
        return 0;
      if (!dwarf_add_address_ranges(state, &ddata->sections, ddata->base_address,
                                    ddata->big_endian, u, base, &range, add_unit_range, u,
                                    error_callback, data, addrs))
        return 0;
      // When the unit entry states its own ranges, the rest of the unit need not be scanned.
      // Otherwise the walk goes on and gathers the ranges of the functions instead.
      if (is_unit && (range.have_ranges || (range.have_lowpc && range.have_highpc)))
        return 1;
    }
    if (abbrev->has_children)
      ++depth;
  }
  return 1;
}

int compare_unit_ranges(const void *a, const void *b) {
  const auto *x = static_cast<const unit_range *>(a);
  const auto *y = static_cast<const unit_range *>(b);
  // Ranges of the same extent are ordered by the offset of their unit's line program, with units
  // that have none last. This reads the unit through u, so the sentinel, whose unit is null, must
  // be kept out of the sort.
  if (int c = dwarf_compare_extents(x, y))
    return c;
  uint64_t lx = x->u->has_line_program ? x->u->lineoff : UINT64_MAX;
  uint64_t ly = y->u->has_line_program ? y->u->lineoff : UINT64_MAX;
  return lx < ly ? -1 : lx > ly ? 1 : 0;
}

int append_range(trace_state *state, trace_vector *vec, uintptr_t low, uintptr_t high,
                 dwarf_unit *u, trace_error_callback error_callback, void *data) {
  return dwarf_push_range<unit_range>(state, vec, low, high, u, error_callback, data) != nullptr;
}

// The index after the entries of the sorted ranges that start where entry I
// does; the sentinel at COUNT ends the last group.
size_t group_end(const unit_range *in, size_t count, size_t i) {
  size_t end = i + 1;
  while (end < count && in[end].low == in[i].low)
    ++end;
  return end;
}

// A lookup searches only the entries that start at the greatest low at or
// below the pc, so an address past all of those (the first, longest one
// ends at COVERED) but inside a range that started earlier is found only
// through a filler entry.  True when some address is, that is when a range
// before a group of equal starts ends past the group's cover and before
// the next group.
bool needs_fillers(const unit_range *in, size_t count) {
  uintptr_t reach = 0;
  for (size_t i = 0, end; i < count; i = end) {
    end = group_end(in, count, i);
    uintptr_t covered = in[i].high > in[i].low ? in[i].high : in[i].low;
    // Take 0x10 to 0x100, then 0x20 to 0x30, with nothing after them. At the second, reach is
    // 0x100 and covered is 0x30, so the addresses from 0x30 on are hidden and fillers are needed.
    // For the last group in[end] is the sentinel, which must therefore be in place.
    if (reach > covered && covered < in[end].low)
      return true;
    for (size_t j = i; j < end; ++j)
      if (in[j].high > reach)
        reach = in[j].high;
  }
  return false;
}

// Copies the sorted ranges and fills every address that the lookup would
// miss (see above) with an entry of the innermost range holding it: the one
// that starts last and, of those, ends first, as the lookup prefers among
// ranges it does see.  The ranges that hold the current address are kept on
// a stack in sorted order, so the innermost live one is the top once the
// ended ones above it are dropped; as the address grows, ranges only end,
// and the innermost stays so until its end.
int fill_hidden_addresses(trace_state *state, const unit_range *in, size_t count,
                          trace_error_callback error_callback, void *data, trace_vector *out,
                          size_t *out_count) {
  // Holds indexes into in, not pointers or copies, and is only scratch space that is freed before
  // returning.
  trace_vector stack{};
  int ok = 1;
  // Drops the ranges on top of the stack that end at or before PC.
  auto drop_ended = [&](uintptr_t pc) {
    size_t depth = stack.size / sizeof(size_t);
    const auto *open = static_cast<const size_t *>(stack.base);
    // Only the top is examined. A range that has ended may stay buried under a live one, and is
    // dropped once that one goes.
    while (depth > 0 && in[open[depth - 1]].high <= pc)
      --depth;
    // The bytes taken off the stack go back to the spare room. size plus alloc must remain the
    // size of the whole block, since that sum is what trace_free gets below.
    stack.alloc += stack.size - depth * sizeof(size_t);
    stack.size = depth * sizeof(size_t);
    return depth > 0 ? &in[open[depth - 1]] : nullptr;
  };
  for (size_t i = 0, end; i < count && ok; i = end) {
    end = group_end(in, count, i);
    uintptr_t pc = in[i].high > in[i].low ? in[i].high : in[i].low;
    uintptr_t next = in[end].low;
    // Clears ended ranges first, so that the new group goes on top of whatever still holds its
    // start.
    drop_ended(in[i].low);
    for (size_t j = i; j < end && ok; ++j) {
      ok = append_range(state, out, in[j].low, in[j].high, in[j].u, error_callback, data);
      auto *slot = ok ? static_cast<size_t *>(trace_vector_grow(state, sizeof(size_t),
                                                                error_callback, data, &stack))
                      : nullptr;
      if (slot == nullptr)
        ok = 0;
      else
        *slot = j;
    }
    // Fills the gap between this group's cover and the next group, one innermost range at a time.
    // With 0x10 to 0x100 and then 0x20 to 0x30, pc starts at 0x30, the inner range is dropped, and
    // the outer one gives a filler from 0x30 to 0x100. The fillers start below next, so out stays
    // sorted by start.
    while (ok && pc < next) {
      const unit_range *innermost = drop_ended(pc);
      // No range holds pc, and none starts before next, so the rest of the gap truly belongs to no
      // unit.
      if (innermost == nullptr)
        break;
      uintptr_t stop = innermost->high < next ? innermost->high : next;
      ok = append_range(state, out, pc, stop, innermost->u, error_callback, data);
      pc = stop;
    }
  }
  if (stack.base != nullptr)
    trace_free(state, stack.base, stack.size + stack.alloc, error_callback, data);
  if (!ok)
    return 0;
  *out_count = out->size / sizeof(unit_range);
  // The new list needs its own sentinel. The count was taken before this, so it does not include
  // it.
  return append_range(state, out, ~uintptr_t{0}, ~uintptr_t{0}, nullptr, error_callback, data);
}

// Frees the units, their abbreviations and the list itself, for a build that failed part way.
// Units are reachable only through this list, so one must be complete enough to free as soon as it
// is added.
void free_units(trace_state *state, trace_vector *units, trace_error_callback error_callback,
                void *data) {
  auto **list = static_cast<dwarf_unit **>(units->base);
  size_t count = units->size / sizeof(dwarf_unit *);
  for (size_t i = 0; i < count; ++i) {
    free_abbrevs(state, &list[i]->abbrevs, error_callback, data);
    trace_free(state, list[i], sizeof(dwarf_unit), error_callback, data);
  }
  if (units->base != nullptr)
    trace_free(state, units->base, units->size + units->alloc, error_callback, data);
  *units = trace_vector{};
}

// Reads one unit's header at B (which covers exactly the unit) and, unless
// it is a type unit, creates the unit and scans it.  *SKIPPED is set for
// type units.
int read_unit(trace_state *state, dwarf_data *ddata, dwarf_buf *b, int is_dwarf64,
              uint64_t low_offset, uint64_t high_offset, trace_error_callback error_callback,
              void *data, trace_vector *units, trace_vector *addrs) {
  // b stands just after the length field, so stepping back over it finds the start of the unit,
  // from which unit_data_offset is measured.
  const unsigned char *unit_start = b->buf - (is_dwarf64 ? 12 : 4);
  int version = dwarf_read_uint16(b);
  if (b->reported_underflow)
    return 0;
  if (version < 2 || version > 5) {
    dwarf_report_error(b, "unrecognized DWARF version", -1);
    return 0;
  }
  unsigned unit_type = 0;
  int addrsize;
  uint64_t abbrev_offset;
  // Version 5 adds the unit type and puts the address size before the abbreviation offset; earlier
  // versions have them the other way round.
  if (version == 5) {
    unit_type = dwarf_read_byte(b);
    // Nothing is created for a type unit, yet this is a success: the caller goes on to the next
    // unit, using the length it already knows.
    if (unit_type == 2 || unit_type == 6)
      return !b->reported_underflow;
    addrsize = static_cast<int>(dwarf_read_byte(b));
    abbrev_offset = dwarf_read_offset(b, is_dwarf64);
  } else {
    abbrev_offset = dwarf_read_offset(b, is_dwarf64);
    addrsize = static_cast<int>(dwarf_read_byte(b));
  }
  // These two unit types have eight more bytes in the header. Left unread, they would be taken for
  // the first entries.
  if (unit_type == 4 || unit_type == 5)
    dwarf_read_uint64(b);
  if (b->reported_underflow)
    return 0;

  auto *u = static_cast<dwarf_unit *>(
      trace_alloc(state, sizeof(dwarf_unit), error_callback, data));
  if (u == nullptr)
    return 0;
  // Bases and other attributes that the unit does not give remain 0, and has_line_program stays
  // unset.
  std::memset(u, 0, sizeof *u);
  if (!read_abbrevs(state, abbrev_offset, &ddata->sections, ddata->big_endian, error_callback,
                    data, &u->abbrevs)) {
    trace_free(state, u, sizeof *u, error_callback, data);
    return 0;
  }
  auto **slot = static_cast<dwarf_unit **>(
      trace_vector_grow(state, sizeof(dwarf_unit *), error_callback, data, units));
  if (slot == nullptr) {
    // Until the unit is in the list nobody else knows of it, so it has to be freed here. Once
    // stored, it is left to free_units, which is why a failure in the scan below frees nothing.
    free_abbrevs(state, &u->abbrevs, error_callback, data);
    trace_free(state, u, sizeof *u, error_callback, data);
    return 0;
  }
  *slot = u;
  // Recorded before the scan, which moves b. The data starts after the header; for version 4 in
  // the 32-bit format unit_data_offset is 4 + 2 + 4 + 1 = 11. It points into the section, so the
  // section's bytes must outlive the unit.
  u->unit_data = b->buf;
  u->unit_data_len = b->left;
  u->unit_data_offset = static_cast<size_t>(b->buf - unit_start);
  u->low_offset = low_offset;
  u->high_offset = high_offset;
  u->version = version;
  u->is_dwarf64 = is_dwarf64;
  u->addrsize = addrsize;
  u->lines_state = dwarf_lines_state::unread;
  return find_unit_ranges(state, ddata, u, b, error_callback, data, addrs) &&
         !b->reported_underflow;
}

}  // namespace

// Reads .debug_info unit by unit, then sorts the collected ranges into the address map and adds
// fillers if a lookup would miss some addresses. Any failure, even in the last unit, frees all
// that was built and returns nullptr. The result keeps the alternate pointer and pointers into the
// section data, so both must stay valid as long as it is used.
dwarf_data *dwarf_build_module_data(trace_state *state, uintptr_t load_address,
                                    const dwarf_sections *sections, int big_endian,
                                    dwarf_data *alternate, trace_error_callback error_callback,
                                    void *data) {
  // The data is filled in place while the units are read, since readers of
  // attributes need the sections and the alternate data.
  dwarf_data local{};
  local.alternate = alternate;
  local.base_address = load_address;
  local.sections = *sections;
  local.big_endian = big_endian;

  trace_vector units{}, addrs{};
  dwarf_buf info;
  dwarf_buf_init(&info, ".debug_info", sections->data[DEBUG_INFO], 0, sections->size[DEBUG_INFO],
                 big_endian, error_callback, data);
  uint64_t offset = 0;
  int ok = 1;
  while (info.left > 0) {
    int is_dwarf64;
    uint64_t len = dwarf_read_initial_length(&info, &is_dwarf64);
    // Copied after the length was read but before info moves on, so unit starts at the header's
    // version while info jumps to the next unit. Each then advances without affecting the other.
    dwarf_buf unit = info;
    if (info.reported_underflow || !dwarf_skip(&info, len)) {
      ok = 0;
      break;
    }
    // Limits the reads to this unit, so that a damaged one cannot run on into its neighbour.
    unit.left = len;
    // The length leaves out its own field: a 32-bit unit at 0 with length 0x40 ends at 0x44. That
    // is also where the next unit's low_offset begins.
    uint64_t next = offset + len + (is_dwarf64 ? 12 : 4);
    if (!read_unit(state, &local, &unit, is_dwarf64, offset, next, error_callback, data, &units,
                   &addrs)) {
      ok = 0;
      break;
    }
    offset = next;
  }

  // Taken before the sentinel is appended, so count covers only real ranges. The sort leaves the
  // sentinel alone at index count, where group_end's callers look for it.
  size_t count = addrs.size / sizeof(unit_range);
  if (ok)
    ok = append_range(state, &addrs, ~uintptr_t{0}, ~uintptr_t{0}, nullptr, error_callback, data);
  if (ok) {
    trace_vector_release(state, &units, error_callback, data);
    trace_vector_release(state, &addrs, error_callback, data);
    auto *ranges = static_cast<unit_range *>(addrs.base);
    trace_sort(ranges, count, sizeof(unit_range), compare_unit_ranges);
    if (needs_fillers(ranges, count)) {
      trace_vector rebuilt{};
      size_t rebuilt_count = 0;
      ok = fill_hidden_addresses(state, ranges, count, error_callback, data, &rebuilt,
                                 &rebuilt_count);
      if (ok) {
        trace_vector_release(state, &rebuilt, error_callback, data);
        // The old list is replaced only after the new one is complete. If filling fails, addrs
        // still owns its block and the common cleanup below frees it.
        trace_free(state, addrs.base, addrs.size, error_callback, data);
        addrs = rebuilt;
        count = rebuilt_count;
      } else if (rebuilt.base != nullptr) {
        trace_free(state, rebuilt.base, rebuilt.size + rebuilt.alloc, error_callback, data);
      }
    }
  }
  dwarf_data *result = nullptr;
  if (ok) {
    // Allocated last, so that a failure here can share the cleanup with the earlier ones.
    result = static_cast<dwarf_data *>(
        trace_alloc(state, sizeof(dwarf_data), error_callback, data));
    ok = result != nullptr;
  }
  if (!ok) {
    free_units(state, &units, error_callback, data);
    if (addrs.base != nullptr)
      trace_free(state, addrs.base, addrs.size + addrs.alloc, error_callback, data);
    return nullptr;
  }
  *result = local;
  // Ownership of both blocks passes to the result, so neither vector is freed on this path. addrs
  // holds one entry more than addrs_count says, the sentinel.
  result->addrs = static_cast<unit_range *>(addrs.base);
  result->addrs_count = count;
  result->units = static_cast<dwarf_unit **>(units.base);
  result->units_count = units.size / sizeof(dwarf_unit *);
  return result;
}
