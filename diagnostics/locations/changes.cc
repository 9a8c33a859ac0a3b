// Keyed splay trees, fix-it change sets and their unified diffs.

#include "diagnostics/locations/changes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/color.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/locations/rich-location.h"
#include "support/alloc.h"
#include "support/splay-tree-delete.h"

keyed_splay_tree::~keyed_splay_tree() {
  splay_tree_delete_nodes(m_root, m_delete_key, m_delete_value, [](node *n) { free(n); });
}

// Rotations at the root: the child toward the key moves up.
void keyed_splay_tree::splay(key_type key) {
  for (;;) {
    node *r = m_root;
    if (!r)
      return;
    int c = m_compare(key, r->key);
    if (c == 0)
      return;
    node *q = c < 0 ? r->left : r->right;
    if (!q)
      return;
    int cq = m_compare(key, q->key);
    node *g = cq == 0 ? nullptr : cq < 0 ? q->left : q->right;
    if (!g) {
      if (c < 0) {
        r->left = q->right;
        q->right = r;
      } else {
        r->right = q->left;
        q->left = r;
      }
      m_root = q;
      return;
    }
    if (c < 0 && cq < 0) {
      r->left = q->right;
      q->right = r;
      q->left = g->right;
      g->right = q;
    } else if (c > 0 && cq > 0) {
      r->right = q->left;
      q->left = r;
      q->right = g->left;
      g->left = q;
    } else if (c < 0) {
      q->right = g->left;
      g->left = q;
      r->left = g->right;
      g->right = r;
    } else {
      q->left = g->right;
      g->right = q;
      r->right = g->left;
      g->left = r;
    }
    m_root = g;
  }
}

keyed_splay_tree::node *keyed_splay_tree::lookup(key_type key) {
  splay(key);
  return m_root && m_compare(m_root->key, key) == 0 ? m_root : nullptr;
}

keyed_splay_tree::node *keyed_splay_tree::successor(key_type key) {
  if (!m_root)
    return nullptr;
  splay(key);
  if (m_compare(m_root->key, key) > 0)
    return m_root;
  node *n = m_root->right;
  if (!n)
    return nullptr;
  while (n->left)
    n = n->left;
  return n;
}

void keyed_splay_tree::insert(key_type key, value_type value) {
  splay(key);
  if (m_root && m_compare(m_root->key, key) == 0) {
    if (m_delete_value)
      m_delete_value(m_root->value);
    m_root->value = value;
    return;
  }
  auto *n = static_cast<node *>(checked_calloc(1, sizeof(node)));
  n->key = key;
  n->value = value;
  if (m_root) {
    if (m_compare(m_root->key, key) < 0) {
      n->left = m_root;
      n->right = m_root->right;
      m_root->right = nullptr;
    } else {
      n->right = m_root;
      n->left = m_root->left;
      m_root->left = nullptr;
    }
  }
  m_root = n;
}

