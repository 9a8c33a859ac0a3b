// A process-wide free list of 64 KiB obstack chunks.
//
// Released 65536-byte chunks are kept on a singly linked list threaded through
// their first word and handed out again before the system allocator is asked.
// The pool only grows; its blocks are never returned to the system.
#pragma once

#include <cstddef>

constexpr size_t block_pool_block_size = 65536;

// Head of the free list (null when empty).
extern void *block_pool;

// A 65536-byte request takes the first free block when there is one; every
// other request is checked_malloc.  Never returns null.
void *block_pool_chunk_alloc(size_t size);
// CHUNK is an obstack chunk: one whose limit (its first word) lies exactly
// 65536 bytes after its start goes back to the pool; any other is freed.
void block_pool_chunk_free(void *chunk);
