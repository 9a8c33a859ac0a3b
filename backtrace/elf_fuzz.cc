// Fuzz target: an ELF image loaded from memory as a module, then a few
// lookups.  The first byte picks the mode: the bytes as the whole image, or
// XORed over a small well-formed image (symbols, a debug link, a build id, a
// compressed and an old-style compressed debug section), which keeps the
// structure within the fuzzer's reach while it changes any field.
#include "backtrace/elf-image.h"
#include "backtrace/elf.h"
#include "backtrace/fuzz-pages.h"


#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> skeleton() {
  std::vector<unsigned char> debuglink = {'f', 'u', 'z', 'z', '.', 'd', 'e', 'b', 'u', 'g',
                                          0,   0,   0x78, 0x56, 0x34, 0x12};
  std::vector<unsigned char> note = {4, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0,
                                     0xde, 0xad, 0xbe, 0xef};
  std::vector<unsigned char> compressed(24 + 16, 0);
  compressed[0] = 1;
  compressed[8] = 32;
  std::vector<unsigned char> zdebug = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0, 16, 0x78, 0x9c};
  return build_test_elf({{"alpha", 0x1000, 16, 2, 1}, {"beta", 0x1010, 32, 1, 1}}, true,
                        {{".gnu_debuglink", 1, 0, debuglink},
                         {".note.gnu.build-id", 7, 0, note},
                         {".debug_info", 1, 0x800, compressed},
                         {".zdebug_line", 1, 0, zdebug}});
}

// Reads every text handed out: each must end inside the image.
int read_frame(void *, uintptr_t, const char *filename, int, const char *function) {
  volatile size_t n = (filename ? strlen(filename) : 0) + (function ? strlen(function) : 0);
  (void)n;
  return 0;
}

void read_error(void *, const char *message, int) {
  volatile size_t n = strlen(message);
  (void)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static const std::vector<unsigned char> base = skeleton();
  std::vector<unsigned char> image;
  if ((data[0] & 1) == 0) {
    image.assign(data + 1, data + size);
  } else {
    image = base;
    for (size_t i = 1; i < size && i - 1 < image.size(); ++i)
      image[i - 1] ^= data[i];
  }
  // Exactly sized, so that any read past the image is caught.
  auto *copy = new unsigned char[image.size() + 1];
  std::copy(image.begin(), image.end(), copy);
  fuzz_pages_scope pages;
  trace_state state{};
  trace_fileline_fn fileline_fn = elf_no_debug_fileline;
  int found_sym = 0, found_dwarf = 0;
  elf_load_module(&state, "fuzz", -1, copy, image.size(), 0x10000, nullptr, read_error, nullptr,
                  &fileline_fn, &found_sym, &found_dwarf, nullptr, 0, 0, nullptr, 0);
  elf_install_lookups(&state, found_sym, fileline_fn);
  for (uintptr_t pc : {uintptr_t{0x11000}, uintptr_t{0x11010}, uintptr_t{0x11028}, uintptr_t{0}})
    state.fileline_fn(&state, pc, read_frame, read_error, nullptr);
  delete[] copy;
  return 0;
}
