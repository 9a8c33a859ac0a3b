// DWARF line programs, functions and pc lookup.
#include "backtrace/dwarf-lines.h"

#include <cstring>

namespace {

// The parts of a line-program header that outlive the header's reading
// until the unit's functions are read (call files index the file list).
struct line_header {
  // From 2 to 5 once the header is accepted; it decides the layout of the rest of the header.
  int version;
  // Taken from the unit for versions 2 to 4, from the line header's own byte in version 5.
  int addrsize;
  unsigned min_insn_len;
  // 1 for versions before 4, whose headers lack this byte.
  unsigned max_ops_per_insn;
  // Signed: the smallest line change a special opcode can make.
  int line_base;
  // May be 0 in the input, which is why divisions by it go through quotient and remainder_of.
  unsigned line_range;
  // Opcodes from this value up are special ones; below it lie the extended escape 0 and the
  // standard opcodes.
  unsigned opcode_base;
  // Points into the section itself; the operand count of standard opcode N is at index N - 1.
  const unsigned char *opcode_lengths;
  // Both lists hold string pointers, not text. Entry 0 can be null in versions 2 to 4, when the
  // unit has no directory or name.
  trace_vector dirs;
  trace_vector files;
};

// A vector's size is in bytes, so it is divided by the size of one pointer.
size_t name_count(const trace_vector *v) { return v->size / sizeof(const char *); }
const char **names(const trace_vector *v) { return static_cast<const char **>(v->base); }

// The block is size bytes in use followed by alloc spare bytes, so their sum is the length to
// free. The vector is left empty, and freeing it a second time does nothing.
void free_vector(trace_state *state, trace_vector *v, trace_error_callback error_callback,
                 void *data) {
  if (v->base != nullptr)
    trace_free(state, v->base, v->size + v->alloc, error_callback, data);
  *v = trace_vector{};
}

// Frees the two pointer arrays only. The strings they point to stay, since line rows and function
// records keep using them after the header is gone.
void free_line_header(trace_state *state, line_header *hdr, trace_error_callback error_callback,
                      void *data) {
  free_vector(state, &hdr->dirs, error_callback, data);
  free_vector(state, &hdr->files, error_callback, data);
}

// Stores the pointer without copying the text, so the string must outlive the list. A null name is
// stored like any other and keeps the indexes in step.
int push_name(trace_state *state, trace_vector *v, const char *name,
              trace_error_callback error_callback, void *data) {
  auto *slot = static_cast<const char **>(
      trace_vector_grow(state, sizeof(const char *), error_callback, data, v));
  if (slot == nullptr)
    return 0;
  *slot = name;
  return 1;
}

// DIR "/" NAME in memory that stays for the life of the state.
const char *join_path(trace_state *state, const char *dir, const char *name,
                      trace_error_callback error_callback, void *data) {
  // The 2 extra bytes are the slash and the terminator: "/src" and "a.c" need 4 + 3 + 2 = 9.
  size_t dir_len = std::strlen(dir), name_len = std::strlen(name);
  auto *s = static_cast<char *>(
      trace_alloc(state, dir_len + name_len + 2, error_callback, data));
  if (s == nullptr)
    return nullptr;
  std::memcpy(s, dir, dir_len);
  s[dir_len] = '/';
  // One byte more than the name's length brings its terminator along.
  std::memcpy(s + dir_len + 1, name, name_len + 1);
  return s;
}

// Directories and files of versions 2 to 4: entry 0 of each list is the
// unit's own directory and name.
int read_old_file_lists(trace_state *state, dwarf_unit *u, dwarf_buf *b, line_header *hdr) {
  if (!push_name(state, &hdr->dirs, u->comp_dir, b->error_callback, b->data))
    return 0;
  for (;;) {
    const char *dir = dwarf_read_string(b);
    if (dir == nullptr)
      return 0;
    // An empty string ends the list; the file list below ends the same way.
    if (*dir == '\0')
      break;
    if (!push_name(state, &hdr->dirs, dir, b->error_callback, b->data))
      return 0;
  }
  if (!push_name(state, &hdr->files, u->filename, b->error_callback, b->data))
    return 0;
  for (;;) {
    const char *name = dwarf_read_string(b);
    if (name == nullptr)
      return 0;
    if (*name == '\0')
      break;
    // Three numbers follow each name: the directory index, then the modification time and the file
    // length, which are read only to get past them.
    uint64_t dir_index = dwarf_read_uleb128(b);
    dwarf_read_uleb128(b);
    dwarf_read_uleb128(b);
    if (b->reported_underflow)
      return 0;
    const char *file = name;
    if (name[0] != '/') {
      // Index 0 is the unit's own directory pushed above, so the directories listed in the header
      // start at 1.
      if (dir_index >= name_count(&hdr->dirs)) {
        dwarf_report_error(b, "invalid directory index in line number program header", 0);
        return 0;
      }
      const char *dir = names(&hdr->dirs)[dir_index];
      // Without a compilation directory there is nothing to join, and the name is kept relative.
      if (dir != nullptr) {
        file = join_path(state, dir, name, b->error_callback, b->data);
        if (file == nullptr)
          return 0;
      }
    }
    if (!push_name(state, &hdr->files, file, b->error_callback, b->data))
      return 0;
  }
  return 1;
}

// One list of version 5 (directories or files): entry formats, then the
// entries, each a path and perhaps a directory index.  An absolute path
// stands as it is, as in the older versions: joined to a directory it would
// name no file.
int read_v5_list(trace_state *state, dwarf_data *ddata, dwarf_unit *u, int is_dwarf64,
                 dwarf_buf *b, line_header *hdr, trace_vector *list) {
  // The count comes from a single byte, so 255 pairs of content type and form are enough for
  // whatever the input says.
  uint64_t formats[255][2];
  unsigned format_count = dwarf_read_byte(b);
  for (unsigned i = 0; i < format_count; ++i) {
    formats[i][0] = dwarf_read_uleb128(b);
    formats[i][1] = dwarf_read_uleb128(b);
  }
  uint64_t count = dwarf_read_uleb128(b);
  if (b->reported_underflow)
    return 0;
  // An entry must yield a path. With a format count of 0 and a nonzero entry count, the first
  // entry already fails below.
  for (uint64_t n = 0; n < count; ++n) {
    const char *path = nullptr;
    const char *dir = nullptr;
    bool have_dir = false;
    for (unsigned i = 0; i < format_count; ++i) {
      dwarf_value val;
      // Each value is read even when its content type is not used, because only reading it by its
      // form moves the buffer to the next one.
      if (!dwarf_read_attribute(formats[i][1], 0, b, is_dwarf64, 5, hdr->addrsize,
                                &ddata->sections, ddata->alternate, &val))
        return 0;
      // Content type 1 is the path and 2 the directory index, as DWARF 5 numbers them.
      if (formats[i][0] == 1) {
        if (!dwarf_resolve_string(&ddata->sections, is_dwarf64, ddata->big_endian,
                                  u->str_offsets_base, &val, b->error_callback, b->data, &path))
          return 0;
      } else if (formats[i][0] == 2 && val.kind == dwarf_value_kind::unsigned_value) {
        // The index is checked against the directories stored so far. While the directory list
        // itself is being read, an entry can thus refer only to one before it.
        if (val.uint >= name_count(&hdr->dirs)) {
          dwarf_report_error(b, "invalid directory index in line number program header", 0);
          return 0;
        }
        dir = names(&hdr->dirs)[val.uint];
        have_dir = true;
      }
    }
    if (path == nullptr) {
      dwarf_report_error(b, "missing file name in line number program header", 0);
      return 0;
    }
    // The join waits until all of the entry's values are read, since the formats may put the
    // directory index before or after the path.
    if (have_dir && dir != nullptr && path[0] != '/') {
      path = join_path(state, dir, path, b->error_callback, b->data);
      if (path == nullptr)
        return 0;
    }
    if (!push_name(state, list, path, b->error_callback, b->data))
      return 0;
  }
  return 1;
}

// Appends a row unless it equals the one before it, so repeated positions take no space. File
// names are compared as pointers: equal text at two addresses still makes two rows.
int add_line_row(trace_state *state, uintptr_t pc, const char *filename, int lineno,
                 trace_error_callback error_callback, void *data, trace_vector *rows) {
  size_t count = rows->size / sizeof(line_row);
  if (count > 0) {
    const line_row *last = static_cast<const line_row *>(rows->base) + count - 1;
    if (last->pc == pc && last->filename == filename && last->lineno == lineno)
      return 1;
  }
  auto *row = static_cast<line_row *>(
      trace_vector_grow(state, sizeof(line_row), error_callback, data, rows));
  if (row == nullptr)
    return 0;
  row->pc = pc;
  row->filename = filename;
  row->lineno = lineno;
  // The position in program order, which compare_rows needs to order rows of equal pc.
  row->idx = count;
  return 1;
}

int compare_rows(const void *a, const void *b) {
  const auto *x = static_cast<const line_row *>(a);
  const auto *y = static_cast<const line_row *>(b);
  if (x->pc != y->pc)
    return x->pc < y->pc ? -1 : 1;
  return x->idx < y->idx ? -1 : x->idx > y->idx ? 1 : 0;
}

// A divisor of 0 gives a quotient of 0 and leaves the dividend as remainder.
uint64_t quotient(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }
// Together with quotient this keeps a zero line range or operation count in the input from causing
// a division by zero.
uint64_t remainder_of(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }

struct line_registers {
  uint64_t address;
  // Operation within the instruction at address; it stays 0 when instructions hold one operation
  // each.
  uint64_t op_index;
  const char *file;
  // Signed and wide, as the program may step it down as well as up; it is narrowed to int when a
  // row is added.
  int64_t line;
};

void advance_address(const line_header *hdr, line_registers *r, uint64_t advance) {
  // Whole instructions first: with several operations per instruction the
  // address moves by whole instructions only.
  uint64_t ops = r->op_index + advance;
  // With instruction length 4, 3 operations per instruction, op_index 2 and advance 5, there are 7
  // operations: the address grows by 4 * 2 = 8 and op_index becomes 1. With 1 operation per
  // instruction this is just length times advance.
  r->address += hdr->min_insn_len * quotient(ops, hdr->max_ops_per_insn);
  r->op_index = remainder_of(ops, hdr->max_ops_per_insn);
}

// Executes the opcodes until the buffer is used up, appending rows in program order;
// read_line_program sorts them afterwards. Returns 0 on malformed input or lack of memory, and the
// rows gathered until then are left for the caller to free.
int run_line_program(trace_state *state, dwarf_data *ddata, dwarf_buf *b, const line_header *hdr,
                     trace_vector *rows) {
  // The file register starts at 1, so the initial file is entry 1 of the list; an empty name
  // stands in when the list is shorter.
  const char *initial_file = name_count(&hdr->files) >= 2 ? names(&hdr->files)[1] : "";
  line_registers r{0, 0, initial_file, 1};
  auto add_row = [&]() {
    // The program's addresses are moved by the module's base here, so that rows compare directly
    // with the pc being looked up.
    return add_line_row(state, static_cast<uintptr_t>(r.address) + ddata->base_address, r.file,
                        static_cast<int>(r.line), b->error_callback, b->data, rows);
  };
  while (b->left > 0) {
    unsigned op = dwarf_read_byte(b);
    // A special opcode packs an address advance and a line change into one byte and adds a row.
    // With opcode base 13, line base -5 and line range 14, opcode 75 gives 75 - 13 = 62: advance
    // 62 / 14 = 4, line change -5 + 6 = 1. Testing this first lets a small opcode base claim
    // numbers that are standard opcodes otherwise.
    if (op >= hdr->opcode_base) {
      uint64_t adjusted = op - hdr->opcode_base;
      advance_address(hdr, &r, quotient(adjusted, hdr->line_range));
      r.line += hdr->line_base + static_cast<int64_t>(remainder_of(adjusted, hdr->line_range));
      if (!add_row())
        return 0;
      continue;
    }
    switch (op) {
    case 0: {  // extended opcode
      // The length covers the sub-opcode and its operands; it is used only to pass over
      // sub-opcodes not handled here.
      uint64_t len = dwarf_read_uleb128(b);
      unsigned sub = dwarf_read_byte(b);
      switch (sub) {
      case 1:  // end of sequence
        // Only the registers are reset and no row is added, so the last row before this point
        // holds up to the next higher pc in the sorted table.
        r = line_registers{0, 0, initial_file, 1};
        break;
      case 2:  // set address
        r.address = dwarf_read_address(b, hdr->addrsize);
        break;
      case 3: {  // define file
        const char *name = dwarf_read_string(b);
        if (name == nullptr)
          return 0;
        uint64_t dir_index = dwarf_read_uleb128(b);
        dwarf_read_uleb128(b);
        dwarf_read_uleb128(b);
        // An absolute name needs no directory, so its directory index is not even checked.
        if (name[0] == '/') {
          r.file = name;
          break;
        }
        if (dir_index >= name_count(&hdr->dirs)) {
          dwarf_report_error(b, "invalid directory index in line number program", 0);
          return 0;
        }
        const char *dir = names(&hdr->dirs)[dir_index];
        if (dir == nullptr) {
          r.file = name;
          break;
        }
        r.file = join_path(state, dir, name, b->error_callback, b->data);
        if (r.file == nullptr)
          return 0;
        break;
      }
      case 4:  // set discriminator
        // Read only to move past it; rows hold no discriminator.
        dwarf_read_uleb128(b);
        break;
      default:
        // One byte of the length, the sub-opcode, is already consumed: a length of 9 leaves 8 to
        // skip.
        if (!dwarf_skip(b, len - 1))
          return 0;
        break;
      }
      break;
    }
    case 1:  // copy
      if (!add_row())
        return 0;
      break;
    case 2:  // advance pc
      // The operand counts operations, not bytes; advance_address scales it by the instruction
      // length.
      advance_address(hdr, &r, dwarf_read_uleb128(b));
      break;
    case 3:  // advance line
      r.line += dwarf_read_sleb128(b);
      break;
    case 4: {  // set file
      uint64_t index = dwarf_read_uleb128(b);
      // Checked before the index is used, since a read past the end gives no number from the
      // input.
      if (b->reported_underflow)
        return 0;
      if (index >= name_count(&hdr->files)) {
        dwarf_report_error(b, "invalid file number in line number program", 0);
        return 0;
      }
      r.file = names(&hdr->files)[index];
      break;
    }
    case 5:   // set column
    case 12:  // set instruction set
      dwarf_read_uleb128(b);
      break;
    // Statement, basic-block, prologue and epilogue marks carry no operands, and rows do not
    // record them.
    case 6:
    case 7:
    case 10:
    case 11:
      break;
    case 8:  // constant add pc
      // Advances as special opcode 255 would, but changes no line and adds no row: with opcode
      // base 13 and line range 14, 242 / 14 = 17.
      advance_address(hdr, &r, quotient(255 - hdr->opcode_base, hdr->line_range));
      break;
    case 9:  // fixed advance pc
      // Unlike the other advances, this operand is a plain 16-bit number that is not scaled by the
      // instruction length.
      r.address += dwarf_read_uint16(b);
      r.op_index = 0;
      break;
    default:
      // A standard opcode unknown here is passed over by its declared operand count. The index is
      // in range: 0 has its own case above, and op is below opcode_base, for which the header
      // holds opcode_base - 1 counts.
      for (unsigned i = 0; i < hdr->opcode_lengths[op - 1]; ++i)
        dwarf_read_uleb128(b);
      break;
    }
    // One check after each opcode covers the reads above that do not test for running out of data
    // themselves.
    if (b->reported_underflow)
      return 0;
  }
  return !b->reported_underflow;
}

// Reads the unit's line program into ROWS (sorted, with a sentinel) and
// keeps its header in HDR for the functions.  Returns 0 when the unit has
// no usable rows.
int read_line_program(trace_state *state, dwarf_data *ddata, dwarf_unit *u, line_header *hdr,
                      trace_vector *rows, trace_error_callback error_callback, void *data) {
  if (!u->has_line_program)
    return 0;
  const dwarf_sections *sections = &ddata->sections;
  if (u->lineoff >= sections->size[DEBUG_LINE]) {
    if (error_callback != nullptr)
      error_callback(data, "unit line offset out of range", 0);
    return 0;
  }
  dwarf_buf b;
  // The buffer reaches to the end of the section at first, because the unit's own length is still
  // to be read.
  dwarf_buf_init(&b, ".debug_line", sections->data[DEBUG_LINE], u->lineoff,
                 sections->size[DEBUG_LINE] - u->lineoff, ddata->big_endian, error_callback,
                 data);
  int is_dwarf64;
  uint64_t len = dwarf_read_initial_length(&b, &is_dwarf64);
  if (b.reported_underflow)
    return 0;
  // From here on the buffer ends where this unit's line program ends, so the opcodes cannot run
  // into the next unit's. A length beyond the section is refused.
  if (len < b.left)
    b.left = len;
  else if (len > b.left) {
    dwarf_skip(&b, len);
    return 0;
  }
  hdr->version = dwarf_read_uint16(&b);
  if (b.reported_underflow)
    return 0;
  if (hdr->version < 2 || hdr->version > 5) {
    dwarf_report_error(&b, "unsupported line number version", -1);
    return 0;
  }
  // Headers before version 5 do not state an address size, so the unit's is used.
  hdr->addrsize = u->addrsize;
  if (hdr->version >= 5) {
    hdr->addrsize = static_cast<int>(dwarf_read_byte(&b));
    unsigned selector_size = dwarf_read_byte(&b);
    if (b.reported_underflow)
      return 0;
    if (selector_size != 0) {
      dwarf_report_error(&b, "non-zero segment_selector_size not supported", -1);
      return 0;
    }
  }
  uint64_t header_len = dwarf_read_offset(&b, is_dwarf64);
  if (b.reported_underflow)
    return 0;
  // Two cursors from here: hb reads the header while b jumps over it to the first opcode. Skipping
  // by the stated length, rather than starting where the reading stops, also passes any header
  // fields not known here.
  dwarf_buf hb = b;
  if (!dwarf_skip(&b, header_len))
    return 0;
  // The skip above succeeded, so this many bytes are present; the limit keeps header reads out of
  // the opcodes.
  hb.left = header_len;
  hdr->min_insn_len = dwarf_read_byte(&hb);
  // The byte exists only from version 4 on; reading it in an older header would shift every field
  // after it.
  hdr->max_ops_per_insn = hdr->version >= 4 ? dwarf_read_byte(&hb) : 1;
  dwarf_read_byte(&hb);  // default is_stmt
  hdr->line_base = dwarf_read_sbyte(&hb);
  hdr->line_range = dwarf_read_byte(&hb);
  hdr->opcode_base = dwarf_read_byte(&hb);
  hdr->opcode_lengths = hb.buf;
  // There is no count for opcode 0, so an opcode base of 13 is followed by 12 bytes. The test for
  // 0 keeps the subtraction from wrapping around.
  if (hdr->opcode_base > 0 && !dwarf_skip(&hb, hdr->opcode_base - 1))
    return 0;
  if (hb.reported_underflow)
    return 0;
  // In both layouts the directories come before the files, whose entries index them.
  if (hdr->version < 5) {
    if (!read_old_file_lists(state, u, &hb, hdr))
      return 0;
  } else if (!read_v5_list(state, ddata, u, is_dwarf64, &hb, hdr, &hdr->dirs) ||
             !read_v5_list(state, ddata, u, is_dwarf64, &hb, hdr, &hdr->files)) {
    return 0;
  }
  if (!run_line_program(state, ddata, &b, hdr, rows))
    return 0;
  // A unit without rows is treated as unusable, so the lookup may assume at least one real row
  // before the sentinel.
  if (rows->size == 0)
    return 0;
  size_t count = rows->size / sizeof(line_row);
  auto *sentinel = static_cast<line_row *>(
      trace_vector_grow(state, sizeof(line_row), error_callback, data, rows));
  if (sentinel == nullptr)
    return 0;
  // The highest possible pc bounds the last real row, so the search can read the row after any
  // real one.
  sentinel->pc = ~uintptr_t{0};
  sentinel->filename = nullptr;
  sentinel->lineno = 0;
  sentinel->idx = count;
  trace_vector_release(state, rows, error_callback, data);
  // The count leaves the sentinel out: it is already in last place and must stay there.
  trace_sort(rows->base, count, sizeof(line_row), compare_rows);
  return 1;
}

// ---- Functions -----------------------------------------------------------

int add_function_range(trace_state *state, void *rdata, uintptr_t low, uintptr_t high,
                       trace_error_callback error_callback, void *data, trace_vector *vec) {
  // Fits the callback that dwarf_add_address_ranges expects: the untyped pointer is the
  // function_info to which the range belongs.
  return dwarf_add_range<function_range>(state, vec, low, high,
                                         static_cast<function_info *>(rdata), error_callback,
                                         data, false);
}

// Equal extents are ordered by name, so the result does not depend on the sort's treatment of
// ties. The names are not null, because read_functions records only named functions and the
// sentinel is kept out of the sort.
int compare_function_ranges(const void *a, const void *b) {
  const auto *x = static_cast<const function_range *>(a);
  const auto *y = static_cast<const function_range *>(b);
  if (int c = dwarf_compare_extents(x, y))
    return c;
  return std::strcmp(x->function->name, y->function->name);
}

// Appends the sentinel to a function-range vector and sorts its COUNT
// entries.
int finish_function_ranges(trace_state *state, trace_vector *vec, size_t count,
                           trace_error_callback error_callback, void *data) {
  // The count is the number of entries before this push, so the sentinel, which has no function,
  // is neither sorted nor compared. The vector's size includes it afterwards.
  if (dwarf_push_range<function_range, function_info>(state, vec, ~uintptr_t{0}, ~uintptr_t{0},
                                                      nullptr, error_callback, data) == nullptr)
    return 0;
  trace_sort(vec->base, count, sizeof(function_range), compare_function_ranges);
  return 1;
}

// A chain of specifications longer than this is taken for a loop.
constexpr int max_reference_depth = 16;

// Declared ahead because this and read_name_at call each other: an entry may take its name from
// another one, which may refer on in turn.
const char *read_referenced_name(dwarf_data *ddata, const dwarf_unit *u, const dwarf_value *ref,
                                 int depth, trace_error_callback error_callback, void *data);

// The name of the entry at OFFSET of unit U (an offset from the unit's start).
const char *read_name_at(dwarf_data *ddata, const dwarf_unit *u, uint64_t offset, int depth,
                         trace_error_callback error_callback, void *data) {
  // Offsets count from the unit's header, while unit_data starts at the first entry. If entries
  // start at offset 11, offset 11 is their first byte and offset 5 lies in the header and is
  // refused. The first test keeps the subtraction from wrapping.
  if (offset < u->unit_data_offset || offset - u->unit_data_offset >= u->unit_data_len) {
    if (error_callback != nullptr)
      error_callback(data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  size_t skip = static_cast<size_t>(offset - u->unit_data_offset);
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_info", ddata->sections.data[DEBUG_INFO],
                 static_cast<size_t>(u->unit_data + skip - ddata->sections.data[DEBUG_INFO]),
                 u->unit_data_len - skip, ddata->big_endian, error_callback, data);
  uint64_t code = dwarf_read_uleb128(&b);
  if (b.reported_underflow)
    return nullptr;
  // Code 0 closes a list of children and is no entry, so a reference to it is invalid.
  if (code == 0) {
    dwarf_report_error(&b, "invalid abstract origin or specification", 0);
    return nullptr;
  }
  const dwarf_abbrev *abbrev = dwarf_find_abbrev(&u->abbrevs, code, error_callback, data);
  if (abbrev == nullptr)
    return nullptr;
  // Best name so far. A linkage name is returned at once, a name found through a specification
  // replaces a plain one, and a plain name is taken only while there is none.
  const char *ret = nullptr;
  for (size_t i = 0; i < abbrev->attr_count; ++i) {
    const dwarf_attribute_spec *attr = &abbrev->attrs[i];
    dwarf_value val;
    // Values follow one another without an index, so every attribute is read, whether or not it
    // can give a name.
    if (!dwarf_read_attribute(attr->form, attr->implicit_const, &b, u->is_dwarf64, u->version,
                              u->addrsize, &ddata->sections, ddata->alternate, &val))
      return nullptr;
    switch (attr->name) {
    case DW_AT_name:
      if (ret == nullptr &&
          !dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                u->str_offsets_base, &val, error_callback, data, &ret))
        return nullptr;
      break;
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name: {
      const char *s = nullptr;
      if (!dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                u->str_offsets_base, &val, error_callback, data, &s))
        return nullptr;
      if (s != nullptr)
        return s;
      break;
    }
    case DW_AT_specification: {
      // Depth grows by one with each specification followed, which is what ends a chain that
      // loops.
      const char *s = read_referenced_name(ddata, u, &val, depth + 1, error_callback, data);
      if (s != nullptr)
        ret = s;
      break;
    }
    default:
      break;
    }
  }
  return ret;
}

