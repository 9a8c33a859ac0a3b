// Obstacks: growing-object arenas.
//
// Bytes are appended to the object at the end of the current chunk, the object
// is finished in place, and objects are freed in stack order: freeing an
// object releases it and everything allocated after it.  The functions carry
// the names the C library uses for its own obstacks, so they live in the
// velk namespace where they can never interpose the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/block-pool.h"

namespace velk {

// Every chunk starts with this header; its contents begin at the first
// address after it that satisfies the obstack's alignment.
struct obstack_chunk {
  char *limit;         // one past the chunk's end
  obstack_chunk *prev; // the chunk before it, or null
};

using obstack_chunk_alloc_function = void *(*)(size_t size);
using obstack_chunk_free_function = void (*)(void *chunk);
using obstack_chunk_alloc_arg_function = void *(*)(void *arg, size_t size);
using obstack_chunk_free_arg_function = void (*)(void *arg, void *chunk);

struct obstack {
  size_t chunk_size;     // default size of a new chunk
  obstack_chunk *chunk;  // current chunk
  char *object_base;     // start of the object being built
  char *next_free;       // end of the object being built
  char *chunk_limit;     // end of the current chunk
  union {
    size_t i;
    void *p;
  } temp;                // scratch word for the growth helpers
  size_t alignment_mask; // alignment - 1
  union {
    obstack_chunk_alloc_function plain;
    obstack_chunk_alloc_arg_function with_arg;
  } chunkfun;
  union {
    obstack_chunk_free_function plain;
    obstack_chunk_free_arg_function with_arg;
  } freefun;
  void *extra_arg;
  unsigned use_extra_arg : 1;      // the chunk functions take extra_arg first
  unsigned maybe_empty_object : 1; // a chunk may hold a zero-length object
  unsigned alloc_failed : 1;       // a chunk allocation failed
};

constexpr size_t obstack_default_chunk_size = 4064;
constexpr size_t obstack_default_alignment = 16;

// Called when a chunk cannot be allocated; it must not return.
extern void (*obstack_alloc_failed_handler)();
// The default handler: "memory exhausted" on standard error, exit status 1.
[[noreturn]] void obstack_out_of_memory();

// SIZE 0 means 4064, ALIGNMENT 0 means 16 (it must be a power of two).
// Allocates the first chunk and returns 1.
int _obstack_begin(obstack *h, size_t size, size_t alignment, obstack_chunk_alloc_function chunkfun,
                   obstack_chunk_free_function freefun);
int _obstack_begin_1(obstack *h, size_t size, size_t alignment,
                     obstack_chunk_alloc_arg_function chunkfun,
                     obstack_chunk_free_arg_function freefun, void *arg);
// Moves the growing object to a new chunk with room for LENGTH more bytes.
void _obstack_newchunk(obstack *h, size_t length);
// Releases everything allocated at or after OBJECT; null releases everything
// (the obstack stays usable: the next growth takes a fresh chunk).  An
// address in none of the chunks aborts the process.
void _obstack_free(obstack *h, void *object);
// Nonzero when OBJECT lies inside one of the chunks.
int _obstack_allocated_p(obstack *h, void *object);
// Sum of the sizes of all chunks.
size_t _obstack_memory_used(obstack *h);

// The general form: 4064-byte chunks, alignment 16, from the block pool.
inline int obstack_init(obstack *h) {
  return _obstack_begin(h, 0, 0, block_pool_chunk_alloc, block_pool_chunk_free);
}
// The same with a caller-given chunk size (65536 keeps whole pool blocks).
inline int obstack_begin(obstack *h, size_t size) {
  return _obstack_begin(h, size, 0, block_pool_chunk_alloc, block_pool_chunk_free);
}
inline int obstack_specify_allocation(obstack *h, size_t size, size_t alignment,
                                      obstack_chunk_alloc_function chunkfun,
                                      obstack_chunk_free_function freefun) {
  return _obstack_begin(h, size, alignment, chunkfun, freefun);
}

inline char *obstack_base(const obstack *h) { return h->object_base; }
inline char *obstack_next_free(const obstack *h) { return h->next_free; }
inline size_t obstack_object_size(const obstack *h) {
  return static_cast<size_t>(h->next_free - h->object_base);
}
inline size_t obstack_room(const obstack *h) {
  return static_cast<size_t>(h->chunk_limit - h->next_free);
}
inline size_t obstack_chunk_size(const obstack *h) { return h->chunk_size; }
inline size_t obstack_alignment_mask(const obstack *h) { return h->alignment_mask; }
inline bool obstack_empty_p(const obstack *h) {
  if (h->chunk == nullptr)
    return true;
  uintptr_t contents = reinterpret_cast<uintptr_t>(h->chunk) + sizeof(obstack_chunk);
  contents = (contents + h->alignment_mask) & ~static_cast<uintptr_t>(h->alignment_mask);
  return h->chunk->prev == nullptr && h->next_free == reinterpret_cast<char *>(contents);
}
inline size_t obstack_memory_used(obstack *h) { return _obstack_memory_used(h); }

// Make sure LENGTH more bytes fit without moving the object again.
inline void obstack_make_room(obstack *h, size_t length) {
  if (obstack_room(h) < length)
    _obstack_newchunk(h, length);
}
inline void obstack_grow(obstack *h, const void *data, size_t length) {
  obstack_make_room(h, length);
  if (length)
    memcpy(h->next_free, data, length);
  h->next_free += length;
}
// Grow by LENGTH bytes and a NUL.
inline void obstack_grow0(obstack *h, const void *data, size_t length) {
  obstack_make_room(h, length + 1);
  if (length)
    memcpy(h->next_free, data, length);
  h->next_free += length;
  *h->next_free++ = '\0';
}
inline void obstack_1grow(obstack *h, char c) {
  obstack_make_room(h, 1);
  *h->next_free++ = c;
}
inline void obstack_1grow_fast(obstack *h, char c) { *h->next_free++ = c; }
inline void obstack_ptr_grow(obstack *h, const void *pointer) {
  obstack_grow(h, &pointer, sizeof pointer);
}
inline void obstack_int_grow(obstack *h, int value) { obstack_grow(h, &value, sizeof value); }
// Grow by LENGTH uninitialised bytes.
inline void obstack_blank(obstack *h, size_t length) {
  obstack_make_room(h, length);
  h->next_free += length;
}
inline void obstack_blank_fast(obstack *h, ptrdiff_t length) { h->next_free += length; }

// Finish the growing object and return its address; the next object starts at
// the next aligned address.
inline void *obstack_finish(obstack *h) {
  if (h->chunk == nullptr)
    _obstack_newchunk(h, 0);
  if (h->next_free == h->object_base)
    h->maybe_empty_object = 1;
  char *value = h->object_base;
  uintptr_t next = reinterpret_cast<uintptr_t>(h->next_free);
  next = (next + h->alignment_mask) & ~static_cast<uintptr_t>(h->alignment_mask);
  h->next_free = next > reinterpret_cast<uintptr_t>(h->chunk_limit) ? h->chunk_limit
                                                                    : reinterpret_cast<char *>(next);
  h->object_base = h->next_free;
  return value;
}
inline void *obstack_alloc(obstack *h, size_t length) {
  obstack_blank(h, length);
  return obstack_finish(h);
}
inline void *obstack_copy(obstack *h, const void *data, size_t length) {
  obstack_grow(h, data, length);
  return obstack_finish(h);
}
inline void *obstack_copy0(obstack *h, const void *data, size_t length) {
  obstack_grow0(h, data, length);
  return obstack_finish(h);
}
inline void obstack_free(obstack *h, void *object) {
  uintptr_t address = reinterpret_cast<uintptr_t>(object);
  if (address > reinterpret_cast<uintptr_t>(h->chunk) &&
      address < reinterpret_cast<uintptr_t>(h->chunk_limit))
    h->next_free = h->object_base = static_cast<char *>(object);
  else
    _obstack_free(h, object);
}

} // namespace velk
