// Fuzz target: an ELF image loaded as a module, then a few lookups.  Bit 0
// of the first byte picks the image: the bytes as the whole image, or XORed
// over a small well-formed image (symbols, a debug link, an alternate-file
// link, a build id, a compressed and an old-style compressed debug section),
// which keeps the structure within the fuzzer's reach while it changes any
// field.  Bit 1 loads it from a file instead of memory: the image is written
// as "image" and "alt" into a scratch directory, so that the skeleton's debug
// link ("image") names the file itself and its alternate link ("alt") a
// second copy, and the debug-file search, the CRC check and the alternate
// file's loading run on real files.
#include "backtrace/elf-image.h"
#include "backtrace/elf.h"
#include "backtrace/fuzz-pages.h"


#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> skeleton() {
  std::vector<unsigned char> debuglink = {'i', 'm', 'a', 'g', 'e', 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
  std::vector<unsigned char> altlink = {'a', 'l', 't', 0, 0xde, 0xad, 0xbe, 0xef};
  std::vector<unsigned char> note = {4, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0,
                                     0xde, 0xad, 0xbe, 0xef};
  std::vector<unsigned char> compressed(24 + 16, 0);
  compressed[0] = 1;
  compressed[8] = 32;
  std::vector<unsigned char> zdebug = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0, 16, 0x78, 0x9c};
  return build_test_elf({{"alpha", 0x1000, 16, 2, 1}, {"beta", 0x1010, 32, 1, 1}}, true,
                        {{".gnu_debuglink", 1, 0, debuglink},
                         {".gnu_debugaltlink", 1, 0, altlink},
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

// The scratch directory of the file mode, made on first use and removed at
// exit.
std::string scratch_directory;

void remove_scratch() {
  unlink((scratch_directory + "/image").c_str());
  unlink((scratch_directory + "/alt").c_str());
  rmdir(scratch_directory.c_str());
}

bool write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
  int d = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (d < 0)
    return false;
  bool ok = write(d, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(d);
  return ok;
}

// Writes IMAGE as the scratch directory's "image" and "alt"; returns the
// path of "image", or an empty text when the files cannot be written.
std::string place_image(const std::vector<unsigned char> &image) {
  if (scratch_directory.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/fuzz-elf-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      return "";
    scratch_directory = pattern;
    atexit(remove_scratch);
  }
  std::string path = scratch_directory + "/image";
  if (!write_file(path, image) || !write_file(scratch_directory + "/alt", image))
    return "";
  return path;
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
  if ((data[0] & 2) != 0) {
    std::string path = place_image(image);
    int does_not_exist;
    int d = path.empty() ? -1 : trace_open_file(path.c_str(), read_error, nullptr, &does_not_exist);
    if (d >= 0)
      elf_load_module(&state, path.c_str(), d, nullptr, 0, 0x10000, nullptr, read_error, nullptr,
                      &fileline_fn, &found_sym, &found_dwarf, nullptr, 0, 0, nullptr, 0);
  } else {
    elf_load_module(&state, "fuzz", -1, copy, image.size(), 0x10000, nullptr, read_error, nullptr,
                    &fileline_fn, &found_sym, &found_dwarf, nullptr, 0, 0, nullptr, 0);
  }
  elf_install_lookups(&state, found_sym, fileline_fn);
  for (uintptr_t pc : {uintptr_t{0x11000}, uintptr_t{0x11010}, uintptr_t{0x11028}, uintptr_t{0}})
    state.fileline_fn(&state, pc, read_frame, read_error, nullptr);
  delete[] copy;
  return 0;
}
