/*
 * Keeps directory lists sorted by priority and tries file names or whole directories along them.
 * Insertion settles the final text of an entry (key expanded, parent references folded) and
 * records the longest length, from which a walk later sizes its single candidate buffer. The walk
 * joins each entry with the machine, multilib and multiarch parts and hands every result to a
 * probe callback; file lookup and the building of a path variable are two such probes. Suffixes,
 * multilib names and the system root are globals read at the time of the call, so they must be set
 * before the call that needs them.
 */
#include "driver/search-paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/multilib.h"
#include "driver/specs.h"
#include "support/alloc.h"

// The references stay bound to the members, so assigning a fresh state to search_paths also resets
// what they show.
search_path_state search_paths;
search_path &exec_search_path = search_paths.exec_search_path;
search_path &startfile_search_path = search_paths.startfile_search_path;
search_path &include_search_path = search_paths.include_search_path;

const char *machine_version_suffix = "";
const char *machine_only_suffix = "";
const char *relocated_std_prefix = "/usr";

namespace {

// Removes "name/../" where "name" is not a directory that can be searched:
// such a name cannot be the way to anything, so the text can be shortened.
// Stops at the first prefix that is a real directory (the rest is then what
// the system resolves) and never folds a name that begins with '.' or a
// "/../" right after the root.
void fold_parent_references(char *text) {
  size_t length = strlen(text);
  // Starting at 2 leaves a "/../" at the root alone, since its first dot has index 1. Example,
  // with /usr/none missing: in "/usr/none/../lib/" the dot is found at 10, the name starts at 5
  // and the rest at 13, which gives "/usr/lib/".
  size_t i = 2;
  while (i + 2 < length) {
    if (!(text[i] == '.' && text[i - 1] == '/' && text[i + 1] == '.' && text[i + 2] == '/')) {
      i++;
      continue;
    }
    size_t slash = i - 1;
    // The text is cut at the slash for a moment so that access() sees only the part before "/..".
    text[slash] = '\0';
    bool accessible = access(text, X_OK) == 0;
    text[slash] = '/';
    if (accessible)
      return;
    size_t name_end = slash;
    while (name_end > 0 && text[name_end - 1] == '/')
      name_end--;
    size_t name_start = name_end;
    while (name_start > 0 && text[name_start - 1] != '/')
      name_start--;
    // An empty name means that only slashes come before the "..".
    if (name_start == name_end || text[name_start] == '.')
      return;
    size_t rest = i + 3;
    while (text[rest] == '/')
      rest++;
    // The two ranges overlap, hence memmove; the extra byte is the terminating NUL.
    memmove(text + name_start, text + rest, length - rest + 1);
    length -= rest - name_start;
    // Goes back to where the name began, because another ".." may now stand there: with neither
    // directory present, "/a/b/../../c" becomes "/a/../c" and then "/c".
    i = name_start < 2 ? 2 : name_start;
  }
}

struct file_probe_data {
  const char *name;
  size_t name_length;
  int mode;
};

// Needs NAME's length as extra room in the buffer, which find_in_search_path asks for. On a hit
// the buffer holds the full name and passes to the caller through the walk.
void *probe_file_in_dir(char *candidate, void *data) {
  auto *probe = static_cast<file_probe_data *>(data);
  size_t length = strlen(candidate);
  memcpy(candidate + length, probe->name, probe->name_length + 1);
  if (can_access_file(candidate, probe->mode))
    return candidate;
  candidate[length] = '\0';
  return nullptr;
}

struct path_var_data {
  std::string *text;
  bool only_existing;
  bool first;
};

// Answers null every time, so that the walk goes on through all candidates. The flag for the first
// one is needed because the text already holds "NAME=" and is never empty.
void *append_candidate(char *candidate, void *data) {
  auto *var = static_cast<path_var_data *>(data);
  if (var->only_existing && !is_existing_directory(candidate))
    return nullptr;
  if (!var->first)
    var->text->push_back(':');
  var->first = false;
  var->text->append(candidate);
  return nullptr;
}

} // namespace

char *expand_prefix_keys(char *path) {
  // Every key and name once: a value that leads back to one already
  // expanded would make the text repeat (or grow) for ever.
  std::vector<std::string> expanded_names;
  while (path[0] == '@' || path[0] == '$') {
    const char *slash = strchr(path + 1, '/');
    size_t name_length = slash ? static_cast<size_t>(slash - (path + 1)) : strlen(path + 1);
    // The leading sign is part of what is remembered, so "@A" and "$A" count as different. With
    // FOO set to "$FOO/x", "$FOO/a" becomes "$FOO/x/a" and is returned at the second meeting.
    std::string seen(path, name_length + 1);
    for (const std::string &earlier : expanded_names)
      if (earlier == seen)
        return path;
    expanded_names.push_back(seen);
    char *name = checked_strndup(path + 1, name_length);
    const char *value;
    if (path[0] == '@') {
      char *variable = concat_strings(name, "_ROOT", nullptr);
      value = getenv(variable);
      free(variable);
      if (!value)
        value = relocated_std_prefix ? relocated_std_prefix : "/usr";
    } else {
      value = getenv(name);
      if (!value)
        value = "/usr";
    }
    free(name);
    // The tail is still read from the old text, so that is freed only after the joined copy
    // exists.
    char *expanded = concat_strings(value, path + 1 + name_length, nullptr);
    free(path);
    path = expanded;
  }
  return path;
}

