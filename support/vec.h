// Growable arrays.
//
// A vec is a pointer to one heap block (a vec_header followed by the
// elements), or null while it has no storage.  An inline_vec keeps room for N
// elements inside its owner and moves to the heap only when it outgrows them.
// Elements are moved bitwise, so they must be trivially copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "support/alloc.h"
#include "support/sort.h"

struct vec_header {
  uint32_t allocated : 31;   // element slots in the block
  uint32_t uses_inline : 1;  // the block lives inside the owner
  uint32_t length;           // elements in use
};
static_assert(sizeof(vec_header) == 8);

// Growth rule for a vec that needs N more elements: 4 slots at first, then
// doubling below 16 and half as much again from 16 on, and never less than
// the length plus N.  HEADER may be null (no storage yet); when it is not,
// its allocation must be too small already.
inline unsigned calculate_allocation_1(const vec_header *header, unsigned n) {
  unsigned desired = n;
  unsigned allocated = 0;
  if (header) {
    desired += header->length;
    allocated = header->allocated;
    SUPPORT_ASSERT(allocated < desired, "calculate_allocation_1");
  }
  unsigned growth = allocated == 0 ? 4 : allocated < 16 ? allocated * 2 : allocated * 3 / 2;
  return growth > desired ? growth : desired;
}

// The allocation a vec grows to when it needs N more elements: exactly
// length + N when EXACT, else the growth rule.
inline unsigned vec_new_allocation(const vec_header *header, unsigned n, bool exact) {
  return exact ? (header ? header->length : 0) + n : calculate_allocation_1(header, n);
}

template <typename T>
class vec {
  static_assert(std::is_trivially_copyable_v<T>, "vec elements are moved bitwise");
  static_assert(alignof(T) <= 8, "elements follow an 8-byte header");

public:
  vec() = default;
  vec(const vec &) = delete;
  vec &operator=(const vec &) = delete;
  vec(vec &&other) noexcept { take(other); }
  vec &operator=(vec &&other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~vec() { release(); }

  unsigned length() const { return m_block ? m_block->length : 0; }
  unsigned allocated() const { return m_block ? m_block->allocated : 0; }
  bool is_empty() const { return length() == 0; }
  bool uses_inline_storage() const { return m_block && m_block->uses_inline; }
  const vec_header *header() const { return m_block; }

  T *address() { return m_block ? elements(m_block) : nullptr; }
  const T *address() const { return m_block ? elements(m_block) : nullptr; }
  T &operator[](unsigned i) {
    SUPPORT_ASSERT(i < length(), "operator[]");
    return elements(m_block)[i];
  }
  const T &operator[](unsigned i) const {
    SUPPORT_ASSERT(i < length(), "operator[]");
    return elements(m_block)[i];
  }
  T &last() { return (*this)[length() - 1]; }
  T *begin() { return address(); }
  T *end() { return address() + length(); }
  const T *begin() const { return address(); }
  const T *end() const { return address() + length(); }

  // Make room for N more elements (vec_reserve_room).
  void reserve(unsigned n, bool exact = false) {
    if (m_block && m_block->allocated - m_block->length >= n)
      return;
    unsigned length = this->length();
    if (m_block && m_block->uses_inline) {
      // Leave the inline block for a heap block sized as for an empty vec.
      unsigned count = exact ? length + n : (length + n > 4 ? length + n : 4);
      vec_header *block = allocate_block(nullptr, count);
      memcpy(static_cast<void *>(elements(block)), elements(m_block), length * sizeof(T));
      block->length = length;
      m_block->length = 0;
      m_block = block;
      return;
    }
    unsigned count = vec_new_allocation(m_block, n, exact);
    m_block = allocate_block(m_block, count);
    m_block->length = length;
  }
  void reserve_exact(unsigned n) { reserve(n, true); }

  // Append, growing as needed (vec_push_grow).
  T *push(const T &element) {
    reserve(1, false);
    T *slot = elements(m_block) + m_block->length++;
    *slot = element;
    return slot;
  }
  // Append into room already reserved.
  T *quick_push(const T &element) {
    SUPPORT_ASSERT(m_block && m_block->length < m_block->allocated, "quick_push");
    T *slot = elements(m_block) + m_block->length++;
    *slot = element;
    return slot;
  }
  T pop() {
    SUPPORT_ASSERT(length() > 0, "pop");
    return elements(m_block)[--m_block->length];
  }
  void truncate(unsigned size) {
    SUPPORT_ASSERT(size <= length(), "truncate");
    if (m_block)
      m_block->length = size;
  }
  // Grow or shrink to SIZE elements; new elements are zero bytes.
  void safe_grow_cleared(unsigned size, bool exact = false) {
    unsigned old = length();
    if (size > old) {
      reserve(size - old, exact);
      memset(static_cast<void *>(elements(m_block) + old), 0, (size - old) * sizeof(T));
    }
    if (m_block)
      m_block->length = size;
  }
  void ordered_remove(unsigned i) {
    SUPPORT_ASSERT(i < length(), "ordered_remove");
    T *e = elements(m_block);
    memmove(static_cast<void *>(e + i), e + i + 1, (m_block->length - i - 1) * sizeof(T));
    --m_block->length;
  }
  void insert(unsigned i, const T &element) {
    SUPPORT_ASSERT(i <= length(), "insert");
    reserve(1, false);
    T *e = elements(m_block);
    memmove(static_cast<void *>(e + i + 1), e + i, (m_block->length - i) * sizeof(T));
    e[i] = element;
    ++m_block->length;
  }
  // Sorts with merge_sort_array; vecs of 0 or 1 element are left alone.
  void sort(int (*compare)(const void *, const void *)) {
    if (length() > 1)
      merge_sort_array(address(), length(), sizeof(T), compare);
  }
  // Frees a heap block; an inline block is only emptied.
  void release() {
    if (m_block == nullptr)
      return;
    if (m_block->uses_inline) {
      m_block->length = 0;
      return;
    }
    free(m_block);
    m_block = nullptr;
  }

protected:
  static T *elements(vec_header *block) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(block) + sizeof(vec_header));
  }
  static const T *elements(const vec_header *block) {
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(block) + sizeof(vec_header));
  }
  static vec_header *allocate_block(vec_header *old, unsigned count) {
    SUPPORT_ASSERT(count < (1u << 31), "vec_reserve_room");
    auto *block = static_cast<vec_header *>(
        checked_realloc(old, sizeof(vec_header) + static_cast<size_t>(count) * sizeof(T)));
    if (old == nullptr)
      block->length = 0;
    block->allocated = count;
    block->uses_inline = 0;
    return block;
  }
  void use_inline(vec_header *inline_header) { m_block = inline_header; }
  void forget_storage() { m_block = nullptr; }

