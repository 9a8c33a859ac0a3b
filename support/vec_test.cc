/*
 * Checks how vec and its inline and string-owning variants grow, move and edit their elements. The
 * tests read allocated() and header() as well as the contents, so they pin the exact slot counts
 * that reserve chooses and whether a block was kept or replaced. A typical case fills a container
 * through push, forces a growth or a move, then compares what survived. Failed assertions end the
 * process, so those cases run as death tests matching the function name in the message.
 */
#include "support/vec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(Vec, PushGrowthSteps) {
  vec<void *> v;
  EXPECT_EQ(v.header(), nullptr);
  std::vector<std::pair<unsigned, unsigned>> steps; // (length after push, allocated)
  unsigned last = 0;
  for (uintptr_t i = 1; i <= 60; ++i) {
    v.push(reinterpret_cast<void *>(i));
    if (v.allocated() != last) {
      last = v.allocated();
      steps.push_back({v.length(), last});
    }
  }
  // Doubling stops once the block has 16 slots: the 17th push gives 16 * 3 / 2 = 24, and the 55th
  // gives 54 * 3 / 2 = 81.
  EXPECT_EQ(steps, (std::vector<std::pair<unsigned, unsigned>>{
                       {1, 4}, {5, 8}, {9, 16}, {17, 24}, {25, 36}, {37, 54}, {55, 81}}));
  for (uintptr_t i = 0; i < 60; ++i)
    EXPECT_EQ(v[static_cast<unsigned>(i)], reinterpret_cast<void *>(i + 1));
}

// With 4 elements in 4 slots, asking for 20 more beats the doubled size of 8, so the result is 4 +
// 20 = 24. With 3 elements or 17, the spare slots suffice and nothing is reallocated. An exact
// reserve of 0 on an empty vec still allocates a bare header with no slots.
TEST(Vec, ReserveExactAndGrowing) {
  struct {
    unsigned initial_pushes, n;
    bool exact;
    unsigned want;
  } cases[] = {
      {0, 10, true, 10},  {0, 10, false, 10}, {0, 2, false, 4},   {0, 0, true, 0},
      {3, 1, false, 4},   {4, 1, true, 5},    {4, 1, false, 8},   {4, 20, false, 24},
      {17, 1, false, 24}, {24, 1, false, 36}, {24, 100, false, 124},
  };
  for (const auto &c : cases) {
    vec<int> v;
    for (unsigned i = 0; i < c.initial_pushes; ++i)
      v.push(static_cast<int>(i));
    v.reserve(c.n, c.exact);
    EXPECT_EQ(v.allocated(), c.want) << c.initial_pushes << " + " << c.n << (c.exact ? " exact" : "");
    EXPECT_EQ(v.length(), c.initial_pushes);
    for (unsigned i = 0; i < c.initial_pushes; ++i)
      EXPECT_EQ(v[i], static_cast<int>(i));
  }
}

TEST(Vec, ReserveWithRoomKeepsTheBlock) {
  vec<int> v;
  v.reserve(10, true);
  const vec_header *block = v.header();
  v.push(1);
  // Ten slots less one in use leaves exactly 9, the largest request that still returns early.
  v.reserve(9, false);
  EXPECT_EQ(v.header(), block);
  EXPECT_EQ(v.allocated(), 10u);
}

TEST(VecDeathTest, AllocationRuleRequiresGrowth) {
  vec<int> v;
  v.reserve(8, true);
  // The vec is empty but has 8 slots, so a request for 8 already fits and breaks the rule's
  // precondition. A request for 9 doubles to 16. The exact form skips that check and answers 3,
  // below the current allocation.
  EXPECT_DEATH(calculate_allocation_1(v.header(), 8), "in calculate_allocation_1");
  EXPECT_EQ(calculate_allocation_1(v.header(), 9), 16u);
  EXPECT_EQ(calculate_allocation_1(nullptr, 0), 4u);
  EXPECT_EQ(vec_new_allocation(v.header(), 3, true), 3u);
}

TEST(InlineVec, MovesToTheHeapSizedForItsLength) {
  inline_vec<uint64_t, 8> v;
  EXPECT_TRUE(v.uses_inline_storage());
  EXPECT_EQ(v.allocated(), 8u);
  for (uint64_t i = 0; i < 8; ++i)
    v.push(i * 3);
  EXPECT_TRUE(v.uses_inline_storage());
  const uint64_t *inline_address = v.address();
  EXPECT_GT(reinterpret_cast<const char *>(inline_address), reinterpret_cast<const char *>(&v));
  EXPECT_LT(reinterpret_cast<const char *>(inline_address), reinterpret_cast<const char *>(&v + 1));
  // The ninth element leaves the inline block for max(8 + 1, 4) = 9 slots, without doubling. Only
  // the next push applies the normal growth rule to the heap block, giving 18.
  v.push(24);
  EXPECT_FALSE(v.uses_inline_storage());
  EXPECT_EQ(v.allocated(), 9u);
  EXPECT_EQ(v.length(), 9u);
  for (uint64_t i = 0; i < 9; ++i)
    EXPECT_EQ(v[static_cast<unsigned>(i)], i * 3);
  v.push(27);
  EXPECT_EQ(v.allocated(), 18u);
}