const char *read_referenced_name(dwarf_data *ddata, const dwarf_unit *u, const dwarf_value *ref,
                                 int depth, trace_error_callback error_callback, void *data) {
  // The walk over the unit's entries starts at depth 0, so depths 0 to 16 are followed; beyond
  // that the entry simply gets no name from here.
  if (depth > max_reference_depth)
    return nullptr;
  switch (ref->kind) {
  // This offset counts from the start of the section and may lie in another unit. It is made
  // relative to the unit found: 0x250 in a unit starting at 0x200 is 0x50.
  case dwarf_value_kind::info_reference: {
    dwarf_unit *target = dwarf_find_unit(ddata->units, ddata->units_count, ref->uint);
    if (target == nullptr)
      return nullptr;
    return read_name_at(ddata, target, ref->uint - target->low_offset, depth, error_callback,
                        data);
  }
  // These offsets count from the start of the current unit already.
  case dwarf_value_kind::unsigned_value:
  case dwarf_value_kind::unit_reference:
    return read_name_at(ddata, u, ref->uint, depth, error_callback, data);
  case dwarf_value_kind::alt_info_reference: {
    dwarf_data *alt = ddata->alternate;
    if (alt == nullptr)
      return nullptr;
    dwarf_unit *target = dwarf_find_unit(alt->units, alt->units_count, ref->uint);
    if (target == nullptr)
      return nullptr;
    // The alternate file's data takes the place of ddata, so strings and further references are
    // resolved in that file too.
    return read_name_at(alt, target, ref->uint - target->low_offset, depth, error_callback,
                        data);
  }
  default:
    return nullptr;
  }
}

