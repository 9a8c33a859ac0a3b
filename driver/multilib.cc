// Multilib selection and the -print-multi-lib listing.
//
// Text formats of the multilib specs:
// - selection table (multilib, followed by multilib_reuse for the scan):
//   lines "PATH ARG...;" where PATH is DIR[:OSDIR[:MULTIARCH]] and an ARG is
//   an option name or '!' and an option name; newlines between lines are
//   ignored;
// - matches: "SWITCH OPTION;" entries;
// - options: blank-separated groups of '/'-separated exclusive options;
// - defaults: option names separated by blanks or tabs;
// - exclusions: lines of ARGs and ';'.
#include "driver/multilib.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/alloc.h"

// These start null and are set only by select_multilib_dirs and its helper take_os_dirs.
// multilib_os_dir may end up as the very pointer held in multilib_dir, so the two must not be
// freed separately.
const char *multilib_dir;
const char *multilib_os_dir;
const char *multiarch_dir;

namespace {

// The built-in multilib strings.
const char builtin_multilib_select[] = ". !mabi=lp64;"
                                       ".:../lib64:aarch64-linux-yorn mabi=lp64;";
const char builtin_multilib_matches[] = "mabi=lp64 mabi=lp64;";
const char builtin_multilib_defaults[] = "mabi=lp64";

// Both lists hold views, not copies: default_options into the defaults text, used_options into the
// matches and defaults texts. Those texts must outlive them. The flags make each list a one-time
// computation.
std::vector<std::string_view> default_options;
bool defaults_parsed;
std::vector<std::string_view> used_options;
bool used_options_built;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void parse_defaults() {
  if (defaults_parsed)
    return;
  defaults_parsed = true;
  // Runs of blanks and tabs yield no empty entry, so every stored option has at least one
  // character.
  const char *p = multilib_defaults_spec;
  while (*p) {
    while (is_blank(*p))
      p++;
    const char *start = p;
    while (*p && !is_blank(*p))
      p++;
    if (p != start)
      default_options.emplace_back(start, static_cast<size_t>(p - start));
  }
}

// The whole text must be equal: "mabi=lp6" is not found in a list that holds "mabi=lp64".
bool contains(const std::vector<std::string_view> &list, std::string_view option) {
  for (std::string_view item : list)
    if (item == option)
      return true;
  return false;
}

// The '/'-separated group of the options text that holds OPTION, or an empty
// view.
std::string_view find_option_group(std::string_view option) {
  const char *p = multilib_options_spec;
  while (*p) {
    while (*p == ' ')
      p++;
    const char *group = p;
    while (*p && *p != ' ')
      p++;
    std::string_view group_text(group, static_cast<size_t>(p - group));
    size_t at = 0;
    // For the group "a/b", at goes 0, 2, 4 and the loop ends because 4 is past the size of 3. On a
    // match the whole group is returned, so that the caller can look at the alternatives too.
    while (at <= group_text.size()) {
      size_t end = group_text.find('/', at);
      if (end == std::string_view::npos)
        end = group_text.size();
      if (group_text.substr(at, end - at) == option)
        return group_text;
      at = end + 1;
    }
  }
  return {};
}

void build_used_options() {
  used_options_built = true;
  parse_defaults();
  // The matches: "SWITCH OPTION;" entries.
  struct match {
    std::string_view switch_text, option;
  };
  std::vector<match> matches;
  for (const char *p = multilib_matches_spec; *p;) {
    const char *start = p;
    while (*p && *p != ' ' && *p != ';')
      p++;
    // The switch text must end at a blank. "mabi=lp64;" stops at the ';' and is fatal, as is a
    // text that ends here.
    if (*p != ' ')
      fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", multilib_matches_spec);
    const char *option = ++p;
    // A second blank within an entry is fatal, but the last entry may end with the text instead of
    // a ';'.
    while (*p && *p != ';') {
      if (*p == ' ')
        fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", multilib_matches_spec);
      p++;
    }
    matches.push_back({std::string_view(start, static_cast<size_t>(option - 1 - start)),
                       std::string_view(option, static_cast<size_t>(p - option))});
    if (*p == ';')
      p++;
  }
  for (int32_t i = 0; i < switches.count; i++) {
    const switch_entry &sw = switches.entries[i];
    // A switch removed from the command line must not select a multilib.
    if (sw.live_flags & SWITCH_IGNORE)
      continue;
    // The first entry for a switch wins. A switch without an entry adds nothing, so it also leaves
    // the default of a group in force.
    for (const match &m : matches) {
      if (m.switch_text == sw.option_text) {
        used_options.push_back(m.option);
        break;
      }
    }
  }
  // A default counts unless an option of its exclusive group was given.
  for (std::string_view option : default_options) {
    // A default found in no group is not counted as used, though is_multilib_default still reports
    // it.
    std::string_view group = find_option_group(option);
    if (group.empty())
      continue;
    bool other_given = false;
    size_t at = 0;
    while (at <= group.size() && !other_given) {
      size_t end = group.find('/', at);
      if (end == std::string_view::npos)
        end = group.size();
      // Any member of the group blocks the default, including the default itself, which avoids a
      // second copy. With group "a/b", default "a" and "b" in use, "a" is not added. Defaults
      // added earlier count as well, so the first default of a group wins.
      other_given = contains(used_options, group.substr(at, end - at));
      at = end + 1;
    }
    if (!other_given)
      used_options.push_back(option);
  }
}

// One line of a selection table: its PATH and its ARGs. Returns false at the
// end of the text; a malformed line calls BAD.
struct table_line {
  std::string_view path;
  std::vector<std::string_view> args; // with their '!'
};

// P moves past the ';' of the line read, ready for the next call. LINE is overwritten and its
// views point into the scanned text. BAD must not return: at the end of the text the loop would go
// on adding empty ARGs without end.
template <typename Bad> bool next_table_line(const char *&p, table_line &line, Bad bad) {
  while (*p == '\n')
    p++;
  if (!*p)
    return false;
  const char *start = p;
  // Only a blank ends PATH, so even a line without ARGs needs one, as in ".: ;".
  while (*p && *p != ' ')
    p++;
  if (!*p)
    bad();
  line.path = std::string_view(start, static_cast<size_t>(p - start));
  line.args.clear();
  for (;;) {
    while (*p == ' ')
      p++;
    if (*p == ';') {
      p++;
      return true;
    }
    if (!*p)
      bad();
    const char *arg = p;
    while (*p && *p != ' ' && *p != ';')
      p++;
    line.args.emplace_back(arg, static_cast<size_t>(p - arg));
  }
}

// ARG must not be empty, which the parsing loops ensure. "!x" holds when x is not in use. The
// first call may build the used-option list, so the switches must be complete by then.
bool arg_holds(std::string_view arg) {
  bool negated = arg[0] == '!';
  if (negated)
    arg.remove_prefix(1);
  return multilib_switch_in_use(arg.data(), arg.size()) != negated;
}

std::string_view option_of(std::string_view arg) {
  return arg[0] == '!' ? arg.substr(1) : arg;
}

// The selection results need copies because the views can point into a string local to
// select_multilib_dirs.
const char *copy_view(std::string_view text) { return copy_counted_string(text.data(), text.size()); }

// The OS multilib and multiarch parts of a PATH that contains ':'.
void take_os_dirs(std::string_view path) {
  // For ".:../lib64:aarch64-linux-yorn", first is 1 and second is 8 within the rest, giving
  // "../lib64" and "aarch64-linux-yorn". Without a second ':' the whole rest is the OS part and
  // multiarch_dir is left alone.
  size_t first = path.find(':');
  std::string_view rest = path.substr(first + 1);
  size_t second = rest.find(':');
  std::string_view os = rest.substr(0, second);
  multilib_os_dir = os.empty() ? "." : copy_view(os);
  if (second != std::string_view::npos)
    multiarch_dir = copy_view(rest.substr(second + 1));
}

bool is_dot(const char *dir) { return dir && strcmp(dir, ".") == 0; }

} // namespace

