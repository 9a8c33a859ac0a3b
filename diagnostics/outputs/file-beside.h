// Files written beside their final name: a log is written under a temporary
// name in the destination's directory and takes the final name only when it
// is complete, so a reader never finds a truncated log under that name.
// While a temporary file exists, an exit or a termination signal removes it.
#pragma once

namespace diagnostics {

// Creates, exclusively and owner-only, a new file with an unpredictable name
// in the directory of PATH (".NAME." and random characters, NAME being PATH's
// last component) and remembers it for removal at exit or on a signal.
// Returns its descriptor (close-on-exec) and sets *TEMP_NAME to its heap
// name; -1 with errno set when no file could be made.
int create_file_beside(const char *path, char **temp_name);

// TEMP_NAME was renamed or removed: no longer removed at exit.
void forget_file_beside(const char *temp_name);

} // namespace diagnostics