private:
  // Takes OTHER's elements, leaving it empty.  A heap block changes owners;
  // elements in an inline block are copied, since that block stays with its owner.
  void take(vec &other) {
    if (other.m_block == nullptr || !other.m_block->uses_inline) {
      m_block = other.m_block;
      other.m_block = nullptr;
      return;
    }
    m_block = nullptr;
    unsigned n = other.length();
    if (n == 0)
      return;
    reserve(n, true);
    memcpy(static_cast<void *>(elements(m_block)), other.address(), n * sizeof(T));
    m_block->length = n;
    other.m_block->length = 0;
  }

  vec_header *m_block = nullptr;
};

// A vec with room for N elements inside its owner.  It can neither be copied
// nor moved (its storage is part of it).
template <typename T, unsigned N>
class inline_vec : public vec<T> {
public:
  inline_vec() {
    m_storage.header.allocated = N;
    m_storage.header.uses_inline = 1;
    m_storage.header.length = 0;
    this->use_inline(&m_storage.header);
  }
  inline_vec(const inline_vec &) = delete;
  inline_vec &operator=(const inline_vec &) = delete;
  ~inline_vec() {
    this->release();
    this->forget_storage();
  }

private:
  struct {
    vec_header header;
    T data[N];
  } m_storage;
  static_assert(offsetof(decltype(m_storage), data) == sizeof(vec_header));
};

// A vec of malloc'd texts that frees them when it is destroyed.
class owned_string_vec : public vec<char *> {
public:
  owned_string_vec() = default;
  ~owned_string_vec() {
    for (char *text : *this)
      free(text);
    release();
  }
};

// Free-function forms of the growth operations.
template <typename T>
void vec_reserve_room(vec<T> &v, unsigned n, bool exact) {
  v.reserve(n, exact);
}
template <typename T>
void vec_push_grow(vec<T> &v, const T &element) {
  v.push(element);
}
