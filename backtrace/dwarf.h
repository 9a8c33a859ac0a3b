// The DWARF reader's entry points for the module loader and the frame walk.
//
// The loader maps a module's debug sections and hands them over here; the
// reader builds the module's unit list and address map at once and reads line
// programs and functions per unit on the first lookup that needs them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/state.h"

// The debug sections, in the order in which the loader finds and hands them.
enum dwarf_section_index {
  DEBUG_INFO,
  DEBUG_LINE,
  DEBUG_ABBREV,
  DEBUG_RANGES,
  DEBUG_STR,
  DEBUG_ADDR,
  DEBUG_STR_OFFSETS,
  DEBUG_LINE_STR,
  DEBUG_RNGLISTS,
  DEBUG_MAX
};

struct dwarf_sections {
  const unsigned char *data[DEBUG_MAX];
  size_t size[DEBUG_MAX];
};

// Builds the DWARF data of one module whose addresses are offset by
// LOAD_ADDRESS.  ALTERNATE is the data of the module's alternate debug file
// (or none).  Returns none after reporting the failure.
dwarf_data *dwarf_build_module_data(trace_state *state, uintptr_t load_address,
                                    const dwarf_sections *sections, int big_endian,
                                    dwarf_data *alternate, trace_error_callback error_callback,
                                    void *data);

// The file/line lookup over every module's DWARF data, in load order.
int dwarf_fileline_lookup(trace_state *state, uintptr_t pc, trace_frame_callback callback,
                          trace_error_callback error_callback, void *data);
