/*
 * Checks the hash table from its arithmetic upward: the prime table and its remainder functions
 * first, then string hashing, then the sets and maps built on them. The table tests use int keys
 * that hash to themselves, so slots and probe steps can be worked out by hand from the default
 * size of 13. A randomised run at the end compares a map with std::map.
 */
#include "support/hash-table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {

bool is_prime(uint64_t n) {
  if (n < 2)
    return false;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0)
      return false;
  return true;
}

TEST(HashPrimeTable, LargestPrimeBelowEachPowerOfTwo) {
  for (unsigned i = 0; i < hash_prime_table_size; ++i) {
    // Entry i belongs to 2^(i + 3): 8 for i = 0, 2^32 for i = 29, which no longer fits 32 bits.
    uint64_t limit = uint64_t(1) << (i + 3);
    uint32_t prime = hash_prime_table[i].prime;
    EXPECT_TRUE(is_prime(prime)) << prime;
    EXPECT_LT(prime, limit);
    for (uint64_t m = prime + 1; m < limit; ++m)
      EXPECT_FALSE(is_prime(m)) << m << " is a larger prime below " << limit;
  }
  EXPECT_EQ(hash_prime_table[0].prime, 7u);
  EXPECT_EQ(hash_prime_table[1].prime, 13u);
  EXPECT_EQ(hash_prime_table[28].prime, 2147483647u);
  EXPECT_EQ(hash_prime_table[29].prime, 4294967291u);
}

TEST(HashPrimeTable, InversesGiveExactRemainders) {
  std::mt19937 rng(99);
  for (unsigned i = 0; i < hash_prime_table_size; ++i) {
    uint32_t p = hash_prime_table[i].prime;
    // These lie around both divisors, p and p - 2, where a wrong inverse shows first. For p =
    // 4294967291, 2 * p wraps to 4294967286, still a valid input because both sides use the same
    // x.
    std::vector<uint32_t> values = {0, 1, p - 3, p - 2, p - 1, p, p + 1, 2 * p, 0xffffffffu, 0xfffffffeu};
    for (int k = 0; k < 20000; ++k)
      values.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t x : values) {
      ASSERT_EQ(hash_table_mod1(x, i), x % p) << "x " << x << " p " << p;
      // The probe step lies in 1 to p - 2, so it is never zero and, p being prime, repeated steps
      // reach every slot.
      ASSERT_EQ(hash_table_mod2(x, i), 1 + x % (p - 2)) << "x " << x << " p " << p;
    }
  }
}

TEST(HashPrimeTable, HigherPrimeIndex) {
  struct {
    unsigned long n;
    // The index of the smallest prime not below n: 13 is in the table and gives 1, while 14 moves
    // on to 31 at index 2.
    unsigned want;
  } cases[] = {{0, 0},   {7, 0},           {8, 1},           {13, 1},          {14, 2},
               {31, 2},  {32, 3},          {1021, 7},        {2147483647, 28}, {2147483648, 29},
               {4294967291ul, 29}};
  for (const auto &c : cases)
    EXPECT_EQ(hash_table_higher_prime_index(c.n), c.want) << c.n;
}

TEST(HashPrimeTableDeathTest, AboveTheLargestPrime) {
  EXPECT_DEATH(hash_table_higher_prime_index(4294967292ul), "in hash_table_higher_prime_index");
}

TEST(HashCString, Values) {
  EXPECT_EQ(hash_c_string(""), 0u);
  EXPECT_EQ(hash_c_string("a"), 4294967280u);
  // Each byte c turns the hash r into r * 67 + c - 113 modulo 2^32, so this is -16 * 67 - 15 =
  // -1087, or 4294966209.
  EXPECT_EQ(hash_c_string("ab"), static_cast<uint32_t>((97 - 113) * 67 + 98 - 113));
  // Bytes count as unsigned.
  EXPECT_EQ(hash_c_string("\xff"), 255u - 113u);
}

using int_set = hash_set<int_traits>;

TEST(HashTable, ExpandsAtThreeQuarters) {
  int_set table;
  EXPECT_EQ(table.size(), 13u);
  for (int i = 0; i < 10; ++i)
    table.add(i * 100);
  EXPECT_EQ(table.size(), 13u);
  // 10 elements present: 40 >= 39, so this insertion expands first.
  table.add(1000);
  EXPECT_EQ(table.size(), 31u);
  EXPECT_EQ(table.prime_index(), 2u);
  EXPECT_EQ(table.elements(), 11u);
  for (int i = 0; i <= 10; ++i)
    EXPECT_TRUE(table.contains(i * 100)) << i;
}

TEST(HashTable, ExpandDropsDeletedEntriesWithoutResizing) {
  int_set table;
  for (int i = 0; i < 10; ++i)
    table.add(i);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(table.remove(i));
  // Deleted entries still count towards the load: 10 * 4 >= 13 * 3 makes the next insertion
  // rebuild the table. With 2 live entries the size stays at 13, and the rebuild leaves 2 + 1
  // entries.
  EXPECT_EQ(table.elements_with_deleted(), 10u);
  EXPECT_EQ(table.deleted(), 8u);
  table.add(50);
  EXPECT_EQ(table.size(), 13u);
  EXPECT_EQ(table.deleted(), 0u);
  EXPECT_EQ(table.elements_with_deleted(), 3u);
  EXPECT_TRUE(table.contains(8));
  EXPECT_TRUE(table.contains(9));
  EXPECT_TRUE(table.contains(50));
  EXPECT_FALSE(table.contains(0));
}

