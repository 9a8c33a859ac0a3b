// The spec list, the built-in texts, the rules for replacing and appending
// spec texts, and the reading of specs files.
#include "driver/specs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/spec-interp.h"
#include "driver/specs-hooks.h"
#include "support/alloc.h"

// The built-in texts, their variables and the static entries (generated from
// driver/builtin-specs.def).
#include "driver/builtin-specs.inc"

spec_entry *spec_list;
const char *target_sysroot_suffix;
const char *target_sysroot_hdrs_suffix;

namespace {

// Whether link_command_spec was allocated here.
bool link_command_owned;

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Links the 45 built-in entries in table order.
void link_builtin_entries() {
  for (int i = 0; i < builtin_spec_count - 1; i++)
    static_specs[i].next = &static_specs[i + 1];
  static_specs[builtin_spec_count - 1].next = nullptr;
  spec_list = &static_specs[0];
}

// A text being interpreted (a spec whose expansion reads a specs file with
// %:include that replaces it) stays alive: the interpreter is still reading
// it. Only replacements while no spec expands free the old text.
void free_replaced_text(const char *text) {
  if (!spec_expansion_in_progress())
    free(const_cast<char *>(text));
}

void free_entry_text(spec_entry *entry) {
  if (entry->owns_text)
    free_replaced_text(*entry->text_slot);
}

// Appends to OUT the link text of the compiler runtime for one static and
// one exception-handling library name.
void build_runtime_link_spec(std::string &out, const char *static_name, const char *eh_name) {
  out += "%{static|static-libvelk|static-pie:";
  out += static_name;
  out += " ";
  out += eh_name;
  out += "}%{!static:%{!static-libvelk:%{!static-pie:%{!shared-libvelk:";
  out += static_name;
  out += " ";
  out += "-lvelk_s";
  out += "_asneeded}%{shared-libvelk:";
  out += "-lvelk_s";
  out += "%{!shared: ";
  out += static_name;
  out += "}}}}}";
}

// The libvelk text with every word that begins with "-lvelk" or
// "libvelk.a%s" rewritten to its static/shared choice.
char *rebuild_runtime_spec(const char *text) {
  std::string out;
  static const char lib_word[] = "-lvelk";
  static const char archive_word[] = "libvelk.a%s";
  for (const char *p = text; *p;) {
    bool word_start = p == text || p[-1] == ' ';
    if (word_start && strncmp(p, lib_word, sizeof lib_word - 1) == 0) {
      build_runtime_link_spec(out, "-lvelk", "-lvelk_eh");
      p += sizeof lib_word - 1;
    } else if (word_start && strncmp(p, archive_word, sizeof archive_word - 1) == 0) {
      build_runtime_link_spec(out, "libvelk.a%s", "libvelk_eh.a%s");
      p += sizeof archive_word - 1;
    } else {
      out += *p++;
    }
  }
  return checked_strdup(out.c_str());
}

// The file's text with carriage returns resolved: one next to a newline (as
// read) is dropped, any other becomes a newline.
char *convert_carriage_returns(char *in, size_t &length) {
  if (!memchr(in, '\r', length))
    return in;
  char *out = static_cast<char *>(checked_malloc(length + 1));
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    char c = in[i];
    if (c == '\r') {
      if ((i + 1 < length && in[i + 1] == '\n') || (i > 0 && in[i - 1] == '\n'))
        continue;
      c = '\n';
    }
    out[n++] = c;
  }
  out[n] = '\0';
  length = n;
  free(in);
  return out;
}

// The files being read, outermost first: a file that includes itself,
// directly or through others, would otherwise recurse until the stack runs
// out.
struct file_identity {
  dev_t device;
  ino_t inode;
};
std::vector<file_identity> files_being_read;

// Reads PATH whole; every failure is fatal. The file's identity goes on
// files_being_read.
char *read_whole_file(const char *path, size_t &length) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) < 0)
    fatal_error(UNKNOWN_LOCATION, "cannot read spec file %qs: %m", path);
  for (const file_identity &file : files_being_read)
    if (file.device == st.st_dev && file.inode == st.st_ino)
      fatal_error(UNKNOWN_LOCATION, "specs file %qs includes itself", path);
  files_being_read.push_back({st.st_dev, st.st_ino});
  size_t size = static_cast<size_t>(st.st_size);
  char *buffer = static_cast<char *>(checked_malloc(size + 1));
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      fatal_error(UNKNOWN_LOCATION, "cannot read spec file %qs: %m", path);
    }
    if (got == 0)
      break; // the file shrank: take what is there
    done += static_cast<size_t>(got);
  }
  close(fd);
  buffer[done] = '\0';
  length = done;
  return buffer;
}

