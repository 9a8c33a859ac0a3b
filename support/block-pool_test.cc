#include "support/block-pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/obstack.h"

namespace {

using namespace velk;
// The C library declares a global struct obstack too; name ours explicitly.
using velk::obstack;

TEST(BlockPool, ReleasedBlockIsHandedOutAgain) {
  obstack h;
  obstack_begin(&h, 65536);
  void *chunk = h.chunk;
  EXPECT_EQ(h.chunk_limit, static_cast<char *>(chunk) + 65536);
  _obstack_free(&h, nullptr);
  EXPECT_EQ(block_pool, chunk);

  obstack again;
  obstack_begin(&again, 65536);
  EXPECT_EQ(static_cast<void *>(again.chunk), chunk);
  EXPECT_EQ(block_pool, nullptr);
  _obstack_free(&again, nullptr);
}

TEST(BlockPool, PoolIsLastInFirstOut) {
  obstack a, b;
  obstack_begin(&a, 65536);
  obstack_begin(&b, 65536);
  void *first = a.chunk, *second = b.chunk;
  _obstack_free(&a, nullptr);
  _obstack_free(&b, nullptr);
  EXPECT_EQ(block_pool_chunk_alloc(65536), second);
  EXPECT_EQ(block_pool_chunk_alloc(65536), first);
  // Both blocks are out of the pool now; give them back as chunks.
  for (void *block : {first, second}) {
    *static_cast<char **>(block) = static_cast<char *>(block) + 65536;
    block_pool_chunk_free(block);
  }
}

TEST(BlockPool, OtherSizesBypassThePool) {
  obstack h;
  obstack_begin(&h, 65536);
  void *pooled = h.chunk;
  _obstack_free(&h, nullptr);
  ASSERT_EQ(block_pool, pooled);

  // A general obstack asks for 4064 bytes: never a pool block.
  obstack general;
  obstack_init(&general);
  EXPECT_NE(static_cast<void *>(general.chunk), pooled);
  EXPECT_EQ(block_pool, pooled);
  // Its chunks go back to the system allocator, not into the pool.
  _obstack_free(&general, nullptr);
  EXPECT_EQ(block_pool, pooled);

  // An object that outgrows a 65536-byte chunk gets a larger, unpooled chunk;
  // the block it left goes back to the pool.
  obstack big;
  obstack_begin(&big, 65536);
  EXPECT_EQ(static_cast<void *>(big.chunk), pooled);
  obstack_blank(&big, 70000);
  EXPECT_EQ(block_pool, pooled);
  EXPECT_GT(_obstack_memory_used(&big), 70000u);
  _obstack_free(&big, nullptr);
  EXPECT_EQ(block_pool, pooled);
  void *taken = block_pool_chunk_alloc(65536);
  EXPECT_EQ(taken, pooled);
  *static_cast<char **>(taken) = static_cast<char *>(taken) + 65536;
  block_pool_chunk_free(taken);
}

} // namespace
