#include "backtrace/state.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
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

struct keyed {
  int key;
  char tag;
};

int compare_keys(const void *a, const void *b) {
  int x = static_cast<const keyed *>(a)->key, y = static_cast<const keyed *>(b)->key;
  return x < y ? -1 : x > y;
}

std::string tags(const std::vector<keyed> &v) {
  std::string s;
  for (const keyed &k : v)
    s += k.tag;
  return s;
}

// Orders worked out by hand from the procedure: the middle element becomes
// the pivot at the front, smaller ones are swapped behind it in turn, and the
// pivot then moves to the end of that run.
TEST(TraceSort, EqualElementsEndInTheProceduresOrder) {
  std::vector<keyed> none;
  trace_sort(none.data(), 0, sizeof(keyed), compare_keys);
  std::vector<keyed> one = {{5, 'a'}};
  trace_sort(one.data(), 1, sizeof(keyed), compare_keys);
  EXPECT_EQ(tags(one), "a");
  std::vector<keyed> equal = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
  trace_sort(equal.data(), equal.size(), sizeof(keyed), compare_keys);
  EXPECT_EQ(tags(equal), "bca");
  std::vector<keyed> four = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
  trace_sort(four.data(), four.size(), sizeof(keyed), compare_keys);
  // c is the pivot; b and d are smaller and gather behind it ([c b d a]),
  // c moves after them ([d b c a]), and [d b] sorts with b as its pivot.
  EXPECT_EQ(tags(four), "bdca");
}

TEST(TraceSort, SortsLargeInputsLikeTheLibrary) {
  std::vector<keyed> v;
  unsigned seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245 + 12345;
    v.push_back({static_cast<int>((seed >> 8) % 1000), 'x'});
  }
  std::vector<keyed> expected = v;
  std::sort(expected.begin(), expected.end(),
            [](const keyed &a, const keyed &b) { return a.key < b.key; });
  trace_sort(v.data(), v.size(), sizeof(keyed), compare_keys);
  for (size_t i = 0; i < v.size(); ++i)
    ASSERT_EQ(v[i].key, expected[i].key) << i;
}

struct walk_log {
  std::vector<std::string> functions;
  std::vector<std::pair<std::string, int>> errors;
  int stop_after = 0;
};

int log_frame(void *data, uintptr_t, const char *, int, const char *function) {
  auto *log = static_cast<walk_log *>(data);
  log->functions.push_back(function ? function : "-");
  return log->stop_after != 0 && int(log->functions.size()) >= log->stop_after;
}

void log_error(void *data, const char *message, int number) {
  static_cast<walk_log *>(data)->errors.emplace_back(message, number);
}

}  // namespace

extern "C" __attribute__((noinline)) void walk_from_here(trace_state *state, int skip,
                                                         walk_log *log) {
  trace_walk_full(state, skip, log_frame, log_error, log);
  asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) void walk_one_deeper(trace_state *state, int skip,
                                                          walk_log *log) {
  walk_from_here(state, skip, log);
  asm volatile("" ::: "memory");
}

namespace {

TEST(TraceWalk, SkipCountsFramesAfterTheWalksOwn) {
  trace_state *state = trace_create_state(nullptr);
  ASSERT_NE(state, nullptr);
  walk_log log;
  walk_one_deeper(state, 0, &log);
  ASSERT_GE(log.functions.size(), 3u);
  EXPECT_EQ(log.functions[0], "walk_from_here");
  EXPECT_EQ(log.functions[1], "walk_one_deeper");
  walk_log skipped;
  walk_one_deeper(state, 1, &skipped);
  ASSERT_FALSE(skipped.functions.empty());
  EXPECT_EQ(skipped.functions[0], "walk_one_deeper");
  EXPECT_TRUE(log.errors.empty());
}

TEST(TraceWalk, ANonZeroResultStopsTheWalk) {
  trace_state *state = trace_create_state(nullptr);
  ASSERT_NE(state, nullptr);
  walk_log log;
  log.stop_after = 2;
  walk_one_deeper(state, 0, &log);
  EXPECT_EQ(log.functions, (std::vector<std::string>{"walk_from_here", "walk_one_deeper"}));
}

TEST(TraceWalk, AfterAFailedLoadFramesReportOnlyTheFailure) {
  trace_state *state = trace_create_state(nullptr);
  ASSERT_NE(state, nullptr);
  state->fileline_initialization_failed = 1;
  walk_log log;
  walk_one_deeper(state, 0, &log);
  EXPECT_TRUE(log.functions.empty());
  ASSERT_GE(log.errors.size(), 3u);
  for (const auto &e : log.errors)
    EXPECT_EQ(e, (std::pair<std::string, int>{"failed to read executable information", -1}));
}

struct bare_counts {
  int frames = 0, bare = 0;
};

int count_bare_frame(void *data, uintptr_t pc, const char *file, int line, const char *function) {
  auto *c = static_cast<bare_counts *>(data);
  ++c->frames;
  c->bare += pc != 0 && file == nullptr && line == 0 && function == nullptr;
  return 0;
}

// Walks with no memory to be had; exits 0 when every frame came with its pc
// alone and nothing was loaded.
void walk_without_memory() {
  trace_state *state = trace_create_state(nullptr);
  if (state == nullptr)
    _exit(10);
  // Used up, so that the walk's probe must map a page.
  state->freelist = nullptr;
  rlimit limit{0, 0};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_AS, &limit);
  bare_counts c;
  trace_walk_full(state, 0, count_bare_frame, nullptr, &c);
  _exit(c.frames >= 3 && c.bare == c.frames && state->fileline_fn == nullptr ? 0 : 11);
}

// Without memory every frame is still reported, with its pc alone.  The
// address-space limit is set in a child, which reports through its status.
TEST(TraceWalkDeathTest, WithoutMemoryFramesCarryTheirPcAlone) {
  EXPECT_EXIT(walk_without_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
