// The backtrace reader's state and its page allocator.
#include "backtrace/state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

size_t page_size() {
  static size_t size = static_cast<size_t>(getpagesize());
  return size;
}

constexpr size_t round_up(size_t n, size_t unit) { return (n + unit - 1) & ~(unit - 1); }

// Puts BLOCK on the free list: too small to describe itself, it is lost; with
// the list full, the smaller of BLOCK and the list's smallest block is lost.
void free_list_insert(trace_state *state, void *block, size_t size) {
  if (size < sizeof(trace_free_block))
    return;
  size_t count = 0;
  trace_free_block **smallest = nullptr;
  for (trace_free_block **p = &state->freelist; *p != nullptr; p = &(*p)->next) {
    ++count;
    if (smallest == nullptr || (*p)->size < (*smallest)->size)
      smallest = p;
  }
  if (count >= trace_free_list_limit) {
    if (size <= (*smallest)->size)
      return;
    *smallest = (*smallest)->next;
  }
  auto *entry = static_cast<trace_free_block *>(block);
  entry->next = state->freelist;
  entry->size = size;
  state->freelist = entry;
}

}  // namespace

trace_state *trace_create_state(trace_error_callback error_callback) {
  trace_state local;
  std::memset(&local, 0, sizeof local);
  void *storage = trace_alloc(&local, sizeof local, error_callback, nullptr);
  if (storage == nullptr)
    return nullptr;
  std::memcpy(storage, &local, sizeof local);
  return static_cast<trace_state *>(storage);
}

void *trace_alloc(trace_state *state, size_t size, trace_error_callback error_callback,
                  void *data) {
  if (size == 0)
    size = 1;
  // First fit from the free list; the unused remainder goes back on it.
  for (trace_free_block **p = &state->freelist; *p != nullptr; p = &(*p)->next) {
    trace_free_block *block = *p;
    if (block->size < size)
      continue;
    *p = block->next;
    size_t rounded = round_up(size, 8);
    if (block->size > rounded)
      free_list_insert(state, reinterpret_cast<char *>(block) + rounded, block->size - rounded);
    return block;
  }

  size_t page = page_size();
  if (size > SIZE_MAX - page) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", ENOMEM);
    return nullptr;
  }
  size_t length = round_up(size, page);
  void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    if (error_callback != nullptr)
      error_callback(data, "mmap", errno);
    return nullptr;
  }
  size_t rounded = round_up(size, 8);
  if (rounded < length)
    trace_free(state, static_cast<char *>(mapping) + rounded, length - rounded, error_callback,
               data);
  return mapping;
}

void trace_free(trace_state *state, void *block, size_t size, trace_error_callback error_callback,
                void *data) {
  size_t page = page_size();
  if (size >= trace_unmap_threshold && (reinterpret_cast<uintptr_t>(block) & (page - 1)) == 0 &&
      (size & (page - 1)) == 0) {
    if (munmap(block, size) == 0)
      return;
  }
  free_list_insert(state, block, size);
}

void *trace_vector_grow(trace_state *state, size_t size, trace_error_callback error_callback,
                        void *data, trace_vector *vec) {
  if (size > vec->alloc) {
    size_t page = page_size();
    if (size > SIZE_MAX / 32 - vec->size) {
      if (error_callback != nullptr)
        error_callback(data, "mmap", ENOMEM);
      return nullptr;
    }
    size_t need = vec->size + size;
    size_t capacity;
    if (vec->size == 0)
      capacity = 16 * size;
    else if (need < page)
      capacity = need * 2 < page ? need * 2 : page;
    else
      capacity = round_up(need * 2, page);
    void *base = trace_alloc(state, capacity, error_callback, data);
    if (base == nullptr)
      return nullptr;
    if (vec->base != nullptr) {
      std::memcpy(base, vec->base, vec->size);
      trace_free(state, vec->base, vec->size + vec->alloc, error_callback, data);
    }
    vec->base = base;
    vec->alloc = capacity - vec->size;
  }
  void *result = static_cast<char *>(vec->base) + vec->size;
  vec->size += size;
  vec->alloc -= size;
  return result;
}

int trace_vector_release(trace_state *state, trace_vector *vec, trace_error_callback error_callback,
                         void *data) {
  if (vec->base != nullptr) {
    size_t kept = round_up(vec->size, 8);
    size_t total = vec->size + vec->alloc;
    if (kept < total)
      trace_free(state, static_cast<char *>(vec->base) + kept, total - kept, error_callback, data);
    if (vec->size == 0)
      vec->base = nullptr;
  }
  vec->alloc = 0;
  return 1;
}
