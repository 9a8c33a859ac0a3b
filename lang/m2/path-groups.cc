/*
 * Collects directories and roots in a singly linked list and later turns them into driver options.
 * The push functions append at the tail through append_group; emit_path_groups walks from the
 * head, pushes the records of each group and frees it. The list ends and current_pathname are
 * shared by the whole process, so the prefix must be up to date before a directory is pushed.
 */
#include "lang/m2/path-groups.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "lang/common/push-option.h"
#include "lang/common/records.h"
#include "support/alloc.h"
#include "support/vec.h"

const char *current_pathname = "";

namespace {

struct path_group {
  vec<const char *> directories; // an entry may be null
  const char *pathname;          // may be null for a root without text
  bool is_root;
  path_group *next;
};

path_group *first_group;
path_group *last_group;

path_group *append_group(const char *pathname, bool is_root) {
  // Placement new constructs the vector member in malloc storage, which is why emit_path_groups
  // runs the destructor by hand before free.
  auto *group = new (checked_malloc(sizeof(path_group))) path_group();
  group->pathname = pathname;
  group->is_root = is_root;
  group->next = nullptr;
  if (last_group)
    last_group->next = group;
  else
    first_group = group;
  last_group = group;
  return group;
}

bool same_pathname(const char *a, const char *b) {
  // strcmp must not get a null: two nulls are equal, while null and "" differ.
  if (!a || !b)
    return a == b;
  return strcmp(a, b) == 0;
}

// These are options of the Modula-2 compiler proper, which the driver passes
// on as switches: one canonical part, the option text joined with its
// argument.
void push_path_option(size_t option, const char *argument) {
  decoded_option record = make_driver_option(option, argument ? checked_strdup(argument) : nullptr);
  record.errors = DECODE_ERR_WRONG_LANG;
  push_decoded_option(record);
}

} // namespace

void push_path_group_dir(const char *directory) {
  path_group *group = last_group;
  if (!group || !same_pathname(group->pathname, current_pathname))
    group = append_group(current_pathname, false);
  group->directories.push(directory);
}

void push_path_group_root(const char *root) { append_group(root, true); }

void emit_path_groups() {
  for (path_group *group = first_group; group;) {
    if (group->is_root)
      push_path_option(OPT_fm2_pathname_rootI_, group->pathname);
    else
      push_path_option(OPT_fm2_pathname_,
                       group->pathname && *group->pathname ? group->pathname : "-");
    for (const char *directory : group->directories)
      push_path_option(OPT_fm2_pathnameI, directory);
    // Read before the free, since the link lives inside the group.
    path_group *next = group->next;
    group->~path_group();
    free(group);
    group = next;
  }
  first_group = last_group = nullptr;
}
