// Fix-it change sets: the fix-it hints of reported diagnostics applied to
// in-memory copies of the affected lines, printed as a unified diff.  Files
// and lines are kept in keyed splay trees.
#pragma once

#include <cstdint>

#include "diagnostics/locations/text-span.h"
#include "support/vec.h"

class pretty_printer;
class rich_loc;
class source_file_cache;

// A splay tree from KEY to VALUE (both machine words).
class keyed_splay_tree {
public:
  using key_type = uintptr_t;
  using value_type = uintptr_t;
  using compare_fn = int (*)(key_type, key_type);
  using key_deleter = void (*)(key_type);
  using value_deleter = void (*)(value_type);

  struct node {
    key_type key;
    value_type value;
    node *left;
    node *right;
    node *link;
  };

  keyed_splay_tree(compare_fn compare, key_deleter delete_key, value_deleter delete_value)
      : m_compare(compare), m_delete_key(delete_key), m_delete_value(delete_value) {}
  ~keyed_splay_tree();
  keyed_splay_tree(const keyed_splay_tree &) = delete;
  keyed_splay_tree &operator=(const keyed_splay_tree &) = delete;

  node *lookup(key_type key);
  // The node with the smallest key greater than KEY, or null.
  node *successor(key_type key);
  void insert(key_type key, value_type value);
  node *root() const { return m_root; }

private:
  void splay(key_type key);
  node *m_root = nullptr;
  compare_fn m_compare;
  key_deleter m_delete_key;
  value_deleter m_delete_value;
};

class fixit_change_set;
struct unit_change;

struct line_event {
  int column;
  int delta;
};

struct added_line {
  char *text;
  int length;
};

class patched_line {
public:
  patched_line(int line_num, const char *text, int length);
  ~patched_line();
  patched_line(const patched_line &) = delete;
  patched_line &operator=(const patched_line &) = delete;
  bool apply_fixit(int start_column, int next_column, const char *replacement, int length);
  void ensure_terminated();

  int m_line_num;
  char *m_text;
  int m_length;
  int m_capacity;
  vec<line_event> m_events;
  vec<added_line> m_added;
};

class patched_file {
public:
  patched_file(fixit_change_set &owner, const char *file_name);
  ~patched_file() = default;
  patched_line *get_or_insert_line(int line);
  void print_diff(pretty_printer *pp);
  int count_lines();

  fixit_change_set &m_owner;
  const char *m_file_name;
  keyed_splay_tree m_lines;
  int m_line_count = -1;

private:
  patched_line *line_at(int line);
  int unit_of(int line) const;
  int first_line_of(int unit) const;
  int last_line_of(int unit) const;
  unit_change change_of(int unit);
  int next_changed_unit(int unit);
  void print_old_unit(pretty_printer *pp, char prefix, int unit);
  void print_new_unit(pretty_printer *pp, int unit);
  void print_run_and_hunks(pretty_printer *pp);
  void put_final_cr(pretty_printer *pp, int line) const;
  // Counted with the lines: the lines (below the last) that end in a lone
  // carriage return, ascending, and the file's last byte when it is a
  // newline or a carriage return (else 0).
  vec<int> m_cr_ends;
  char m_last_terminator = 0;
};

class fixit_change_set {
public:
  explicit fixit_change_set(source_file_cache &cache);
  ~fixit_change_set() = default;
  fixit_change_set(const fixit_change_set &) = delete;
  fixit_change_set &operator=(const fixit_change_set &) = delete;

  void add_fixit_hints(rich_loc &richloc);
  // The unified diff of every patched file; nothing for an invalid set.
  void print_diff(pretty_printer *pp);
  bool valid_p() const { return m_valid; }
  // The patched text of a line (NUL bytes may be part of it), or empty
  // (null, 0) when it was not changed.
  text_span patched_line_text(const char *file, int line);

  source_file_cache &m_cache;

private:
  patched_file *get_or_insert_file(const char *file_name);
  bool m_valid = true;
  keyed_splay_tree m_files;
};

void print_diff_line(pretty_printer *pp, char prefix, const char *text, int length);
