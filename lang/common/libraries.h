// The libraries that the hooks of linking languages place after the user's
// objects: how far the first pass decides that the command links the
// language's runtime, the user's -lm and -lc held back to follow that
// runtime, the rebuilt record array with its count of added libraries, and
// the maths library, the C library and the shared companion runtime that
// close the rebuilt command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lang/common/record-builder.h"
#include "lang/common/records.h"

// How far the command links the language's runtime.
constexpr int nothing_linked = -1;
constexpr int undecided = 0;
constexpr int link_runtime = 1;
constexpr int link_runtime_statically = 2;

// Record marks that scan_library sets and held_libraries reads; a hook's own
// marks use the lower bits.
constexpr uint8_t mark_math = 0x40; // the user's -lm
constexpr uint8_t mark_libc = 0x80; // the user's -lc

// What the first pass learns about the libraries the hook adds.
struct link_choices {
  int library_state = undecided;
  bool add_math_library = true; // the user gave no -lm
  bool shared_runtime = true;   // no -static-libvelk
  bool static_link = false;     // -static

  bool linking() const { return library_state > 0; }
  // Something that needs the runtime: the command links it unless that was
  // decided already.
  void needs_runtime() {
    if (library_state == undecided)
      library_state = link_runtime;
  }
  // The runtime is asked for statically; a command that links nothing stays so.
  void runtime_statically() {
    if (library_state != nothing_linked)
      library_state = link_runtime_statically;
  }
  // The shared companion runtime is added unless -static or -static-libvelk.
  bool shared_companion() const { return shared_runtime && !static_link; }
};

// How an option stops a command before its link step, if it does. Each hook
// names which of these end its linking; they differ (the D hook links after
// -r, the Fortran hook after -M and -MM).
enum class link_stop {
  none,
  object,       // -c, -E, -fsyntax-only: the command stops before linking
  dependencies, // -M, -MM: only dependencies are written
  assembly,     // -S
  relocatable,  // -r: the link makes a relocatable object
  no_libraries, // -nostdlib, -nodefaultlibs: the standard libraries are not linked
};
link_stop link_stop_of(size_t option);

// The kind of stop OPTION is; for the hooks that link nothing after any of
// them (C++, Go, Modula-2), a stop also decides that nothing is linked.
link_stop scan_link_stop(link_choices &choices, size_t option);

// -Wl, and -Xlinker: linker arguments may name objects that need the
// runtime.
inline bool is_linker_argument(size_t option) { return option == OPT_Wl_ || option == OPT_Xlinker; }

// The first-pass cases that the linking hooks share: an -l record (see
// scan_library; one without argument is reported by the core and decides
// nothing), -Wl, and -Xlinker. True when RECORD, number I, was one of them.
bool scan_link_request(link_choices &choices, record_marks &marks, unsigned i,
                       const decoded_option &record);

// The -l record number I with ARGUMENT: "m" is the user's maths library (no
// -lm is added then), "c" the user's C library, and any other library (or a
// record without argument) means that the command links the runtime.
void scan_library(link_choices &choices, record_marks &marks, unsigned i, const char *argument);

// The user's first -lm and first -lc, taken from their places while the
// command links, to follow the runtime.
struct held_libraries {
  const decoded_option *math = nullptr;
  const decoded_option *libc = nullptr;

  // Holds RECORD, number I, when it is the first of its kind that
  // scan_library marked; true when it was held.
  bool hold(const record_marks &marks, unsigned i, const decoded_option &record);
};

// After the runtime of a command that links: the user's -lm that was held,
// else -lm (counted) unless the user gave one.
void push_math_library(record_builder &out, const link_choices &choices,
                       const held_libraries &held);

// The end of the rebuilt command line: the user's -lc that was held, then
// -shared-libvelk unless -static or -static-libvelk.
void push_closing_records(record_builder &out, const link_choices &choices,
                          const held_libraries &held);