// One level of nesting while the functions are read: the function whose
// children these are (none for the children of any other entry), and the
// vector that receives the inlined calls found at this level (OWN when the
// level belongs to a function, else the vector of an outer level).
struct function_level {
  // Null when the entry is not a function or was not recorded as one.
  function_info *owner;
  // Ranges of the inlined calls directly inside owner; stays empty when there is no owner.
  trace_vector own;
  // Index of the level whose OWN receives this level's inlined calls, or
  // -1 for the unit's top-level vector.
  long vec_level;
};

// The pointer leads into the stack's own memory and is good only until the stack grows, which is
// why levels refer to each other by index.
trace_vector *level_vector(trace_vector *stack, long index, trace_vector *top) {
  if (index < 0)
    return top;
  return &static_cast<function_level *>(stack->base)[index].own;
}

// Closes the innermost level: a function that received inlined calls gets
// them sorted, behind a sentinel.
int pop_level(trace_state *state, trace_vector *stack, trace_error_callback error_callback,
              void *data) {
  auto *levels = static_cast<function_level *>(stack->base);
  size_t depth = stack->size / sizeof(function_level);
  function_level *level = &levels[depth - 1];
  int ok = 1;
  // A function without inlined calls keeps the null list and zero count it was created with.
  if (level->owner != nullptr && level->own.size > 0) {
    // Taken before the sentinel is added, so function_addrs_count covers the real ranges only.
    size_t count = level->own.size / sizeof(function_range);
    ok = finish_function_ranges(state, &level->own, count, error_callback, data);
    if (ok) {
      trace_vector_release(state, &level->own, error_callback, data);
      level->owner->function_addrs = static_cast<function_range *>(level->own.base);
      level->owner->function_addrs_count = count;
      // The ranges now belong to the function; clearing the vector keeps the free below from
      // releasing them.
      level->own = trace_vector{};
    }
  }
  free_vector(state, &level->own, error_callback, data);
  // The popped slot becomes spare room for the next level; the sum of size and alloc, needed to
  // free the stack, does not change.
  stack->size -= sizeof(function_level);
  stack->alloc += sizeof(function_level);
  return ok;
}