// Removes backslash-newline pairs and "#" comments (up to, not including,
// the end of their line) from a spec text of LENGTH characters.
char *clean_spec_text(const char *start, size_t length) {
  char *text = static_cast<char *>(checked_malloc(length + 1));
  size_t out = 0;
  for (size_t i = 0; i < length; i++) {
    if (start[i] == '\\' && i + 1 < length && start[i + 1] == '\n') {
      i++;
    } else if (start[i] == '#') {
      while (i + 1 < length && start[i + 1] != '\n')
        i++;
    } else {
      text[out++] = start[i];
    }
  }
  text[out] = '\0';
  return text;
}

// "%include <NAME>" and "%include_noerr <NAME>": reads the named file.
void read_included_file(const char *name, bool no_error, bool from_user) {
  char *found = find_specs_file_on_startfile_path(name);
  if (found) {
    read_specs_file(found, false, from_user);
    free(found);
  } else if (!no_error) {
    read_specs_file(name, false, from_user);
  } else if (specs_verbose()) {
    print_notice(stderr, "could not find specs file %s\n", name);
  }
}

// "%rename OLD NEW": NEW gets the text of OLD, which becomes empty.
void rename_spec(const char *path, const char *old_name, const char *new_name, bool from_user) {
  size_t old_length = strlen(old_name);
  size_t new_length = strlen(new_name);
  spec_entry *old_entry = lookup_spec(old_name, old_length);
  if (!old_entry)
    fatal_error(UNKNOWN_LOCATION, "specs %s spec was not found to be renamed", old_name);
  if (strcmp(old_name, new_name) == 0)
    return;
  if (lookup_spec(new_name, new_length))
    fatal_error(UNKNOWN_LOCATION, "%s: attempt to rename spec %qs to already defined spec %qs",
                path, old_name, new_name);
  if (specs_verbose())
    print_notice(stderr, "rename spec %s to %s\n", old_name, new_name);
  define_spec(new_name, *old_entry->text_slot, from_user);
  free_entry_text(old_entry);
  *old_entry->text_slot = "";
  old_entry->owns_text = false;
}

void set_link_command(char *text) {
  if (link_command_owned)
    free_replaced_text(link_command_spec);
  link_command_spec = text;
  link_command_owned = true;
}

} // namespace

namespace {

// Entries created at run time; past a few dozen (a large user specs file)
// lookups go through a hash index of the names instead of the list, which
// made reading N specs cost N*N comparisons.
int32_t run_time_entry_count;
constexpr int32_t indexed_lookup_threshold = 64;

// The index, valid while the list still starts at INDEXED_HEAD; the entry
// nearest the head wins, as in a walk of the list.
std::unordered_map<std::string_view, spec_entry *> *name_index;
const spec_entry *indexed_head;

spec_entry *indexed_lookup(const char *name, size_t length) {
  if (!name_index)
    name_index = new std::unordered_map<std::string_view, spec_entry *>;
  if (indexed_head != spec_list) {
    name_index->clear();
    for (spec_entry *entry = spec_list; entry; entry = entry->next)
      name_index->emplace(std::string_view(entry->name, entry->name_length), entry);
    indexed_head = spec_list;
  }
  auto found = name_index->find(std::string_view(name, length));
  return found == name_index->end() ? nullptr : found->second;
}

// A new entry at the head of the list: kept in the index when that is up to
// date, so that the next lookup does not rebuild it.
void note_new_entry(spec_entry *entry) {
  run_time_entry_count++;
  if (name_index && indexed_head == entry->next) {
    name_index->emplace(std::string_view(entry->name, entry->name_length), entry);
    indexed_head = entry;
  }
}

} // namespace

