// Small 64-bit ELF images built in memory, for the module loader's tests and
// fuzz target: a null section, .text, an optional symbol table with its
// string table, optional extra sections, and .shstrtab last.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A symbol for the image's table. The builder copies value and size unchanged, so a test may pass
// overlapping, unsorted or oversized symbols.
struct test_elf_symbol {
  std::string name;
  uint64_t value;
  uint64_t size;
  unsigned char type;  // 1 object, 2 function
  // Index in the finished header table, where the null section is 0 and .text is 1. The loader
  // skips symbols whose section is 0.
  uint16_t section;
};

struct test_elf_section {
  std::string name;
  uint32_t type;
  uint64_t flags;
  std::vector<unsigned char> bytes;
  // Written for extra sections, but ignored for .text, which is given 0x1000.
  uint64_t address = 0;
};

// Lays out the file header, then the section contents, then the header table. The default type 2
// is an executable and machine 62 is x86-64.
inline std::vector<unsigned char> build_test_elf(const std::vector<test_elf_symbol> &symbols,
                                                 bool with_symtab = true,
                                                 const std::vector<test_elf_section> &extra = {},
                                                 uint16_t type = 2, uint16_t machine = 62) {
  std::vector<test_elf_section> sections;
  sections.push_back({".text", 1, 6, std::vector<unsigned char>(64)});
  size_t symtab_index = 0;
  if (with_symtab) {
    // Both tables open with their reserved entry: the empty name at offset 0 and the all-zero
    // symbol 0.
    std::vector<unsigned char> strtab(1, 0), symtab(24, 0);
    for (const test_elf_symbol &s : symbols) {
      uint32_t name = static_cast<uint32_t>(strtab.size());
      strtab.insert(strtab.end(), s.name.begin(), s.name.end());
      strtab.push_back(0);
      unsigned char sym[24] = {};
      std::memcpy(sym, &name, 4);
      // The high half holds global binding and the low half the type, so a function is stored as
      // 0x12.
      sym[4] = static_cast<unsigned char>(0x10 | s.type);
      std::memcpy(sym + 6, &s.section, 2);
      std::memcpy(sym + 8, &s.value, 8);
      std::memcpy(sym + 16, &s.size, 8);
      symtab.insert(symtab.end(), sym, sym + 24);
    }
    // Adds one for the null header, which is not in the vector. With only .text ahead, .symtab is
    // section 2 and .strtab section 3.
    symtab_index = sections.size() + 1;
    sections.push_back({".symtab", 2, 0, symtab});
    sections.push_back({".strtab", 3, 0, strtab});
  }
  sections.insert(sections.end(), extra.begin(), extra.end());
  std::vector<unsigned char> shstrtab(1, 0);
  std::vector<uint32_t> names;
  for (const test_elf_section &s : sections) {
    // Offsets start at 1 after the leading NUL. ".text" takes six bytes with its own NUL, so the
    // next name starts at 7.
    names.push_back(static_cast<uint32_t>(shstrtab.size()));
    shstrtab.insert(shstrtab.end(), s.name.begin(), s.name.end());
    shstrtab.push_back(0);
  }
  uint32_t shstrtab_name = static_cast<uint32_t>(shstrtab.size());
  const char shstrtab_text[] = ".shstrtab";
  // The table must hold its own name, so this is added before its bytes are copied into the
  // section. sizeof counts the closing NUL.
  shstrtab.insert(shstrtab.end(), shstrtab_text, shstrtab_text + sizeof shstrtab_text);
  sections.push_back({"", 3, 0, shstrtab});
  names.push_back(shstrtab_name);

  // Room for the file header, which is filled in last because the offset of the section table is
  // not known yet.
  std::vector<unsigned char> image(64, 0);
  std::vector<uint64_t> offsets;
  for (const test_elf_section &s : sections) {
    while (image.size() % 8 != 0)
      image.push_back(0);
    offsets.push_back(image.size());
    image.insert(image.end(), s.bytes.begin(), s.bytes.end());
  }
  while (image.size() % 8 != 0)
    image.push_back(0);
  uint64_t shoff = image.size();
  image.resize(image.size() + 64, 0);  // the null section header
  for (size_t i = 0; i < sections.size(); ++i) {
    unsigned char h[64] = {};
    std::memcpy(h, &names[i], 4);
    std::memcpy(h + 4, &sections[i].type, 4);
    std::memcpy(h + 8, &sections[i].flags, 8);
    uint64_t address = i == 0 ? 0x1000 : sections[i].address;
    std::memcpy(h + 16, &address, 8);
    std::memcpy(h + 24, &offsets[i], 8);
    uint64_t size = sections[i].bytes.size();
    std::memcpy(h + 32, &size, 8);
    // Only .symtab gets a link, and it names the section right after it, its string table.
    uint32_t link = (symtab_index != 0 && i + 1 == symtab_index) ? uint32_t(symtab_index + 1) : 0;
    std::memcpy(h + 40, &link, 4);
    image.insert(image.end(), h, h + 64);
  }
  // Taken after the last insertion, since growing the vector could move its bytes.
  unsigned char *e = image.data();
  const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
  std::memcpy(e, ident, 16);
  uint16_t ehsize = 64, shentsize = 64;
  uint16_t shnum = static_cast<uint16_t>(sections.size() + 1);
  // .shstrtab is last, so its index equals the vector's size: four sections give shnum 5 and
  // shstrndx 4.
  uint16_t shstrndx = static_cast<uint16_t>(sections.size());
  uint32_t version = 1;
  std::memcpy(e + 16, &type, 2);
  std::memcpy(e + 18, &machine, 2);
  std::memcpy(e + 20, &version, 4);
  std::memcpy(e + 40, &shoff, 8);
  std::memcpy(e + 52, &ehsize, 2);
  std::memcpy(e + 58, &shentsize, 2);
  std::memcpy(e + 60, &shnum, 2);
  std::memcpy(e + 62, &shstrndx, 2);
  return image;
}