// Walks the unit's entries in file order with an explicit stack instead of recursion, so deep
// nesting costs heap and not call stack. Ranges of ordinary functions go to TOP, those of inlined
// calls to the nearest recorded function around them. It leaves TOP unsorted, and on failure with
// whatever was added so far.
int read_functions(trace_state *state, dwarf_data *ddata, dwarf_unit *u, const line_header *hdr,
                   trace_error_callback error_callback, void *data, trace_vector *top) {
  dwarf_buf b;
  dwarf_buf_init(&b, ".debug_info", ddata->sections.data[DEBUG_INFO],
                 static_cast<size_t>(u->unit_data - ddata->sections.data[DEBUG_INFO]),
                 u->unit_data_len, ddata->big_endian, error_callback, data);
  trace_vector stack{};
  // The unit's low pc, handed on when address ranges are added. It is set from the unit's own
  // entry, which precedes the functions.
  uintptr_t base = 0;
  int ok = 1;
  while (ok && b.left > 0) {
    size_t depth = stack.size / sizeof(function_level);
    uint64_t code = dwarf_read_uleb128(&b);
    if (b.reported_underflow) {
      ok = 0;
      break;
    }
    // Code 0 ends the children of the innermost open entry; with none open it ends the walk.
    if (code == 0) {
      if (depth == 0)
        break;
      ok = pop_level(state, &stack, error_callback, data);
      continue;
    }
    const dwarf_abbrev *abbrev = dwarf_find_abbrev(&u->abbrevs, code, error_callback, data);
    if (abbrev == nullptr) {
      ok = 0;
      break;
    }
    // Where an inlined call found at this level belongs; -1 stands for TOP.
    long current = depth == 0 ? -1
                              : static_cast<function_level *>(stack.base)[depth - 1].vec_level;
    bool is_function = abbrev->tag == DW_TAG_subprogram || abbrev->tag == DW_TAG_entry_point ||
                       abbrev->tag == DW_TAG_inlined_subroutine;
    bool is_unit = abbrev->tag == DW_TAG_compile_unit || abbrev->tag == DW_TAG_skeleton_unit;
    const char *name = nullptr;
    bool saw_linkage = false;
    const char *caller_filename = nullptr;
    int caller_lineno = 0;
    dwarf_pc_range range{};
    // Attributes of entries that are not functions are read as well, since that is the only way to
    // reach the next entry.
    for (size_t i = 0; ok && i < abbrev->attr_count; ++i) {
      const dwarf_attribute_spec *attr = &abbrev->attrs[i];
      dwarf_value val;
      if (!dwarf_read_attribute(attr->form, attr->implicit_const, &b, u->is_dwarf64, u->version,
                                u->addrsize, &ddata->sections, ddata->alternate, &val)) {
        ok = 0;
        break;
      }
      // The low pc is either an address or an index into the address table, which is resolved at
      // once.
      if (is_unit && attr->name == DW_AT_low_pc) {
        if (val.kind == dwarf_value_kind::address)
          base = static_cast<uintptr_t>(val.uint);
        else if (val.kind == dwarf_value_kind::address_index &&
                 !dwarf_resolve_address_index(&ddata->sections, u->addr_base, u->addrsize,
                                              ddata->big_endian, val.uint, error_callback, data,
                                              &base))
          ok = 0;
      }
      if (!is_function)
        continue;
      dwarf_update_pc_range(attr, &val, &range);
      switch (attr->name) {
      case DW_AT_call_file:
        if (val.kind == dwarf_value_kind::unsigned_value) {
          // The numbers index the file list of the line program's header, so that header must be
          // read before the functions.
          if (val.uint >= name_count(&hdr->files)) {
            dwarf_report_error(&b, "invalid file number in DW_AT_call_file attribute", 0);
            ok = 0;
          } else {
            caller_filename = names(&hdr->files)[val.uint];
          }
        }
        break;
      case DW_AT_call_line:
        if (val.kind == dwarf_value_kind::unsigned_value)
          caller_lineno = static_cast<int>(val.uint);
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // A linkage name wins wherever it stands among the attributes, and a referenced name
        // replaces a plain one. An entry with name "f" and a specification that gives "_Z1fv" is
        // recorded as "_Z1fv".
        if (!saw_linkage) {
          const char *s = read_referenced_name(ddata, u, &val, 0, error_callback, data);
          if (s != nullptr)
            name = s;
        }
        break;
      case DW_AT_name:
        // A plain name is used only when nothing better came before it.
        if (name == nullptr &&
            !dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                  u->str_offsets_base, &val, error_callback, data, &name))
          ok = 0;
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name: {
        const char *s = nullptr;
        if (!dwarf_resolve_string(&ddata->sections, u->is_dwarf64, ddata->big_endian,
                                  u->str_offsets_base, &val, error_callback, data, &s))
          ok = 0;
        else if (s != nullptr) {
          name = s;
          saw_linkage = true;
        }
        break;
      }
      default:
        break;
      }
    }
    if (!ok || b.reported_underflow) {
      ok = 0;
      break;
    }
    function_info *function = nullptr;
    // Entries without a name or without code, such as declarations and abstract instances, are not
    // recorded. Their children are still visited.
    if (is_function && name != nullptr &&
        (range.have_ranges || (range.have_lowpc && range.have_highpc))) {
      function = static_cast<function_info *>(
          trace_alloc(state, sizeof(function_info), error_callback, data));
      if (function == nullptr) {
        ok = 0;
        break;
      }
      function->name = name;
      function->caller_filename = caller_filename;
      function->caller_lineno = caller_lineno;
      function->function_addrs = nullptr;
      function->function_addrs_count = 0;
      // An ordinary function goes to the unit's list even when nested in another one; only inlined
      // calls are kept with the function around them. The vector is used before the stack can grow
      // below.
      trace_vector *vec = abbrev->tag == DW_TAG_inlined_subroutine
                              ? level_vector(&stack, current, top)
                              : top;
      if (!dwarf_add_address_ranges(state, &ddata->sections, ddata->base_address,
                                    ddata->big_endian, u, base, &range, add_function_range,
                                    function, error_callback, data, vec)) {
        ok = 0;
        break;
      }
    }
    // Only an entry with children has a closing 0 code, so only such an entry opens a level.
    if (abbrev->has_children) {
      auto *level = static_cast<function_level *>(
          trace_vector_grow(state, sizeof(function_level), error_callback, data, &stack));
      if (level == nullptr) {
        ok = 0;
        break;
      }
      level->owner = function;
      level->own = trace_vector{};
      // The new level's index is the current depth. A function pushed at index 1 collects in its
      // own vector; a lexical block inside it, at index 2, inherits 1, so inlined calls in the
      // block still reach the function.
      level->vec_level = function != nullptr ? static_cast<long>(depth) : current;
    }
  }
  // Entries whose children run to the end of the unit are closed here.
  while (stack.size > 0) {
    if (ok)
      ok = pop_level(state, &stack, error_callback, data);
    else {
      // After a failure the collected ranges are dropped unsorted, and no function receives them.
      auto *levels = static_cast<function_level *>(stack.base);
      free_vector(state, &levels[stack.size / sizeof(function_level) - 1].own, error_callback,
                  data);
      stack.size -= sizeof(function_level);
      stack.alloc += sizeof(function_level);
    }
  }
  // The levels are all popped by now, so only the stack's own block is left to free.
  free_vector(state, &stack, error_callback, data);
  return ok;
}

