// ELF module loading, the loaded-object visitor and symbol lookup.
#include "backtrace/elf.h"

#include "backtrace/compress/inflate.h"
#include "backtrace/compress/xz.h"
#include "backtrace/compress/zstd.h"
#include "backtrace/debug-file.h"
#include "backtrace/dwarf-units.h"
#include "backtrace/dwarf.h"

#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// The debug sections in the order the DWARF reader takes them.
constexpr const char *debug_section_names[DEBUG_MAX] = {
    ".debug_info",       ".debug_line",     ".debug_abbrev",
    ".debug_ranges",     ".debug_str",      ".debug_addr",
    ".debug_str_offsets", ".debug_line_str", ".debug_rnglists"};

// On-disk sizes of the 64-bit file header, section header, symbol and compression header. Fields
// are read at fixed offsets within them, so no struct has to match the file's layout.
constexpr size_t ehdr_size = 64;
constexpr size_t shdr_size = 64;
constexpr size_t sym_size = 24;
constexpr size_t chdr_size = 24;

constexpr uint32_t sht_progbits = 1;
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_dynsym = 11;
constexpr uint64_t shf_compressed = 0x800;
constexpr uint16_t et_dyn = 3;
constexpr uint16_t em_ppc64 = 21;
// Marks a string table index too large for the file header's 16-bit field. The real one is then in
// section header 0.
constexpr uint16_t shn_xindex = 0xffff;
constexpr uint16_t shn_loreserve = 0xff00;

// Reads the fields of one file in its own byte order.
struct byte_order {
  // Set when the file's byte order differs from the host's.
  bool swap;
  uint16_t u16(const unsigned char *p) const {
    uint16_t v;
    // Copied rather than dereferenced, because a field in a mapped file need not be aligned for
    // its type.
    memcpy(&v, p, sizeof v);
    return swap ? __builtin_bswap16(v) : v;
  }
  uint32_t u32(const unsigned char *p) const {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return swap ? __builtin_bswap32(v) : v;
  }
  uint64_t u64(const unsigned char *p) const {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return swap ? __builtin_bswap64(v) : v;
  }
};

// The fields of a section header that the loader uses, already converted to host byte order.
struct section_header {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t address;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

// P must have a whole header readable behind it; the callers get that from a view they have
// opened.
section_header read_section_header(const byte_order &order, const unsigned char *p) {
  section_header h;
  h.name = order.u32(p);
  h.type = order.u32(p + 4);
  h.flags = order.u64(p + 8);
  h.address = order.u64(p + 16);
  h.offset = order.u64(p + 24);
  h.size = order.u64(p + 32);
  h.link = order.u32(p + 40);
  return h;
}

// One DWARF section as the loader follows it from header to reader. Its data may point into its
// own view, into the shared view of all sections, or into a buffer filled by decompression.
struct debug_section {
  uint64_t offset;
  uint64_t size;
  const unsigned char *data;
  // The section carries SHF_COMPRESSED, so its data starts with a compression header. The
  // old-style ".z" sections are kept in a separate array and do not set this.
  int compressed;
  int present;
  // Mapped alone (not part of the one view of all sections).
  elf_view own;
  int has_own;
};

// Whether the NUL-terminated name at OFFSET of the SIZE-byte table is NAME.
bool name_is(const unsigned char *table, size_t size, size_t offset, const char *name) {
  // The comparison includes the NUL, so ".debug_line" does not match ".debug_line_str". Requiring
  // more than LENGTH bytes after OFFSET keeps that extra byte inside the table.
  size_t length = strlen(name);
  return offset < size && size - offset > length && memcmp(table + offset, name, length + 1) == 0;
}

// Length of the text at P, bounded by SIZE.
size_t bounded_length(const unsigned char *p, size_t size) {
  // Without a NUL the result equals SIZE, and callers compare against it to tell an unterminated
  // name.
  const void *nul = memchr(p, 0, size);
  return nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - p) : size;
}

// The pointer lasts only as long as the view is held.
const unsigned char *view_bytes(const elf_view &view) {
  return static_cast<const unsigned char *>(view.view.data);
}

// Everything one load holds, released together on the way out.
struct module_load {
  trace_state *state;
  trace_error_callback error_callback;
  void *data;
  // -1 when there is nothing to close, as for an image in memory or once the file has been closed.
  int descriptor;
  elf_view shdrs{}, names{}, symtab{}, strtab{}, buildid{}, debuglink{}, altlink{}, debugdata{},
      opd_view{}, whole{};
  // One flag for each view above. A view counts as held only while its flag is set, and release()
  // clears it.
  int has_shdrs = 0, has_names = 0, has_symtab = 0, has_strtab = 0, has_buildid = 0,
      has_debuglink = 0, has_altlink = 0, has_debugdata = 0, has_opd = 0, has_whole = 0;
  debug_section sections[DEBUG_MAX]{};
  debug_section zsections[DEBUG_MAX]{};

  // Clearing the flag lets fail() run after any mix of earlier releases without releasing a view
  // twice.
  void release(elf_view &view, int &held) {
    if (held)
      elf_release_view(&view, error_callback, data);
    held = 0;
  }
  // The build id, link names and alternate build id found by load_module point into these views,
  // so they must not be used after this call.
  void release_links() {
    release(buildid, has_buildid);
    release(debuglink, has_debuglink);
    release(altlink, has_altlink);
    release(debugdata, has_debugdata);
  }
  // Releases every view still held and the descriptor; returns 0.
  int fail() {
    // Flags of views never opened or already released are 0, so load_module can leave through here
    // at any stage after the load is set up.
    release(shdrs, has_shdrs);
    release(names, has_names);
    release(symtab, has_symtab);
    release(strtab, has_strtab);
    release_links();
    release(opd_view, has_opd);
    for (debug_section &s : sections)
      release(s.own, s.has_own);
    for (debug_section &s : zsections)
      release(s.own, s.has_own);
    release(whole, has_whole);
    if (descriptor >= 0)
      trace_close_file(descriptor, error_callback, data);
    descriptor = -1;
    return 0;
  }
  // Closes the descriptor; returns 0 when that failed.
  int close_descriptor() {
    // Having no descriptor counts as success. The field is cleared even when closing failed, so a
    // following fail() does not close the same number again.
    int ok = 1;
    if (descriptor >= 0)
      ok = trace_close_file(descriptor, error_callback, data);
    descriptor = -1;
    return ok;
  }
};

