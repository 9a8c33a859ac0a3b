// Page bookkeeping for the backtrace reader's fuzz targets (see fuzz-pages.h).
#include "backtrace/fuzz-pages.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// A half-open range of whole pages: mmap returns an aligned start, and page_end rounds the end up.
struct mapping {
  uintptr_t start, end;
};
bool recording = false;
std::vector<mapping> &recorded() {
  static std::vector<mapping> mappings;
  return mappings;
}

// With 4096-byte pages, start 0x10000 and length 5000 give 0x12000, since a partly used last page
// is mapped in full.
uintptr_t page_end(uintptr_t start, size_t length) {
  uintptr_t page = static_cast<uintptr_t>(getpagesize());
  return (start + length + page - 1) & ~(page - 1);
}

// Cuts the range out of each record, keeping what sticks out on either side: [0x1000, 0x5000)
// without [0x2000, 0x3000) leaves [0x1000, 0x2000) and [0x3000, 0x5000).
void forget(uintptr_t start, uintptr_t end) {
  std::vector<mapping> kept;
  for (const mapping &m : recorded()) {
    if (m.end <= start || m.start >= end) {
      kept.push_back(m);
      continue;
    }
    if (m.start < start)
      kept.push_back({m.start, start});
    if (m.end > end)
      kept.push_back({end, m.end});
  }
  recorded().swap(kept);
}

}  // namespace

extern "C" void *mmap(void *address, size_t length, int protection, int flags, int descriptor,
                      off_t offset) {
  // A call to mmap here would land in this same function, so the request goes straight to the
  // kernel.
  long result = syscall(SYS_mmap, address, length, protection, flags, descriptor, offset);
  if (result < 0 && result > -4096) {
    errno = static_cast<int>(-result);
    return MAP_FAILED;
  }
  if (recording) {
    uintptr_t start = static_cast<uintptr_t>(result);
    recorded().push_back({start, page_end(start, length)});
  }
  return reinterpret_cast<void *>(result);
}

extern "C" int munmap(void *address, size_t length) {
  long result = syscall(SYS_munmap, address, length);
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  if (recording) {
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    forget(start, page_end(start, length));
  }
  return 0;
}

void fuzz_pages_begin() {
  recorded().clear();
  recording = true;
}

void fuzz_pages_release() {
  // The loop below also uses the raw system call, so forget never changes the list while it is
  // being walked.
  recording = false;
  for (const mapping &m : recorded())
    syscall(SYS_munmap, m.start, m.end - m.start);
  recorded().clear();
}
