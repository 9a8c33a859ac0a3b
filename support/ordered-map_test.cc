/*
 * Tests a hash map that walks its keys in the order of first insertion, a holder that creates its
 * object on first use, and a tree deletion that has to work without recursion. The map tests read
 * the order back through keys_of, which drives the iterator from begin to end. The other tests
 * mostly judge by counters that constructors, factories and deleters change. Failing assertions
 * are checked in death tests, where only a child process dies and the test's own objects stay as
 * they were.
 */
#include "support/ordered-map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lazily-created.h"
#include "support/splay-tree-delete.h"

namespace {

std::vector<std::string> keys_of(ordered_hash_map<const char *, int> &map) {
  std::vector<std::string> keys;
  for (auto it = ordered_hash_map_begin(map); it != map.end(); ++it)
    keys.push_back((*it).key);
  return keys;
}

TEST(OrderedHashMap, KeepsInsertionOrderThroughGrowth) {
  ordered_hash_map<const char *, int> map;
  // The map stores the pointers and not the text, so all names are built before the first put; a
  // growing vector could move the strings and leave the keys dangling.
  std::vector<std::string> names;
  // 37 and 200 share no factor, so the 200 names are distinct and out of numeric order: key0,
  // key37, key74 and so on.
  for (int i = 0; i < 200; ++i)
    names.push_back("key" + std::to_string((i * 37) % 200));
  for (int i = 0; i < 200; ++i)
    map.put(names[static_cast<size_t>(i)].c_str(), i);
  EXPECT_EQ(keys_of(map), names);
  // Storing again keeps the place.
  map.put(names[5].c_str(), -1);
  EXPECT_EQ(keys_of(map), names);
  EXPECT_EQ(*map.get(names[5].c_str()), -1);
}

TEST(OrderedHashMap, RemovedKeysAreSkipped) {
  ordered_hash_map<const char *, int> map;
  for (const char *k : {"a", "b", "c", "d"})
    map.put(k, 1);
  map.remove("a");
  map.remove("c");
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"b", "d"}));
  map.remove("b");
  map.remove("d");
  EXPECT_EQ(keys_of(map), std::vector<std::string>{});
  // Begin skips the four dead keys and lands on index 4, which is the end.
  EXPECT_TRUE(map.begin() == map.end());
  // A key stored again after its removal comes back at its first place, once.
  map.put("c", 3);
  map.put("e", 5);
  map.put("a", 1);
  // The key list now reads a, b, c, d, e; b and d are still dead and are skipped.
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"a", "c", "e"}));
}

TEST(OrderedHashMapDeathTest, DereferencingARemovedKey) {
  ordered_hash_map<const char *, int> map;
  map.put("x", 1);
  map.put("y", 2);
  auto it = map.begin();
  EXPECT_TRUE(it.live_key_p());
  map.remove("x");
  // The template arguments are spelled out because they cannot be deduced from a nested iterator
  // type.
  EXPECT_FALSE((ordered_hash_map_live_key_p<const char *, int, default_key_traits<const char *>>(it)));
  EXPECT_DEATH(*it, "in operator\\*");
  ++it;
  EXPECT_STREQ((*it).key, "y");
  ++it;
  EXPECT_TRUE(it.live_key_p()); // at the end
}

struct counted {
  static inline int live = 0;
  counted() { ++live; }
  virtual ~counted() { --live; }
};

struct counted_holder : lazily_created<counted> {
  // Mutable because create_object is const.
  mutable int creations = 0;
  counted *create_object() const override {
    ++creations;
    return new counted;
  }
};

struct null_holder : lazily_created<counted> {
  counted *create_object() const override { return nullptr; }
};

TEST(LazilyCreated, CreatesOnceAndOwns) {
  {
    counted_holder holder;
    EXPECT_FALSE(holder.have_object_p());
    EXPECT_EQ(counted::live, 0);
    counted &first = holder.get_or_create();
    counted &second = holder.get_or_create();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(holder.creations, 1);
    EXPECT_EQ(counted::live, 1);
  }
  // Leaving the block destroyed the holder and, with it, the object.
  EXPECT_EQ(counted::live, 0);
}

TEST(LazilyCreatedDeathTest, NullObjectIsAnAssertion) {
  null_holder holder;
  EXPECT_DEATH(holder.get_or_create(), "in get_or_create");
}

struct tree_node {
  int *key;
  int *value;
  tree_node *left, *right, *link;
};

// Globals, because the deleters are plain function pointers and cannot capture.
int keys_deleted, values_deleted, nodes_freed;

TEST(SplayTreeDeleteNodes, DeletesEveryNodeWithoutRecursion) {
  // A chain deep enough to overflow the stack under recursion, with a bushy
  // part at its end.
  const int depth = 200000;
  std::vector<tree_node *> nodes;
  tree_node *root = nullptr;
  // Each new node takes the tree so far as its left child, and every third one also gets a right
  // leaf.
  for (int i = 0; i < depth; ++i) {
    auto *node = new tree_node{new int(i), new int(-i), root, nullptr, nullptr};
    if (i % 3 == 0)
      node->right = new tree_node{new int(0), new int(0), nullptr, nullptr, nullptr};
    root = node;
  }
  keys_deleted = values_deleted = nodes_freed = 0;
  void (*delete_int)(int *) = [](int *p) {
    delete p;
    ++keys_deleted;
  };
  void (*delete_value)(int *) = [](int *p) {
    delete p;
    ++values_deleted;
  };
  splay_tree_delete_nodes(root, delete_int, delete_value, [](tree_node *n) {
    delete n;
    ++nodes_freed;
  });
  // The leaves are those for i = 0, 3, ... 199998, which makes 66667, so the total is 266667.
  int total = depth + (depth + 2) / 3;
  EXPECT_EQ(nodes_freed, total);
  EXPECT_EQ(keys_deleted, total);
  EXPECT_EQ(values_deleted, total);

  // Without deleters only the nodes go.
  auto *single = new tree_node{nullptr, nullptr, nullptr, nullptr, nullptr};
  nodes_freed = 0;
  splay_tree_delete_nodes(single, static_cast<void (*)(int *)>(nullptr),
                          static_cast<void (*)(int *)>(nullptr), [](tree_node *n) {
                            delete n;
                            ++nodes_freed;
                          });
  EXPECT_EQ(nodes_freed, 1);
}

} // namespace