// The error callback is optional; without one the message is dropped and the caller still returns
// its failure.
void report(trace_error_callback error_callback, void *data, const char *message, int number) {
  if (error_callback != nullptr)
    error_callback(data, message, number);
}

void append_symbol_table(trace_state *state, elf_symbol_table *table) {
  // Walking the address of each link makes an empty list and a filled one the same case. Adding at
  // the end keeps tables in load order, the order in which elf_lookup_symbol searches them.
  elf_symbol_table **tail = &state->syminfo_data;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = table;
}

void append_dwarf_data(trace_state *state, dwarf_data *module) {
  // Same walk as for symbol tables, so module data also stays in load order.
  dwarf_data **tail = &state->fileline_data;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = module;
}

// Decompresses the old-style sections (a "ZLIB" tag and the size, big-endian)
// whose regular twin is missing.  Returns 0 when the work area could not be
// allocated.
int decompress_old_style(module_load &load) {
  // Allocated when the first section needs it and then reused, so a module without old-style
  // sections pays nothing.
  uint16_t *table = nullptr;
  size_t table_size = inflate_work_area_size;
  int ok = 1;
  for (int i = 0; i < DEBUG_MAX && ok; ++i) {
    debug_section &z = load.zsections[i];
    debug_section &s = load.sections[i];
    // A regular section wins over its old-style twin, whose data may not even have been mapped.
    if (s.present || !z.present)
      continue;
    const unsigned char *p = z.data;
    // Twelve bytes are the four-byte tag plus the eight-byte size. Without them the section is
    // left absent.
    if (z.size >= 12 && memcmp(p, "ZLIB", 4) == 0) {
      uint64_t size = 0;
      // The size is big-endian whatever the file's own order: bytes 0 0 0 0 0 0 1 0 give 256.
      for (int k = 4; k < 12; ++k)
        size = (size << 8) | p[k];
      if (table == nullptr) {
        table = static_cast<uint16_t *>(
            trace_alloc(load.state, table_size, load.error_callback, load.data));
        if (table == nullptr) {
          ok = 0;
          break;
        }
      }
      // A size the stream cannot produce is refused before anything is
      // allocated; one that cannot be allocated loses this section alone
      // (the allocator has reported it).
      unsigned char *output = nullptr;
      if (size > 0 && size < SIZE_MAX / 2 && inflate_can_produce(z.size - 12, size))
        output = static_cast<unsigned char *>(
            trace_alloc(load.state, size, load.error_callback, load.data));
      if (output != nullptr &&
          inflate_zlib_stream(p + 12, static_cast<size_t>(z.size - 12), table, output, size)) {
        // The regular slot takes over the output, so later steps need not know where it came from.
        // The compressed flag is cleared because an empty regular section may have left it set,
        // and decompress_flagged would then read plain data as compressed.
        s.data = output;
        s.size = size;
        s.present = 1;
        s.compressed = 0;
      } else if (output != nullptr) {
        // A stream that fails to inflate costs only this section; its regular slot stays absent.
        trace_free(load.state, output, size, load.error_callback, load.data);
      }
    }
    // The compressed bytes are finished with, decoded or not. Under the one view of all sections
    // there is no own view and this does nothing.
    load.release(z.own, z.has_own);
  }
  if (table != nullptr)
    trace_free(load.state, table, table_size, load.error_callback, load.data);
  return ok;
}

// Decompresses the sections flagged SHF_COMPRESSED.  Returns 0 when the work
// area could not be allocated.
int decompress_flagged(module_load &load, const byte_order &order) {
  // One work area serves both formats. It has the zstd size and is also handed to the inflater as
  // its table, so it must never be smaller than inflate_work_area_size.
  unsigned char *work = nullptr;
  size_t work_size = zstd_work_area_size;
  int ok = 1;
  for (int i = 0; i < DEBUG_MAX && ok; ++i) {
    debug_section &s = load.sections[i];
    if (!s.present || !s.compressed)
      continue;
    const unsigned char *p = s.data;
    unsigned char *output = nullptr;
    uint64_t size = 0;
    int decoded = 0;
    // A section too short for its compression header skips decoding and is dropped below.
    if (s.size >= chdr_size) {
      // The header is a type (1 zlib, 2 zstd), four reserved bytes, the uncompressed size and an
      // alignment. It follows the file's byte order, unlike the size after an old-style tag.
      uint32_t type = order.u32(p);
      size = order.u64(p + 8);
      const unsigned char *input = p + chdr_size;
      size_t input_size = static_cast<size_t>(s.size - chdr_size);
      // A size the compressed bytes cannot produce is refused before
      // anything is allocated.
      bool possible = type == 1   ? inflate_can_produce(input_size, size)
                      : type == 2 ? zstd_frame_can_produce(input, input_size, size) != 0
                                  : false;
      if (possible && size > 0 && size < SIZE_MAX / 2) {
        if (work == nullptr) {
          work = static_cast<unsigned char *>(
              trace_alloc(load.state, work_size, load.error_callback, load.data));
          if (work == nullptr) {
            ok = 0;
            break;
          }
        }
        // One that cannot be allocated loses this section alone (the
        // allocator has reported it).
        output = static_cast<unsigned char *>(
            trace_alloc(load.state, size, load.error_callback, load.data));
        if (output != nullptr)
          decoded = type == 1 ? inflate_zlib_stream(input, input_size,
                                                    reinterpret_cast<uint16_t *>(work), output,
                                                    size)
                              : zstd_decompress_frame(input, input_size, work, output, size);
      }
    }
    // Must follow decoding, since the input points into this view.
    load.release(s.own, s.has_own);
    if (decoded) {
      s.data = output;
      s.size = size;
    } else {
      if (output != nullptr)
        trace_free(load.state, output, size, load.error_callback, load.data);
      // A section that could not be decoded is marked absent, so that the DWARF reader is never
      // given its compressed bytes.
      s.data = nullptr;
      s.size = 0;
      s.present = 0;
    }
    s.compressed = 0;
  }
  if (work != nullptr)
    trace_free(load.state, work, work_size, load.error_callback, load.data);
  // After a failed allocation the caller's fail() releases this view instead.
  if (ok && load.has_whole) {
    // The one view of all sections goes once nothing points into it.
    const unsigned char *begin = view_bytes(load.whole);
    const unsigned char *end = static_cast<const unsigned char *>(load.whole.view.base) +
                               load.whole.view.length;
    bool used = false;
    // Only the regular sections need checking: the old-style ones have been decoded or passed over
    // by now. If every section was decompressed, the mapping can go; a single uncompressed one
    // keeps it.
    for (const debug_section &s : load.sections)
      if (s.present && s.data >= begin && s.data < end)
        used = true;
    if (!used)
      load.release(load.whole, load.has_whole);
  }
  return ok;
}

}  // namespace

