// Open-addressing hash tables with prime sizes and double hashing.
//
// A hash_table is parameterised by a descriptor that says what a slot holds,
// how a key is hashed and compared, and how empty and deleted slots are
// marked.  hash_set and hash_table_map are the two shapes built on it.
// Slots are moved bitwise when the table grows, so what they hold must be
// trivially copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "support/alloc.h"

using hashval_t = uint32_t;

// One row per table size: the largest prime below 2^n for n = 3 to 32, with
// the multiplicative inverses of the prime and of prime - 2 and the shift
// that turn a remainder into a multiplication.
struct hash_prime_entry {
  uint32_t prime;
  uint32_t inverse;
  uint32_t inverse_m2;
  uint32_t shift;
};
constexpr unsigned hash_prime_table_size = 30;
extern const hash_prime_entry hash_prime_table[hash_prime_table_size];

// Index of the smallest prime of the table not below N; an N above the
// largest prime is a broken invariant.
unsigned hash_table_higher_prime_index(unsigned long n);

// A zeroed array of COUNT slots of SLOT_SIZE bytes.  FLAG is the table's
// allocation flag; every table's slots come from the heap.
void *hash_table_alloc_slots(bool flag, size_t count, size_t slot_size);

// h = h * 67 + c - 113 over the unsigned bytes, in 32-bit arithmetic.
hashval_t hash_c_string(const char *text);

// X mod Y with Y's precomputed inverse and shift.
inline hashval_t hash_mul_mod(hashval_t x, hashval_t y, hashval_t inverse, unsigned shift) {
  hashval_t t1 = static_cast<hashval_t>((static_cast<uint64_t>(x) * inverse) >> 32);
  hashval_t t2 = x - t1;
  hashval_t t3 = t2 >> 1;
  hashval_t t4 = t1 + t3;
  hashval_t q = t4 >> shift;
  return x - q * y;
}
// HASH mod the prime of row INDEX: the home slot.
inline hashval_t hash_table_mod1(hashval_t hash, unsigned index) {
  const hash_prime_entry &p = hash_prime_table[index];
  return hash_mul_mod(hash, p.prime, p.inverse, p.shift);
}
// 1 + HASH mod (prime - 2): the probe step.
inline hashval_t hash_table_mod2(hashval_t hash, unsigned index) {
  const hash_prime_entry &p = hash_prime_table[index];
  return 1 + hash_mul_mod(hash, p.prime - 2, p.inverse_m2, p.shift);
}

// Key traits: how a key hashes and compares and which two values mark empty
// and deleted slots.  zero_is_empty says that a zero-filled slot is empty.
template <typename T>
struct pointer_key_traits {
  using key_type = T *;
  static constexpr bool zero_is_empty = true;
  static hashval_t hash(T *key) { return static_cast<hashval_t>(reinterpret_cast<uintptr_t>(key)); }
  static bool equal(T *a, T *b) { return a == b; }
  static bool is_empty(T *key) { return key == nullptr; }
  static bool is_deleted(T *key) { return reinterpret_cast<uintptr_t>(key) == 1; }
  static void mark_empty(T *&key) { key = nullptr; }
  static void mark_deleted(T *&key) { key = reinterpret_cast<T *>(uintptr_t(1)); }
};

// Integer-like keys (ints, locations) with two reserved values.
template <typename T, T Empty, T Deleted>
struct int_key_traits {
  using key_type = T;
  static constexpr bool zero_is_empty = Empty == T(0);
  static hashval_t hash(T key) { return static_cast<hashval_t>(key); }
  static bool equal(T a, T b) { return a == b; }
  static bool is_empty(T key) { return key == Empty; }
  static bool is_deleted(T key) { return key == Deleted; }
  static void mark_empty(T &key) { key = Empty; }
  static void mark_deleted(T &key) { key = Deleted; }
};
using int_traits = int_key_traits<int, -1, -2>;

// Text keys (not owned); compared with strcmp only in live slots.
struct string_key_traits {
  using key_type = const char *;
  static constexpr bool zero_is_empty = true;
  static hashval_t hash(const char *key) { return hash_c_string(key); }
  static bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }
  static bool is_empty(const char *key) { return key == nullptr; }
  static bool is_deleted(const char *key) { return reinterpret_cast<uintptr_t>(key) == 1; }
  static void mark_empty(const char *&key) { key = nullptr; }
  static void mark_deleted(const char *&key) { key = reinterpret_cast<const char *>(uintptr_t(1)); }
};