// ---- Lookup --------------------------------------------------------------

const char *unit_abs_filename(trace_state *state, dwarf_unit *u,
                              trace_error_callback error_callback, void *data, bool *failed) {
  *failed = false;
  // A path built earlier is reused. A unit without a name gives null without setting *failed,
  // which is kept for lack of memory.
  if (u->abs_filename != nullptr || u->filename == nullptr)
    return u->abs_filename != nullptr ? u->abs_filename : nullptr;
  // An absolute name, or one with no directory to put before it, is used unchanged.
  if (u->filename[0] == '/' || u->comp_dir == nullptr) {
    u->abs_filename = u->filename;
  } else {
    u->abs_filename = join_path(state, u->comp_dir, u->filename, error_callback, data);
    if (u->abs_filename == nullptr)
      *failed = true;
  }
  return u->abs_filename;
}

// The inlined call that holds PC inside FUNCTION, or none.
const function_info *inlined_call_at(const function_info *function, uintptr_t pc) {
  // The highest address is the sentinel's own, and the sentinel has no function to return.
  if (function->function_addrs_count == 0 || pc == ~uintptr_t{0})
    return nullptr;
  const function_range *match =
      dwarf_search_ranges(function->function_addrs, function->function_addrs_count, pc);
  return match != nullptr ? match->function : nullptr;
}

