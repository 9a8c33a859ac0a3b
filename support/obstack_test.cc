/*
 * Checks an obstack, a stack of objects carved out of chunks, against exact chunk sizes, counts
 * and addresses. All but one of the tests run in a fixture whose allocator notes the size and
 * address of each chunk in a log, so a test can tell whether growth opened a new chunk and whether
 * the old one was released. An object is built by growing it and closed by obstack_finish; freeing
 * an object also drops what was allocated after it. Tear-down frees the whole obstack and demands
 * that no logged chunk is left.
 */
#include "support/obstack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace velk;
// The C library declares a global struct obstack too; name ours explicitly.
using velk::obstack;

// A chunk allocator that records what it hands out and takes back.
struct chunk_log {
  std::vector<size_t> sizes;
  std::set<void *> live;
  int freed = 0;
  bool fail_next = false;
};
// The allocator callbacks get no user argument, so they reach the running test's log through this
// pointer.
chunk_log *current_log;

void *logged_alloc(size_t size) {
  // Fails before touching the log, so a refused request leaves no trace in sizes or live.
  if (current_log->fail_next)
    return nullptr;
  void *chunk = malloc(size);
  current_log->sizes.push_back(size);
  current_log->live.insert(chunk);
  return chunk;
}
void logged_free(void *chunk) {
  // Exactly one entry must go; a chunk freed twice or never handed out would erase none and fail
  // the test.
  EXPECT_EQ(current_log->live.erase(chunk), 1u);
  ++current_log->freed;
  free(chunk);
}

class ObstackTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The log must be in place before _obstack_begin, which allocates the first chunk at once. The
    // two zeros select the default chunk size and alignment.
    current_log = &log;
    _obstack_begin(&h, 0, 0, logged_alloc, logged_free);
  }
  void TearDown() override {
    // A null address frees every chunk, and this also works when a test has already done so.
    _obstack_free(&h, nullptr);
    EXPECT_TRUE(log.live.empty());
  }
  chunk_log log;
  obstack h;
};

TEST_F(ObstackTest, BeginUsesDefaults) {
  EXPECT_EQ(obstack_chunk_size(&h), 4064u);
  EXPECT_EQ(obstack_alignment_mask(&h), 15u);
  ASSERT_EQ(log.sizes, std::vector<size_t>{4064});
  EXPECT_EQ(_obstack_memory_used(&h), 4064u);
  EXPECT_TRUE(obstack_empty_p(&h));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(obstack_base(&h)) % 16, 0u);
  // The limit counts from the chunk's own start, so the 4064 bytes include its header.
  EXPECT_EQ(h.chunk_limit, reinterpret_cast<char *>(h.chunk) + 4064);
}

// The first chunk takes the 4000 bytes and 10 more, but not the next 90. The growing object is all
// the chunk holds, so nothing is left behind when it moves and the old chunk can go.
TEST_F(ObstackTest, ObjectThatOutgrowsAnEmptyChunkMovesAndFreesIt) {
  std::string text(4000, 'a');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + i % 26);
  obstack_grow(&h, text.data(), text.size());
  ASSERT_EQ(log.sizes.size(), 1u);
  obstack_grow(&h, "0123456789", 10);
  obstack_blank(&h, 90);
  // used 4010 + length 90 + mask 15 + 4010/8 + 100
  ASSERT_EQ(log.sizes, (std::vector<size_t>{4064, 4716}));
  EXPECT_EQ(log.freed, 1);
  EXPECT_EQ(_obstack_memory_used(&h), 4716u);
  // The new chunk takes the old one's place in the chain and so has no predecessor.
  EXPECT_EQ(h.chunk->prev, nullptr);
  char *object = static_cast<char *>(obstack_finish(&h));
  EXPECT_EQ(std::string(object, 4000), text);
  EXPECT_EQ(std::string(object + 4000, 10), "0123456789");
}