int elf_compare_symbols(const void *a, const void *b) {
  // Compared rather than subtracted, because the difference of two addresses may not fit an int.
  // Symbols at one address compare equal, and their order is left to the sort.
  auto *x = static_cast<const elf_symbol *>(a);
  auto *y = static_cast<const elf_symbol *>(b);
  if (x->address < y->address)
    return -1;
  if (x->address > y->address)
    return 1;
  return 0;
}

namespace {

// Whether the files open as A and B are one file.
bool same_file(int a, int b) {
  struct stat sa, sb;
  // Device and inode identify the file even when two paths lead to it. If either fstat fails, the
  // files count as different.
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// What a module is loaded as.  An alternate file lends its DWARF data to the
// module that named it and follows no link of its own, so that a file naming
// itself, or two files naming each other, cannot recurse.  A MiniDebugInfo
// image follows every link but another MiniDebugInfo image: one nested in
// the next would recurse as deep as the crafted data goes, each level
// holding its decompressed copy.
enum class module_role { module, alternate, minidebuginfo };

// Loads one file, or an image in memory when MEMORY is set. It checks the headers, records the
// sections of interest, registers the symbol table, then looks for separate debug information, and
// finally maps, decompresses and registers the module's own DWARF sections. Returns 1 on success,
// 0 on failure and -1 when EXE is set and the file is position independent. The descriptor is
// closed on every return except -1, where it stays open for the caller.
int load_module(trace_state *state, const char *filename, int descriptor,
                const unsigned char *memory, size_t memory_size, uintptr_t base_address,
                const elf_opd_data *caller_opd, trace_error_callback error_callback, void *data,
                trace_fileline_fn *fileline_fn, int *found_sym, int *found_dwarf,
                dwarf_data **fileline_entry, int exe, int debuginfo,
                const unsigned char *with_buildid_data, size_t with_buildid_size,
                module_role role) {
  const bool alternate = role == module_role::alternate;
  module_load load;
  load.state = state;
  load.error_callback = error_callback;
  load.data = data;
  load.descriptor = descriptor;

  // A mapped view must stay inside the file: touching a page past its end
  // faults.
  uint64_t file_size = 0;
  // For an image in memory the bound is memory_size, so there is no file to ask and file_size
  // stays 0.
  if (memory == nullptr) {
    struct stat st;
    if (fstat(descriptor, &st) < 0) {
      report(error_callback, data, "fstat", errno);
      return load.fail();
    }
    file_size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Opens a view and marks it held only on success, so fail() never releases one that was not
  // filled in.
  auto view = [&](uint64_t offset, uint64_t size, elf_view &out, int &held) {
    if (!elf_file_view(descriptor, memory, memory_size, file_size, offset, size, error_callback,
                       data, &out))
      return false;
    held = 1;
    return true;
  };

  // A local copy, so the view can be released at once while header fields are still read further
  // down.
  unsigned char ehdr[ehdr_size];
  {
    elf_view header;
    int held = 0;
    if (!view(0, ehdr_size, header, held))
      return load.fail();
    memcpy(ehdr, header.view.data, ehdr_size);
    load.release(header, held);
  }
  if (ehdr[0] != 0x7f || ehdr[1] != 'E' || ehdr[2] != 'L' || ehdr[3] != 'F') {
    report(error_callback, data, "executable file is not ELF", 0);
    return load.fail();
  }
  if (ehdr[6] != 1) {
    report(error_callback, data, "executable file is unrecognized ELF version", 0);
    return load.fail();
  }
  if (ehdr[4] != 2) {
    report(error_callback, data, "executable file is unexpected ELF class", 0);
    return load.fail();
  }
  if (ehdr[5] != 1 && ehdr[5] != 2) {
    report(error_callback, data, "executable file has unknown endianness", 0);
    return load.fail();
  }
  const int big_endian = ehdr[5] == 2;
  // Swap when exactly one of file and host is big-endian. A big-endian file on a little-endian
  // host compares true with false and is swapped; on a big-endian host it is not.
  const byte_order order{big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)};

  // The file alone does not tell where a position-independent executable was loaded. Nothing but
  // the descriptor is held here, so returning without fail() leaves just that to the caller, who
  // can load the file again with its real base address.
  if (exe && order.u16(ehdr + 16) == et_dyn)
    return -1;

  const uint16_t machine = order.u16(ehdr + 18);
  const uint32_t flags = order.u32(ehdr + 48);
  const uint64_t shoff = order.u64(ehdr + 40);
  uint64_t shnum = order.u16(ehdr + 60);
  uint64_t shstrndx = order.u16(ehdr + 62);
  // Counts and indices too large for the 16-bit fields are kept in section header 0: the section
  // count in its size, the string table index in its link.
  if ((shnum == 0 || shstrndx == shn_xindex) && shoff != 0) {
    elf_view first;
    int held = 0;
    if (!view(shoff, shdr_size, first, held))
      return load.fail();
    section_header h = read_section_header(order, view_bytes(first));
    load.release(first, held);
    if (shnum == 0)
      shnum = h.size;
    if (shstrndx == shn_xindex) {
      shstrndx = h.link;
      // Brings back an index that was counted past the reserved range 0xff00 to 0xffff. With
      // 0xff10 sections, a stored 0x10004 is out of range and becomes 0xff04.
      if (shstrndx >= shnum && shstrndx >= 0x10000)
        shstrndx -= 0x10000 - shn_loreserve;
    }
  }
  // A file without sections or section names offers nothing to look up, so it fails without a
  // report.
  if (shnum == 0 || shstrndx == 0)
    return load.fail();
  // The second test keeps the table size computed next from overflowing.
  if (shstrndx >= shnum || shnum > UINT64_MAX / shdr_size) {
    report(error_callback, data, "ELF section name out of range", 0);
    return load.fail();
  }

  // The view starts at header 1, as the null header is not needed. The checks above leave at least
  // two sections, so its size is never zero.
  if (!view(shoff + shdr_size, (shnum - 1) * shdr_size, load.shdrs, load.has_shdrs))
    return load.fail();
  const unsigned char *shdrs = view_bytes(load.shdrs);
  // INDEX must lie between 1 and shnum - 1; 0 would wrap to an address before the view.
  auto header_at = [&](uint64_t index) {
    return read_section_header(order, shdrs + (index - 1) * shdr_size);
  };
  const section_header names_header = header_at(shstrndx);
  if (!view(names_header.offset, names_header.size, load.names, load.has_names))
    return load.fail();
  const unsigned char *names = view_bytes(load.names);
  const size_t names_size = static_cast<size_t>(names_header.size);

  // 0 stands for not found, which is unambiguous because section 0 is the null section.
  uint64_t symtab_index = 0, dynsym_index = 0;
  const unsigned char *buildid_data = nullptr;
  size_t buildid_size = 0;
  const unsigned char *debuglink_name = nullptr;
  size_t debuglink_length = 0;
  uint32_t debuglink_crc = 0;
  const unsigned char *altlink_name = nullptr;
  size_t altlink_length = 0;
  const unsigned char *altlink_buildid = nullptr;
  size_t altlink_buildid_size = 0;
  size_t debugdata_size = 0;
  // Function descriptors from this file's .opd, if it has one. Otherwise the table passed by the
  // caller applies, which lets a debug file use that of the module it belongs to.
  elf_opd_data opd{};
  const elf_opd_data *opd_in_force = caller_opd;

  for (uint64_t i = 1; i < shnum; ++i) {
    const section_header h = header_at(i);
    // If a file has several tables of one type, the last one is used.
    if (h.type == sht_symtab)
      symtab_index = i;
    else if (h.type == sht_dynsym)
      dynsym_index = i;
    // Checked before any name is compared; the direct reads of the name's first characters below
    // rely on it.
    if (h.name >= names_size) {
      report(error_callback, data, "ELF section name out of range", 0);
      return load.fail();
    }
    bool matched = false;
    for (int k = 0; k < DEBUG_MAX && !matched; ++k) {
      if (name_is(names, names_size, h.name, debug_section_names[k])) {
        debug_section &s = load.sections[k];
        // Only the position is noted here. Mapping waits until all sections are known, so that one
        // view can cover them.
        s.offset = h.offset;
        s.size = h.size;
        s.compressed = (h.flags & shf_compressed) != 0;
        s.present = 1;
        matched = true;
      } else if (names_size - h.name > 2 && names[h.name] == '.' && names[h.name + 1] == 'z' &&
                 name_is(names, names_size, h.name + 2, debug_section_names[k] + 1)) {
        // For ".zdebug_info" the first two characters are skipped and "debug_info" is compared
        // with the regular name less its dot. Old-style sections are told by name alone, so no
        // flag is looked at.
        debug_section &z = load.zsections[k];
        z.offset = h.offset;
        z.size = h.size;
        z.present = 1;
        matched = true;
      }
    }
    if (matched)
      continue;
    // A separate debug file needs its build id read only when the caller supplied one to compare
    // with.
    if ((!debuginfo || with_buildid_data != nullptr) && !load.has_buildid &&
        name_is(names, names_size, h.name, ".note.gnu.build-id")) {
      if (!view(h.offset, h.size, load.buildid, load.has_buildid))
        return load.fail();
      const unsigned char *note = view_bytes(load.buildid);
      // Sixteen bytes cover the three length and type words and the name "GNU" with its NUL. This
      // also keeps the subtraction in the descriptor check from wrapping.
      if (h.size >= 16) {
        uint32_t namesz = order.u32(note);
        uint32_t descsz = order.u32(note + 4);
        uint32_t type = order.u32(note + 8);
        if (type == 3 && namesz == 4 && memcmp(note + 12, "GNU", 4) == 0 &&
            descsz <= h.size - 16) {
          buildid_data = note + 16;
          buildid_size = descsz;
        }
      }
      // The lengths are compared first, so memcmp stays within both ids. A different id means this
      // is not the file the module named, and the load ends before any of its symbols are
      // registered.
      if (with_buildid_data != nullptr && buildid_data != nullptr &&
          (buildid_size != with_buildid_size ||
           memcmp(buildid_data, with_buildid_data, buildid_size) != 0))
        return load.fail();
    } else if (!debuginfo && !load.has_debuglink &&
               name_is(names, names_size, h.name, ".gnu_debuglink")) {
      if (!view(h.offset, h.size, load.debuglink, load.has_debuglink))
        return load.fail();
      const unsigned char *p = view_bytes(load.debuglink);
      size_t length = bounded_length(p, static_cast<size_t>(h.size));
      // The CRC follows the name's NUL, aligned to 4.
      size_t crc_offset = (length + 1 + 3) & ~size_t{3};
      // "app.debug" has 9 characters, so its CRC is at (9 + 4) & ~3 = 12 and the section needs at
      // least 16 bytes. A shorter or unterminated one leaves the link unset.
      if (length < h.size && crc_offset + 4 <= h.size) {
        debuglink_name = p;
        debuglink_length = length;
        debuglink_crc = order.u32(p + crc_offset);
      }
    } else if (!alternate && !load.has_altlink &&
               name_is(names, names_size, h.name, ".gnu_debugaltlink")) {
      if (!view(h.offset, h.size, load.altlink, load.has_altlink))
        return load.fail();
      const unsigned char *p = view_bytes(load.altlink);
      altlink_name = p;
      altlink_length = bounded_length(p, static_cast<size_t>(h.size));
      // The bytes after the name's NUL are the alternate file's build id. Without a NUL there is
      // none, and the alternate is loaded without an id to compare.
      if (altlink_length < h.size) {
        altlink_buildid = p + altlink_length + 1;
        altlink_buildid_size = static_cast<size_t>(h.size) - altlink_length - 1;
      }
    } else if (!debuginfo && role != module_role::minidebuginfo && !load.has_debugdata &&
               name_is(names, names_size, h.name, ".gnu_debugdata")) {
      // Only mapped for now; it is unpacked later, if neither the build id nor the debug link
      // leads to a file.
      if (!view(h.offset, h.size, load.debugdata, load.has_debugdata))
        return load.fail();
      debugdata_size = static_cast<size_t>(h.size);
    } else if (machine == em_ppc64 && (flags & 2) == 0 && h.type == sht_progbits &&
               !load.has_opd && name_is(names, names_size, h.name, ".opd")) {
      // Under the older 64-bit PowerPC ABI a function symbol gives the address of a descriptor in
      // .opd instead of its code. Flag value 2 marks the newer ABI, which has no descriptors.
      if (!view(h.offset, h.size, load.opd_view, load.has_opd))
        return load.fail();
      // Kept without the base address, because it is compared with symbol values before the base
      // is added.
      opd.address = h.address;
      opd.data = view_bytes(load.opd_view);
      opd.size = static_cast<size_t>(h.size);
      opd_in_force = &opd;
    }
  }

  // The full symbol table is preferred; the dynamic one serves when the file has been stripped of
  // it.
  uint64_t symbols_index = symtab_index != 0 ? symtab_index : dynsym_index;
  if (symbols_index != 0) {
    const section_header sh = header_at(symbols_index);
    if (sh.link >= shnum) {
      report(error_callback, data, "ELF symbol table strtab link out of range", 0);
      return load.fail();
    }
    // Link 0 means no string table and gives an empty header. With a size of 0, every name offset
    // is then refused below.
    const section_header strh = sh.link != 0 ? header_at(sh.link) : section_header{};
    if (!view(sh.offset, sh.size, load.symtab, load.has_symtab) ||
        !view(strh.offset, strh.size, load.strtab, load.has_strtab))
      return load.fail();
    const unsigned char *syms = view_bytes(load.symtab);
    const char *strings = static_cast<const char *>(load.strtab.view.data);
    const size_t strings_size = static_cast<size_t>(strh.size);
    // Rounds down, so a partial record at the end is ignored.
    const size_t total = static_cast<size_t>(sh.size / sym_size);
    size_t count = 0;
    // A first pass counts the symbols so the array can be allocated once. Only objects and
    // functions with a section are kept; section 0 marks a symbol defined elsewhere. The filling
    // loop must apply the same test, or it would not match the array's size.
    for (size_t i = 0; i < total; ++i) {
      const unsigned char *sym = syms + i * sym_size;
      int type = sym[4] & 0xf;
      if ((type == 1 || type == 2) && order.u16(sym + 6) != 0)
        ++count;
    }
    auto *table = static_cast<elf_symbol_table *>(
        trace_alloc(state, sizeof(elf_symbol_table), error_callback, data));
    if (table == nullptr)
      return load.fail();
    elf_symbol *symbols = nullptr;
    size_t array_size = count * sizeof(elf_symbol);
    if (count > 0) {
      symbols = static_cast<elf_symbol *>(trace_alloc(state, array_size, error_callback, data));
      if (symbols == nullptr) {
        // fail() releases only views and the descriptor, so allocations made here are freed by
        // hand on each error path.
        trace_free(state, table, sizeof(elf_symbol_table), error_callback, data);
        return load.fail();
      }
    }
    size_t n = 0;
    for (size_t i = 0; i < total; ++i) {
      const unsigned char *sym = syms + i * sym_size;
      int type = sym[4] & 0xf;
      if (!((type == 1 || type == 2) && order.u16(sym + 6) != 0))
        continue;
      // The range test below comes first, so the table is known not to be empty when its last byte
      // is read.
      uint32_t name = order.u32(sym);
      // The names are used as NUL-terminated texts, so the table must end
      // with one.
      if (name >= strings_size || strings[strings_size - 1] != '\0') {
        report(error_callback, data, "symbol string index out of range", 0);
        trace_free(state, symbols, array_size, error_callback, data);
        trace_free(state, table, sizeof(elf_symbol_table), error_callback, data);
        return load.fail();
      }
      // Replaces a descriptor's address by the code address in its first 8 bytes. With .opd at
      // 0x20000 and 48 bytes long, value 0x20018 is offset 24, within the limit of 40, and is read
      // there. The last test rejects a table under 8 bytes, for which size - 8 would wrap.
      uint64_t value = order.u64(sym + 8);
      if (opd_in_force != nullptr && value >= opd_in_force->address &&
          value - opd_in_force->address <= opd_in_force->size - 8 && opd_in_force->size >= 8)
        value = order.u64(opd_in_force->data + (value - opd_in_force->address));
      symbols[n].name = strings + name;
      // The base is added only after the descriptor lookup, which works on addresses as the file
      // gives them.
      symbols[n].address = static_cast<uintptr_t>(value) + base_address;
      symbols[n].size = static_cast<size_t>(order.u64(sym + 16));
      ++n;
    }
    // elf_lookup_symbol does a binary search, so the array must be sorted by address before the
    // table is registered.
    trace_sort(symbols, count, sizeof(elf_symbol), elf_compare_symbols);
    table->next = nullptr;
    table->symbols = symbols;
    table->count = count;
    // All that is needed from the symbol records has been copied.
    load.release(load.symtab, load.has_symtab);
    // The names point into the string table, which stays mapped.
    load.has_strtab = 0;
    *found_sym = 1;
    append_symbol_table(state, table);
  }

  // No header or section name is read past this point.
  load.release(load.shdrs, load.has_shdrs);
  load.release(load.names, load.has_names);

  // Separate debug information.  A debug file found by build id or debug
  // link stands for this module from here on.
  auto load_debug_file = [&](int d) {
    // The debug file is already open, so the name or id that led to it is no longer needed.
    load.release_links();
    // DEBUGINFO is set, which keeps the debug file from following a build id, a debug link or
    // embedded debug data of its own. An alternate link is still followed.
    int result = load_module(state, "", d, nullptr, 0, base_address, opd_in_force,
                             error_callback, data, fileline_fn, found_sym, found_dwarf,
                             fileline_entry, 0, 1, nullptr, 0, module_role::module);
    // Released only after the nested load, which may have read descriptors through opd_in_force.
    load.release(load.opd_view, load.has_opd);
    load.close_descriptor();
    return result;
  };
  // An alternate file's build id only identifies it.
  if (buildid_data != nullptr && !alternate) {
    // The build id is tried before the debug link. Once a file opens, its result is this module's
    // result, even a failure.
    int d = elf_open_buildid_file(state, buildid_data, buildid_size, error_callback, data);
    if (d >= 0)
      return load_debug_file(d);
  }
  if (debuglink_name != nullptr) {
    int d = elf_find_debuglink_file(state, filename, reinterpret_cast<const char *>(debuglink_name),
                                    debuglink_length, error_callback, data);
    // A stored CRC of 0 is not compared. On a mismatch the file is closed and the load goes on as
    // if none had been found.
    if (d >= 0 && debuglink_crc != 0 &&
        !elf_debugfile_crc_matches(d, debuglink_crc, error_callback, data)) {
      trace_close_file(d, error_callback, data);
      d = -1;
    }
    if (d >= 0)
      return load_debug_file(d);
  }
  // Filled in by the nested load through its fileline_entry. It stays null when there is no
  // alternate file or it has no usable DWARF data.
  dwarf_data *alternate_data = nullptr;
  if (altlink_name != nullptr && altlink_length > 0) {
    int d = elf_find_debuglink_file(state, filename, reinterpret_cast<const char *>(altlink_name),
                                    altlink_length, error_callback, data);
    // The module itself is no alternate file of its own.
    if (d >= 0 && descriptor >= 0 && same_file(d, descriptor)) {
      trace_close_file(d, error_callback, data);
      d = -1;
    }
    // Unlike a debug file, an alternate only adds to this module, so its result is ignored and
    // loading continues either way.
    if (d >= 0)
      load_module(state, filename, d, nullptr, 0, base_address, opd_in_force, error_callback,
                  data, fileline_fn, found_sym, found_dwarf, &alternate_data, 0, 1,
                  altlink_buildid, altlink_buildid_size, module_role::alternate);
  }
  // If unpacking fails, the load goes on with the module's own debug sections.
  if (load.has_debugdata) {
    unsigned char *image = nullptr;
    size_t image_size = 0;
    int unpacked = elf_unpack_xz(state, view_bytes(load.debugdata), debugdata_size,
                                 error_callback, data, &image, &image_size);
    load.release(load.debugdata, load.has_debugdata);
    if (unpacked && image != nullptr) {
      load.release_links();
      // The unpacked image is loaded from memory in place of a file, so the descriptor passed is
      // -1. The base address stays the same because the image describes this same module.
      int result = load_module(state, filename, -1, image, image_size, base_address,
                               opd_in_force, error_callback, data, fileline_fn, found_sym,
                               found_dwarf, fileline_entry, 0, 0, nullptr, 0,
                               module_role::minidebuginfo);
      load.release(load.opd_view, load.has_opd);
      if (result != -1)
        load.close_descriptor();
      // The image stands in for the module, so the module's own debug sections are not read.
      return result;
    }
  }
  // Reached when nothing took this module's place. From here only its own debug sections matter.
  load.release_links();
  load.release(load.opd_view, load.has_opd);

  // The debug sections: one view over all of them when they lie close
  // together, else one each.
  uint64_t low = UINT64_MAX, high = 0, total = 0;
  // Goes over regular and old-style sections alike, finding the range they span and the sum of
  // their sizes.
  for (int pass = 0; pass < 2; ++pass)
    for (const debug_section &s : pass == 0 ? load.sections : load.zsections) {
      if (!s.present || s.size == 0)
        continue;
      // Tested before the end is computed, as a wrapped sum would make the range too small.
      if (s.offset > UINT64_MAX - s.size) {
        report(error_callback, data, "out of range for ELF file", 0);
        return load.fail();
      }
      low = s.offset < low ? s.offset : low;
      high = s.offset + s.size > high ? s.offset + s.size : high;
      total += s.size;
    }
  // Treats empty sections as missing, so that an old-style twin with content can fill in.
  for (debug_section &s : load.sections)
    s.present = s.present && s.size > 0;
  for (debug_section &s : load.zsections)
    s.present = s.present && s.size > 0;
  // A module without debug sections is still a success, since its symbols may have been
  // registered.
  if (total == 0)
    return load.close_descriptor() ? 1 : load.fail();
  // One view is used when the span is under 512 MiB, or when the gaps add up to less than 64 KiB.
  // Two 1 MiB sections 600 MiB apart meet neither test and are mapped one by one.
  if (high - low < 0x20000000 || high - low < total + 65536) {
    if (!view(low, high - low, load.whole, load.has_whole))
      return load.fail();
    const unsigned char *base = view_bytes(load.whole);
    for (debug_section &s : load.sections)
      if (s.present)
        s.data = base + (s.offset - low);
    for (debug_section &s : load.zsections)
      if (s.present)
        s.data = base + (s.offset - low);
  } else {
    for (int i = 0; i < DEBUG_MAX; ++i) {
      // The old-style section is mapped only when its regular twin is missing. Otherwise its data
      // stays null, which decompress_old_style never reads, as it skips that pair.
      debug_section &s = load.sections[i].present ? load.sections[i] : load.zsections[i];
      if (!s.present)
        continue;
      if (!view(s.offset, s.size, s.own, s.has_own))
        return load.fail();
      s.data = view_bytes(s.own);
    }
  }
  // Everything still to be read is mapped, so the file can be closed before the slower
  // decompression.
  if (!load.close_descriptor())
    return load.fail();

  // Old-style sections go first: they fill empty regular slots, and decompress_flagged ends by
  // checking whether any slot still points into the shared view.
  if (!decompress_old_style(load) || !decompress_flagged(load, order))
    return load.fail();

  dwarf_sections sections;
  for (int i = 0; i < DEBUG_MAX; ++i) {
    // An absent section is passed as null with size 0.
    sections.data[i] = load.sections[i].present ? load.sections[i].data : nullptr;
    sections.size[i] = load.sections[i].present ? static_cast<size_t>(load.sections[i].size) : 0;
  }
  dwarf_data *module = dwarf_build_module_data(state, base_address, &sections, big_endian,
                                               alternate_data, error_callback, data);
  if (module == nullptr)
    return load.fail();
  // For an alternate file this hands the data back to the module that named it.
  if (fileline_entry != nullptr)
    *fileline_entry = module;
  append_dwarf_data(state, module);
  *fileline_fn = dwarf_fileline_lookup;
  *found_dwarf = 1;
  // Views still held are left mapped on purpose, because the module data was built from pointers
  // into them; the load has no destructor that would release them.
  return 1;
}

}  // namespace

int elf_load_module(trace_state *state, const char *filename, int descriptor,
                    const unsigned char *memory, size_t memory_size, uintptr_t base_address,
                    const elf_opd_data *caller_opd, trace_error_callback error_callback,
                    void *data, trace_fileline_fn *fileline_fn, int *found_sym, int *found_dwarf,
                    dwarf_data **fileline_entry, int exe, int debuginfo,
                    const unsigned char *with_buildid_data, size_t with_buildid_size) {
  // Callers always load in the plain module role. The other two arise only inside load_module when
  // it follows a link or unpacks an image.
  return load_module(state, filename, descriptor, memory, memory_size, base_address, caller_opd,
                     error_callback, data, fileline_fn, found_sym, found_dwarf, fileline_entry,
                     exe, debuginfo, with_buildid_data, with_buildid_size, module_role::module);
}

namespace {

// What the loaded-object visitor carries from object to object.
struct phdr_visit {
  trace_state *state;
  trace_error_callback error_callback;
  void *data;
  trace_fileline_fn *fileline_fn;
  // Passed straight to each load, so it is set as soon as any object's symbols are registered.
  int *found_sym;
  int *found_dwarf;
  const char *exe_filename;
  // Owned by the visit until an object takes it or it is closed; -1 from then on.
  int exe_descriptor;
};

// Called by dl_iterate_phdr for each loaded object. It always returns 0, since any other value
// would end the walk and one unreadable object must not hide the rest.
int elf_phdr_visitor(dl_phdr_info *info, size_t, void *argument) {
  auto *visit = static_cast<phdr_visit *>(argument);
  const char *filename;
  int descriptor;
  // The main executable is reported with an empty name, so the file opened beforehand is used for
  // it. Later nameless objects find the descriptor gone and are skipped.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
    if (visit->exe_descriptor == -1)
      return 0;
    filename = visit->exe_filename;
    descriptor = visit->exe_descriptor;
    // elf_load_module closes the descriptor it is given, so it is forgotten here to avoid a second
    // close.
    visit->exe_descriptor = -1;
  } else {
    // A named object arrived while the executable's descriptor was still unused; it is closed, and
    // a nameless object after this is skipped.
    if (visit->exe_descriptor != -1) {
      trace_close_file(visit->exe_descriptor, visit->error_callback, visit->data);
      visit->exe_descriptor = -1;
    }
    filename = info->dlpi_name;
    int does_not_exist;
    descriptor = trace_open_file(filename, visit->error_callback, visit->data, &does_not_exist);
    if (descriptor < 0)
      return 0;
  }
  // Kept local so that the shared results change only when the load returned 1 and found DWARF
  // data.
  trace_fileline_fn fileline_fn = nullptr;
  int found_dwarf = 0;
  // EXE is 0, so position-independent files are loaded rather than turned away; dlpi_addr supplies
  // their base.
  if (elf_load_module(visit->state, filename, descriptor, nullptr, 0, info->dlpi_addr, nullptr,
                      visit->error_callback, visit->data, &fileline_fn, visit->found_sym,
                      &found_dwarf, nullptr, 0, 0, nullptr, 0) == 1 &&
      found_dwarf) {
    *visit->found_dwarf = 1;
    *visit->fileline_fn = fileline_fn;
  }
  return 0;
}

// Turns a symbol answer into a frame report without file or line.
struct syminfo_to_fileline {
  trace_frame_callback callback;
  trace_error_callback error_callback;
  void *data;
  // Carries the frame callback's return value out through the symbol callback, which returns
  // nothing.
  int result;
};

// SYMNAME is null when no symbol covers the address. The frame is still reported, so the caller
// sees the pc.
void fileline_from_syminfo(void *argument, uintptr_t pc, const char *symname, uintptr_t,
                           uintptr_t) {
  auto *record = static_cast<syminfo_to_fileline *>(argument);
  record->result = record->callback(record->data, pc, nullptr, 0, symname);
}

// Hands the error on with the caller's own data in place of the record.
void fileline_from_syminfo_error(void *argument, const char *message, int number) {
  auto *record = static_cast<syminfo_to_fileline *>(argument);
  if (record->error_callback != nullptr)
    record->error_callback(record->data, message, number);
}

}  // namespace