search_path_entry *insert_search_prefix(search_path *list, const char *directory,
                                        const char *key, int priority,
                                        int machine_suffix_mode, bool os_multilib) {
  search_path_entry **link = &list->first_entry;
  // A shortcut that does not change the result: the list is sorted, so everything up to the last
  // added entry has a priority no higher than the new one and can be skipped.
  if (list->last_added && list->first_when_added == list->first_entry &&
      list->last_added->priority <= priority)
    link = &list->last_added->next;
  // Passing over equal priorities keeps directories of one priority in the order they were added.
  while (*link && (*link)->priority <= priority)
    link = &(*link)->next;

  char *text;
  size_t std_length = strlen(relocated_std_prefix);
  // The character after the prefix is tested so that "/usrlocal/" does not count as lying below
  // "/usr". With key "VELK", "/usr/lib/" becomes "@VELK/lib/" and then takes the value of
  // VELK_ROOT, if set, in front of "/lib/".
  if (key && strncmp(directory, relocated_std_prefix, std_length) == 0 &&
      (directory[std_length] == '/' || directory[std_length] == '\0')) {
    const char *rest = directory + std_length;
    text = key[0] == '$' ? concat_strings(key, rest, nullptr)
                         : concat_strings("@", key, rest, nullptr);
    text = expand_prefix_keys(text);
  } else {
    text = checked_strdup(directory);
  }
  // Folding comes after the expansion, since the value of a key may itself contain "name/../".
  fold_parent_references(text);

  // Measured on the final text: expansion can lengthen it, and a walk would overrun its buffer if
  // max_length were smaller than any stored prefix.
  int32_t length = static_cast<int32_t>(strlen(text));
  if (length > list->max_length)
    list->max_length = length;

  auto *entry = static_cast<search_path_entry *>(checked_malloc(sizeof(search_path_entry)));
  entry->prefix = text;
  entry->next = *link;
  entry->machine_suffix_mode = machine_suffix_mode;
  entry->priority = priority;
  entry->os_multilib = os_multilib;
  *link = entry;
  list->last_added = entry;
  // Read after the new entry is linked in, so an entry that became the head records itself and the
  // next insertion can still start from it.
  list->first_when_added = list->first_entry;
  return entry;
}

void add_sysroot_prefix(const char *path, const char *key) {
  if (path[0] != '/')
    fatal_error(UNKNOWN_LOCATION, "system path %qs is not absolute", path);
  if (target_system_root) {
    size_t root_length = strlen(target_system_root);
    // PATH brings its own leading slash, so one at the end of the root is dropped: "/sys/" and
    // "/lib/" give "/sys/lib/", and a root of "/" adds nothing.
    if (root_length > 0 && target_system_root[root_length - 1] == '/')
      root_length--;
    std::string directory(target_system_root, root_length);
    if (target_sysroot_suffix)
      directory += target_sysroot_suffix;
    directory += path;
    insert_search_prefix(&startfile_search_path, directory.c_str(), "VELK", 1, 0, true);
    return;
  }
  insert_search_prefix(&startfile_search_path, path, key, 1, 0, true);
}