// This must precede the first query, since the parsed defaults and used options are not computed
// again. The empty exclusions and reuse texts simply add no lines to the loops that read them.
void assemble_multilib_strings() {
  set_static_spec(&multilib_spec, builtin_multilib_select, false);
  set_static_spec(&multilib_matches_spec, builtin_multilib_matches, false);
  set_static_spec(&multilib_exclusions_spec, "", false);
  set_static_spec(&multilib_reuse_spec, "", false);
  set_static_spec(&multilib_defaults_spec, builtin_multilib_defaults, false);
}

bool multilib_switch_in_use(const char *name, size_t length) {
  if (!used_options_built)
    build_used_options();
  return contains(used_options, std::string_view(name, length));
}

// This needs the defaults text only, not the switches, so the listing can use it without a switch
// table.
bool is_multilib_default(const char *name, size_t length) {
  parse_defaults();
  return contains(default_options, std::string_view(name, length));
}

void select_multilib_dirs() {
  parse_defaults();

  // An exclusion line whose ARGs all hold rules out every multilib.
  table_line line;
  for (const char *p = multilib_exclusions_spec; *p;) {
    while (*p == '\n')
      p++;
    if (!*p)
      break;
    // A line of just ";" has no ARG that fails, so it rules out every multilib.
    bool all_hold = true;
    for (;;) {
      while (*p == ' ')
        p++;
      if (*p == ';') {
        p++;
        break;
      }
      if (!*p)
        fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid",
                    multilib_exclusions_spec);
      const char *arg = p;
      while (*p && *p != ' ' && *p != ';')
        p++;
      if (!*p)
        fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid",
                    multilib_exclusions_spec);
      // Parsing goes on after an ARG that fails, to reach the end of the line and still report
      // malformed text.
      if (!arg_holds(std::string_view(arg, static_cast<size_t>(p - arg))))
        all_hold = false;
    }
    if (all_hold)
      return;
  }

  // The reuse rules are read as further table lines, so they matter only if no table line stops
  // the scan first. The string must live as long as the views in line.
  std::string scan_text = std::string(multilib_spec) + multilib_reuse_spec;
  auto bad_select = [] {
    fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", multilib_spec,
                multilib_reuse_spec);
  };
  // Kept apart from multilib_dir because a chosen "." leaves that null and must still block later
  // lines.
  bool dir_decided = false;
  bool stopped = false;
  for (const char *p = scan_text.c_str(); next_table_line(p, line, bad_select);) {
    // strict means every ARG holds; ok also accepts failing ARGs whose option is a default. With
    // the built-in table and no switches, ". !mabi=lp64" is ok but not strict and decides on ".",
    // then the second line is strict and supplies the OS and multiarch directories.
    bool ok = true;
    bool strict = true;
    for (std::string_view arg : line.args) {
      if (arg_holds(arg))
        continue;
      strict = false;
      std::string_view option = option_of(arg);
      if (!is_multilib_default(option.data(), option.size())) {
        ok = false;
        break;
      }
    }
    if (ok && !dir_decided) {
      dir_decided = true;
      std::string_view dir = line.path.substr(0, line.path.find(':'));
      if (dir != ".")
        multilib_dir = copy_view(dir);
    }
    // The OS directories may come from a later line than the directory did. A strict line without
    // ':' does not end the scan.
    if (strict && line.path.find(':') != std::string_view::npos) {
      take_os_dirs(line.path);
      stopped = true;
      break;
    }
  }

  // Reached with a directory when no strict line had a ':'. For example, "foo:../lib32
  // !mabi=lp64;" with that default in use is ok but not strict: it chooses foo, and this pass then
  // finds "../lib32". ARGs are ignored here, and the reuse rules are not searched.
  if (!stopped && multilib_dir && !multilib_os_dir) {
    // The OS directory of the table line that names the chosen directory,
    // else the multilib directory itself.
    const char *p = multilib_spec;
    while (next_table_line(p, line, bad_select)) {
      size_t colon = line.path.find(':');
      if (colon != std::string_view::npos && line.path.substr(0, colon) == multilib_dir) {
        take_os_dirs(line.path);
        break;
      }
    }
    if (!multilib_os_dir)
      multilib_os_dir = multilib_dir;
  }
  // The table ".: ;" takes this path: the directory is "." and stays null, the empty OS part
  // becomes "." and is dropped. multiarch_dir is not touched.
  if (!multilib_dir && is_dot(multilib_os_dir))
    multilib_os_dir = nullptr;
}

