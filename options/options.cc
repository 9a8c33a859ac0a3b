// The options structures of a run and the options obstack.
#include "options/options.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/option-table.h"
#include "support/alloc.h"

options_struct current_options;
options_struct explicit_options;
velk::obstack options_obstack;

void init_options_struct() {
  // A chunk size of 0 marks an obstack that was not initialised; the check runs before either
  // structure is written.
  velk_assert_named(obstack_chunk_size(&options_obstack) != 0, "init_options_struct");
  std::memcpy(&current_options, &default_options_image, sizeof current_options);
  std::memset(&explicit_options, 0, sizeof explicit_options);
  // This must follow the copy, which would bring back the image's 0.
  current_options.cx_method = 1;
}

void *option_variable(options_struct *opts, size_t index) {
  const option_descriptor &option = option_table[index];
  if (!option.has_variable())
    return nullptr;
  // var_offset counts bytes, hence the char pointer.
  return reinterpret_cast<char *>(opts) + option.var_offset;
}

const void *option_variable(const options_struct *opts, size_t index) {
  return option_variable(const_cast<options_struct *>(opts), index);
}

void deferred_option_vec_push(deferred_option_vec *vec, const deferred_option &item) {
  // The capacity goes 4, 8, 16 and so on. Growing may move the items, so a pointer to one holds
  // only until the next push.
  if (vec->count == vec->capacity) {
    vec->capacity = vec->capacity ? vec->capacity * 2 : 4;
    vec->items = static_cast<deferred_option *>(
        checked_realloc(vec->items, vec->capacity * sizeof(deferred_option)));
  }
  vec->items[vec->count++] = item;
}