void elf_visit_loaded_objects(trace_state *state, const char *exe_filename, int exe_descriptor,
                              trace_error_callback error_callback, void *data,
                              trace_fileline_fn *fileline_fn, int *found_sym, int *found_dwarf) {
  // Lives on the stack, which is enough because dl_iterate_phdr makes its calls before it returns.
  // The values must follow the order of the fields.
  phdr_visit visit{state,     error_callback, data,         fileline_fn,
                   found_sym, found_dwarf,    exe_filename, exe_descriptor};
  dl_iterate_phdr(elf_phdr_visitor, &visit);
  // Nothing nameless was met: the executable's descriptor is not needed.
  if (visit.exe_descriptor != -1)
    trace_close_file(visit.exe_descriptor, error_callback, data);
}

void elf_install_lookups(trace_state *state, int found_sym, trace_fileline_fn fileline_fn) {
  // A real lookup replaces whatever was there, while the placeholder only fills an empty slot and
  // so cannot hide symbols found by an earlier load.
  if (found_sym)
    state->syminfo_fn = elf_lookup_symbol;
  else if (state->syminfo_fn == nullptr)
    state->syminfo_fn = elf_no_symbols_syminfo;
  // The placeholder gives way to a new function, but a DWARF lookup already installed is kept.
  if (state->fileline_fn == nullptr || state->fileline_fn == elf_no_debug_fileline)
    state->fileline_fn = fileline_fn;
}

