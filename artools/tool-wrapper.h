// The shared core of velk-ar, velk-ranlib and velk-nm: find the archive tool
// and the LTO linker plugin of the installation, and run the tool with
// "--plugin PLUGIN" in front of the user's arguments.
#pragma once

#include <cstddef>

// An ordered list of directory prefixes, each a heap text ending in '/'.
struct search_dir_list {
  char **dirs;
  int count;
  int capacity;
  size_t longest;
};

// Adds a heap copy of PREFIX at the head or at the tail.
void search_dirs_add(search_dir_list *list, const char *prefix, bool at_head);
// Adds every ':'-separated element of TEXT at the tail, with '/' appended
// when missing; an empty element becomes "./".
void search_dirs_from_path(const char *text, search_dir_list *list);
// PATH exists, is not a directory and passes access(MODE): a directory is
// never a program or a plugin, whatever its name and permissions.
bool is_usable_file(const char *path, int mode);
// An absolute NAME when it is a usable file; otherwise the first prefix +
// NAME that is.  A heap text, or null.
char *find_in_search_dirs(const search_dir_list *list, const char *name, int mode);

// The line that reports TOOL killed by a signal, from its wait STATUS:
// "TOOL terminated with signal N [DESCRIPTION]" and ", core dumped" when the
// status says a core was written, then a newline.  A heap text.
char *signal_message(const char *tool, int status);

// The whole program for the tool TOOL_WORD ("ar", "ranlib" or "nm"); returns
// the exit status.
int tool_wrapper_main(int argc, char **argv, const char *tool_word);
