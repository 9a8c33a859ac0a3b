#include "backtrace/state.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

size_t page() { return static_cast<size_t>(getpagesize()); }

size_t free_count(const trace_state &s) {
  size_t n = 0;
  for (trace_free_block *b = s.freelist; b != nullptr; b = b->next)
    ++n;
  return n;
}

bool mapped(void *p) {
  unsigned char vec;
  return mincore(p, page(), &vec) == 0;
}

// Blocks carved from one fresh mapping, so that the tests decide what the
// free list holds.
struct arena {
  unsigned char *base;
  size_t size;
  explicit arena(size_t n) : size(n) {
    base = static_cast<unsigned char *>(
        mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~arena() { munmap(base, size); }
};

TEST(TraceAlloc, FirstRequestMapsAPageAndKeepsTheRest) {
  trace_state s{};
  auto *p = static_cast<unsigned char *>(trace_alloc(&s, 100, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page(), 0u);
  ASSERT_EQ(free_count(s), 1u);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(s.freelist), p + 104);
  EXPECT_EQ(s.freelist->size, page() - 104);
  // The next request is served from that remainder.
  auto *q = static_cast<unsigned char *>(trace_alloc(&s, 8, nullptr, nullptr));
  EXPECT_EQ(q, p + 104);
  EXPECT_EQ(s.freelist->size, page() - 112);
}

TEST(TraceAlloc, CreatedStateStartsWithThePageRemainder) {
  trace_state *s = trace_create_state(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->executable_name, nullptr);
  EXPECT_EQ(s->fileline_fn, nullptr);
  ASSERT_EQ(free_count(*s), 1u);
  size_t used = (sizeof(trace_state) + 7) & ~size_t{7};
  EXPECT_EQ(reinterpret_cast<unsigned char *>(s->freelist),
            reinterpret_cast<unsigned char *>(s) + used);
}

TEST(TraceFree, SmallBlocksAreLostFromSixteenBytesOnKept) {
  arena a(page());
  trace_state s{};
  trace_free(&s, a.base, 15, nullptr, nullptr);
  EXPECT_EQ(free_count(s), 0u);
  trace_free(&s, a.base + 64, 16, nullptr, nullptr);
  ASSERT_EQ(free_count(s), 1u);
  EXPECT_EQ(s.freelist->size, 16u);
}

TEST(TraceFree, FullListKeepsTheSixteenLargest) {
  arena a(page() * 4);
  trace_state s{};
  for (size_t i = 0; i < trace_free_list_limit; ++i)
    trace_free(&s, a.base + i * 128, 32 + 8 * i, nullptr, nullptr);
  ASSERT_EQ(free_count(s), 16u);
  // Not larger than the smallest (32 bytes): the new block is lost.
  trace_free(&s, a.base + 3000, 32, nullptr, nullptr);
  EXPECT_EQ(free_count(s), 16u);
  EXPECT_NE(reinterpret_cast<unsigned char *>(s.freelist), a.base + 3000);
  // Larger: it goes in and the 32-byte block goes out.
  trace_free(&s, a.base + 3000, 40, nullptr, nullptr);
  EXPECT_EQ(free_count(s), 16u);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(s.freelist), a.base + 3000);
  for (trace_free_block *b = s.freelist; b != nullptr; b = b->next)
    EXPECT_NE(b->size, 32u);
}

TEST(TraceFree, LargePageAlignedBlocksGoBackToTheSystem) {
  trace_state s{};
  void *big = trace_alloc(&s, 65536, nullptr, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(free_count(s), 0u);
  trace_free(&s, big, 65536, nullptr, nullptr);
  EXPECT_EQ(free_count(s), 0u);
  EXPECT_FALSE(mapped(big));

  void *other = trace_alloc(&s, 65536, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  trace_free(&s, other, 65535, nullptr, nullptr);
  ASSERT_EQ(free_count(s), 1u);
  EXPECT_EQ(s.freelist->size, 65535u);
}

TEST(TraceAlloc, FirstFitAndATooSmallRemainderIsDroppedUntouched) {
  arena a(page());
  trace_state s{};
  std::memset(a.base, 0xab, page());
  trace_free(&s, a.base, 24, nullptr, nullptr);
  trace_free(&s, a.base + 256, 16, nullptr, nullptr);  // head of the list, too small
  void *p = trace_alloc(&s, 16, nullptr, nullptr);
  EXPECT_EQ(p, a.base + 256);
  p = trace_alloc(&s, 13, nullptr, nullptr);
  EXPECT_EQ(p, a.base);
  // The 8 bytes after the rounded request cannot describe themselves.
  EXPECT_EQ(free_count(s), 0u);
  for (int i = 16; i < 24; ++i)
    EXPECT_EQ(a.base[i], 0xab) << i;
}

TEST(TraceAlloc, FailedMappingIsReportedOnlyWithACallback) {
  struct report {
    int calls = 0;
    int errnum = 0;
    std::string msg;
  } r;
  trace_state s{};
  auto callback = [](void *data, const char *msg, int errnum) {
    auto *r = static_cast<report *>(data);
    ++r->calls;
    r->msg = msg;
    r->errnum = errnum;
  };
  size_t huge = size_t{1} << 62;
  EXPECT_EQ(trace_alloc(&s, huge, callback, &r), nullptr);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.msg, "mmap");
  EXPECT_EQ(r.errnum, ENOMEM);
  EXPECT_EQ(trace_alloc(&s, huge, nullptr, nullptr), nullptr);
}

TEST(TraceVector, GrowsSixteenfoldThenDoublesAndReleasesItsTail) {
  trace_state s{};
  trace_vector v{};
  auto *first = static_cast<unsigned char *>(trace_vector_grow(&s, 10, nullptr, nullptr, &v));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(v.size, 10u);
  EXPECT_EQ(v.alloc, 150u);
  std::memcpy(first, "0123456789", 10);
  // 150 spare bytes: no move.
  ASSERT_EQ(trace_vector_grow(&s, 150, nullptr, nullptr, &v), first + 10);
  // 161 > 0 spare: capacity doubles the sum (322), kept below a page.
  auto *moved = static_cast<unsigned char *>(trace_vector_grow(&s, 1, nullptr, nullptr, &v));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(v.size, 161u);
  EXPECT_EQ(v.size + v.alloc, 322u);
  EXPECT_EQ(std::memcmp(v.base, "0123456789", 10), 0);
  // From a page on, the doubled sum is rounded up to whole pages.
  ASSERT_NE(trace_vector_grow(&s, page(), nullptr, nullptr, &v), nullptr);
  EXPECT_EQ(v.size + v.alloc, ((2 * (161 + page()) + page() - 1) / page()) * page());
  EXPECT_EQ(std::memcmp(v.base, "0123456789", 10), 0);

  size_t before = free_count(s);
  EXPECT_EQ(trace_vector_release(&s, &v, nullptr, nullptr), 1);
  EXPECT_EQ(v.alloc, 0u);
  EXPECT_GE(free_count(s), before);

  trace_vector empty{};
  ASSERT_NE(trace_vector_grow(&s, 8, nullptr, nullptr, &empty), nullptr);
  empty.size = 0;
  empty.alloc = 128;
  trace_vector_release(&s, &empty, nullptr, nullptr);
  EXPECT_EQ(empty.base, nullptr);
}

TEST(TraceVector, FailedGrowthLeavesTheVectorAsItWas) {
  trace_state s{};
  trace_vector v{};
  auto *first = static_cast<unsigned char *>(trace_vector_grow(&s, 10, nullptr, nullptr, &v));
  ASSERT_NE(first, nullptr);
  std::memcpy(first, "0123456789", 10);
  int reports = 0;
  auto count = [](void *data, const char *, int) { ++*static_cast<int *>(data); };
  // One request too large to size at all, one whose mapping fails.
  for (size_t huge : {size_t{1} << 62, size_t{1} << 55}) {
    EXPECT_EQ(trace_vector_grow(&s, huge, count, &reports, &v), nullptr) << huge;
    EXPECT_EQ(v.base, first);
    EXPECT_EQ(v.size, 10u);
    EXPECT_EQ(v.alloc, 150u);
  }
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(std::memcmp(v.base, "0123456789", 10), 0);
  // It still grows afterwards.
  EXPECT_EQ(trace_vector_grow(&s, 4, nullptr, nullptr, &v), first + 10);
}

}  // namespace