// A finished object shares the chunk with the growing one, so the old chunk has to survive the
// move, and both chunks count as used memory.
TEST_F(ObstackTest, ObjectThatOutgrowsAnOccupiedChunkKeepsIt) {
  char *first = static_cast<char *>(obstack_copy0(&h, "first", 5));
  std::string text(5000, 'z');
  obstack_grow(&h, text.data(), text.size());
  // The object had 0 bytes when it moved: the chunk size wins over 5000 + 15 + 100.
  ASSERT_EQ(log.sizes, (std::vector<size_t>{4064, 5115}));
  EXPECT_EQ(log.freed, 0);
  EXPECT_EQ(_obstack_memory_used(&h), 4064u + 5115u);
  char *second = static_cast<char *>(obstack_finish(&h));
  EXPECT_STREQ(first, "first");
  EXPECT_EQ(std::string(second, 5000), text);
  EXPECT_TRUE(_obstack_allocated_p(&h, first));
  EXPECT_TRUE(_obstack_allocated_p(&h, second));
}

TEST_F(ObstackTest, EmptyFinishedObjectKeepsItsChunk) {
  // A zero-length object sits at the chunk's start; moving the next object
  // must not release the chunk under it.
  void *empty = obstack_finish(&h);
  std::string text(6000, 'e');
  obstack_grow(&h, text.data(), text.size());
  EXPECT_EQ(log.freed, 0);
  EXPECT_EQ(log.sizes.size(), 2u);
  EXPECT_TRUE(_obstack_allocated_p(&h, empty));
}

TEST_F(ObstackTest, FinishAlignsTheNextObject) {
  // Odd lengths end off a 16-byte boundary; after 17 bytes, for example, the next object starts 32
  // bytes further on.
  for (size_t length : {1, 3, 16, 17, 31, 100}) {
    char *object = static_cast<char *>(obstack_alloc(&h, length));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u) << length;
    memset(object, 'x', length);
  }
}

TEST(Obstack, AlignmentsAndExtraArgument) {
  for (size_t alignment : {1, 8, 16, 64, 256}) {
    // Lambdas without captures convert to plain function pointers, so the counters travel through
    // the extra argument.
    struct arg_log {
      int allocs = 0, frees = 0;
    } arg;
    obstack h;
    _obstack_begin_1(
        &h, 1000, alignment,
        [](void *a, size_t size) {
          ++static_cast<arg_log *>(a)->allocs;
          return malloc(size);
        },
        [](void *a, void *chunk) {
          ++static_cast<arg_log *>(a)->frees;
          free(chunk);
        },
        &arg);
    EXPECT_EQ(obstack_alignment_mask(&h), alignment - 1);
    // The lengths run from 1 to 344 and add up to 8625 bytes, far more than one 1000-byte chunk,
    // so alignment is checked in later chunks too.
    for (int i = 0; i < 50; ++i) {
      char *object = static_cast<char *>(obstack_alloc(&h, static_cast<size_t>(i * 7 + 1)));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % alignment, 0u) << alignment << " " << i;
      memset(object, 'y', static_cast<size_t>(i * 7 + 1));
    }
    EXPECT_GT(arg.allocs, 1);
    _obstack_free(&h, nullptr);
    EXPECT_EQ(arg.allocs, arg.frees) << alignment;
  }
}

TEST_F(ObstackTest, FreeingTheFirstObjectEmptiesToTheFirstChunk) {
  void *first = obstack_alloc(&h, 10);
  void *first_chunk = h.chunk;
  // At most four objects of 1000 bytes fit in 4064, so this opens some 25 chunks.
  for (int i = 0; i < 100; ++i)
    obstack_alloc(&h, 1000);
  ASSERT_GT(log.sizes.size(), 10u);
  obstack_free(&h, first);
  EXPECT_EQ(h.chunk, first_chunk);
  EXPECT_EQ(log.live.size(), 1u);
  EXPECT_EQ(_obstack_memory_used(&h), 4064u);
  EXPECT_TRUE(obstack_empty_p(&h));
  EXPECT_EQ(obstack_base(&h), first);
  EXPECT_EQ(obstack_next_free(&h), first);
}

TEST_F(ObstackTest, FreeInsideTheCurrentChunkKeepsEarlierObjects) {
  char *a = static_cast<char *>(obstack_copy0(&h, "aa", 2));
  char *b = static_cast<char *>(obstack_copy0(&h, "bb", 2));
  obstack_copy0(&h, "cc", 2);
  // Frees "cc" along with b, and the next object starts at b's old address.
  obstack_free(&h, b);
  char *d = static_cast<char *>(obstack_copy0(&h, "dd", 2));
  EXPECT_EQ(d, b);
  EXPECT_STREQ(a, "aa");
  EXPECT_STREQ(d, "dd");
}