enum insert_option { NO_INSERT, INSERT };

// Descriptor requirements:
//   value_type, compare_type;
//   hash_key(const compare_type &), hash_entry(const value_type &);
//   equal(const value_type &, const compare_type &);
//   is_empty, is_deleted, mark_empty, mark_deleted on value_type;
//   zero_is_empty; store_key(value_type &, const compare_type &) (the key
//   goes in, the rest of the slot is value-initialised);
//   remove(value_type &) before a slot is deleted or the table released.
template <typename Descriptor>
class hash_table {
public:
  using value_type = typename Descriptor::value_type;
  using compare_type = typename Descriptor::compare_type;
  static_assert(std::is_trivially_copyable_v<value_type>, "slots are moved bitwise");

  explicit hash_table(size_t initial_size = 13, bool allocation_flag = false)
      : m_allocation_flag(allocation_flag) {
    m_prime_index = hash_table_higher_prime_index(initial_size);
    m_size = hash_prime_table[m_prime_index].prime;
    m_entries = alloc_entries(m_size);
  }
  hash_table(const hash_table &) = delete;
  hash_table &operator=(const hash_table &) = delete;
  ~hash_table() { release(); }

  size_t size() const { return m_size; }
  // Live entries.
  size_t elements() const { return m_n_elements - m_n_deleted; }
  // Live plus deleted entries.
  size_t elements_with_deleted() const { return m_n_elements; }
  size_t deleted() const { return m_n_deleted; }
  uint32_t searches() const { return m_searches; }
  uint32_t collisions() const { return m_collisions; }
  unsigned prime_index() const { return m_prime_index; }
  bool second_flag() const { return m_second_flag; }
  void set_second_flag(bool flag) { m_second_flag = flag; }
  value_type *entries() { return m_entries; }

  // The slot holding KEY; when it is absent, null for NO_INSERT, or a slot
  // that now holds KEY for INSERT (the first deleted slot on its probe path,
  // its home slot included, else the empty slot that ended the search).
  value_type *find_slot_with_hash(const compare_type &key, hashval_t hash, insert_option insert) {
    if (insert == INSERT && m_n_elements * 4 >= m_size * 3)
      expand();
    ++m_searches;
    hashval_t index = hash_table_mod1(hash, m_prime_index);
    value_type *entry = &m_entries[index];
    value_type *first_deleted = nullptr;
    if (Descriptor::is_empty(*entry))
      return fill_empty(entry, first_deleted, key, insert);
    if (Descriptor::is_deleted(*entry))
      first_deleted = entry;
    else if (Descriptor::equal(*entry, key))
      return entry;

    hashval_t step = hash_table_mod2(hash, m_prime_index);
    for (;;) {
      ++m_collisions;
      index += step;
      if (index >= m_size)
        index -= static_cast<hashval_t>(m_size);
      entry = &m_entries[index];
      if (Descriptor::is_empty(*entry))
        return fill_empty(entry, first_deleted, key, insert);
      if (Descriptor::is_deleted(*entry)) {
        if (first_deleted == nullptr)
          first_deleted = entry;
      } else if (Descriptor::equal(*entry, key)) {
        return entry;
      }
    }
  }
  value_type *find_slot(const compare_type &key, insert_option insert) {
    return find_slot_with_hash(key, Descriptor::hash_key(key), insert);
  }
  value_type *find(const compare_type &key) { return find_slot(key, NO_INSERT); }

  // Deletes the entry of KEY, when there is one.
  bool remove_elt(const compare_type &key) {
    value_type *slot = find(key);
    if (slot == nullptr)
      return false;
    clear_slot(slot);
    return true;
  }
  // Deletes the live entry in SLOT.
  void clear_slot(value_type *slot) {
    SUPPORT_ASSERT(slot >= m_entries && slot < m_entries + m_size && !Descriptor::is_empty(*slot) &&
                       !Descriptor::is_deleted(*slot),
                   "clear_slot");
    Descriptor::remove(*slot);
    Descriptor::mark_deleted(*slot);
    ++m_n_deleted;
  }
  // Deletes every entry, keeping the size.
  void empty() {
    for (size_t i = 0; i < m_size; ++i)
      if (!Descriptor::is_empty(m_entries[i]) && !Descriptor::is_deleted(m_entries[i]))
        Descriptor::remove(m_entries[i]);
    if (Descriptor::zero_is_empty)
      memset(static_cast<void *>(m_entries), 0, m_size * sizeof(value_type));
    else
      for (size_t i = 0; i < m_size; ++i)
        Descriptor::mark_empty(m_entries[i]);
    m_n_elements = m_n_deleted = 0;
  }

