/*
 * Sorts library and stop options into link_choices and record_marks during a hook's first pass,
 * then uses both in the second to place held and added libraries. hold can find a record only
 * after scan_library has marked it, and the push functions run once every record has had its
 * chance to be held.
 */
#include "lang/common/libraries.h"

#include <cstring>


// "m" and "c" leave library_state as it is, so -lm alone asks for no runtime.
void scan_library(link_choices &choices, record_marks &marks, unsigned i, const char *argument) {
  if (argument && strcmp(argument, "m") == 0) {
    choices.add_math_library = false;
    marks.set(i, mark_math);
  } else if (argument && strcmp(argument, "c") == 0) {
    marks.set(i, mark_libc);
  } else {
    choices.needs_runtime();
  }
}

link_stop link_stop_of(size_t option) {
  switch (option) {
  case OPT_c:
  case OPT_E:
  case OPT_fsyntax_only:
    return link_stop::object;
  case OPT_M:
  case OPT_MM:
    return link_stop::dependencies;
  case OPT_S:
    return link_stop::assembly;
  case OPT_r:
    return link_stop::relocatable;
  case OPT_nostdlib:
  case OPT_nodefaultlibs:
    return link_stop::no_libraries;
  default:
    return link_stop::none;
  }
}

link_stop scan_link_stop(link_choices &choices, size_t option) {
  link_stop stop = link_stop_of(option);
  // The store is unconditional, so it overrides an earlier link_runtime, and needs_runtime later
  // changes only an undecided state: "-c a.cc" and "a.cc -c" end alike.
  if (stop != link_stop::none)
    choices.library_state = nothing_linked;
  return stop;
}

bool scan_link_request(link_choices &choices, record_marks &marks, unsigned i,
                       const decoded_option &record) {
  if (record.option_index == OPT_l) {
    if (record.argument)
      scan_library(choices, marks, i, record.argument);
    return true;
  }
  if (is_linker_argument(record.option_index)) {
    choices.needs_runtime();
    return true;
  }
  return false;
}

bool held_libraries::hold(const record_marks &marks, unsigned i, const decoded_option &record) {
  // In "-lm main.o -lm" the second -lm finds math taken, returns false and keeps its place.
  if (!math && marks.has(i, mark_math)) {
    math = &record;
    return true;
  }
  if (!libc && marks.has(i, mark_libc)) {
    libc = &record;
    return true;
  }
  return false;
}

void push_math_library(record_builder &out, const link_choices &choices,
                       const held_libraries &held) {
  if (held.math)
    out.push(*held.math);
  else if (choices.add_math_library)
    out.push_library("m");
}

void push_closing_records(record_builder &out, const link_choices &choices,
                          const held_libraries &held) {
  if (held.libc)
    out.push(*held.libc);
  if (choices.shared_companion())
    out.push_option(OPT_shared_libvelk, nullptr);
}