TEST_F(ObstackTest, FreeingEverythingLeavesAUsableObstack) {
  for (int i = 0; i < 20; ++i)
    obstack_alloc(&h, 1000);
  size_t chunks = log.sizes.size();
  _obstack_free(&h, nullptr);
  EXPECT_EQ(static_cast<size_t>(log.freed), chunks);
  EXPECT_TRUE(log.live.empty());
  EXPECT_TRUE(obstack_empty_p(&h));
  EXPECT_EQ(_obstack_memory_used(&h), 0u);
  // No chunk is left at this point, so the growth has to obtain a fresh one.
  char *again = static_cast<char *>(obstack_copy0(&h, "again", 5));
  EXPECT_STREQ(again, "again");
  EXPECT_TRUE(_obstack_allocated_p(&h, again));
  void *empty = obstack_finish(&h);
  EXPECT_NE(empty, nullptr);
}

// A chunk's range leaves out its first address, where the header lies, but takes in its limit,
// since an empty object finished in a full chunk has the limit as its address.
TEST_F(ObstackTest, AllocatedP) {
  char *object = static_cast<char *>(obstack_alloc(&h, 8));
  int local = 0;
  EXPECT_TRUE(_obstack_allocated_p(&h, object));
  EXPECT_TRUE(_obstack_allocated_p(&h, h.chunk_limit));
  EXPECT_FALSE(_obstack_allocated_p(&h, &local));
  EXPECT_FALSE(_obstack_allocated_p(&h, h.chunk_limit + 1));
  EXPECT_FALSE(_obstack_allocated_p(&h, reinterpret_cast<char *>(h.chunk)));
}

TEST_F(ObstackTest, GrowthHelpers) {
  obstack_1grow(&h, 'a');
  obstack_grow(&h, "bc", 2);
  obstack_grow0(&h, "de", 2);
  EXPECT_EQ(obstack_object_size(&h), 6u);
  EXPECT_STREQ(static_cast<char *>(obstack_finish(&h)), "abcde");
  int values[3] = {1, -2, 3};
  for (int v : values)
    obstack_int_grow(&h, v);
  // Comparing raw bytes shows that the ints lie side by side without padding.
  EXPECT_EQ(memcmp(obstack_finish(&h), values, sizeof values), 0);
  const char *pointers[2] = {"x", "y"};
  obstack_ptr_grow(&h, pointers[0]);
  obstack_ptr_grow(&h, pointers[1]);
  EXPECT_EQ(memcmp(obstack_finish(&h), pointers, sizeof pointers), 0);
  // The fast calls below do not check for space, so the room is reserved first.
  obstack_make_room(&h, 10000);
  EXPECT_GE(obstack_room(&h), 10000u);
  for (int i = 0; i < 10000; ++i)
    obstack_1grow_fast(&h, 'f');
  // A negative length shrinks the object: 10000 - 9990 leaves 10.
  obstack_blank_fast(&h, -9990);
  EXPECT_EQ(obstack_object_size(&h), 10u);
}

using ObstackDeathTest = ObstackTest;

// A stack address lies in no chunk. Each check dies in a child process, so this process keeps an
// intact obstack for the second check and for tear-down.
TEST_F(ObstackDeathTest, FreeingAForeignAddressAborts) {
  obstack_alloc(&h, 16);
  int local = 0;
  EXPECT_DEATH(obstack_free(&h, &local), "");
  // The end is an abort, not an orderly exit.
  EXPECT_EXIT(obstack_free(&h, &local), ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(ObstackDeathTest, FailedChunkAllocationCallsTheHandler) {
  log.fail_next = true;
  EXPECT_EXIT(obstack_blank(&h, 10000), ::testing::ExitedWithCode(1), "^memory exhausted\n$");
  // Exit code 7 tells this handler from the default one, which exits with 1. The handler is
  // global, so the default is put back afterwards.
  obstack_alloc_failed_handler = [] { _exit(7); };
  EXPECT_EXIT(obstack_blank(&h, 10000), ::testing::ExitedWithCode(7), "");
  obstack_alloc_failed_handler = obstack_out_of_memory;
  log.fail_next = false;
  // A length that overflows the size computation never reaches the allocator.
  obstack_blank(&h, 10);
  EXPECT_EXIT(obstack_blank(&h, SIZE_MAX - 5), ::testing::ExitedWithCode(1), "memory exhausted");
}

} // namespace