TEST(HashTable, ShrinksWhenMostlyEmpty) {
  int_set table(50);
  ASSERT_EQ(table.size(), 61u);
  // 46 entries are the most that 61 slots take without expanding: the last insertion sees 45, and
  // 180 < 183, while one more would see 46, and 184 >= 183.
  for (int i = 0; i < 46; ++i)
    table.add(i);
  ASSERT_EQ(table.size(), 61u);
  for (int i = 0; i < 42; ++i)
    table.remove(i);
  // 4 live of 61: 32 < 61, so the table shrinks to the prime for 8.
  table.add(100);
  EXPECT_EQ(table.size(), 13u);
  EXPECT_EQ(table.elements(), 5u);
  for (int i = 42; i < 46; ++i)
    EXPECT_TRUE(table.contains(i));
}

TEST(HashTable, ReinsertedKeyGoesBackToItsDeletedSlot) {
  // With int keys the hash is the value: 1, 14 and 27 share home slot 1 of 13.
  int_set table;
  int *home = table.find_slot(1, INSERT);
  EXPECT_EQ(home, table.entries() + 1);
  int *probed = hash_table_find_slot(table, 14, 14, INSERT);
  // The probe step for 14 is 1 + 14 % 11 = 4, so it lands in slot 5.
  EXPECT_EQ(probed, table.entries() + 1 + hash_table_mod2(14, 1));

  // Deleted from the home slot: the key returns there.
  table.remove(1);
  EXPECT_EQ(table.find_slot(1, INSERT), home);
  EXPECT_EQ(table.deleted(), 0u);
  // Deleted from later on its probe path: the key returns there too.
  table.remove(14);
  EXPECT_EQ(table.find_slot(14, INSERT), probed);
  EXPECT_EQ(table.elements_with_deleted(), 2u);
  // A new key with the same home takes the first deleted slot it passes.
  table.remove(1);
  // Key 27 passes the deleted slot 1 and finds slot 7 empty (step 1 + 27 % 11 = 6), which proves
  // it absent; then slot 1 is reused.
  EXPECT_EQ(table.find_slot(27, INSERT), home);
  EXPECT_FALSE(table.contains(1));
  EXPECT_TRUE(table.contains(14));
}

TEST(HashTable, SearchAndCollisionCounts) {
  int_set table;
  table.add(1);
  EXPECT_EQ(table.searches(), 1u);
  EXPECT_EQ(table.collisions(), 0u);
  table.add(14); // one probe past the home slot
  EXPECT_EQ(table.searches(), 2u);
  EXPECT_EQ(table.collisions(), 1u);
  EXPECT_TRUE(table.contains(14));
  EXPECT_EQ(table.searches(), 3u);
  EXPECT_EQ(table.collisions(), 2u);
}

TEST(HashTable, IntKeysMayBeZeroAndNegative) {
  int_set table;
  EXPECT_TRUE(table.add(0));
  EXPECT_FALSE(table.add(0));
  EXPECT_TRUE(table.add(-3));
  EXPECT_TRUE(table.contains(0));
  EXPECT_TRUE(table.contains(-3));
  EXPECT_FALSE(table.contains(3));
  int seen = 0;
  for (int key : table) {
    EXPECT_TRUE(key == 0 || key == -3);
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST(HashTableMap, TextKeysCompareByContents) {
  hash_table_map<const char *, int> map;
  std::string a = "alpha", a2 = "alpha";
  EXPECT_FALSE(map.put(a.c_str(), 1));
  EXPECT_TRUE(map.put(a2.c_str(), 2));
  ASSERT_NE(map.get("alpha"), nullptr);
  EXPECT_EQ(*map.get("alpha"), 2);
  EXPECT_EQ(hash_table_map_get(map, "beta"), nullptr);
  EXPECT_EQ(map.elements(), 1u);
  bool existed = true;
  int &fresh = map.get_or_insert("beta", &existed);
  EXPECT_FALSE(existed);
  EXPECT_EQ(fresh, 0);
  EXPECT_TRUE(map.remove("alpha"));
  EXPECT_FALSE(map.remove("alpha"));
  EXPECT_EQ(map.get("alpha"), nullptr);
}

TEST(HashTableMap, PointerKeys) {
  int objects[100];
  hash_table_map<int *, int> map;
  for (int i = 0; i < 100; ++i)
    map.put(&objects[i], i);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(*map.get(&objects[i]), i);
  EXPECT_EQ(map.elements(), 100u);
  // The bound holds at this count but not at every one: 10 entries in 13 slots give 39 < 40,
  // because the expansion waits for the next insertion.
  EXPECT_GE(map.size() * 3, map.elements_with_deleted() * 4);
}

TEST(HashTable, AgreesWithAReferenceUnderChurn) {
  std::mt19937 rng(2024);
  hash_table_map<int, int> map;
  std::map<int, int> reference;
  for (int step = 0; step < 200000; ++step) {
    // The small key range makes overwrites and removals of present keys frequent.
    int key = static_cast<int>(rng() % 3000);
    switch (rng() % 3) {
    case 0:
    case 1:
      map.put(key, step);
      reference[key] = step;
      break;
    case 2:
      EXPECT_EQ(map.remove(key), reference.erase(key) == 1);
      break;
    }
    if (step % 10007 == 0) {
      ASSERT_EQ(map.elements(), reference.size());
      for (const auto &[k, v] : reference)
        ASSERT_EQ(*map.get(k), v);
    }
  }
  size_t live = 0;
  for (auto &entry : map) {
    ASSERT_EQ(reference.at(entry.key), entry.value);
    ++live;
  }
  EXPECT_EQ(live, reference.size());
  // Here empty() clears the map, unlike the query of that name in the standard containers.
  map.empty();
  EXPECT_EQ(map.elements(), 0u);
  EXPECT_EQ(map.get(static_cast<int>(reference.begin()->first)), nullptr);
}

} // namespace