  // Iteration over the live entries in slot order.
  class iterator {
  public:
    iterator(value_type *slot, value_type *limit) : m_slot(slot), m_limit(limit) { settle(); }
    value_type &operator*() const { return *m_slot; }
    value_type *operator->() const { return m_slot; }
    iterator &operator++() {
      ++m_slot;
      settle();
      return *this;
    }
    bool operator==(const iterator &other) const { return m_slot == other.m_slot; }
    bool operator!=(const iterator &other) const { return m_slot != other.m_slot; }

  private:
    void settle() {
      while (m_slot < m_limit && (Descriptor::is_empty(*m_slot) || Descriptor::is_deleted(*m_slot)))
        ++m_slot;
    }
    value_type *m_slot, *m_limit;
  };
  iterator begin() { return iterator(m_entries, m_entries + m_size); }
  iterator end() { return iterator(m_entries + m_size, m_entries + m_size); }

  // Frees the slot array (hash_table_release); the table is unusable after.
  void release() {
    if (m_entries == nullptr)
      return;
    for (size_t i = 0; i < m_size; ++i)
      if (!Descriptor::is_empty(m_entries[i]) && !Descriptor::is_deleted(m_entries[i]))
        Descriptor::remove(m_entries[i]);
    free(m_entries);
    m_entries = nullptr;
  }

private:
  value_type *alloc_entries(size_t count) {
    auto *entries =
        static_cast<value_type *>(hash_table_alloc_slots(m_allocation_flag, count, sizeof(value_type)));
    if (!Descriptor::zero_is_empty)
      for (size_t i = 0; i < count; ++i)
        Descriptor::mark_empty(entries[i]);
    return entries;
  }

  value_type *fill_empty(value_type *entry, value_type *first_deleted, const compare_type &key,
                         insert_option insert) {
    if (insert == NO_INSERT)
      return nullptr;
    if (first_deleted) {
      --m_n_deleted;
      entry = first_deleted;
    } else {
      ++m_n_elements;
    }
    Descriptor::store_key(*entry, key);
    return entry;
  }

  // Rebuilds the slot array: larger when more than half is live, smaller when
  // less than an eighth of a table above 32 slots is live, else the same size
  // without its deleted entries.
  void expand() {
    size_t live = m_n_elements - m_n_deleted;
    unsigned new_index = m_prime_index;
    if (live * 2 > m_size || (live * 8 < m_size && m_size > 32))
      new_index = hash_table_higher_prime_index(live * 2);
    size_t new_size = hash_prime_table[new_index].prime;
    value_type *old_entries = m_entries;
    size_t old_size = m_size;
    m_entries = alloc_entries(new_size);
    m_size = new_size;
    m_prime_index = new_index;
    for (size_t i = 0; i < old_size; ++i) {
      value_type &x = old_entries[i];
      if (Descriptor::is_empty(x) || Descriptor::is_deleted(x))
        continue;
      memcpy(static_cast<void *>(find_empty_slot(Descriptor::hash_entry(x))), &x, sizeof x);
    }
    free(old_entries);
    m_n_elements = live;
    m_n_deleted = 0;
  }

  value_type *find_empty_slot(hashval_t hash) {
    hashval_t index = hash_table_mod1(hash, m_prime_index);
    if (Descriptor::is_empty(m_entries[index]))
      return &m_entries[index];
    hashval_t step = hash_table_mod2(hash, m_prime_index);
    for (;;) {
      index += step;
      if (index >= m_size)
        index -= static_cast<hashval_t>(m_size);
      if (Descriptor::is_empty(m_entries[index]))
        return &m_entries[index];
    }
  }

  value_type *m_entries = nullptr;
  size_t m_size = 0;
  size_t m_n_elements = 0;
  size_t m_n_deleted = 0;
  uint32_t m_searches = 0;
  uint32_t m_collisions = 0;
  uint32_t m_prime_index = 0;
  bool m_allocation_flag = false;
  bool m_second_flag = false;
};