void define_spec(const char *name, const char *text, bool from_user) {
  if (!spec_list)
    link_builtin_entries();
  size_t length = strlen(name);
  spec_entry *entry = lookup_spec(name, length);
  if (!entry) {
    entry = static_cast<spec_entry *>(checked_calloc(sizeof *entry));
    entry->name = checked_strdup(name);
    entry->name_length = static_cast<int32_t>(length);
    entry->text = "";
    entry->text_slot = &entry->text;
    entry->default_text = nullptr;
    entry->next = spec_list;
    spec_list = entry;
    note_new_entry(entry);
  }
  char *new_text;
  if (text[0] == '+' && is_whitespace(text[1]))
    new_text = concat_strings(*entry->text_slot, text + 1, nullptr);
  else
    new_text = checked_strdup(text);
  free_entry_text(entry);
  *entry->text_slot = new_text;
  entry->from_user = from_user;
  entry->owns_text = true;
}

void set_static_spec(const char **variable, const char *text, bool owns_text) {
  for (spec_entry &entry : static_specs) {
    if (entry.text_slot != variable)
      continue;
    free_entry_text(&entry);
    *variable = text;
    entry.owns_text = owns_text;
    return;
  }
  velk_unreachable();
}

void load_builtin_specs() {
  if (spec_list)
    return;
  if (specs_verbose())
    print_notice(stderr, "Using built-in specs.\n");
  link_builtin_entries();
  static_specs[builtin_spec_count - 1].next = &asm_cpu_spec_entry;
  asm_cpu_spec_entry.next = nullptr;
  indexed_head = nullptr;

  set_static_spec(&libvelk_spec, rebuild_runtime_spec(libvelk_spec), true);
  set_static_spec(&link_spec,
                  concat_strings("%{!r:--build-id} ", "%{!static|static-pie:--eh-frame-hdr} ",
                                 link_spec, nullptr),
                  true);
}

spec_entry *lookup_spec(const char *name, size_t length) {
  if (run_time_entry_count > indexed_lookup_threshold)
    return indexed_lookup(name, length);
  for (spec_entry *entry = spec_list; entry; entry = entry->next)
    if (static_cast<size_t>(entry->name_length) == length &&
        memcmp(entry->name, name, length) == 0)
      return entry;
  return nullptr;
}

const char *skip_spec_blanks(const char *p) {
  for (;;) {
    if (*p == '\n' && p[1] == '\n' && p[2] == '\n')
      return p + 1;
    if (*p == '\n' || *p == ' ' || *p == '\t') {
      p++;
    } else if (*p == '#') {
      while (*p && *p != '\n')
        p++;
      if (*p)
        p++;
    } else {
      return p;
    }
  }
}

namespace {

bool malformed(specs_file_error *error, const char *format, const char *buffer,
               const char *position) {
  error->format = format;
  error->offset = position - buffer;
  return false;
}

// The end of the line that starts at P: its newline or the end of the text.
const char *line_end(const char *p) {
  while (*p && *p != '\n')
    p++;
  return p;
}

// "%include <NAME>": P is after the word and the blank that follows it; END
// is the line's end.
bool parse_include(const char *buffer, const char *p, const char *end, specs_file_item *item,
                   specs_file_error *error) {
  static const char bad[] = "specs %%include syntax malformed after %td characters";
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '<')
    return malformed(error, bad, buffer, p);
  if (end == p + 1 || end[-1] != '>')
    return malformed(error, bad, buffer, end == p + 1 ? end : end - 1);
  item->name = checked_strndup(p + 1, static_cast<size_t>(end - 1 - (p + 1)));
  return true;
}

// "%rename OLD NEW": P is after the word and its blank.
bool parse_rename(const char *buffer, const char *p, const char *end, specs_file_item *item,
                  specs_file_error *error) {
  static const char bad[] = "specs %%rename syntax malformed after %td characters";
  while (*p == ' ' || *p == '\t')
    p++;
  if (!is_letter(*p))
    return malformed(error, bad, buffer, p);
  const char *old_start = p;
  while (*p && !is_whitespace(*p))
    p++;
  const char *old_end = p;
  if (*p != ' ' && *p != '\t')
    return malformed(error, bad, buffer, p);
  while (*p == ' ' || *p == '\t')
    p++;
  if (!is_letter(*p))
    return malformed(error, bad, buffer, p);
  const char *new_start = p;
  while (*p && !is_whitespace(*p))
    p++;
  if (p != end)
    return malformed(error, bad, buffer, p);
  item->name = checked_strndup(old_start, static_cast<size_t>(old_end - old_start));
  item->value = checked_strndup(new_start, static_cast<size_t>(p - new_start));
  return true;
}

} // namespace

