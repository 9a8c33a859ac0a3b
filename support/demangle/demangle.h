// Readable names for mangled C++ symbols.
//
// The frame printers of the internal-error path and of the SARIF sink pass
// every function name through demangle_cxx_symbol and print the readable form
// when there is one, the name itself otherwise.
#pragma once

#include <cstddef>

// The options word of every call in this system: parameter lists (which also
// requires the whole input to be consumed and enables clone suffixes),
// qualifiers, verbose standard substitutions, the Itanium scheme.
constexpr int demangle_options = 0x400B;
constexpr int demangle_option_params = 1 << 0;
constexpr int demangle_option_ansi = 1 << 1;
constexpr int demangle_option_verbose = 1 << 3;
constexpr int demangle_option_no_recurse_limit = 1 << 18;

// Receives the printed text in one or more pieces.
using demangle_callback = void (*)(const char *text, size_t length, void *opaque);

// The readable form of NAME in a buffer the caller frees with free(), or null
// when NAME is not a name this demangler accepts, when it cannot be parsed or
// printed, or when the output could not be allocated.
char *demangle_cxx_symbol(const char *name);

// Demangles NAME and hands the text to CALLBACK; 1 on success, 0 on failure
// (after which the pieces already handed over are to be dropped).
int demangle_with_callback(const char *name, int options, demangle_callback callback,
                           void *opaque);

// Output string grown by growable_string_append.
struct growable_string {
  char *buffer = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  bool allocation_failed = false;
};

// Appends LENGTH bytes of TEXT to the growable_string OPAQUE, keeping a
// terminating NUL.  When an allocation fails the string is freed, marked and
// every later append is ignored.
void growable_string_append(const char *text, size_t length, void *opaque);
