/*
 * Each hook forwards one query unchanged to option or search-path code.
 */
#include "driver/specs-hooks.h"

#include "driver/driver-options.h"
#include "driver/search-paths.h"

bool specs_verbose() { return verbose_requested(); }

char *find_specs_file_on_startfile_path(const char *name) { return find_startfile(name); }
