// The backtrace reader's state and its page allocator.
#include "backtrace/state.h"

#include "backtrace/elf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

size_t page_size() {
  static size_t size = static_cast<size_t>(getpagesize());
  return size;
}

// UNIT must be a power of two: 13 with unit 8 gives 16. The sum wraps for N close to the type's
// maximum, so callers bound their sizes first.
constexpr size_t round_up(size_t n, size_t unit) { return (n + unit - 1) & ~(unit - 1); }

// Puts BLOCK on the free list: too small to describe itself, it is lost; with
// the list full, the smaller of BLOCK and the list's smallest block is lost.
void free_list_insert(trace_state *state, void *block, size_t size) {
  if (size < sizeof(trace_free_block))
    return;
  size_t count = 0;
  trace_free_block **smallest = nullptr;
  // P is the link that leads to a block rather than the block itself, so the smallest one can be
  // unlinked later without knowing its predecessor.
  for (trace_free_block **p = &state->freelist; *p != nullptr; p = &(*p)->next) {
    ++count;
    if (smallest == nullptr || (*p)->size < (*smallest)->size)
      smallest = p;
  }
  if (count >= trace_free_list_limit) {
    if (size <= (*smallest)->size)
      return;
    *smallest = (*smallest)->next;
  }
  // The list entry is written into the freed memory itself, so the block's first bytes are
  // overwritten and nobody may read it any more. New entries go to the front, where the first-fit
  // search meets them first.
  auto *entry = static_cast<trace_free_block *>(block);
  entry->next = state->freelist;
  entry->size = size;
  state->freelist = entry;
}

}  // namespace

// The zeroed local state serves as the allocator for its own storage. The allocation leaves the
// rest of its page on the local free list, so the copy must come after it, or that remainder would
// be lost.
trace_state *trace_create_state(trace_error_callback error_callback) {
  trace_state local;
  std::memset(&local, 0, sizeof local);
  void *storage = trace_alloc(&local, sizeof local, error_callback, nullptr);
  if (storage == nullptr)
    return nullptr;
  std::memcpy(storage, &local, sizeof local);
  return static_cast<trace_state *>(storage);
}

// The memory is not cleared: a recycled block still holds old bytes, so callers must initialize
// what they read. A zero size is treated as one byte, which keeps null for failure alone.
void *trace_alloc(trace_state *state, size_t size, trace_error_callback error_callback,
                  void *data) {
  if (size == 0)
    size = 1;
  // First fit from the free list; the unused remainder goes back on it.
  for (trace_free_block **p = &state->freelist; *p != nullptr; p = &(*p)->next) {
    trace_free_block *block = *p;
    if (block->size < size)
      continue;
    *p = block->next;
    // Sizes are handed out in steps of 8 to keep later blocks aligned: 20 bytes taken from a block
    // of 64 use 24, and 40 go back. The block is unlinked first, because the insert changes the
    // list.
    size_t rounded = round_up(size, 8);
    if (block->size > rounded)
      free_list_insert(state, reinterpret_cast<char *>(block) + rounded, block->size - rounded);
    return block;
  }

  size_t page = page_size();
  // Keeps the rounding to whole pages from wrapping to a small length.
  if (size > SIZE_MAX - page) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", ENOMEM);
    return nullptr;
  }
  size_t length = round_up(size, page);
  void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", errno);
    return nullptr;
  }
  // The tail of the last page is kept for later requests: 5000 bytes map 8192 with 4096-byte
  // pages, and 3192 go on the free list. The tail is shorter than a page, so trace_free never
  // unmaps it.
  size_t rounded = round_up(size, 8);
  if (rounded < length)
    trace_free(state, static_cast<char *>(mapping) + rounded, length - rounded, error_callback,
               data);
  return mapping;
}

