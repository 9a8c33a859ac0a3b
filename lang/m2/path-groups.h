// Modula-2 path groups: the -I directories of a command line, collected under
// the module name prefix (-fm2-pathname=) in force when each was given and
// under the roots of -fm2-pathname-root=, and turned into the path options of
// the Modula-2 compiler proper.
#pragma once

// The module name prefix in force: "" at first, then the argument of each
// -fm2-pathname= record.
extern const char *current_pathname;

// Adds an -I directory (null for an -I without its argument) to the last
// group when that group's prefix is the current one, else to a new group.
void push_path_group_dir(const char *directory);

// Adds a root group for -fm2-pathname-root= ROOT (null without argument).
void push_path_group_root(const char *root);

// Pushes the groups' records with push_decoded_option, in order, and
// empties the list.
void emit_path_groups();
