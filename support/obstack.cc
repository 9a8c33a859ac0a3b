/*
 * Implements the slower obstack operations: setting one up, moving the growing object to a new
 * chunk, releasing chunks and querying them. Chunks form a list from newest to oldest through
 * prev, with h->chunk the newest and h->chunk_limit a copy of its limit. The inline functions in
 * the header work inside the current chunk and call in here when room runs out or an object to
 * free lies elsewhere.
 */
#include "support/obstack.h"

#include <cstdio>
#include <cstdlib>

#include "support/alloc.h"

namespace velk {

void (*obstack_alloc_failed_handler)() = obstack_out_of_memory;

void obstack_out_of_memory() {
  fprintf(stderr, "%s\n", "memory exhausted");
  fatal_exit();
}

namespace {

// Rounds up to a multiple of mask + 1: with mask 15, contents starting at 0x1018 move to 0x1020.
char *aligned_contents(obstack_chunk *chunk, size_t mask) {
  uintptr_t start = reinterpret_cast<uintptr_t>(chunk) + sizeof(obstack_chunk);
  return reinterpret_cast<char *>((start + mask) & ~static_cast<uintptr_t>(mask));
}

obstack_chunk *call_chunkfun(obstack *h, size_t size) {
  // use_extra_arg tells which union member was stored; the other would be called with the wrong
  // arguments.
  void *chunk = h->use_extra_arg ? h->chunkfun.with_arg(h->extra_arg, size) : h->chunkfun.plain(size);
  return static_cast<obstack_chunk *>(chunk);
}

void call_freefun(obstack *h, obstack_chunk *chunk) {
  if (h->use_extra_arg)
    h->freefun.with_arg(h->extra_arg, chunk);
  else
    h->freefun.plain(chunk);
}

[[noreturn]] void allocation_failed(obstack *h) {
  h->alloc_failed = 1;
  obstack_alloc_failed_handler();
  abort(); // the handler must not return
}

int begin_common(obstack *h, size_t size, size_t alignment) {
  if (size == 0)
    size = obstack_default_chunk_size;
  if (alignment == 0)
    alignment = obstack_default_alignment;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;
  // The chunk must at least hold its header and the alignment padding.
  if (size < sizeof(obstack_chunk) + h->alignment_mask)
    h->chunk_size = size = sizeof(obstack_chunk) + h->alignment_mask;
  obstack_chunk *chunk = call_chunkfun(h, size);
  if (chunk == nullptr)
    allocation_failed(h);
  h->chunk = chunk;
  h->next_free = h->object_base = aligned_contents(chunk, h->alignment_mask);
  h->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + size;
  chunk->prev = nullptr;
  return 1;
}

} // namespace

int _obstack_begin(obstack *h, size_t size, size_t alignment, obstack_chunk_alloc_function chunkfun,
                   obstack_chunk_free_function freefun) {
  h->chunkfun.plain = chunkfun;
  h->freefun.plain = freefun;
  h->extra_arg = nullptr;
  h->use_extra_arg = 0;
  return begin_common(h, size, alignment);
}

int _obstack_begin_1(obstack *h, size_t size, size_t alignment,
                     obstack_chunk_alloc_arg_function chunkfun,
                     obstack_chunk_free_arg_function freefun, void *arg) {
  h->chunkfun.with_arg = chunkfun;
  h->freefun.with_arg = freefun;
  h->extra_arg = arg;
  h->use_extra_arg = 1;
  return begin_common(h, size, alignment);
}

void _obstack_newchunk(obstack *h, size_t length) {
  obstack_chunk *old_chunk = h->chunk;
  size_t used = static_cast<size_t>(h->next_free - h->object_base);
  size_t needed, new_size;
  // Room for the object, the new bytes and alignment, plus an eighth of the object and 100 bytes,
  // which also cover the chunk header. With used = 8000, length = 1000 and mask 15 this gives 9015
  // + 1100 = 10115. An overflow counts as a failed allocation instead of wrapping to a small
  // chunk.
  if (__builtin_add_overflow(used, length, &needed) ||
      __builtin_add_overflow(needed, h->alignment_mask, &needed) ||
      __builtin_add_overflow(needed, used / 8 + 100, &new_size))
    allocation_failed(h);
  if (new_size < h->chunk_size)
    new_size = h->chunk_size;

  obstack_chunk *new_chunk = call_chunkfun(h, new_size);
  if (new_chunk == nullptr)
    allocation_failed(h);
  h->chunk = new_chunk;
  new_chunk->prev = old_chunk;
  new_chunk->limit = h->chunk_limit = reinterpret_cast<char *>(new_chunk) + new_size;

  char *object_base = aligned_contents(new_chunk, h->alignment_mask);
  // After everything was released object_base is null, and memcpy needs valid pointers even for
  // zero bytes.
  if (used)
    memcpy(object_base, h->object_base, used);

  // An old chunk that held nothing but this object is no longer needed.
  if (old_chunk && !h->maybe_empty_object &&
      h->object_base == aligned_contents(old_chunk, h->alignment_mask)) {
    // The copy has to come first, as it reads from the old chunk. A possible zero-length object
    // keeps that chunk alive, since its address may equal object_base and still be in use.
    new_chunk->prev = old_chunk->prev;
    call_freefun(h, old_chunk);
  }

  h->object_base = object_base;
  h->next_free = object_base + used;
  h->maybe_empty_object = 0;
}

void _obstack_free(obstack *h, void *object) {
  uintptr_t address = reinterpret_cast<uintptr_t>(object);
  obstack_chunk *chunk = h->chunk;
  // An address equal to limit belongs to the chunk, since obstack_finish can leave the next object
  // at the very end. For null the first test holds for every chunk, so all are freed.
  while (chunk != nullptr && (reinterpret_cast<uintptr_t>(chunk) >= address ||
                              reinterpret_cast<uintptr_t>(chunk->limit) < address)) {
    obstack_chunk *prev = chunk->prev;
    call_freefun(h, chunk);
    chunk = prev;
    // _obstack_newchunk cleared the flag on leaving the older chunk, so whether that chunk holds a
    // zero-length object is no longer known.
    h->maybe_empty_object = 1;
  }
  if (chunk != nullptr) {
    h->chunk = chunk;
    h->object_base = h->next_free = static_cast<char *>(object);
    h->chunk_limit = chunk->limit;
  } else if (object != nullptr) {
    abort();
  } else {
    // Everything is released; leave no pointer into freed chunks behind.
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}

int _obstack_allocated_p(obstack *h, void *object) {
  uintptr_t address = reinterpret_cast<uintptr_t>(object);
  for (obstack_chunk *chunk = h->chunk; chunk != nullptr; chunk = chunk->prev) {
    uintptr_t start = reinterpret_cast<uintptr_t>(chunk) + sizeof(obstack_chunk);
    if (address >= start && address <= reinterpret_cast<uintptr_t>(chunk->limit))
      return 1;
  }
  return 0;
}

// Headers, padding and unused space count too.
size_t _obstack_memory_used(obstack *h) {
  size_t total = 0;
  for (obstack_chunk *chunk = h->chunk; chunk != nullptr; chunk = chunk->prev)
    total += static_cast<size_t>(chunk->limit - reinterpret_cast<char *>(chunk));
  return total;
}

} // namespace velk