void trace_free(trace_state *state, void *block, size_t size, trace_error_callback error_callback,
                void *data) {
  size_t page = page_size();
  // Only a large block made of whole pages can go back to the system, as munmap would otherwise
  // take neighbouring blocks on the same page with it.
  if (size >= trace_unmap_threshold && (reinterpret_cast<uintptr_t>(block) & (page - 1)) == 0 &&
      (size & (page - 1)) == 0) {
    // If unmapping fails, the block is still mapped and goes on the free list below.
    if (munmap(block, size) == 0)
      return;
  }
  free_list_insert(state, block, size);
}

// Appends SIZE bytes and returns where they start. The vector's alloc counts the spare bytes
// behind its contents, not the total. Growth may move the contents, so earlier pointers into them
// do not survive a later call.
void *trace_vector_grow(trace_state *state, size_t size, trace_error_callback error_callback,
                        void *data, trace_vector *vec) {
  if (size > vec->alloc) {
    size_t page = page_size();
    if (size > SIZE_MAX / 32 - vec->size) {
      if (error_callback != nullptr)
        error_callback(data, "mmap", ENOMEM);
      return nullptr;
    }
    // The first growth makes room for 16 entries, later ones double: 24-byte entries get 384
    // bytes, and the 17th needs 408 and gets 816. Below a page the capacity stops at one page;
    // above it, it is rounded up to whole pages, so 5000 gives 12288 with 4096-byte pages.
    size_t need = vec->size + size;
    size_t capacity;
    if (vec->size == 0)
      capacity = 16 * size;
    else if (need < page)
      capacity = need * 2 < page ? need * 2 : page;
    else
      capacity = round_up(need * 2, page);
    void *base = trace_alloc(state, capacity, error_callback, data);
    if (base == nullptr)
      return nullptr;
    // The copy must precede the free, which writes a list entry into the old block. The old
    // block's full extent is its used plus its spare bytes.
    if (vec->base != nullptr) {
      std::memcpy(base, vec->base, vec->size);
      trace_free(state, vec->base, vec->size + vec->alloc, error_callback, data);
    }
    vec->base = base;
    vec->alloc = capacity - vec->size;
  }
  void *result = static_cast<char *>(vec->base) + vec->size;
  vec->size += size;
  vec->alloc -= size;
  return result;
}

// Ends growth and gives back the unused tail from the next multiple of 8: 20 bytes used and 44
// spare keep 24 and free 40. An empty vector gives up its whole block, so its base becomes null.
int trace_vector_release(trace_state *state, trace_vector *vec, trace_error_callback error_callback,
                         void *data) {
  if (vec->base != nullptr) {
    size_t kept = round_up(vec->size, 8);
    size_t total = vec->size + vec->alloc;
    if (kept < total)
      trace_free(state, static_cast<char *>(vec->base) + kept, total - kept, error_callback, data);
    if (vec->size == 0)
      vec->base = nullptr;
  }
  // With no spare bytes left, a later growth copies to a new block instead of writing into the
  // released tail.
  vec->alloc = 0;
  return 1;
}

int trace_open_file(const char *filename, trace_error_callback error_callback, void *data,
                    int *does_not_exist) {
  *does_not_exist = 0;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; the flag does nothing to a regular file, which is all that is read.
  int descriptor = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    // A missing or unreadable file is not reported, only flagged, so that the caller can try
    // another name. Other failures are reported here, and callers need not do it again.
    if (errno == ENOENT || errno == EACCES)
      *does_not_exist = 1;
    else if (error_callback != nullptr)
      error_callback(data, filename, errno);
    return -1;
  }
  // A FIFO, device, socket or directory is nothing to map: it counts as
  // missing, so that a search moves on to its next candidate.
  struct stat st;
  if (fstat(descriptor, &st) < 0 || !S_ISREG(st.st_mode)) {
    close(descriptor);
    *does_not_exist = 1;
    return -1;
  }
  // Also for systems whose open ignores the flag.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int trace_close_file(int descriptor, trace_error_callback error_callback, void *data) {
  if (close(descriptor) < 0) {
    if (error_callback != nullptr)
      error_callback(data, "close", errno);
    return 0;
  }
  return 1;
}