// Finds the symbol whose range covers PC by a binary search in each table. The callback runs
// exactly once, with a null name when nothing matches.
void elf_lookup_symbol(trace_state *state, uintptr_t pc, trace_symbol_callback callback,
                       trace_error_callback, void *data) {
  // Tables are tried in load order and the first match ends the search.
  for (elf_symbol_table *table = state->syminfo_data; table != nullptr; table = table->next) {
    const elf_symbol *base = table->symbols;
    size_t n = table->count;
    // The symbols still in question are the n starting at base.
    while (n > 0) {
      const elf_symbol *middle = base + n / 2;
      // Below this address, only the symbols before middle remain. Otherwise pc - address cannot
      // wrap, and it is compared with the size: a symbol at 0x100 of size 0x20 covers 0x11f but
      // not 0x120, and one of size 0 covers nothing.
      if (pc < middle->address) {
        n /= 2;
      } else if (pc - middle->address >= middle->size) {
        base = middle + 1;
        // Drops the lower half and middle itself: of 5 symbols middle is number 2, and 5 - 3 = 2
        // remain.
        n -= n / 2 + 1;
      } else {
        callback(data, pc, middle->name, middle->address, middle->size);
        return;
      }
    }
  }
  callback(data, pc, nullptr, 0, 0);
}

// Stands in while no symbols are known. It reports through the error callback alone; the symbol
// callback is not called. The number is -1, not an errno value, as no system call failed.
void elf_no_symbols_syminfo(trace_state *, uintptr_t, trace_symbol_callback,
                            trace_error_callback error_callback, void *data) {
  if (error_callback != nullptr)
    error_callback(data, "no symbol table in ELF executable", -1);
}

// Stands in while no DWARF data is known. It still names the function where a symbol table exists,
// giving a frame without file or line.
int elf_no_debug_fileline(trace_state *state, uintptr_t pc, trace_frame_callback callback,
                          trace_error_callback error_callback, void *data) {
  if (state->syminfo_fn != nullptr && state->syminfo_fn != elf_no_symbols_syminfo) {
    // The result starts at 0, which is returned if the lookup only reports an error. The record is
    // on the stack, so the lookup must call back before it returns.
    syminfo_to_fileline record{callback, error_callback, data, 0};
    state->syminfo_fn(state, pc, fileline_from_syminfo, fileline_from_syminfo_error, &record);
    return record.result;
  }
  if (error_callback != nullptr)
    error_callback(data, "no debug info in ELF executable (make sure to compile with -g)", -1);
  return 0;
}