void print_multilib_info(FILE *out) {
  parse_defaults();
  // The exclusion rules: their options without '!'.
  std::vector<std::vector<std::string_view>> exclusions;
  for (const char *p = multilib_exclusions_spec; *p;) {
    while (*p == '\n')
      p++;
    if (!*p)
      break;
    std::vector<std::string_view> rule;
    for (;;) {
      while (*p == ' ')
        p++;
      if (*p == ';') {
        p++;
        break;
      }
      if (!*p)
        fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid",
                    multilib_exclusions_spec);
      // Unlike in the selection, "!x" and "x" mean the same in a rule here.
      if (*p == '!')
        p++;
      const char *arg = p;
      while (*p && *p != ' ' && *p != ';')
        p++;
      rule.emplace_back(arg, static_cast<size_t>(p - arg));
    }
    exclusions.push_back(std::move(rule));
  }

  auto bad_select = [] {
    fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", multilib_spec);
  };
  std::string_view last_path;
  bool have_last_path = false;
  table_line line;
  for (const char *p = multilib_spec; next_table_line(p, line, bad_select);) {
    // The test below skips ".:../lib64" and ".:", but lets ".::x" through, where the OS part is
    // empty and a multiarch part follows.
    std::string_view path = line.path;
    // A line that only names an OS directory.
    if (path.size() >= 2 && path[0] == '.' && path[1] == ':' &&
        (path.size() == 2 || path[2] != ':'))
      continue;

    std::vector<std::string_view> required;
    // Set when the line excludes a default option, which makes it differ from the default multilib
    // even if it requires nothing.
    bool negated_default = false;
    for (std::string_view arg : line.args) {
      if (arg[0] == '!') {
        if (is_multilib_default(arg.data() + 1, arg.size() - 1))
          negated_default = true;
      } else {
        required.push_back(arg);
      }
    }
    bool excluded = false;
    // A rule applies when each of its options is required by this line or is a default.
    for (const auto &rule : exclusions) {
      bool all_matched = true;
      for (std::string_view option : rule)
        if (!contains(required, option) && !contains(default_options, option))
          all_matched = false;
      if (all_matched) {
        excluded = true;
        break;
      }
    }
    if (excluded)
      continue;
    // A duplicate of the previous line that got this far.
    if (have_last_path && path == last_path)
      continue;
    // Recorded before the default check, so a line dropped there still hides a following line with
    // the same PATH. Whole PATHs are compared: "foo" and "foo:../lib32" are not duplicates.
    last_path = path;
    have_last_path = true;
    bool all_default = true;
    for (std::string_view option : required)
      if (!contains(default_options, option))
        all_default = false;
    // "lp mabi=lp64" is dropped as the default itself, while the built-in ". !mabi=lp64" is kept
    // and printed as ".;".
    if (all_default && !negated_default)
      continue;

    std::string text(path.substr(0, path.find(':')));
    text += ';';
    for (std::string_view option : required) {
      text += '@';
      text += option;
    }
    // The extra words go on every printed line, after the required options: "foo mfoo" with extra
    // "fPIC" gives "foo;@mfoo@fPIC".
    for (const char *e = multilib_extra_spec; *e;) {
      while (*e == ' ')
        e++;
      const char *word = e;
      while (*e && *e != ' ')
        e++;
      if (e != word) {
        text += '@';
        text.append(word, static_cast<size_t>(e - word));
      }
    }
    text += '\n';
    fputs(text.c_str(), out);
  }
}
