// The backtrace reader's state and its memory services.
//
// The reader runs after an internal error, when the general heap may be the
// very thing that is broken, so it never touches it: every byte it needs comes
// from anonymous page mappings, recycled through a short free list kept inside
// the released blocks themselves.  The state is single-threaded and lives until
// the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

// Reports one frame: pc, file name and line (none and 0 when unknown) and the
// function name.  0 continues the walk, any other value stops it.
using trace_frame_callback = int (*)(void *data, uintptr_t pc, const char *filename, int lineno,
                                     const char *function);
// Reports a problem.  ERRNUM > 0 is the system error of a failed call named by
// MSG; 0 means MSG says it all; -1 means information is merely missing.
using trace_error_callback = void (*)(void *data, const char *msg, int errnum);
// The form in which symbol lookups report: the symbol containing pc, or none.
using trace_symbol_callback = void (*)(void *data, uintptr_t pc, const char *symname,
                                       uintptr_t symval, uintptr_t symsize);

struct trace_state;
struct dwarf_data;
struct elf_symbol_table;

using trace_fileline_fn = int (*)(trace_state *state, uintptr_t pc, trace_frame_callback callback,
                                  trace_error_callback error_callback, void *data);
using trace_syminfo_fn = void (*)(trace_state *state, uintptr_t pc, trace_symbol_callback callback,
                                  trace_error_callback error_callback, void *data);

// A released block, described inside itself.  Blocks too small to hold this
// are never kept.
struct trace_free_block {
  trace_free_block *next;
  size_t size;
};

constexpr size_t trace_free_list_limit = 16;
// Page-aligned blocks of at least this size go straight back to the system.
constexpr size_t trace_unmap_threshold = 65536;

struct trace_state {
  // Always none in this system: the executable is found through /proc.
  const char *executable_name;
  // The file/line lookup installed by the first walk; none until loaded.
  trace_fileline_fn fileline_fn;
  // Per-module DWARF data, new modules appended at the tail.
  dwarf_data *fileline_data;
  trace_syminfo_fn syminfo_fn;
  // Per-module symbol tables, new modules appended at the tail.
  elf_symbol_table *syminfo_data;
  // Set once loading the executable failed; never cleared.
  int fileline_initialization_failed;
  trace_free_block *freelist;
};

// A growable buffer: SIZE bytes in use at BASE, ALLOC spare bytes after them.
struct trace_vector {
  void *base;
  size_t size;
  size_t alloc;
};

// A new state whose storage comes from the state's own allocator, or none
// after "mmap" has been reported.
trace_state *trace_create_state(trace_error_callback error_callback);

// A block of at least SIZE bytes, aligned to 8, or none.  The error callback
// (when given) hears "mmap" with the system error when no memory could be had.
void *trace_alloc(trace_state *state, size_t size, trace_error_callback error_callback, void *data);
// Gives back a block of SIZE bytes (the size it was allocated with, or the
// size of a tail being returned).
void trace_free(trace_state *state, void *block, size_t size, trace_error_callback error_callback,
                void *data);

// SIZE new bytes at the end of VEC, or none (VEC unchanged).
void *trace_vector_grow(trace_state *state, size_t size, trace_error_callback error_callback,
                        void *data, trace_vector *vec);
// Gives the spare tail of VEC back; returns 1.
int trace_vector_release(trace_state *state, trace_vector *vec, trace_error_callback error_callback,
                         void *data);

// Sorts COUNT elements of SIZE bytes at BASE in place.  Not stable: equal
// elements end up in the order this particular partitioning gives, which the
// callers' tie-breaking rules rely on.
void trace_sort(void *base, size_t count, size_t size,
                int (*compare)(const void *, const void *));

// A read-only mapping of part of a file: DATA is the first byte asked for,
// BASE and LENGTH describe the whole page-aligned mapping.
struct trace_view {
  const void *data;
  void *base;
  size_t length;
};

// A view of a module's bytes, either mapped from its descriptor (RELEASE set:
// unmap it when done) or pointing into an image already in memory.
struct elf_view {
  trace_view view;
  int release;
};

// Opens FILENAME read-only and close-on-exec, without waiting (a FIFO does not
// block the open).  Returns the descriptor of a regular file, or -1 with
// *DOES_NOT_EXIST set (nothing reported) when the file is missing, not
// accessible or not a regular file, or -1 after reporting the file name with
// the system error.
int trace_open_file(const char *filename, trace_error_callback error_callback, void *data,
                    int *does_not_exist);
// Returns 1, or 0 after reporting "close".
int trace_close_file(int descriptor, trace_error_callback error_callback, void *data);

// Maps SIZE bytes at OFFSET of DESCRIPTOR.  Returns 1, or 0 after reporting
// "mmap".
int trace_map_view(int descriptor, uint64_t offset, uint64_t size,
                   trace_error_callback error_callback, void *data, trace_view *view);
void trace_unmap_view(trace_view *view, trace_error_callback error_callback, void *data);

// SIZE bytes at OFFSET of a module: mapped from DESCRIPTOR when IMAGE is none,
// else inside the IMAGE_SIZE bytes at IMAGE.  FILE_SIZE bounds a mapped view
// (reading a mapping past the end of its file faults).  Returns 1 or 0.
int elf_file_view(int descriptor, const unsigned char *image, size_t image_size,
                  uint64_t file_size, uint64_t offset, uint64_t size,
                  trace_error_callback error_callback, void *data, elf_view *view);
void elf_release_view(elf_view *view, trace_error_callback error_callback, void *data);

// Walks the calling thread's stack from the innermost frame outwards, skipping
// this function's own frame and SKIP more, and hands each frame's pc to the
// installed file/line lookup (loaded on first use), which calls
// FRAME_CALLBACK once per frame report.  A non-zero callback result stops the
// walk.
void trace_walk_full(trace_state *state, int skip, trace_frame_callback frame_callback,
                     trace_error_callback error_callback, void *data);