// A mapping must start on a page boundary, so it begins at the page holding OFFSET. For offset
// 5000 and size 100 with 4096-byte pages, it starts at 4096, covers 4096 bytes, and the data lies
// 904 bytes in.
int trace_map_view(int descriptor, uint64_t offset, uint64_t size,
                   trace_error_callback error_callback, void *data, trace_view *view) {
  uint64_t page = page_size();
  uint64_t inpage = offset % page;
  uint64_t start = offset - inpage;
  // The first test keeps the rounding below from wrapping, the second keeps the start within a
  // signed file offset.
  if (size > SIZE_MAX - page - inpage || start > static_cast<uint64_t>(INT64_MAX)) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", EOVERFLOW);
    return 0;
  }
  // An empty view at a page boundary rounds to zero, a length mmap refuses, so it gets one page.
  size_t length = round_up(static_cast<size_t>(size + inpage), page);
  if (length == 0)
    length = page;
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, static_cast<off_t>(start));
  if (map == MAP_FAILED) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", errno);
    return 0;
  }
  // The data pointer may lie inside a page, so the base and length are kept apart for munmap.
  view->data = static_cast<char *>(map) + inpage;
  view->base = map;
  view->length = length;
  return 1;
}

void trace_unmap_view(trace_view *view, trace_error_callback error_callback, void *data) {
  if (munmap(view->base, view->length) < 0 && error_callback != nullptr)
    error_callback(data, "munmap", errno);
}

int elf_file_view(int descriptor, const unsigned char *image, size_t image_size,
                  uint64_t file_size, uint64_t offset, uint64_t size,
                  trace_error_callback error_callback, void *data, elf_view *view) {
  if (image == nullptr) {
    // Comparing against the remainder avoids an offset plus size that wraps. The check comes
    // before mapping because pages wholly past the end of a file can be mapped but fault when
    // read.
    if (offset > file_size || size > file_size - offset) {
      if (error_callback != nullptr)
        error_callback(data, "out of range for ELF file", 0);
      return 0;
    }
    if (!trace_map_view(descriptor, offset, size, error_callback, data, &view->view))
      return 0;
    view->release = 1;
    return 1;
  }
  if (offset > image_size || size > image_size - offset) {
    if (error_callback != nullptr)
      error_callback(data, "out of range for in-memory file", 0);
    return 0;
  }
  // The view points into the caller's image without a copy, so the image must outlive it. With
  // release at 0, elf_release_view leaves it alone.
  view->view.data = image + offset;
  view->view.base = nullptr;
  view->view.length = 0;
  view->release = 0;
  return 1;
}

void elf_release_view(elf_view *view, trace_error_callback error_callback, void *data) {
  if (view->release)
    trace_unmap_view(&view->view, error_callback, data);
  // Cleared so that a second release does not unmap the same range again.
  view->release = 0;
}