template <typename Descriptor>
typename Descriptor::value_type *hash_table_find_slot(hash_table<Descriptor> &table,
                                                     const typename Descriptor::compare_type &key,
                                                     hashval_t hash, insert_option insert) {
  return table.find_slot_with_hash(key, hash, insert);
}

template <typename Descriptor>
void hash_table_release(hash_table<Descriptor> &table) {
  table.release();
}

template <typename Traits>
struct hash_set_descriptor {
  using value_type = typename Traits::key_type;
  using compare_type = typename Traits::key_type;
  static constexpr bool zero_is_empty = Traits::zero_is_empty;
  static hashval_t hash_key(const compare_type &key) { return Traits::hash(key); }
  static hashval_t hash_entry(const value_type &entry) { return Traits::hash(entry); }
  static bool equal(const value_type &entry, const compare_type &key) { return Traits::equal(entry, key); }
  static bool is_empty(const value_type &entry) { return Traits::is_empty(entry); }
  static bool is_deleted(const value_type &entry) { return Traits::is_deleted(entry); }
  static void mark_empty(value_type &entry) { Traits::mark_empty(entry); }
  static void mark_deleted(value_type &entry) { Traits::mark_deleted(entry); }
  static void store_key(value_type &entry, const compare_type &key) { entry = key; }
  static void remove(value_type &) {}
};

// A set of keys.
template <typename Traits>
class hash_set : public hash_table<hash_set_descriptor<Traits>> {
public:
  using key_type = typename Traits::key_type;
  using hash_table<hash_set_descriptor<Traits>>::hash_table;
  // True when KEY was not there before.
  bool add(const key_type &key) {
    size_t before = this->elements();
    this->find_slot(key, INSERT);
    return this->elements() != before;
  }
  bool contains(const key_type &key) { return this->find(key) != nullptr; }
  bool remove(const key_type &key) { return this->remove_elt(key); }
};

template <typename K, typename V>
struct hash_map_entry {
  K key;
  V value;
};

template <typename K, typename V, typename Traits>
struct hash_map_descriptor {
  using value_type = hash_map_entry<K, V>;
  using compare_type = K;
  static constexpr bool zero_is_empty = Traits::zero_is_empty;
  static hashval_t hash_key(const K &key) { return Traits::hash(key); }
  static hashval_t hash_entry(const value_type &entry) { return Traits::hash(entry.key); }
  static bool equal(const value_type &entry, const K &key) { return Traits::equal(entry.key, key); }
  static bool is_empty(const value_type &entry) { return Traits::is_empty(entry.key); }
  static bool is_deleted(const value_type &entry) { return Traits::is_deleted(entry.key); }
  static void mark_empty(value_type &entry) { Traits::mark_empty(entry.key); }
  static void mark_deleted(value_type &entry) { Traits::mark_deleted(entry.key); }
  static void store_key(value_type &entry, const K &key) {
    entry.key = key;
    entry.value = V();
  }
  static void remove(value_type &) {}
};

template <typename K>
struct default_key_traits;
template <typename T>
struct default_key_traits<T *> : pointer_key_traits<T> {};
template <>
struct default_key_traits<const char *> : string_key_traits {};
template <>
struct default_key_traits<int> : int_traits {};

// A map from keys to values.
template <typename K, typename V, typename Traits = default_key_traits<K>>
class hash_table_map : public hash_table<hash_map_descriptor<K, V, Traits>> {
public:
  using hash_table<hash_map_descriptor<K, V, Traits>>::hash_table;
  // The value of KEY, or null.
  V *get(const K &key) {
    auto *slot = this->find(key);
    return slot ? &slot->value : nullptr;
  }
  // The value slot of KEY, inserted (value-initialised) when absent.
  V &get_or_insert(const K &key, bool *existed = nullptr) {
    size_t before = this->elements();
    auto *slot = this->find_slot(key, INSERT);
    if (existed)
      *existed = this->elements() == before;
    return slot->value;
  }
  // Stores VALUE under KEY; true when KEY was there already.
  bool put(const K &key, const V &value) {
    bool existed;
    get_or_insert(key, &existed) = value;
    return existed;
  }
  bool remove(const K &key) { return this->remove_elt(key); }
};

template <typename K, typename V, typename Traits>
V *hash_table_map_get(hash_table_map<K, V, Traits> &map, const std::type_identity_t<K> &key) {
  return map.get(key);
}