// Reports the chain of inlined calls that holds PC inside FUNCTION, the
// deepest first, each with the position inside it; leaves in *FILENAME and
// *LINENO the position of the outermost call.  The chain is gathered before
// it is reported, so that no input nests the call stack.
int report_inlined_frames(trace_state *state, uintptr_t pc, const function_info *function,
                          trace_frame_callback callback, trace_error_callback error_callback,
                          void *data, const char **filename, int *lineno) {
  // The chain is walked twice: once to count the calls, which tells whether the local array is
  // enough, and once to store them, outermost first.
  size_t depth = 0;
  for (const function_info *f = inlined_call_at(function, pc); f != nullptr;
       f = inlined_call_at(f, pc))
    ++depth;
  if (depth == 0)
    return 0;
  // Chains of up to 32 calls need no allocation.
  const function_info *local[32];
  const function_info **chain = local;
  if (depth > sizeof local / sizeof local[0])
    chain = static_cast<const function_info **>(
        trace_alloc(state, depth * sizeof *chain, error_callback, data));
  if (chain != nullptr) {
    size_t n = 0;
    for (const function_info *f = inlined_call_at(function, pc); f != nullptr;
         f = inlined_call_at(f, pc))
      chain[n++] = f;
  }
  int ret = 0;
  // Goes from the deepest call outwards and stops as soon as the callback returns nonzero, whose
  // value is passed on.
  for (size_t k = depth; k > 0 && ret == 0; --k) {
    const function_info *call = nullptr;
    if (chain != nullptr) {
      call = chain[k - 1];
    } else {
      // Without memory for the chain, walk down to each call again.
      call = function;
      // k steps down from the function lead to the call that chain[k - 1] would hold; this is
      // slower but reports the same frames.
      for (size_t step = 0; step < k; ++step)
        call = inlined_call_at(call, pc);
    }
    // Each frame is reported at the current position, which then becomes the place of the call. If
    // a row at b.c:30 lies in b, inlined into a at a.c:20, itself inlined into main at main.c:10,
    // this reports b at b.c:30 and a at a.c:20, and leaves main.c:10 for the caller to report main
    // with.
    ret = callback(data, pc, *filename, *lineno, call->name);
    *filename = call->caller_filename;
    *lineno = call->caller_lineno;
  }
  if (chain != nullptr && chain != local)
    trace_free(state, chain, depth * sizeof *chain, error_callback, data);
  return ret;
}

}  // namespace

