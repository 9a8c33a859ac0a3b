// The options structures of a run: the values in force, the record of which
// options the user set, their constant default image, and the options
// obstack that holds option texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/options-struct.h"
#include "support/obstack.h"

// One use of a VAR_DEFERRED option, kept for the handler that acts on it later.
struct deferred_option {
  size_t option_index;
  const char *arg;
  int64_t value;
};

// The growing vector a VAR_DEFERRED variable points to.
struct deferred_option_vec {
  deferred_option *items;
  size_t count;
  size_t capacity;
};
void deferred_option_vec_push(deferred_option_vec *vec, const deferred_option &item);

extern const options_struct default_options_image;
extern options_struct current_options;
extern options_struct explicit_options;

// Option texts and the command-line texts of decoded options.  The driver
// main routine initialises it before init_options_struct.
extern velk::obstack options_obstack;

// Copies the default image into current_options, zeroes explicit_options and
// presets the "-fcx-method=" variable to 1.  The options obstack must be
// initialised (internal error otherwise).
void init_options_struct();

// The variable of row INDEX inside OPTS, or null when the row has none.
void *option_variable(options_struct *opts, size_t index);
const void *option_variable(const options_struct *opts, size_t index);
