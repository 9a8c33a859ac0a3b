// Printer of the component trees that parse.h builds.
#pragma once

#include "support/demangle/parse.h"
#include "support/demangle/demangle.h"

struct demangle_print_template {
  demangle_print_template *next;
  const demangle_component *template_component;
};

struct demangle_print_modifier {
  demangle_print_modifier *next;
  demangle_component *modifier;
  bool printed;
  demangle_print_template *templates;
};

struct demangle_print_info {
  char buffer[256];
  size_t length;
  char last_char;
  demangle_callback callback;
  void *opaque;
  unsigned long flush_count;
  bool error;
  demangle_print_template *templates;
  demangle_print_modifier *modifiers;
  int depth;
  int pack_index;
  // The lambda whose parameters are being printed (template parameters print
  // as declared names or auto:N there), or none.
  const demangle_component *lambda_head;
  bool in_lambda_params;
  const demangle_component *current_template;
  // Work done, to bound pathological trees that share subtrees.
  unsigned long steps;
  unsigned long printed;
  // The function type of an explicit-object member function being printed.
  const demangle_component *explicit_object_function;
};

// Prints TREE through CALLBACK in pieces of at most 255 characters; 1 on
// success, 0 when printing failed.
int demangle_print_tree(int options, demangle_component *tree, demangle_callback callback,
                        void *opaque);

// Prints one component, guarded against cycles and deep nesting.
void demangle_print_component(demangle_print_info *state, int options,
                              demangle_component *component);