namespace {

// An entry that repeats the one before it (same text, same modes) gives the
// same candidates, and a probe that stops at the first hit has already been
// told no for each of them.
bool repeats_previous(const search_path_entry *previous, const search_path_entry *entry) {
  return previous && previous->machine_suffix_mode == entry->machine_suffix_mode &&
         previous->os_multilib == entry->os_multilib &&
         strcmp(previous->prefix, entry->prefix) == 0;
}

// walk_search_path_for_file; with SKIP_REPEATS, for probes that stop at the
// first hit, consecutive equal entries are tried once (a COMPILER_PATH of
// many empty elements names the working directory many times).
void *walk_candidates(const search_path *list, bool with_multilibs, int extra_space,
                      search_path_probe probe, void *data, bool skip_repeats) {
  const char *multi_part = nullptr;
  const char *os_part = nullptr;
  const char *multiarch_part = nullptr;
  // The name "." stands for no subdirectory, so it leaves the part null, just as an unset name
  // does.
  if (with_multilibs && multilib_dir && strcmp(multilib_dir, ".") != 0)
    multi_part = concat_strings(multilib_dir, "/", nullptr);
  if (with_multilibs && multilib_os_dir && strcmp(multilib_os_dir, ".") != 0)
    os_part = concat_strings(multilib_os_dir, "/", nullptr);
  if (multiarch_dir)
    multiarch_part = concat_strings(multiarch_dir, "/", nullptr);

  // A tail is one suffix with at most the multilib part, or one part alone, so the sum of all of
  // them is enough for every candidate. The 1 is for the NUL.
  size_t longest_suffix = strlen(machine_version_suffix) + strlen(machine_only_suffix);
  size_t parts = (multi_part ? strlen(multi_part) : 0) + (os_part ? strlen(os_part) : 0) +
                 (multiarch_part ? strlen(multiarch_part) : 0);
  size_t buffer_size = static_cast<size_t>(list->max_length) +
                       static_cast<size_t>(extra_space > 0 ? extra_space : 0) + 1 +
                       longest_suffix + parts;
  char *buffer = static_cast<char *>(checked_malloc(buffer_size));

  bool skip_multi = false, skip_os = false;
  // These two belong to the current pass and may be set to null; multi_part and os_part keep the
  // texts to be freed.
  const char *multi = multi_part, *os = os_part;
  void *result = nullptr;
  for (;;) {
    char *version_suffix = concat_strings(machine_version_suffix, multi ? multi : "", nullptr);
    char *only_suffix = concat_strings(machine_only_suffix, multi ? multi : "", nullptr);
    auto attempt = [&](const char *entry_text, const char *tail) {
      // The buffer is written anew for each candidate, so a probe may change the text it was
      // given.
      strcpy(buffer, entry_text);
      strcat(buffer, tail);
      result = probe(buffer, data);
      return result != nullptr;
    };
    const search_path_entry *previous = nullptr;
    for (const search_path_entry *entry = list->first_entry; entry;
         previous = entry, entry = entry->next) {
      if (skip_repeats && repeats_previous(previous, entry))
        continue;
      if (!skip_multi && attempt(entry->prefix, version_suffix))
        break;
      if (!skip_multi && entry->machine_suffix_mode == 2 && attempt(entry->prefix, only_suffix))
        break;
      // Only mode 0 reaches the directory itself. For "/p/" with os_multilib, version suffix "v/",
      // multilib "m" and OS part "o", no multiarch, the first pass tries "/p/v/m/" and "/p/o/",
      // the second "/p/v/" and "/p/".
      if (entry->machine_suffix_mode == 0) {
        if (!skip_multi && multiarch_part && attempt(entry->prefix, multiarch_part))
          break;
        if (entry->os_multilib) {
          if (!skip_os && attempt(entry->prefix, os ? os : ""))
            break;
        } else if (!skip_multi && attempt(entry->prefix, multi ? multi : "")) {
          break;
        }
      }
    }
    free(version_suffix);
    free(only_suffix);
    // The step below leaves both parts null, so there are two passes at most. If only the OS part
    // was set, the second pass tries just the bare directories of entries with os_multilib.
    if (result || (!multi && !os))
      break;
    // A second pass without the multilib parts: a used part is dropped, and
    // the candidates of a part that was not used are not tried again.
    if (multi)
      multi = nullptr;
    else
      skip_multi = true;
    if (os)
      os = nullptr;
    else
      skip_os = true;
  }
  free(const_cast<char *>(multi_part));
  free(const_cast<char *>(os_part));
  free(const_cast<char *>(multiarch_part));
  // A probe must return the start of the buffer or something outside it: a pointer into its middle
  // would be freed here before the caller could use it.
  if (result != buffer)
    free(buffer);
  return result;
}

} // namespace

void *walk_search_path_for_file(const search_path *list, bool with_multilibs, int extra_space,
                                search_path_probe probe, void *data) {
  // Repeats are not skipped for outside probes, because one that collects candidates has to see
  // each of them.
  return walk_candidates(list, with_multilibs, extra_space, probe, data, false);
}

bool can_access_file(const char *path, int mode) {
  if (access(path, mode) != 0)
    return false;
  // On a directory X_OK means permission to search it, so access() alone would accept a directory
  // that has the name of a program.
  if (mode & X_OK) {
    struct stat status;
    if (stat(path, &status) != 0 || S_ISDIR(status.st_mode))
      return false;
  }
  return true;
}

bool is_existing_directory(const char *path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

char *find_in_search_path(const search_path *list, const char *name, int mode,
                          bool with_multilibs) {
  // A hit is copied, so the caller gets heap text to free here as well as from the walk.
  if (name[0] == '/')
    return access(name, mode) == 0 ? checked_strdup(name) : nullptr;
  file_probe_data probe = {name, strlen(name), mode};
  return static_cast<char *>(walk_candidates(list, with_multilibs,
                                             static_cast<int>(probe.name_length),
                                             probe_file_in_dir, &probe, true));
}

char *find_startfile(const char *name) {
  return find_in_search_path(&startfile_search_path, name, R_OK, true);
}

char *build_search_path_var(const search_path *list, const char *name, bool only_existing,
                            bool with_multilibs) {
  std::string text(name);
  text += '=';
  path_var_data var = {&text, only_existing, true};
  walk_search_path_for_file(list, with_multilibs, 0, append_candidate, &var);
  // The copy outlives the local string. An empty list gives just "NAME=".
  return copy_counted_string(text.data(), text.size());
}
