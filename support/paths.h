// Installation-relative paths and small path helpers.
//
// The installation may be moved as a whole.  A program that does not run from
// its configured program directory computes its other directories relative to
// where it really is.
#pragma once

#include <cstddef>

// TARGET_PREFIX rewritten relative to the directory PROGRAM really runs from,
// with symbolic links in the program's path resolved.  PROGRAM_DIR is the
// configured program directory.  A heap text, or null when the program runs
// from PROGRAM_DIR, when no relocation is possible, or when the result would
// be a relative path.
char *relocate_prefix(const char *program, const char *program_dir, const char *target_prefix);
// The same without resolving symbolic links.
char *relocate_prefix_keep_links(const char *program, const char *program_dir,
                                 const char *target_prefix);

// The components of PATH: each directory name with the run of '/' after it
// ("/" alone for the root of an absolute path), then a final name that has no
// '/' after it.  A heap array of heap texts ended by a null pointer; *COUNT
// gets the number of components.  Null (and a count of 0) for a path without
// components.
char **split_path_components(const char *path, int *count);
// Heap copy of the first N bytes of TEXT and a NUL.
char *copy_path_component(const char *text, size_t n);
// Frees every component and the array; null is accepted.
void free_path_components(char **components);

// The part of PATH after its last '/', or PATH itself; not a copy.
const char *path_basename(const char *path);
// The canonical absolute path of PATH as a heap copy, or a heap copy of PATH
// when it cannot be resolved.
char *resolved_path_copy(const char *path);
// The current working directory, computed once per process: PWD when it names
// the same directory as ".", else getcwd.  Null with errno set when it cannot
// be found (the failure is remembered too).
const char *current_dir();
