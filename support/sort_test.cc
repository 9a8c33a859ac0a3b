/*
 * Runs merge_sort_array on generated arrays and checks both the order and the content of the
 * result. Elements are raw bytes, a 32-bit key followed by filler that depends on key and
 * position, so a lost or torn element can show up when the rows before and after are compared. The
 * generators have fixed seeds, which makes a failing case repeatable. Separate cases cover
 * one-byte elements, equal keys and the address mask that the sorting networks swap with.
 */
#include "support/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// An element of SIZE bytes: a 32-bit key, then a 32-bit id (when it fits),
// then filler that must travel with them.
struct layout {
  size_t size;
};

uint32_t key_of(const unsigned char *e) {
  uint32_t k;
  memcpy(&k, e, 4);
  return k;
}

// Compares rather than subtracts, because a 32-bit difference wraps: 0 minus 3000000000 would be
// positive as an int.
int compare_keys(const void *a, const void *b) {
  uint32_t x = key_of(static_cast<const unsigned char *>(a));
  uint32_t y = key_of(static_cast<const unsigned char *>(b));
  return x < y ? -1 : x > y;
}

int compare_bytes(const void *a, const void *b) {
  return *static_cast<const unsigned char *>(a) - *static_cast<const unsigned char *>(b);
}

// SIZE must be at least 4, since the key is copied unconditionally. The index term tells equal
// keys apart: with key 2, byte 4 is 6 in element 0 and 13 in element 1.
std::vector<unsigned char> make_elements(size_t n, size_t size, uint32_t key_range, std::mt19937 &rng) {
  std::vector<unsigned char> data(n * size);
  for (size_t i = 0; i < n; ++i) {
    unsigned char *e = &data[i * size];
    uint32_t key = static_cast<uint32_t>(rng() % key_range);
    memcpy(e, &key, 4);
    for (size_t j = 4; j < size; ++j)
      e[j] = static_cast<unsigned char>(i * 7 + j + key);
  }
  return data;
}

std::vector<std::vector<unsigned char>> as_rows(const std::vector<unsigned char> &data, size_t size) {
  std::vector<std::vector<unsigned char>> rows;
  for (size_t i = 0; i < data.size(); i += size)
    rows.emplace_back(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + size));
  return rows;
}

TEST(MergeSort, SortsEverySizeAndCount) {
  std::mt19937 rng(12345);
  for (size_t size : {4, 8, 12, 20, 24, 48, 56}) {
    // Counts up to 5 go straight to a network, larger ones are split and merged. Both kinds of
    // scratch occur: 56-byte elements need 224 bytes at n = 9 (stack) and 280 at n = 10 (heap).
    for (size_t n = 2; n <= 70; ++n) {
      // A range of 3 forces many duplicate keys.
      for (uint32_t key_range : {3u, 1000000u}) {
        std::vector<unsigned char> data = make_elements(n, size, key_range, rng);
        auto before = as_rows(data, size);
        merge_sort_array(data.data(), n, size, compare_keys);
        auto after = as_rows(data, size);
        for (size_t i = 1; i < n; ++i)
          ASSERT_LE(key_of(after[i - 1].data()), key_of(after[i].data()))
              << "size " << size << " n " << n << " at " << i;
        // Elements with equal keys may come out in another order, so both sides are sorted by
        // their full bytes before comparing.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(before, after) << "elements lost or changed: size " << size << " n " << n;
      }
    }
  }
}

TEST(MergeSort, OddSizesAndLargeArrays) {
  std::mt19937 rng(7);
  for (size_t n : {2, 3, 5, 6, 40, 257, 1000}) {
    std::vector<unsigned char> bytes(n);
    for (auto &b : bytes)
      b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> want = bytes;
    std::sort(want.begin(), want.end());
    merge_sort_array(bytes.data(), n, 1, compare_bytes);
    EXPECT_EQ(bytes, want) << n;
  }
  // 40 elements of 48 bytes need 960 bytes of scratch, taken from the heap.
  std::vector<unsigned char> big = make_elements(40, 48, 100, rng);
  merge_sort_array(big.data(), 40, 48, compare_keys);
  for (size_t i = 1; i < 40; ++i)
    EXPECT_LE(key_of(&big[(i - 1) * 48]), key_of(&big[i * 48]));
}

TEST(MergeSort, EqualElementsKeepTheirOrder) {
  // Equal keys never swap: a swap needs a negative comparison, and the merge
  // prefers the left run.
  for (size_t n : {2, 3, 4, 5, 6, 7, 11, 16}) {
    // This holds because all keys are equal. With keys 2, 2, 1, 3 the four-element network swaps
    // the first 2 with the 1 and so moves it behind the second 2.
    std::vector<uint64_t> data;
    for (uint64_t i = 0; i < n; ++i)
      data.push_back(i << 32 | 5); // key 5 in the low word, id in the high word
    std::vector<uint64_t> want = data;
    merge_sort_array(data.data(), n, 8, compare_keys);
    EXPECT_EQ(data, want) << n;
  }
}

TEST(MergeSort, CmpSwapMask) {
  int a = 1, b = 2;
  uintptr_t x = reinterpret_cast<uintptr_t>(&a) ^ reinterpret_cast<uintptr_t>(&b);
  auto by_value = [](const void *p, const void *q) {
    return *static_cast<const int *>(p) - *static_cast<const int *>(q);
  };
  EXPECT_EQ(cmp_swap_mask(&a, &b, by_value), x);
  EXPECT_EQ(cmp_swap_mask(&b, &a, by_value), 0u);
  EXPECT_EQ(cmp_swap_mask(&a, &a, by_value), 0u);
}

} // namespace
