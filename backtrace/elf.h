// ELF modules for the backtrace reader: the running executable, the shared
// objects it loaded, separate debug files and MiniDebugInfo images.
//
// From each module the loader takes the function and object symbols, follows
// the links to separate debug files, decompresses compressed debug sections
// and hands the debug sections to the DWARF reader.  Only 64-bit files are
// read, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/state.h"

// One function or object symbol; NAME points into the module's mapped string
// table.
struct elf_symbol {
  const char *name;
  uintptr_t address;
  size_t size;
};

// A module's symbols, sorted by address.
struct elf_symbol_table {
  elf_symbol_table *next;
  elf_symbol *symbols;
  size_t count;
};

// The function descriptors of a PowerPC64 ELFv1 module (".opd"): symbol
// values inside the section name a descriptor whose first word is the code
// address.
struct elf_opd_data {
  uint64_t address;
  const unsigned char *data;
  size_t size;
};

// Loads one module whose addresses are offset by BASE_ADDRESS: from
// DESCRIPTOR, or (DESCRIPTOR -1) from the MEMORY_SIZE bytes at MEMORY.  Sets
// *FOUND_SYM and *FOUND_DWARF when the module has symbols or DWARF data (it
// never clears them), and then *FILELINE_FN to the DWARF lookup and
// *FILELINE_ENTRY (when given) to the module's DWARF data.  EXE marks the main
// executable, DEBUGINFO a separate debug file; WITH_BUILDID is the build id
// such a file must carry.  Returns 1, 0 after a failure, or -1 when EXE is
// set and the file is position-independent (its descriptor then stays open
// for a load at the address the loader chose; otherwise it has been closed).
int elf_load_module(trace_state *state, const char *filename, int descriptor,
                    const unsigned char *memory, size_t memory_size, uintptr_t base_address,
                    const elf_opd_data *caller_opd, trace_error_callback error_callback,
                    void *data, trace_fileline_fn *fileline_fn, int *found_sym, int *found_dwarf,
                    dwarf_data **fileline_entry, int exe, int debuginfo,
                    const unsigned char *with_buildid_data, size_t with_buildid_size);

// Loads every object the dynamic loader has loaded, in its order.  The
// nameless main program is loaded from EXE_DESCRIPTOR (named EXE_FILENAME)
// when that is still open; it is closed otherwise.
void elf_visit_loaded_objects(trace_state *state, const char *exe_filename, int exe_descriptor,
                              trace_error_callback error_callback, void *data,
                              trace_fileline_fn *fileline_fn, int *found_sym, int *found_dwarf);

// Installs the state's lookups after loading: symbols when some module had
// them, and FILELINE_FN unless a real file/line lookup is already there.
void elf_install_lookups(trace_state *state, int found_sym, trace_fileline_fn fileline_fn);

// The symbol containing PC over every module, or (pc, none, 0, 0).
void elf_lookup_symbol(trace_state *state, uintptr_t pc, trace_symbol_callback callback,
                       trace_error_callback error_callback, void *data);
// Installed when no module has symbols: reports that, with -1.
void elf_no_symbols_syminfo(trace_state *state, uintptr_t pc, trace_symbol_callback callback,
                            trace_error_callback error_callback, void *data);
// Installed when no module has DWARF data: one frame report with the symbol's
// name and no file, or the missing debug information reported with -1.
int elf_no_debug_fileline(trace_state *state, uintptr_t pc, trace_frame_callback callback,
                          trace_error_callback error_callback, void *data);

int elf_compare_symbols(const void *a, const void *b);
