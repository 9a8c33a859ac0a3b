// A hash map that remembers the order in which its keys were first inserted.
#pragma once

#include "support/hash-table.h"
#include "support/vec.h"

template <typename K, typename V, typename Traits = default_key_traits<K>>
class ordered_hash_map {
public:
  // Stores VALUE under KEY; true when KEY was there already.  A new key goes
  // to the end of the order; a key removed and stored again keeps the place
  // of its first insertion.
  bool put(const K &key, const V &value) {
    bool existed;
    m_map.get_or_insert(key, &existed) = value;
    if (!existed && !(m_removed_any && in_order(key)))
      m_keys.push(key);
    return existed;
  }
  V *get(const K &key) { return m_map.get(key); }
  bool remove(const K &key) {
    bool removed = m_map.remove(key);
    m_removed_any |= removed;
    return removed;
  }
  size_t elements() const { return m_map.elements(); }
  hash_table_map<K, V, Traits> &map() { return m_map; }

  struct reference {
    const K &key;
    V &value;
  };

  // Walks the keys in insertion order, skipping keys no longer in the map.
  class iterator {
  public:
    iterator(ordered_hash_map *map, unsigned index) : m_map(map), m_index(index) {}
    // True at the end or when the key here is still in the map.
    bool live_key_p() const {
      return m_index >= m_map->m_keys.length() || m_map->get(m_map->m_keys[m_index]) != nullptr;
    }
    reference operator*() const {
      V *value = m_index < m_map->m_keys.length() ? m_map->get(m_map->m_keys[m_index]) : nullptr;
      SUPPORT_ASSERT(value != nullptr, "operator*");
      return {m_map->m_keys[m_index], *value};
    }
    iterator &operator++() {
      ++m_index;
      skip_dead();
      return *this;
    }
    bool operator==(const iterator &other) const { return m_index == other.m_index; }
    bool operator!=(const iterator &other) const { return m_index != other.m_index; }
    void skip_dead() {
      while (!live_key_p())
        ++m_index;
    }

  private:
    ordered_hash_map *m_map;
    unsigned m_index;
  };

  iterator begin() {
    iterator it(this, 0);
    it.skip_dead();
    return it;
  }
  iterator end() { return iterator(this, m_keys.length()); }

private:
  bool in_order(const K &key) const {
    for (const K &k : m_keys)
      if (Traits::equal(k, key))
        return true;
    return false;
  }

  hash_table_map<K, V, Traits> m_map;
  vec<K> m_keys;
  bool m_removed_any = false;
};

template <typename K, typename V, typename Traits>
typename ordered_hash_map<K, V, Traits>::iterator
ordered_hash_map_begin(ordered_hash_map<K, V, Traits> &map) {
  return map.begin();
}

template <typename K, typename V, typename Traits>
bool ordered_hash_map_live_key_p(const typename ordered_hash_map<K, V, Traits>::iterator &it) {
  return it.live_key_p();
}
