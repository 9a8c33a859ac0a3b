// The three ordered directory lists along which the driver finds its programs
// (exec), its libraries, start files and specs files (startfile) and the
// include directories it hands to the compilers proper (include), and the
// lookups built on them.
#pragma once

#include <cstdint>

struct search_path_entry {
  // A directory ending in '/', or a file-name prefix (from -B).
  char *prefix;
  search_path_entry *next;
  // 0: target-and-version directory, then the multiarch directory (when set),
  // then the directory itself; 1: only the target-and-version directory;
  // 2: the target-and-version directory, then the target-only directory.
  int32_t machine_suffix_mode;
  // 0 for -B directories, 1 for every other; lower priorities come first.
  int32_t priority;
  // The directory itself is extended with the OS multilib directory instead
  // of the multilib directory.
  int32_t os_multilib;
};

struct search_path {
  search_path_entry *first_entry;
  // Length of the longest directory text so far.
  int32_t max_length;
  const char *list_name;
  // The entry added last and the first entry at that time: when the list
  // still starts there, the next insertion of the same or a higher priority
  // starts its walk at that entry, so that adding many directories (a long
  // COMPILER_PATH) costs time linear in their number.
  search_path_entry *last_added;
  search_path_entry *first_when_added;
};

// The three lists in one object (a test starts afresh with
// search_paths = search_path_state{}).
struct search_path_state {
  search_path exec_search_path{nullptr, 0, "exec", nullptr, nullptr};
  search_path startfile_search_path{nullptr, 0, "startfile", nullptr, nullptr};
  search_path include_search_path{nullptr, 0, "include", nullptr, nullptr};
};
extern search_path_state search_paths;

// The names the driver uses for the members.
extern search_path &exec_search_path;
extern search_path &startfile_search_path;
extern search_path &include_search_path;

// The subdirectories tried in every directory: "aarch64-brelt-linux-yorn/16/"
// and "aarch64-brelt-linux-yorn/"; set while the specs are loaded (empty
// until then).
extern const char *machine_version_suffix;
extern const char *machine_only_suffix;

// The configured prefix "/usr", or the relocated installation's prefix; an
// installation directory below it is stored under a key (see
// insert_search_prefix) so that KEY_ROOT can move it.
extern const char *relocated_std_prefix;

// Adds DIRECTORY to LIST after every entry of a lower or equal priority. A
// directory below relocated_std_prefix is rewritten through KEY (null: none)
// and expand_prefix_keys; "name/../" is folded away when "name" is not a
// directory that can be searched. Returns the new entry.
search_path_entry *insert_search_prefix(search_path *list, const char *directory,
                                        const char *key, int priority,
                                        int machine_suffix_mode, bool os_multilib);

// While PATH begins with "@KEY" or "$NAME": replaces that first component by
// the value of KEY_ROOT (else relocated_std_prefix) or of NAME (else "/usr").
// A key or name met a second time is left as it stands (a cycle of values).
// Takes ownership of the heap text PATH and returns a heap text.
char *expand_prefix_keys(char *path);

// Adds the system directory PATH (absolute, else a fatal error) to the
// start-file path, below the system root and its suffix when a root is set.
void add_sysroot_prefix(const char *path, const char *key);

// Calls PROBE with every candidate directory (a buffer with EXTRA_SPACE
// bytes of room after the text) in search order until it answers non-null;
// returns that answer (the buffer is then the caller's when PROBE returned
// it) or null.
using search_path_probe = void *(*)(char *candidate, void *data);
void *walk_search_path_for_file(const search_path *list, bool with_multilibs, int extra_space,
                                search_path_probe probe, void *data);

// The full name of NAME along LIST that passes can_access_file with MODE, as
// a heap text, or null. An absolute NAME is only tested itself.
char *find_in_search_path(const search_path *list, const char *name, int mode,
                          bool with_multilibs);

// find_in_search_path on the start-file path with read access and multilibs.
char *find_startfile(const char *name);

// access() that, for execute access, also rejects a path that cannot be
// examined or that is a directory.
bool can_access_file(const char *path, int mode);

// True when PATH names a directory.
bool is_existing_directory(const char *path);

// NAME, "=", then every candidate directory of LIST in search order
// (only those that exist as directories when ONLY_EXISTING), separated by
// ':'. The text is never freed (it may be handed to the environment).
char *build_search_path_var(const search_path *list, const char *name, bool only_existing,
                            bool with_multilibs);
