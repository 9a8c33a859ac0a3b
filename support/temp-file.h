// Temporary files: one directory chosen per process, and new, empty, uniquely
// named files in it with owner-only permissions.
#pragma once

// The chosen temporary directory, always ending in '/'.  Chosen on first use
// from TMPDIR, TMP, TEMP, "/tmp", "/var/tmp", "/tmp" (the first that is a
// directory the process may read, write and search), else ".".
const char *pick_temp_dir();
// ALREADY_CHOSEN when not null; else CANDIDATE when it is a usable directory;
// else null.
const char *usable_temp_dir(const char *candidate, const char *already_chosen);
// Creates DIR/ccXXXXXX followed by SUFFIX (null means none) and returns its
// heap name.  When no file can be made, prints "Cannot create temporary file
// in DIR: REASON" on standard error and exits with status 1 through exit(), so
// the program's exit handlers delete the temporary files it made so far.
char *create_temp_file(const char *suffix);