namespace {

int line_comparator(uintptr_t a, uintptr_t b) { return int(intptr_t(a)) - int(intptr_t(b)); }

int file_name_comparator(uintptr_t a, uintptr_t b) {
  return strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

void delete_patched_line(uintptr_t value) { delete reinterpret_cast<patched_line *>(value); }

void delete_patched_file(uintptr_t value) { delete reinterpret_cast<patched_file *>(value); }

uintptr_t line_key(int line) { return uintptr_t(intptr_t(line)); }

} // namespace

patched_line::patched_line(int line_num, const char *text, int length)
    : m_line_num(line_num), m_length(length), m_capacity((length + 1) * 2) {
  m_text = static_cast<char *>(checked_malloc(size_t(m_capacity)));
  memcpy(m_text, text, size_t(length));
  ensure_terminated();
}

patched_line::~patched_line() {
  free(m_text);
  for (added_line &line : m_added)
    free(line.text);
  m_added.release();
  m_events.release();
}

void patched_line::ensure_terminated() {
  velk_assert_named(m_length < m_capacity, "ensure_terminated");
  m_text[m_length] = '\0';
}

bool patched_line::apply_fixit(int start, int next, const char *replacement, int length) {
  if (length > 1 && replacement[length - 1] == '\n') {
    m_added.push({copy_counted_string(replacement, size_t(length - 1)), length - 1});
    return true;
  }
  // A start at or after an earlier edit's column moves with the text after
  // it; so a second insertion at one column lands after the first.  An end
  // (exclusive) moves only when it lies past an earlier edit's column: a
  // range that ends where text went in earlier ends before that text and
  // keeps it.  An insertion's end is its start.
  bool insertion = start == next;
  for (const line_event &event : m_events)
    if (start >= event.column)
      start += event.delta;
  if (insertion)
    next = start;
  else
    for (const line_event &event : m_events)
      if (next > event.column)
        next += event.delta;
  velk_assert_named(start - 1 >= 0, "apply_fixit");
  velk_assert_named(next - 1 >= 0, "apply_fixit");
  if (next < start || start - 1 > m_length || next - 1 > m_length)
    return false;
  int new_length = m_length + length - (next - start);
  if (new_length >= m_capacity) {
    m_capacity = (new_length + 1) * 2;
    m_text = static_cast<char *>(checked_realloc(m_text, size_t(m_capacity)));
  }
  memmove(m_text + start - 1 + length, m_text + next - 1, size_t(m_length - (next - 1)));
  memcpy(m_text + start - 1, replacement, size_t(length));
  m_length = new_length;
  ensure_terminated();
  m_events.push({start, length - (next - start)});
  return true;
}

patched_file::patched_file(fixit_change_set &owner, const char *file_name)
    : m_owner(owner), m_file_name(file_name),
      m_lines(line_comparator, nullptr, delete_patched_line) {}

patched_line *patched_file::line_at(int line) {
  keyed_splay_tree::node *n = m_lines.lookup(line_key(line));
  return n ? reinterpret_cast<patched_line *>(n->value) : nullptr;
}

patched_line *patched_file::get_or_insert_line(int line) {
  if (patched_line *found = line_at(line))
    return found;
  text_span text = m_owner.m_cache.read_line_num(m_file_name, size_t(line));
  if (!text.bytes)
    return nullptr;
  auto *created = new patched_line(line, text.bytes, text.length);
  m_lines.insert(line_key(line), reinterpret_cast<uintptr_t>(created));
  return created;
}

int patched_file::count_lines() {
  if (m_line_count < 0) {
    int n = 0;
    char last = 0;
    for (;;) {
      text_span line = m_owner.m_cache.read_line_with_terminator(m_file_name, size_t(n) + 1);
      if (!line.bytes)
        break;
      n++;
      last = line.length ? line.bytes[line.length - 1] : 0;
      // A text never ends in a carriage return of its own (one before a
      // newline comes with the newline), so a last byte that is one is a
      // lone carriage return ending the line.
      if (last == '\r')
        m_cr_ends.push(n);
    }
    // A carriage return that ends the file joins no two lines.
    if (!m_cr_ends.is_empty() && m_cr_ends.last() == n)
      m_cr_ends.pop();
    m_line_count = n;
    m_last_terminator = last == '\n' || last == '\r' ? last : 0;
  }
  return m_line_count;
}

// The cache ends a line at a lone carriage return and patch does not: patch
// sees each run of cache lines joined by lone carriage returns as one line.
// The diff is made of those lines ("units"); without lone carriage returns a
// unit is a cache line.
int patched_file::unit_of(int line) const {
  const int *below = std::lower_bound(m_cr_ends.begin(), m_cr_ends.end(), line);
  return line - int(below - m_cr_ends.begin());
}

int patched_file::first_line_of(int unit) const {
  // unit_of never falls and rises by at most one a line: the first line of
  // UNIT lies between UNIT and UNIT plus the number of joins.
  int low = unit, high = unit + int(m_cr_ends.length());
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (unit_of(mid) < unit)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

int patched_file::last_line_of(int unit) const {
  return unit < m_line_count - int(m_cr_ends.length()) ? first_line_of(unit + 1) - 1
                                                        : m_line_count;
}

void print_diff_line(pretty_printer *pp, char prefix, const char *text, int length) {
  pp_put_char(pp, prefix);
  pp->m_buffer->append_bytes(text, size_t(length));
  pp_put_newline(pp);
}

static const char *color_start(pretty_printer *pp, const char *name) {
  return color_start_code(pp->m_show_color, name, strlen(name));
}

static const char *color_end(pretty_printer *pp) { return pp->m_show_color ? color_end_code : ""; }

// After the last line of a file that does not end in a newline, old or new
// (applying hints never adds one), the diff says so: without it the patched
// file would gain a newline.
static void mark_missing_newline(pretty_printer *pp, bool missing, int unit, int unit_count) {
  if (missing && unit == unit_count)
    pp_put_string(pp, "\\ No newline at end of file\n");
}

void patched_file::print_diff(pretty_printer *pp) {
  pp_put_string(pp, color_start(pp, "diff-filename"));
  pp_put_string(pp, "--- ");
  pp_put_string(pp, m_file_name);
  pp_put_newline(pp);
  pp_put_string(pp, "+++ ");
  pp_put_string(pp, m_file_name);
  pp_put_newline(pp);
  pp_put_string(pp, color_end(pp));
  print_run_and_hunks(pp);
}

// What a unit is to the diff: whether any of its lines was patched, whether
// it must be printed as removed and inserted (an edit, or a line added in its
// middle), and the number of lines added in it.
struct unit_change {
  bool changed = false;
  bool edited = false;
  int added = 0;
};

unit_change patched_file::change_of(int unit) {
  unit_change change;
  int first = first_line_of(unit), last = last_line_of(unit);
  for (int line = first; line <= last; line++)
    if (patched_line *l = line_at(line)) {
      change.changed = true;
      change.edited |= !l->m_events.is_empty() || (line > first && !l->m_added.is_empty());
      change.added += int(l->m_added.length());
    }
  return change;
}

// The first patched unit after UNIT, or 0.
int patched_file::next_changed_unit(int unit) {
  keyed_splay_tree::node *n = m_lines.successor(line_key(unit ? last_line_of(unit) : 0));
  return n ? unit_of(reinterpret_cast<patched_line *>(n->value)->m_line_num) : 0;
}

// A lone carriage return that ends the file is part of its last line for
// patch, which then sees no final newline.
void patched_file::put_final_cr(pretty_printer *pp, int line) const {
  if (line == m_line_count && m_last_terminator == '\r')
    pp_put_char(pp, '\r');
}

// PREFIX and the unit's text as the file has it, its lines joined by their
// carriage returns.
void patched_file::print_old_unit(pretty_printer *pp, char prefix, int unit) {
  pp_put_char(pp, prefix);
  int first = first_line_of(unit), last = last_line_of(unit);
  for (int line = first; line <= last; line++) {
    if (line > first)
      pp_put_char(pp, '\r');
    text_span text = m_owner.m_cache.read_line_num(m_file_name, size_t(line));
    if (text.bytes)
      pp->m_buffer->append_bytes(text.bytes, size_t(text.length));
  }
  put_final_cr(pp, last);
  pp_put_newline(pp);
}

// The unit's patched text as "+" lines: each added line ends a line of the
// new text, the rest is the unit's lines, patched or not, joined by their
// carriage returns.
void patched_file::print_new_unit(pretty_printer *pp, int unit) {
  int first = first_line_of(unit), last = last_line_of(unit);
  bool open = false;
  for (int line = first; line <= last; line++) {
    patched_line *l = line_at(line);
    if (l)
      for (const added_line &added : l->m_added) {
        if (!open)
          pp_put_char(pp, '+');
        pp->m_buffer->append_bytes(added.text, size_t(added.length));
        pp_put_newline(pp);
        open = false;
      }
    if (!open)
      pp_put_char(pp, '+');
    open = true;
    text_span text = l ? text_span{l->m_text, l->m_length}
                       : m_owner.m_cache.read_line_num(m_file_name, size_t(line));
    if (text.bytes)
      pp->m_buffer->append_bytes(text.bytes, size_t(text.length));
    if (line < last)
      pp_put_char(pp, '\r');
  }
  put_final_cr(pp, last);
  pp_put_newline(pp);
}

void patched_file::print_run_and_hunks(pretty_printer *pp) {
  int line_count = count_lines();
  int unit_count = line_count - int(m_cr_ends.length());
  bool missing_newline = line_count > 0 && m_last_terminator != '\n';
  int offset = 0;
  int changed = next_changed_unit(0);
  while (changed) {
    int hunk_start = changed;
    auto end_of = [this](int unit) { return unit + (change_of(unit).edited ? 3 : 2); };
    for (;;) {
      int next = next_changed_unit(changed);
      if (!next || end_of(changed) < next - 3)
        break;
      changed = next;
    }
    int stop = end_of(changed) < unit_count ? end_of(changed) : unit_count;
    int start = hunk_start >= 4 ? hunk_start - 3 : 1;
    int old_count = stop - start + 1;
    int new_count = 0;
    for (int i = start; i <= stop; i++) {
      unit_change c = change_of(i);
      new_count += c.changed ? c.added + 1 : 1;
    }
    pp_put_string(pp, color_start(pp, "diff-hunk"));
    char header[96];
    snprintf(header, sizeof header, "%s -%i,%i +%i,%i %s", "@@", start, old_count,
             start + offset, new_count, "@@\n");
    pp_put_string(pp, header);
    pp_put_string(pp, color_end(pp));
    for (int i = start; i <= stop;) {
      if (!change_of(i).changed) {
        print_old_unit(pp, ' ', i);
        mark_missing_newline(pp, missing_newline, i, unit_count);
        i++;
        continue;
      }
      // A run of consecutive changed units is printed as its removals, then
      // its insertions.  A unit that only gains added lines before it stays
      // in the new text as context, so no edited unit may follow it in the
      // same run: its removal would be printed before that context line and
      // the old text of the hunk would come out of order.
      int run_end = i;
      while (run_end + 1 <= stop && change_of(run_end + 1).changed &&
             !(!change_of(run_end).edited && change_of(run_end + 1).edited))
        run_end++;
      pp_put_string(pp, color_start(pp, "diff-delete"));
      for (int j = i; j <= run_end; j++) {
        velk_assert_named(change_of(j).changed, "print_run_of_changed_lines");
        if (change_of(j).edited) {
          print_old_unit(pp, '-', j);
          mark_missing_newline(pp, missing_newline, j, unit_count);
        }
      }
      pp_put_string(pp, color_end(pp));
      pp_put_string(pp, color_start(pp, "diff-insert"));
      for (int j = i; j <= run_end; j++) {
        velk_assert_named(change_of(j).changed, "print_run_of_changed_lines");
        if (change_of(j).edited) {
          print_new_unit(pp, j);
        } else {
          if (patched_line *l = line_at(first_line_of(j)))
            for (const added_line &added : l->m_added)
              print_diff_line(pp, '+', added.text, added.length);
          print_old_unit(pp, ' ', j);
        }
        mark_missing_newline(pp, missing_newline, j, unit_count);
      }
      pp_put_string(pp, color_end(pp));
      i = run_end + 1;
    }
    offset += new_count - old_count;
    changed = next_changed_unit(changed);
  }
}

fixit_change_set::fixit_change_set(source_file_cache &cache)
    : m_cache(cache), m_files(file_name_comparator, nullptr, delete_patched_file) {}

patched_file *fixit_change_set::get_or_insert_file(const char *file_name) {
  velk_assert_named(file_name, "get_or_insert_file");
  uintptr_t key = reinterpret_cast<uintptr_t>(file_name);
  if (keyed_splay_tree::node *n = m_files.lookup(key))
    return reinterpret_cast<patched_file *>(n->value);
  auto *created = new patched_file(*this, file_name);
  m_files.insert(key, reinterpret_cast<uintptr_t>(created));
  return created;
}

void fixit_change_set::add_fixit_hints(rich_loc &richloc) {
  if (!m_valid)
    return;
  if (richloc.seen_impossible_fixit) {
    m_valid = false;
    return;
  }
  const line_map_table *table = richloc.get_line_table();
  for (int i = 0; i < richloc.num_fixit_hints(); i++) {
    const fixit_edit &hint = richloc.fixit_at(i);
    resolved_location start = expand_location_1(table, hint.start, false);
    resolved_location next = expand_location_1(table, hint.next, false);
    if (start.file != next.file || start.line != next.line || start.column == 0 ||
        next.column == 0) {
      m_valid = false;
      continue;
    }
    patched_file *file = get_or_insert_file(start.file);
    if (!m_valid)
      continue;
    patched_line *line = file->get_or_insert_line(start.line);
    if (!line) {
      m_valid = false;
      continue;
    }
    if (!line->apply_fixit(start.column, next.column, hint.text, int(hint.length)))
      m_valid = false;
  }
}

void fixit_change_set::print_diff(pretty_printer *pp) {
  keyed_splay_tree::node *n = nullptr;
  // Ascending file names: the smallest first, then each successor.
  for (keyed_splay_tree::node *m = m_files.root(); m; m = m->left)
    n = m;
  if (n)
    n = m_files.lookup(n->key);
  while (n) {
    auto *file = reinterpret_cast<patched_file *>(n->value);
    file->print_diff(pp);
    n = m_files.successor(n->key);
  }
}

text_span fixit_change_set::patched_line_text(const char *file, int line) {
  keyed_splay_tree::node *n = m_files.lookup(reinterpret_cast<uintptr_t>(file));
  if (!n)
    return {nullptr, 0};
  auto *f = reinterpret_cast<patched_file *>(n->value);
  keyed_splay_tree::node *l = f->m_lines.lookup(line_key(line));
  if (!l)
    return {nullptr, 0};
  auto *patched = reinterpret_cast<patched_line *>(l->value);
  return {patched->m_text, patched->m_length};
}
