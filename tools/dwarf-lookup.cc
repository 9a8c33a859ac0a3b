// Test-only tool: hands the nine debug sections of an ELF file straight to
// the DWARF reader, at load address 0, and prints what it finds.
//
//   dwarf-lookup FILE [ADDR...]   frame reports for each address (from the
//                                 arguments, else one per line on standard
//                                 input): "<function or ??> <file or ??>:<line>"
//                                 per report, innermost first, then an empty line
//   dwarf-lookup --rows FILE      every unit's line rows, in the reader's
//                                 order: "0x<pc> <file or ??>:<line>"
//
// Reports of the error callback go to standard output as
// "error: <message> (<number>)" where they happen.  The section reader here
// is deliberately small: 64-bit ELF of either byte order, uncompressed
// sections only.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backtrace/dwarf-lines.h"

namespace {

const char *const section_names[DEBUG_MAX] = {
    ".debug_info",   ".debug_line",        ".debug_abbrev",
    ".debug_ranges", ".debug_str",         ".debug_addr",
    ".debug_str_offsets", ".debug_line_str", ".debug_rnglists",
};

struct elf_image {
  const unsigned char *bytes;
  size_t size;
  bool big_endian;

  uint64_t get(size_t offset, size_t width) const {
    if (offset > size || size - offset < width) {
      std::fprintf(stderr, "dwarf-lookup: truncated ELF file\n");
      std::exit(2);
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      unsigned char b = bytes[offset + (big_endian ? i : width - 1 - i)];
      v = (v << 8) | b;
    }
    return v;
  }
};

bool load_sections(const elf_image &elf, dwarf_sections *sections) {
  if (elf.size < 64 || std::memcmp(elf.bytes, "\177ELF", 4) != 0 || elf.bytes[4] != 2) {
    std::fprintf(stderr, "dwarf-lookup: not a 64-bit ELF file\n");
    return false;
  }
  uint64_t shoff = elf.get(0x28, 8);
  uint64_t shentsize = elf.get(0x3a, 2);
  uint64_t shnum = elf.get(0x3c, 2);
  uint64_t shstrndx = elf.get(0x3e, 2);
  auto header = [&](uint64_t index) { return shoff + index * shentsize; };
  uint64_t names_offset = elf.get(header(shstrndx) + 0x18, 8);
  std::memset(sections, 0, sizeof *sections);
  for (uint64_t i = 1; i < shnum; ++i) {
    uint64_t h = header(i);
    uint64_t name = elf.get(h, 4);
    uint64_t flags = elf.get(h + 8, 8);
    uint64_t offset = elf.get(h + 0x18, 8);
    uint64_t size = elf.get(h + 0x20, 8);
    const char *text = reinterpret_cast<const char *>(elf.bytes + names_offset + name);
    for (int s = 0; s < DEBUG_MAX; ++s) {
      if (std::strcmp(text, section_names[s]) != 0)
        continue;
      if (flags & 0x800) {
        std::fprintf(stderr, "dwarf-lookup: %s is compressed\n", text);
        return false;
      }
      if (offset > elf.size || elf.size - offset < size) {
        std::fprintf(stderr, "dwarf-lookup: %s lies outside the file\n", text);
        return false;
      }
      sections->data[s] = elf.bytes + offset;
      sections->size[s] = size;
    }
  }
  return true;
}

void print_error(void *, const char *msg, int errnum) {
  std::printf("error: %s (%d)\n", msg, errnum);
}

int print_frame(void *, uintptr_t, const char *filename, int lineno, const char *function) {
  std::printf("%s %s:%d\n", function != nullptr ? function : "??",
              filename != nullptr ? filename : "??", lineno);
  return 0;
}

void lookup(trace_state *state, const char *text) {
  char *end;
  uintptr_t pc = std::strtoull(text, &end, 16);
  dwarf_fileline_lookup(state, pc, print_frame, print_error, nullptr);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  bool rows = argc > 1 && std::strcmp(argv[1], "--rows") == 0;
  int first = rows ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: dwarf-lookup [--rows] FILE [ADDR...]\n");
    return 2;
  }
  int fd = open(argv[first], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[first]);
    return 2;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  close(fd);
  elf_image elf{static_cast<const unsigned char *>(map), size,
                size > 5 && static_cast<const unsigned char *>(map)[5] == 2};
  dwarf_sections sections;
  if (!load_sections(elf, &sections))
    return 2;

  trace_state *state = trace_create_state(print_error);
  if (state == nullptr)
    return 2;
  dwarf_data *ddata = dwarf_build_module_data(state, 0, &sections, elf.big_endian ? 1 : 0,
                                              nullptr, print_error, nullptr);
  if (ddata == nullptr) {
    std::printf("no DWARF data\n");
    return 1;
  }
  state->fileline_data = ddata;
  state->fileline_fn = dwarf_fileline_lookup;

  if (rows) {
    for (size_t i = 0; i < ddata->units_count; ++i) {
      dwarf_unit *u = ddata->units[i];
      dwarf_read_unit_lines(state, ddata, u, print_error, nullptr);
      if (u->lines_state != dwarf_lines_state::read)
        continue;
      for (size_t r = 0; r < u->lines_count; ++r)
        std::printf("0x%" PRIxPTR " %s:%d\n", u->lines[r].pc,
                    u->lines[r].filename != nullptr ? u->lines[r].filename : "??",
                    u->lines[r].lineno);
    }
    return 0;
  }
  if (argc > first + 1) {
    for (int i = first + 1; i < argc; ++i)
      lookup(state, argv[i]);
  } else {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr)
      lookup(state, line);
  }
  return 0;
}