// Reads a unit's lines and functions on first use and records the outcome in lines_state, so
// neither a success nor a failure is repeated. Without usable rows the unit is marked unusable;
// trouble with the functions alone only leaves it without function names.
void dwarf_read_unit_lines(trace_state *state, dwarf_data *ddata, dwarf_unit *u,
                           trace_error_callback error_callback, void *data) {
  if (u->lines_state != dwarf_lines_state::unread)
    return;
  line_header hdr{};
  trace_vector rows{};
  if (!read_line_program(state, ddata, u, &hdr, &rows, error_callback, data)) {
    free_line_header(state, &hdr, error_callback, data);
    free_vector(state, &rows, error_callback, data);
    u->lines_state = dwarf_lines_state::unusable;
    return;
  }
  // One vector serves the units of this module in turn: each finished unit keeps the front part,
  // and the next one starts in the spare room behind it.
  trace_vector *top = &ddata->fvec;
  // Bytes still counted as used are turned back into spare room, so this unit's ranges start at
  // the front.
  top->alloc += top->size;
  top->size = 0;
  if (read_functions(state, ddata, u, &hdr, error_callback, data, top) && top->size > 0) {
    size_t count = top->size / sizeof(function_range);
    if (finish_function_ranges(state, top, count, error_callback, data)) {
      // The unit's ranges are cut off the front of the spare vector.
      u->function_ranges = static_cast<function_range *>(top->base);
      // The sentinel is not counted, though it stays in memory right behind the last range.
      u->function_ranges_count = count;
      // The base moves past the ranges and their sentinel. With 96 bytes used and 4000 spare, it
      // advances by 96, size becomes 0 and the 4000 remain.
      top->base = static_cast<char *>(top->base) + top->size;
      top->size = 0;
    }
  }
  // After a failure the ranges written so far become spare room again; after a success size is
  // already 0 and nothing changes.
  top->alloc += top->size;
  top->size = 0;
  // With no room left the base would point just past memory that now belongs to the unit, so the
  // vector starts afresh.
  if (top->alloc == 0)
    top->base = nullptr;
  // Done only after the functions are read, because their call files index this header's list.
  free_line_header(state, &hdr, error_callback, data);
  u->lines = static_cast<line_row *>(rows.base);
  // The sentinel row is left out of the count but remains readable behind the last row.
  u->lines_count = rows.size / sizeof(line_row) - 1;
  u->lines_state = dwarf_lines_state::read;
}