TEST(InlineVec, SmallAndExactMoves) {
  inline_vec<int, 2> small;
  small.push(1);
  small.push(2);
  small.push(3); // 3 needed: the larger of 4 and 3
  EXPECT_EQ(small.allocated(), 4u);
  inline_vec<int, 2> exact;
  exact.push(1);
  exact.reserve(5, true);
  EXPECT_FALSE(exact.uses_inline_storage());
  EXPECT_EQ(exact.allocated(), 6u);
  EXPECT_EQ(exact[0], 1);
  inline_vec<int, 4> roomy;
  // Four free inline slots cover the request, so even an exact reserve stays inline.
  roomy.reserve(4, true);
  EXPECT_TRUE(roomy.uses_inline_storage());
}

TEST(Vec, EditingOperations) {
  vec<int> v;
  for (int i = 0; i < 6; ++i)
    v.push(i);
  v.ordered_remove(0);
  v.insert(2, 42);
  EXPECT_EQ(v.pop(), 5);
  v.truncate(4);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 2, 42, 3}));
  // The block still has 8 slots, and the two regained ones hold the stale values 4 and 5. The
  // zeros expected below therefore depend on the explicit clearing.
  v.safe_grow_cleared(6);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 2, 42, 3, 0, 0}));
  v.sort([](const void *a, const void *b) {
    return *static_cast<const int *>(b) - *static_cast<const int *>(a);
  });
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{42, 3, 2, 1, 0, 0}));

  // A heap block just changes owner here. The inline source further down has its element copied to
  // a new heap block and keeps its own storage, with length 0.
  vec<int> moved(std::move(v));
  EXPECT_EQ(v.length(), 0u);
  EXPECT_EQ(moved.length(), 6u);
  inline_vec<int, 8> in;
  in.push(7);
  vec<int> from_inline(std::move(in));
  EXPECT_EQ(in.length(), 0u);
  EXPECT_TRUE(in.uses_inline_storage());
  ASSERT_EQ(from_inline.length(), 1u);
  EXPECT_FALSE(from_inline.uses_inline_storage());
  EXPECT_EQ(from_inline[0], 7);
  moved.release();
  EXPECT_EQ(moved.header(), nullptr);
}

// The block has 4 slots, but the bound is the length, so index 1 is rejected.
TEST(VecDeathTest, IndexOutOfRange) {
  vec<int> v;
  v.push(1);
  EXPECT_DEATH(v[1], "in operator\\[\\]");
}

// The instances of the system: elements of 1, 8, 24, 48 and 56 bytes.
template <size_t N>
struct bytes {
  unsigned char b[N];
};

template <typename T>
class VecSizes : public ::testing::Test {};
using element_types = ::testing::Types<unsigned char, void *, bytes<24>, bytes<48>, bytes<56>>;
TYPED_TEST_SUITE(VecSizes, element_types);

// Starting from 3 slots, the pushes grow the block through 6, 12, 24 and on to 406, so early
// elements survive many reallocations at each element size.
TYPED_TEST(VecSizes, PushAndReserveKeepContents) {
  vec<TypeParam> v;
  v.reserve(3, true);
  for (unsigned i = 0; i < 300; ++i) {
    TypeParam e;
    memset(&e, static_cast<int>(i & 0xff), sizeof e);
    v.push(e);
  }
  ASSERT_EQ(v.length(), 300u);
  for (unsigned i = 0; i < 300; ++i) {
    TypeParam want;
    memset(&want, static_cast<int>(i & 0xff), sizeof want);
    EXPECT_EQ(memcmp(&v[i], &want, sizeof want), 0) << i;
  }
}

TEST(OwnedStringVec, FreesItsTexts) {
  // Leak checking under the sanitizer build shows the texts are freed.
  owned_string_vec v;
  // The vec takes ownership of each pushed text, so the test must not free them itself.
  for (int i = 0; i < 20; ++i)
    v.push(alloc_printf("text %d", i));
  EXPECT_STREQ(v[19], "text 19");
  vec_push_grow<char *>(v, checked_strdup("last"));
  vec_reserve_room<char *>(v, 1, true);
  EXPECT_EQ(v.length(), 21u);
}

} // namespace
