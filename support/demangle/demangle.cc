// Entry points of the C++ symbol demangler.
#include "support/demangle/demangle.h"

#include <alloca.h>

#include <cstdlib>
#include <cstring>

#include "support/demangle/parse.h"
#include "support/demangle/print.h"

void growable_string_append(const char *text, size_t length, void *opaque) {
  growable_string *s = static_cast<growable_string *>(opaque);
  if (s->allocation_failed)
    return;
  // The extra byte is for the NUL, which length does not count.
  size_t need = s->length + length + 1;
  if (need > s->capacity) {
    // Nine bytes into an empty string need 10, so the capacity doubles from 2 to 16.
    size_t capacity = s->capacity == 0 ? 2 : s->capacity;
    while (capacity < need)
      capacity *= 2;
    char *buffer = static_cast<char *>(realloc(s->buffer, capacity));
    if (buffer == nullptr) {
      // A failed realloc leaves the old block allocated, so it is freed here before the pointer is
      // dropped.
      free(s->buffer);
      s->buffer = nullptr;
      s->length = 0;
      s->capacity = 0;
      s->allocation_failed = true;
      return;
    }
    s->buffer = buffer;
    s->capacity = capacity;
  }
  memcpy(s->buffer + s->length, text, length);
  s->length += length;
  s->buffer[s->length] = '\0';
}

int demangle_with_callback(const char *name, int options, demangle_callback callback,
                           void *opaque) {
  if (name == nullptr)
    return 0;
  size_t length = strlen(name);
  bool mangled = length >= 2 && name[0] == '_' && name[1] == 'Z';
  // The length check comes first because the tests after it read up to name[10].
  bool global_key = length >= 11 && memcmp(name, "_GLOBAL_", 8) == 0 &&
                    (name[8] == '.' || name[8] == '_' || name[8] == '$') &&
                    (name[9] == 'I' || name[9] == 'D') && name[10] == '_';
  if (!mangled && !global_key)
    return 0;
  // Has to precede the alloca calls, whose sizes it bounds.
  if (2 * length > demangle_max_components)
    return 0;

  // Both arrays live on the caller's stack, sized by the input: a short name
  // from a backtrace costs little stack even on a signal stack.
  auto *components = static_cast<demangle_component *>(
      alloca(2 * length * sizeof(demangle_component)));
  auto *substitutions = static_cast<demangle_component **>(
      alloca((length > 0 ? length : 1) * sizeof(demangle_component *)));
  demangle_info info;
  info.input = name;
  info.end = name + length;
  info.options = options;
  info.components = components;
  info.component_capacity = static_cast<int>(2 * length);
  info.substitutions = substitutions;
  info.substitution_capacity = static_cast<int>(length);
  info.unresolved_state = 1;
  demangle_component *tree = demangle_parse(&info);
  // A failed parse that left the state at -1 gets one more run, this time with 0; other failures
  // are final.
  if (tree == nullptr && info.unresolved_state == -1) {
    info.unresolved_state = 0;
    tree = demangle_parse(&info);
  }
  if (tree == nullptr)
    return 0;
  // The component array lives in this frame, so the tree must be printed before returning.
  return demangle_print_tree(options, tree, callback, opaque);
}

char *demangle_cxx_symbol(const char *name) {
  growable_string s;
  if (demangle_with_callback(name, demangle_options, growable_string_append, &s) == 0) {
    free(s.buffer);
    return nullptr;
  }
  // Null here too if an allocation failed: the append function then dropped the buffer, although
  // printing itself may still report success.
  return s.buffer;
}