namespace {

// What one walk carries from frame to frame.
struct walk_record {
  // Frames still to pass over before the first report.
  int skip;
  trace_state *state;
  trace_frame_callback callback;
  trace_error_callback error_callback;
  void *data;
  // The latest callback result; a nonzero value ends the walk.
  int result;
  int can_alloc;
};

// Loads the executable and every loaded object on the first frame that needs
// them.  Returns 1 when a file/line lookup is installed.
int load_executable(trace_state *state, trace_error_callback error_callback, void *data) {
  // A failed load is remembered: later calls report it again without another attempt at reading
  // the files.
  if (state->fileline_initialization_failed) {
    if (error_callback != nullptr)
      error_callback(data, "failed to read executable information", -1);
    return 0;
  }
  if (state->fileline_fn != nullptr)
    return 1;

  int failed = 0;
  int descriptor = -1;
  const char *filename = nullptr;
  char process_name[64];
  // Tries the name the state was given, then the paths under /proc, and stops at the first file
  // that opens.
  for (int pass = 0; pass < 4 && descriptor < 0; ++pass) {
    switch (pass) {
    case 0:
      filename = state->executable_name;
      break;
    case 1:
      filename = "/proc/self/exe";
      break;
    case 2:
      filename = "/proc/curproc/file";
      break;
    default:
      snprintf(process_name, sizeof process_name, "/proc/%ld/object/a.out",
               static_cast<long>(getpid()));
      filename = process_name;
      break;
    }
    if (filename == nullptr)
      continue;
    int does_not_exist;
    descriptor = trace_open_file(filename, error_callback, data, &does_not_exist);
    // The file is there but could not be opened, which trace_open_file has already reported, so
    // the search ends here.
    if (descriptor < 0 && !does_not_exist) {
      failed = 1;
      break;
    }
  }
  if (!failed && descriptor < 0) {
    if (error_callback != nullptr) {
      if (state->executable_name != nullptr)
        error_callback(data, state->executable_name, ENOENT);
      else
        error_callback(data, "framewalk could not find executable to open", 0);
    }
    failed = 1;
  }

  // The fallback lookup stays in place unless a module with DWARF data replaces it.
  trace_fileline_fn fileline_fn = elf_no_debug_fileline;
  int found_sym = 0;
  int found_dwarf = 0;
  if (!failed) {
    int loaded = elf_load_module(state, filename, descriptor, nullptr, 0, 0, nullptr,
                                 error_callback, data, &fileline_fn, &found_sym, &found_dwarf,
                                 nullptr, 1, 0, nullptr, 0);
    if (loaded == 0) {
      failed = 1;
    } else {
      // A result of 1 means the loader has closed the descriptor, so -1 tells the visitor not to
      // use it. A result of -1 means a position-independent executable: its descriptor is still
      // open, and the visitor loads it at its real address.
      if (loaded == 1)
        descriptor = -1;
      elf_visit_loaded_objects(state, filename, descriptor, error_callback, data, &fileline_fn,
                               &found_sym, &found_dwarf);
      // Comes last, since the flags and the lookup are final only after every module has been
      // seen. It also sets fileline_fn, which makes later calls return early.
      elf_install_lookups(state, found_sym, fileline_fn);
    }
  }
  if (failed) {
    state->fileline_initialization_failed = 1;
    return 0;
  }
  return 1;
}

_Unwind_Reason_Code trace_unwind_frame(_Unwind_Context *context, void *argument) {
  auto *walk = static_cast<walk_record *>(argument);
  int before_insn = 0;
  // The flag is set when the address is that of an instruction yet to run, as in a frame
  // interrupted by a signal. Such an address is used as it is.
  uintptr_t pc = _Unwind_GetIPInfo(context, &before_insn);
  // Skipped frames return before anything is loaded, so a walk made up of skipped frames reads no
  // files.
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  // The return address lies after the call; step back into it.
  if (!before_insn)
    --pc;
  if (!walk->can_alloc) {
    walk->result = walk->callback(walk->data, pc, nullptr, 0, nullptr);
  } else if (!load_executable(walk->state, walk->error_callback, walk->data)) {
    walk->result = 0;
  } else {
    walk->result = walk->state->fileline_fn(walk->state, pc, walk->callback, walk->error_callback,
                                            walk->data);
  }
  return walk->result != 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

__attribute__((noinline)) void trace_walk_full(trace_state *state, int skip,
                                               trace_frame_callback frame_callback,
                                               trace_error_callback error_callback, void *data) {
  walk_record walk;
  // One more than asked for, to pass over this function's own frame: with SKIP 0 the first report
  // is for the caller. This relies on the function not being inlined.
  walk.skip = skip + 1;
  walk.state = state;
  walk.callback = frame_callback;
  walk.error_callback = error_callback;
  walk.data = data;
  walk.result = 0;
  // Without memory the frames are still reported, with their pc alone.
  void *probe = trace_alloc(state, 4096, nullptr, nullptr);
  // The probe is only a test and is given back at once, so that loading can use the same memory.
  walk.can_alloc = probe != nullptr;
  if (probe != nullptr)
    trace_free(state, probe, 4096, nullptr, nullptr);
  _Unwind_Backtrace(trace_unwind_frame, &walk);
  // Keeps this frame from becoming a tail call, so that it is the one skipped.
  asm volatile("" ::: "memory");
}
