/*
 * Recycles fixed-size obstack chunks through an intrusive last-in, first-out list and leaves other
 * sizes to malloc and free.
 */
#include "support/block-pool.h"

#include <cstdlib>

#include "support/alloc.h"

void *block_pool = nullptr;

void *block_pool_chunk_alloc(size_t size) {
  if (size == block_pool_block_size && block_pool != nullptr) {
    void *block = block_pool;
    block_pool = *static_cast<void **>(block);
    return block;
  }
  return checked_malloc(size);
}

void block_pool_chunk_free(void *chunk) {
  char *start = static_cast<char *>(chunk);
  // Read before the link is stored, because both occupy the first word.
  char *limit = *static_cast<char **>(chunk);
  if (limit == start + block_pool_block_size) {
    *static_cast<void **>(chunk) = block_pool;
    block_pool = chunk;
  } else {
    free(chunk);
  }
}
