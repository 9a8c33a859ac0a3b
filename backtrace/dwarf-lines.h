// DWARF line programs, functions with their inlined calls, and pc lookup.
//
// A unit's line rows and function ranges are read on the first lookup that
// lands in the unit and then kept for the life of the state; a unit that
// cannot be read is marked once and never read again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf-units.h"

struct line_row {
  uintptr_t pc;
  const char *filename;
  int lineno;
  // Order of addition: among rows of one pc the last added wins.
  size_t idx;
};

struct function_info;

struct function_range {
  uintptr_t low;
  uintptr_t high;
  function_info *function;
};

struct function_info {
  const char *name;
  const char *caller_filename;
  int caller_lineno;
  // Inlined calls, sorted, followed by a sentinel.
  function_range *function_addrs;
  size_t function_addrs_count;
};

// Reads the unit's line rows and, when they could be read, its functions;
// marks the unit unusable otherwise.  Does nothing for a unit already read.
void dwarf_read_unit_lines(trace_state *state, dwarf_data *ddata, dwarf_unit *u,
                           trace_error_callback error_callback, void *data);

// Looks PC up in the units of one module.  *FOUND is cleared when no unit
// of the module covers PC.
int dwarf_lookup_in_units(trace_state *state, dwarf_data *ddata, uintptr_t pc,
                          trace_frame_callback callback, trace_error_callback error_callback,
                          void *data, int *found);
