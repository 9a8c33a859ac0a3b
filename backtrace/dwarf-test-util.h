// A small DWARF assembler for the reader's tests: sections are built byte by
// byte in either byte order, so that every case shows exactly the bytes
// that make it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "backtrace/dwarf-lines.h"

namespace dwarf_test {

// Byte buffers with chained writers, from which the functions below put together abbreviation
// tables, units and line programs. A caller fills a buf with entries or an ops with opcodes and
// passes it to unit or line_program, which puts the header and length in front. Each buffer holds
// its own byte order and append copies bytes unchanged, so the payload and the options must use
// the same order. Options are written as given, without checks.
struct buf {
  std::vector<unsigned char> b;
  bool be = false;

  explicit buf(bool big_endian = false) : be(big_endian) {}
  // Writes the low N bytes of V and drops higher bits; N is at most 8, the width of V. With N = 2,
  // 0x1234 becomes 34 12, or 12 34 when be is set.
  buf &u(uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      b.push_back(static_cast<unsigned char>(v >> (8 * (be ? n - 1 - i : i))));
    return *this;
  }
  buf &u8(uint64_t v) { return u(v, 1); }
  buf &u16(uint64_t v) { return u(v, 2); }
  buf &u24(uint64_t v) { return u(v, 3); }
  buf &u32(uint64_t v) { return u(v, 4); }
  buf &u64(uint64_t v) { return u(v, 8); }
  buf &uleb(uint64_t v) {
    // The test comes last so that zero still yields one byte. 300 gives 0xac 0x02.
    do {
      unsigned char c = v & 0x7f;
      v >>= 7;
      b.push_back(c | (v != 0 ? 0x80 : 0));
    } while (v != 0);
    return *this;
  }
  buf &sleb(int64_t v) {
    for (;;) {
      unsigned char c = v & 0x7f;
      v >>= 7;
      // Stops only when the bits left are all copies of bit 6 of C, which a reader extends as the
      // sign. 64 leaves V at 0 but has bit 6 set, so it needs a second byte: 0xc0 0x00.
      bool done = (v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40));
      b.push_back(c | (done ? 0 : 0x80));
      if (done)
        return *this;
    }
  }
  buf &str(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  buf &raw(std::initializer_list<unsigned> bytes) {
    for (unsigned x : bytes)
      b.push_back(static_cast<unsigned char>(x));
    return *this;
  }
  buf &append(const buf &other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
  size_t size() const { return b.size(); }
};

// One abbreviation: code, tag, children flag, and (attribute, form,
// implicit constant) triples.
struct abbrev_def {
  uint64_t code;
  uint64_t tag;
  bool children;
  std::vector<std::array<int64_t, 3>> attrs;
};

inline buf abbrev_table(const std::vector<abbrev_def> &defs, bool be = false) {
  buf t(be);
  for (const abbrev_def &d : defs) {
    t.uleb(d.code).uleb(d.tag).u8(d.children ? 1 : 0);
    for (const auto &a : d.attrs) {
      t.uleb(static_cast<uint64_t>(a[0])).uleb(static_cast<uint64_t>(a[1]));
      // The constant lives in the table itself, right after the form; for other forms the third
      // value of the triple is ignored.
      if (a[1] == static_cast<int64_t>(DW_FORM_implicit_const))
        t.sleb(a[2]);
    }
    // A zero pair ends one attribute list; the zero code after the loop ends the table.
    t.uleb(0).uleb(0);
  }
  t.uleb(0);
  return t;
}

struct unit_opts {
  int version = 4;
  bool dwarf64 = false;
  int addrsize = 8;
  uint64_t abbrev_offset = 0;
  int unit_type = 1;  // version 5 only
  bool be = false;
};

inline buf unit(const buf &dies, const unit_opts &o) {
  buf body(o.be);
  body.u16(static_cast<uint64_t>(o.version));
  // Version 5 puts the address size before the abbreviation offset, earlier versions after it.
  if (o.version >= 5) {
    body.u8(static_cast<uint64_t>(o.unit_type)).u8(static_cast<uint64_t>(o.addrsize));
    body.u(o.abbrev_offset, o.dwarf64 ? 8 : 4);
    if (o.unit_type == 4 || o.unit_type == 5)
      body.u64(0x1122334455667788);
    if (o.unit_type == 2 || o.unit_type == 6)
      body.u64(0x99).u(0, o.dwarf64 ? 8 : 4);  // signature, type offset
  } else {
    body.u(o.abbrev_offset, o.dwarf64 ? 8 : 4);
    body.u8(static_cast<uint64_t>(o.addrsize));
  }
  body.append(dies);
  buf u(o.be);
  // The length leaves out its own field: three bytes of DIES in a 32-bit version 4 unit give 7 + 3
  // = 10. The 0xffffffff escape announces an 8-byte length.
  if (o.dwarf64)
    u.u32(0xffffffff).u64(body.size());
  else
    u.u32(body.size());
  return u.append(body);
}

struct line_opts {
  int version = 4;
  bool dwarf64 = false;
  int addrsize = 8;
  int seg_sel = 0;
  int min_insn = 1;
  int max_ops = 1;
  int line_base = -5;
  int line_range = 14;
  int opcode_base = 13;
  // Version 5: entry 0 included; earlier versions: from entry 1 on.
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, unsigned>> files;
  bool be = false;
};

inline buf line_program(const line_opts &o, const buf &program) {
  buf h(o.be);
  h.u8(static_cast<uint64_t>(o.min_insn));
  if (o.version >= 4)
    h.u8(static_cast<uint64_t>(o.max_ops));
  h.u8(1).u8(static_cast<uint8_t>(o.line_base)).u8(static_cast<uint64_t>(o.line_range));
  h.u8(static_cast<uint64_t>(o.opcode_base));
  static const unsigned lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  // One operand count per standard opcode, opcode_base - 1 in all, so a base of 10 writes nine.
  // Opcodes past 12 are declared with one operand.
  for (int i = 1; i < o.opcode_base; ++i)
    h.u8(i <= 12 ? lengths[i - 1] : 1);
  if (o.version >= 5) {
    h.u8(1).uleb(1).uleb(DW_FORM_string);  // directories: path
    h.uleb(o.dirs.size());
    for (const std::string &d : o.dirs)
      h.str(d);
    h.u8(2).uleb(1).uleb(DW_FORM_string).uleb(2).uleb(DW_FORM_udata);  // files: path, directory
    h.uleb(o.files.size());
    for (const auto &f : o.files)
      h.str(f.first).uleb(f.second);
  } else {
    for (const std::string &d : o.dirs)
      h.str(d);
    // Before version 5 the lists have no count and end at an empty name, so an empty string in
    // dirs or files would cut its list short.
    h.u8(0);
    for (const auto &f : o.files)
      h.str(f.first).uleb(f.second).uleb(0).uleb(0);
    h.u8(0);
  }
  buf body(o.be);
  body.u16(static_cast<uint64_t>(o.version));
  if (o.version >= 5)
    body.u8(static_cast<uint64_t>(o.addrsize)).u8(static_cast<uint64_t>(o.seg_sel));
  // The header length counts from just after this field to the first opcode, which is why the
  // header is built in its own buffer first.
  body.u(h.size(), o.dwarf64 ? 8 : 4).append(h).append(program);
  buf l(o.be);
  if (o.dwarf64)
    l.u32(0xffffffff).u64(body.size());
  else
    l.u32(body.size());
  return l.append(body);
}

// Line-program opcodes.
struct ops : buf {
  explicit ops(bool big_endian = false) : buf(big_endian) {}
  // The byte writers again, so that opcodes and raw bytes chain.
  ops &u8(uint64_t v) { buf::u8(v); return *this; }
  ops &u16(uint64_t v) { buf::u16(v); return *this; }
  ops &uleb(uint64_t v) { buf::uleb(v); return *this; }
  ops &str(const std::string &s) { buf::str(s); return *this; }
  ops &raw(std::initializer_list<unsigned> bytes) { buf::raw(bytes); return *this; }
  ops &append(const buf &other) { buf::append(other); return *this; }
  ops &set_address(uint64_t a, int addrsize = 8) {
    // The length covers the sub-opcode and the address, 9 for 8-byte addresses.
    u8(0).uleb(1 + static_cast<uint64_t>(addrsize)).u8(2).u(a, addrsize);
    return *this;
  }
  ops &end_sequence() {
    u8(0).uleb(1).u8(1);
    return *this;
  }
  ops &copy() {
    u8(1);
    return *this;
  }
  ops &advance_pc(uint64_t n) {
    u8(2).uleb(n);
    return *this;
  }
  ops &advance_line(int64_t n) {
    u8(3).sleb(n);
    return *this;
  }
  ops &set_file(uint64_t n) {
    u8(4).uleb(n);
    return *this;
  }
  // A row LINE lines and ADDR bytes on (with line base -5, range 14, base 13).
  ops &special(int line, int addr) {
    // One line and two bytes on gives 6 + 28 + 13 = 47. LINE must lie in -5 to 8, since 9 with
    // ADDR 0 gives 27, the same opcode as -5 with ADDR 1. The sum must not pass 255, because u8
    // keeps only the low byte.
    u8(static_cast<uint64_t>((line + 5) + 14 * addr + 13));
    return *this;
  }
};

}  // namespace dwarf_test