// Looks PC up in one module. *FOUND becomes 0 when the module has no unit for the address, or when
// a file name could not be built; otherwise the callback has been called, and its result is
// returned.
int dwarf_lookup_in_units(trace_state *state, dwarf_data *ddata, uintptr_t pc,
                          trace_frame_callback callback, trace_error_callback error_callback,
                          void *data, int *found) {
  *found = 1;
  // The highest address belongs to the sentinels, so it is not searched for.
  if (ddata->addrs_count == 0 || pc == ~uintptr_t{0}) {
    *found = 0;
    return 0;
  }
  unit_range *entry = dwarf_search_ranges(ddata->addrs, ddata->addrs_count, pc);
  if (entry == nullptr) {
    *found = 0;
    return 0;
  }
  // Unit ranges may overlap. While the chosen unit is known to have no usable lines, an earlier
  // range that also holds the pc is tried instead.
  while (entry->u->lines_state == dwarf_lines_state::unusable && entry > ddata->addrs &&
         pc >= entry[-1].low && pc < entry[-1].high)
    --entry;
  dwarf_unit *u = entry->u;
  // Does nothing when the unit was read before.
  dwarf_read_unit_lines(state, ddata, u, error_callback, data);
  // The address does belong to this module, so it is reported without a position and *found stays
  // 1; other modules are not asked.
  if (u->lines_state != dwarf_lines_state::read)
    return callback(data, pc, nullptr, 0, nullptr);

  const line_row *row = nullptr;
  {
    // Binary search for the row with r->pc <= pc < r[1].pc. With rows at 0x10, 0x20 and 0x30, pc
    // 0x2f finds the one at 0x20. For the last real row, r[1] is the sentinel.
    size_t lo = 0, hi = u->lines_count;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      const line_row *r = &u->lines[mid];
      if (pc < r->pc)
        hi = mid;
      else if (pc >= r[1].pc)
        lo = mid + 1;
      else {
        row = r;
        break;
      }
    }
  }
  if (row == nullptr) {
    bool failed;
    const char *name = unit_abs_filename(state, u, error_callback, data, &failed);
    if (failed) {
      *found = 0;
      return 0;
    }
    return callback(data, pc, name, 0, nullptr);
  }
  const function_range *fn = nullptr;
  if (u->function_ranges_count > 0)
    fn = dwarf_search_ranges(u->function_ranges, u->function_ranges_count, pc);
  // Code outside any recorded function still has a position, reported without a function name.
  if (fn == nullptr)
    return callback(data, pc, row->filename, row->lineno, nullptr);
  const char *filename = row->filename;
  int lineno = row->lineno;
  // Moves filename and lineno out to the place in the enclosing function where the outermost
  // inlined call was made; without inlined calls they stay at the row's position.
  int ret = report_inlined_frames(state, pc, fn->function, callback, error_callback, data,
                                  &filename, &lineno);
  if (ret != 0)
    return ret;
  // The function that really holds the code comes last, after the calls inlined into it.
  return callback(data, pc, filename, lineno, fn->function->name);
}

// Asks each module's data in list order until one knows the address or a callback returns nonzero.
int dwarf_fileline_lookup(trace_state *state, uintptr_t pc, trace_frame_callback callback,
                          trace_error_callback error_callback, void *data) {
  for (dwarf_data *ddata = state->fileline_data; ddata != nullptr; ddata = ddata->next) {
    int found;
    int ret = dwarf_lookup_in_units(state, ddata, pc, callback, error_callback, data, &found);
    if (ret != 0 || found)
      return ret;
  }
  // No module knew the address; the callback is still called once, with the pc alone, so the frame
  // is not lost.
  return callback(data, pc, nullptr, 0, nullptr);
}
