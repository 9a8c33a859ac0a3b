// What reading specs files needs from other parts of the driver: whether -v
// is on, and the lookup of a file on the start-file search path. Kept in one
// place so that the specs reader states its dependencies.
#pragma once

// True when -v (or -###) is in force.
bool specs_verbose();

// The full name of NAME found readable on the start-file search path
// (multilib-aware), as a heap text, or null.
char *find_specs_file_on_startfile_path(const char *name);
