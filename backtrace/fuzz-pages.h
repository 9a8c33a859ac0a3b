// Page bookkeeping for the backtrace reader's fuzz targets.
//
// The reader keeps what it maps for the life of its state, and a fuzz
// target's state lives for one input.  Linked into a target, this file puts
// itself in front of mmap and munmap: between fuzz_pages_begin and
// fuzz_pages_release every mapping, of memory or of a file, is recorded (and
// forgotten as it is unmapped), and the release gives what remains back to
// the system.
#pragma once

void fuzz_pages_begin();
void fuzz_pages_release();

// Releases the pages of the current input when it goes out of scope.
struct fuzz_pages_scope {
  fuzz_pages_scope() { fuzz_pages_begin(); }
  ~fuzz_pages_scope() { fuzz_pages_release(); }
  fuzz_pages_scope(const fuzz_pages_scope &) = delete;
  fuzz_pages_scope &operator=(const fuzz_pages_scope &) = delete;
};