bool next_specs_file_item(const char *buffer, size_t length, const char **position, bool is_main,
                          specs_file_item *item, specs_file_error *error) {
  const char *file_end = buffer + length;
  const char *p = skip_spec_blanks(*position);
  // Between entries an empty line is only a blank: the stop of
  // skip_spec_blanks at a run of empty lines matters where a text starts.
  while (*p == '\n')
    p = skip_spec_blanks(p + 1);
  *item = specs_file_item{};
  error->format = nullptr;
  if (p >= file_end)
    return false;

  if (*p == '%' && !is_main) {
    const char *end = line_end(p);
    static const char include_word[] = "%include";
    static const char include_noerr_word[] = "%include_noerr";
    static const char rename_word[] = "%rename";
    auto directive = [&](const char *word, size_t size) {
      return strncmp(p, word, size - 1) == 0 && (p[size - 1] == ' ' || p[size - 1] == '\t');
    };
    bool ok;
    if (directive(include_word, sizeof include_word)) {
      item->kind = specs_file_item::include;
      ok = parse_include(buffer, p + sizeof include_word, end, item, error);
    } else if (directive(include_noerr_word, sizeof include_noerr_word)) {
      item->kind = specs_file_item::include_noerr;
      ok = parse_include(buffer, p + sizeof include_noerr_word, end, item, error);
    } else if (directive(rename_word, sizeof rename_word)) {
      item->kind = specs_file_item::rename;
      ok = parse_rename(buffer, p + sizeof rename_word, end, item, error);
    } else {
      ok = malformed(error, "specs unknown %% command after %td characters", buffer, p);
    }
    *position = *end ? end + 1 : end;
    return ok;
  }

  // NAME: TEXT, the text ending at the next empty line.
  static const char bad[] = "specs file malformed after %td characters";
  const char *colon = p;
  while (*colon && *colon != ':' && *colon != '\n')
    colon++;
  if (*colon != ':')
    return malformed(error, bad, buffer, colon);
  const char *name_end = colon;
  while (name_end > p && (name_end[-1] == ' ' || name_end[-1] == '\t'))
    name_end--;
  const char *text_start = skip_spec_blanks(colon + 1);
  if (text_start + 1 >= file_end)
    return malformed(error, bad, buffer, text_start);
  const char *text_end = text_start;
  while (text_end < file_end &&
         !(*text_end == '\n' && (text_end + 1 == file_end || text_end[1] == '\n')))
    text_end++;
  item->kind = specs_file_item::definition;
  item->name = checked_strndup(p, static_cast<size_t>(name_end - p));
  item->value = clean_spec_text(text_start, static_cast<size_t>(text_end - text_start));
  *position = text_end;
  return true;
}

void read_specs_file(const char *path, bool is_main, bool from_user) {
  if (specs_verbose())
    print_notice(stderr, "Reading specs from %s\n", path);
  size_t length;
  char *buffer = convert_carriage_returns(read_whole_file(path, length), length);

  const char *p = buffer;
  specs_file_item item;
  specs_file_error error;
  while (next_specs_file_item(buffer, length, &p, is_main, &item, &error)) {
    switch (item.kind) {
    case specs_file_item::include:
    case specs_file_item::include_noerr:
      read_included_file(item.name, item.kind == specs_file_item::include_noerr, from_user);
      free(item.name);
      break;
    case specs_file_item::rename:
      rename_spec(path, item.name, item.value, from_user);
      free(item.name);
      free(item.value);
      break;
    case specs_file_item::definition:
      if (strcmp(item.name, "*link_command") == 0) {
        set_link_command(item.value);
        free(item.name);
      } else if (item.name[0] == '*') {
        define_spec(item.name + 1, item.value, from_user);
        free(item.name);
        free(item.value);
      } else {
        // The row keeps both texts.
        append_compiler_row(item.name, item.value);
        if (item.name[0] == '\0')
          set_link_command(checked_strdup(item.value));
      }
      break;
    }
  }
  if (error.format)
    fatal_error(UNKNOWN_LOCATION, error.format, error.offset);
  free(buffer);
  files_being_read.pop_back();
}

void print_dumpspecs(FILE *out) {
  load_builtin_specs();
  for (spec_entry *entry = spec_list; entry; entry = entry->next)
    fprintf(out, "*%s:\n%s\n\n", entry->name, *entry->text_slot);
  if (link_command_spec)
    fprintf(out, "*link_command:\n%s\n\n", link_command_spec);
}
