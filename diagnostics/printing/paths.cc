// Execution-path printing: the note form, the grouping of events into
// ranges, the inline form with swimlanes, and the HTML nesting helpers.

#include "diagnostics/printing/paths.h"

#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/client-data-hooks.h"
#include "diagnostics/color.h"
#include "diagnostics/context.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/printing/source-printing.h"
#include "diagnostics/text-sink.h"
#include "formats/xml.h"
#include "text-art/theme.h"

namespace diagnostics {

// A manager supplied by the client hooks takes precedence, and the path's own is the fallback. The
// printers below ask the path directly instead of calling this.
const logical_locations::manager *event_logical_location_manager(const context &dc,
                                                                 const execution_path &path) {
  if (const client_data_hooks *hooks = dc.m_client_data_hooks)
    if (const logical_locations::manager *manager = hooks->get_logical_location_manager())
      return manager;
  return path.logical_location_manager();
}

// Prefers the scoped name and falls back to the short one. Null means that there is nothing to
// show, and the printers below then leave the name out.
const char *name_for_path_output(const logical_locations::manager *manager,
                                 logical_locations::key key) {
  if (!manager || !key)
    return nullptr;
  if (const char *name = manager->get_name_with_scope(key))
    return name;
  return manager->get_short_name(key);
}

namespace {

// "%e" of an event: its description.
class event_description : public format_element {
public:
  explicit event_description(const path_event &event) : m_event(event) {}
  void add_to_output(format_markup_context &context) override {
    // The description is formatted in a copy that has the same settings but its own buffer, so the
    // event cannot disturb text already pending in the outer printer. The text belongs to the copy
    // and must be put out before the delete.
    pretty_printer *copy = context.m_pp->make_copy();
    m_event.print_description(copy);
    pp_put_string(context.m_pp, pp_current_text(copy));
    delete copy;
  }

private:
  const path_event &m_event;
};

void put_cppchar(pretty_printer *pp, const text_art::theme &theme, int kind) {
  pp_put_unicode(pp, theme.get_cppchar(kind));
}

class event_range;

// What the path holds for one thread. The range pointers are borrowed from path_summary::m_ranges
// and stand in path order; thread_event_printer relies on that order to find a range's neighbours.
struct thread_summary {
  int thread_id;
  std::string name;
  int index;
  std::vector<event_range *> ranges;
  const path_event *last_event = nullptr;
  int min_depth = INT_MAX;
  int max_depth = INT_MIN;
  bool interprocedural_p(const execution_path &path) const;
};

// The labels already placed on one source line. The column bounds start inverted, so on a line
// with no labels the comparisons in maybe_add_event reject nothing.
struct per_line_edges {
  bool has_in_edge = false;
  bool has_out_edge = false;
  int min_label_column = INT_MAX;
  int max_label_column = INT_MIN;
};

// The label of every event of a range: its id, a danger sign when emoji are
// allowed, and its description; with the edges into and out of it.
class path_label : public range_label, public label_effects {
public:
  // One object labels all the ranges of an event_range's rich_loc: range n stands for event start
  // + n. With start 3, range 2 is event index 5. This holds as long as events are added to the
  // rich_loc one after another with no gaps.
  path_label(const execution_path &path, unsigned start, bool color, bool emoji)
      : m_path(path), m_start(start), m_color(color), m_emoji(emoji) {}
  char *get_text(unsigned range_index) const override {
    unsigned index = m_start + range_index;
    const path_event &event = m_path.event_at(index);
    pretty_printer pp;
    pp.m_show_color = m_color;
    int id = int(index);
    pp_print_formatted(&pp, "%@", &id);
    pp_put_char(&pp, ' ');
    // U+FE0F asks for the emoji form of the sign before it.
    if (event.meaning().verb == event_verb_danger && m_emoji) {
      pp_put_unicode(&pp, 0x26A0);
      pp_put_unicode(&pp, 0xFE0F);
      pp_put_string(&pp, "  ");
    }
    event.print_description(&pp);
    // The printer is local, so the caller gets a malloc'ed copy of its text.
    return strdup(pp_current_text(&pp));
  }
  const label_effects *get_effects(unsigned) const override { return this; }
  bool has_in_edge(unsigned range_index) const override {
    unsigned index = m_start + range_index;
    // An edge into an event is the link out of the one before it, which may belong to another
    // range. Event 0 has no predecessor, so the index test must come first.
    return index > 0 && m_path.event_at(index - 1).links_to_next_event();
  }
  bool has_out_edge(unsigned range_index) const override {
    return m_path.event_at(m_start + range_index).links_to_next_event();
  }

private:
  const execution_path &m_path;
  unsigned m_start;
  bool m_color;
  bool m_emoji;
};

// A run of consecutive events, m_start to m_end inclusive, that share a thread, function and stack
// depth and are shown as one source excerpt. m_richloc keeps a pointer to m_label, so an object
// must stay where it was built; path_summary holds each one by unique_ptr. The members are
// initialized in declaration order, and m_initial has to precede those computed from it.
class event_range {
public:
  event_range(const execution_path &path, unsigned start, const line_map_table *table,
              bool color, bool emoji, thread_summary *thread, bool show_event_links)
      : m_path(path), m_initial(path.event_at(start)),
        m_logical_location(m_initial.logical_location()), m_depth(m_initial.stack_depth()),
        m_start(start), m_end(start), m_label(path, start, color, emoji),
        m_richloc(table, m_initial.location(), &m_label), m_thread_id(m_initial.thread_id()),
        m_thread(thread), m_show_event_links(show_event_links) {}

  bool maybe_add_event(const source_printing_policy &policy, unsigned index);
  void print_as_text(pretty_printer *pp, text_sink &sink, source_effect_info *effects);
  void print_macro_notes(text_sink &sink);
  per_line_edges &edges_for(int line) { return m_edges[line]; }

  const execution_path &m_path;
  const path_event &m_initial;
  logical_locations::key m_logical_location;
  int m_depth;
  unsigned m_start;
  unsigned m_end;
  path_label m_label;
  rich_loc m_richloc;
  int m_thread_id;
  thread_summary *m_thread;
  std::map<int, per_line_edges> m_edges;
  bool m_show_event_links;
};

bool thread_summary::interprocedural_p(const execution_path &path) const {
  if (ranges.empty())
    return false;
  // Comparing with the first range is enough: if none differs from it in function or depth, none
  // differ from each other. A thread with a single range is never interprocedural.
  const event_range *first = ranges[0];
  for (size_t i = 1; i < ranges.size(); i++)
    if (!path.same_function(first->m_start, ranges[i]->m_start) ||
        ranges[i]->m_depth != first->m_depth)
      return true;
  return false;
}

// Decides whether event INDEX can join this range and, if so, records it. The checks come before
// the changes, so after a false result the range still describes the same events; at most an empty
// entry has been created in m_edges. The caller offers the event right after m_end, which keeps
// the numbering of path_label valid.
bool event_range::maybe_add_event(const source_printing_policy &policy, unsigned index) {
  const path_event &event = m_path.event_at(index);
  const line_map_table *table = m_richloc.get_line_table();
  if (event.thread_id() != m_thread_id || !m_path.same_function(m_start, index) ||
      event.stack_depth() != m_depth)
    return false;
  // Events with a reserved location or inside a macro expansion stay alone in their range.
  // print_macro_notes asserts this for the macro case.
  source_loc loc = event.location(), initial = m_initial.location();
  if (loc <= BUILTINS_LOCATION || initial <= BUILTINS_LOCATION ||
      location_is_from_macro_expansion(table, loc) ||
      location_is_from_macro_expansion(table, initial))
    return false;
  bool in = index > 0 && m_path.event_at(index - 1).links_to_next_event();
  bool out = event.links_to_next_event();
  resolved_location where = expand_location_1(table, loc, false);
  // A line can hold one incoming and one outgoing edge; the label with the incoming edge must be
  // the leftmost and the one with the outgoing edge the rightmost. Suppose a line has labels at
  // columns 5 and 12 and an incoming edge at 5. A new label at 3 is refused, one at 9 without
  // links passes this test, and one at 9 with an outgoing edge is refused because 12 lies further
  // right.
  if (m_show_event_links) {
    per_line_edges &edges = edges_for(where.line);
    int k = where.column;
    if (edges.has_in_edge && k < edges.min_label_column)
      return false;
    if (edges.has_out_edge && k > edges.max_label_column)
      return false;
    if ((in && edges.has_in_edge) || (out && edges.has_out_edge))
      return false;
    if (in) {
      velk_assert_named(index > 0, "can_add_label_for_event_p");
      if (k > edges.min_label_column)
        return false;
      // An incoming edge must also come from a line above; a link from the same line or from below
      // starts a new range.
      int prev_line = expand_location_1(table, m_path.event_at(index - 1).location(), false).line;
      if (!(prev_line < where.line))
        return false;
    }
    if (out && k < edges.max_label_column)
      return false;
  }
  {
    // A trial layout of the ranges so far tells whether the new one fits in the same excerpt. It
    // is thrown away, and the range is added to the rich_loc only after it has been accepted. The
    // index passed is the one the range will get there.
    source_layout layout(policy, m_richloc, nullptr);
    loc_range range{loc, range_display_kind::without_caret, &m_label, nullptr};
    if (!layout.maybe_add_location_range(range, unsigned(m_richloc.num_ranges())))
      return false;
  }
  m_richloc.add_range(loc, range_display_kind::without_caret, &m_label);
  m_end = index;
  m_thread->last_event = &event;
  // The accepted label widens the column bounds and adds its edges, so that later events on this
  // line are judged against it.
  if (m_show_event_links) {
    per_line_edges &edges = edges_for(where.line);
    edges.has_in_edge |= in;
    edges.has_out_edge |= out;
    if (where.column < edges.min_label_column)
      edges.min_label_column = where.column;
    if (where.column > edges.max_label_column)
      edges.max_label_column = where.column;
  }
  return true;
}

} // namespace

bool event_has_source_line(const path_event &event, const line_map_table *table, context &dc) {
  // Range information is stripped before the comparison with the reserved locations. A real
  // location still fails when the file cache has no bytes for its line, for instance because the
  // file cannot be read.
  source_loc loc = strip_location_range(table, event.location());
  if (loc <= BUILTINS_LOCATION)
    return false;
  resolved_location where = expand_location_1(table, loc, false);
  return dc.get_file_cache().read_line_num(where.file, size_t(where.line)).bytes != nullptr;
}

namespace {

void event_range::print_as_text(pretty_printer *pp, text_sink &sink,
                                source_effect_info *effects) {
  context &dc = sink.get_context();
  const line_map_table *table = m_richloc.get_line_table();
  if (dc.m_source_printing.enabled) {
    // A heading with the new place is printed when the file differs from that of the last location
    // shown, or when either file is unknown. The every-line rule holds during the heading so that
    // it carries the swimlane's prefix, and the old rule is put back afterwards.
    resolved_location here = expand_location_1(table, m_initial.location(), false);
    resolved_location last = expand_location_1(table, dc.m_last_location, false);
    if (!here.file || !last.file || strcmp(here.file, last.file) != 0) {
      source_printing_policy policy(dc);
      prefixing_rule saved = pp->m_prefixing_rule;
      pp->m_prefixing_rule = prefixing_rule::every_line;
      if (policy.m_text_start_span)
        policy.m_text_start_span(policy, pp, here);
      pp->m_prefixing_rule = saved;
    }
  }
  // Without source text there is nothing to hang labels on, so the events are listed one per line.
  // The first event decides for the whole range, and no macro notes follow.
  if (!event_has_source_line(m_initial, table, dc)) {
    for (unsigned i = m_start; i <= m_end; i++) {
      int id = int(i);
      event_description description(m_path.event_at(i));
      // Arguments passed through "..." are not converted to a base class, so the cast has to
      // produce the pointer type that "%e" reads.
      pp_print_formatted(pp, " %@: %e", &id, static_cast<format_element *>(&description));
      pp_put_newline(pp);
    }
    return;
  }
  diagnostic_show_locus(&dc, &dc.m_source_printing, &m_richloc, message_kind::path, pp, effects);
  print_macro_notes(sink);
}

// An event spelt inside a macro gets a note for each macro it was expanded
// through, innermost first, so that the reader sees where the tokens came
// from: at the definition when the event's own line is the macro's
// definition line, else at the place of each expansion.
void event_range::print_macro_notes(text_sink &sink) {
  const line_map_table *table = m_richloc.get_line_table();
  source_loc initial = m_initial.location();
  if (!location_is_from_macro_expansion(table, initial))
    return;
  // Such an event never shares its range.
  velk_assert(m_start == m_end);
  const line_map *map = find_line_map(table, initial);
  if (!is_macro_map(map))
    return;
  struct expansion_step {
    const line_map_macro *map;
    source_loc location;
  };
  std::vector<expansion_step> steps;
  source_loc where = initial;
  // Walks outward from the innermost expansion until an ordinary map is reached. Each step stores
  // the location as seen in its own map before moving on, so steps[0] is the innermost macro.
  while (is_macro_map(map)) {
    steps.push_back({static_cast<const line_map_macro *>(map), where});
    where = macro_location_to_expansion_point(table, where, &map);
  }
  // Nothing is said about macros expanded inside a system header.
  if (map && static_cast<const line_map_ordinary *>(map)->sysp)
    return;
  context::macro_name_fn name_of = sink.get_context().m_macro_name;
  int initial_line = expand_location_1(table, initial, false).line;
  for (size_t i = 0; i < steps.size(); i++) {
    source_loc definition =
        resolve_location(table, steps[i].location, location_resolution_kind::definition, nullptr);
    const line_map_ordinary *spelling_map = nullptr;
    source_loc spelling =
        resolve_location(table, definition, location_resolution_kind::spelling, &spelling_map);
    // A step is passed over when its token has no real place in a file or is spelled in a system
    // header. The steps further out are still examined.
    if (location_locus(table, spelling) < 2 || (spelling_map && spelling_map->sysp))
      continue;
    // Macro names come from a callback of the context; without one, or when it gives no name, the
    // step gets no note.
    const char *name = name_of ? name_of(steps[i].map->macro) : nullptr;
    if (!name)
      continue;
    // The definition form is possible for the innermost macro alone. Outer ones are reported where
    // they were expanded.
    if (i == 0 && initial_line == expand_location_1(table, spelling, false).line)
      sink.emit_note(table, definition, "in definition of macro %qs", name);
    else
      sink.emit_note(table,
                     resolve_location(table, steps[i].map->expansion,
                                      location_resolution_kind::definition, nullptr),
                     "in expansion of macro %qs", name);
  }
}

// The path cut into ranges and sorted by thread. It owns both kinds of object through unique_ptr,
// so the raw pointers between ranges, threads and the map stay valid while the vectors grow.
struct path_summary {
  path_summary(const source_printing_policy &policy, const execution_path &path,
               const line_map_table *table, bool color, bool show_event_links, bool emoji);
  const execution_path &m_path;
  std::vector<std::unique_ptr<event_range>> m_ranges;
  std::vector<std::unique_ptr<thread_summary>> m_threads;
  std::map<int, thread_summary *> m_thread_by_id;
};

path_summary::path_summary(const source_printing_policy &policy, const execution_path &path,
                           const line_map_table *table, bool color, bool show_event_links,
                           bool emoji)
    : m_path(path) {
  // One pass over the events: each joins the current range or opens a new one. Since only the
  // latest range is offered an event, interleaved threads split their ranges; events of threads A,
  // A, B, A give three ranges, two of them for A.
  event_range *current = nullptr;
  for (unsigned i = 0; i < path.event_count(); i++) {
    const path_event &event = path.event_at(i);
    // A reference to the map's slot, so the assignment below also registers the new thread.
    thread_summary *&thread = m_thread_by_id[event.thread_id()];
    if (!thread) {
      pretty_printer pp;
      char *name = path.thread_at(event.thread_id()).name(&pp);
      m_threads.push_back(std::make_unique<thread_summary>());
      thread = m_threads.back().get();
      thread->thread_id = event.thread_id();
      // The name is handed over as allocated memory: it is copied, then freed, and a null name
      // becomes an empty string.
      thread->name = name ? name : "";
      free(name);
      thread->index = int(m_threads.size()) - 1;
    }
    if (event.stack_depth() < thread->min_depth)
      thread->min_depth = event.stack_depth();
    if (event.stack_depth() > thread->max_depth)
      thread->max_depth = event.stack_depth();
    if (current && current->maybe_add_event(policy, i))
      continue;
    // Must be read before last_event moves on to this event. It looks at the previous event of the
    // same thread, which need not be the previous event of the path.
    bool seeded_in = thread->last_event && thread->last_event->links_to_next_event();
    m_ranges.push_back(std::make_unique<event_range>(path, i, table, color, emoji, thread,
                                                     show_event_links));
    current = m_ranges.back().get();
    if (show_event_links) {
      resolved_location where = expand_location_1(table, event.location(), false);
      // The first event bypasses maybe_add_event, so its edges and column are entered here.
      // Otherwise later events on the same line would be checked against an empty record.
      per_line_edges &edges = current->edges_for(where.line);
      edges.has_in_edge = seeded_in;
      edges.has_out_edge = event.links_to_next_event();
      edges.min_label_column = edges.max_label_column = where.column;
    }
    thread->ranges.push_back(current);
    thread->last_event = &event;
  }
}

// Draws the ranges of one thread and carries the lane's position from one call to the next. Each
// range must be passed once, in the order of m_thread.ranges, because m_printed serves as the
// index of the current one.
class thread_event_printer {
public:
  thread_event_printer(const thread_summary &thread, bool show_depths)
      : m_thread(thread), m_show_depths(show_depths) {}
  void print_swimlane(const path_summary &summary, event_range &range, pretty_printer *pp,
                      text_sink &sink, source_effect_info *effects);

private:
  const thread_summary &m_thread;
  bool m_show_depths;
  int m_indent = 2;
  // For each depth left by a call, the column where its bar stood, so that a return can lead back
  // to it.
  std::map<int, int> m_depth_columns;
  unsigned m_printed = 0;
};

void thread_event_printer::print_swimlane(const path_summary &summary, event_range &range,
                                          pretty_printer *pp, text_sink &sink,
                                          source_effect_info *effects) {
  context &dc = sink.get_context();
  velk_assert_named(pp, "print_swimlane_for_event_range_as_text");
  text_art::ascii_theme ascii;
  // The ASCII theme stands in when the context has none. It is a local because the reference must
  // stay valid for the whole call.
  const text_art::theme &theme = dc.get_text_art_theme() ? *dc.get_text_art_theme() : ascii;
  const char *path_start = color_start_code(pp->m_show_color, "path", 4);
  const char *path_end = pp->m_show_color ? color_end_code : "";
  const execution_path &path = summary.m_path;
  bool interprocedural = m_thread.interprocedural_p(path);

  auto spaces = [&](int n) {
    for (int i = 0; i < n; i++)
      pp_put_char(pp, ' ');
  };
  auto bar_line = [&](int column) {
    spaces(column);
    pp_put_string(pp, path_start);
    put_cppchar(pp, theme, 20);
    pp_put_string(pp, path_end);
    pp_put_newline(pp);
  };

  spaces(m_indent);
  // A previous range at a smaller depth means a call, so the heading is led in by an arrow of four
  // characters and a space; the indent grows by the same 5. For depths 0, 1, 0 the first heading
  // starts at column 2. The second lane starts at 4, and the arrow moves its heading to 9.
  size_t position = m_printed;
  if (position > 0 && m_thread.ranges[position - 1]->m_depth < range.m_depth) {
    velk_assert(interprocedural);
    pp_put_string(pp, path_start);
    put_cppchar(pp, theme, 17);
    put_cppchar(pp, theme, 18);
    put_cppchar(pp, theme, 18);
    put_cppchar(pp, theme, 19);
    pp_put_string(pp, path_end);
    pp_put_char(pp, ' ');
    m_indent += 5;
  }
  if (const char *name =
          name_for_path_output(path.logical_location_manager(), range.m_logical_location))
    pp_print_formatted(pp, "%qs: ", name);
  // Event indexes count from 0, the numbers shown from 1.
  if (range.m_start == range.m_end)
    pp_print_formatted(pp, "event %i", int(range.m_start + 1));
  else
    pp_print_formatted(pp, "events %i-%i", int(range.m_start + 1), int(range.m_end + 1));
  if (m_show_depths)
    pp_print_formatted(pp, " (depth %i)", range.m_depth);
  pp_put_newline(pp);

  if (interprocedural) {
    bar_line(m_indent + 2);
    // pp_replace_prefix frees the prefix it replaces, so the old one is kept as a copy, which is
    // handed back to the printer after the excerpt.
    char *saved = pp->m_prefix ? strdup(pp->m_prefix) : nullptr;
    // The excerpt's lines all start with the bar, in the same column as the bar lines above and
    // below it. The small printer turns the theme's character into UTF-8 for the string.
    std::string prefix(size_t(m_indent + 2), ' ');
    prefix += path_start;
    {
      pretty_printer bar;
      put_cppchar(&bar, theme, 20);
      prefix += pp_current_text(&bar);
    }
    prefix += path_end;
    pp->m_prefixing_rule = prefixing_rule::every_line;
    pp_replace_prefix(pp, strdup(prefix.c_str()));
    range.print_as_text(pp, sink, effects);
    pp_replace_prefix(pp, saved);
    bar_line(m_indent + 2);
  } else {
    range.print_as_text(pp, sink, effects);
  }

  // The next range of this thread decides how the lane ends. A return draws a connector back to
  // the caller's bar, a call stores this bar's column and moves the indent right, and an equal
  // depth leaves the indent alone.
  if (position + 1 < m_thread.ranges.size()) {
    const event_range &next = *m_thread.ranges[position + 1];
    if (next.m_depth < range.m_depth) {
      auto found = m_depth_columns.find(next.m_depth);
      // The path returns to a depth it never called from, as when it starts at depth 3 and goes on
      // at 2. There is no bar to lead back to, so the lane restarts at the initial indent.
      if (found == m_depth_columns.end()) {
        m_indent = 2;
      } else {
        velk_assert(interprocedural);
        int q = found->second;
        spaces(q);
        pp_put_string(pp, path_start);
        put_cppchar(pp, theme, 21);
        for (int column = q; column < m_indent; column++)
          put_cppchar(pp, theme, 22);
        put_cppchar(pp, theme, 23);
        pp_put_string(pp, path_end);
        pp_put_newline(pp);
        // Undoes the + 2 used when the column was stored. In the 0, 1, 0 example the stored column
        // is 4, so the third heading is back at 2.
        m_indent = q - 2;
        bar_line(q);
      }
    } else if (next.m_depth > range.m_depth) {
      velk_assert(interprocedural);
      m_depth_columns[range.m_depth] = m_indent + 2;
      m_indent += 2;
    }
  }
  m_printed++;
}

// A note of the sink's own context.
void inform_in(context &dc, rich_loc &where, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The note goes through the given context in a group of its own. The argument list is passed by
  // address and must stay open until the call returns.
  dc.begin_group();
  dc.diagnostic_impl(&where, nullptr, 0, format, &ap, message_kind::note);
  dc.end_group();
  va_end(ap);
}

} // namespace

void print_path_as_text(text_sink &sink, const diagnostic_record &record) {
  // A record without a location or a path prints nothing. Path format 1 emits a note per event,
  // format 2 draws the ranges inline, and other values print nothing.
  const execution_path *path = record.richloc ? record.richloc->get_path() : nullptr;
  if (!path)
    return;
  context &dc = sink.get_context();
  pretty_printer *pp = sink.get_printer();
  unsigned n = path->event_count();
  const line_map_table *table = record.richloc->get_line_table();
  if (dc.m_path_format == 1) {
    const logical_locations::manager *manager = path->logical_location_manager();
    for (unsigned i = 0; i < n; i++) {
      const path_event &event = path->event_at(i);
      int id = int(i);
      // The description is a local that "%e" reads while the note is being formatted, so it has to
      // outlive the call to inform_in.
      event_description description(event);
      auto *element = static_cast<format_element *>(&description);
      rich_loc where(table, event.location());
      if (!dc.m_show_path_depths)
        inform_in(dc, where, "%@ %e", &id, element);
      else if (const char *name = name_for_path_output(manager, event.logical_location()))
        inform_in(dc, where, "%@ %e (fndecl %qs, depth %i)", &id, element, name,
                  event.stack_depth());
      else
        inform_in(dc, where, "%@ %e (depth %i)", &id, element, event.stack_depth());
    }
    return;
  }
  if (dc.m_path_format != 2)
    return;
  source_printing_policy policy(dc);
  const text_art::theme *theme = dc.get_text_art_theme();
  path_summary summary(policy, *path, table, pp->m_show_color,
                       dc.m_source_printing.show_event_links, theme && theme->allows_emoji());
  // The prefix is set aside by plain assignment because pp_replace_prefix would free it. Clearing
  // m_emitted_prefix here and at the end makes the printer treat the prefix then in force as not
  // yet written.
  char *saved_prefix = pp->m_prefix;
  pp->m_prefix = nullptr;
  pp->m_emitted_prefix = false;
  std::vector<std::unique_ptr<thread_event_printer>> printers;
  // The printers are created in the order of m_threads, so a thread's index also selects its
  // printer.
  for (const auto &thread : summary.m_threads)
    printers.push_back(std::make_unique<thread_event_printer>(*thread, dc.m_show_path_depths));
  int previous_out_edge = -1;
  const event_range *previous = nullptr;
  for (const auto &range : summary.m_ranges) {
    // Thread headings appear only when the path has several threads: before the first range and,
    // after a blank line, at each switch to another thread.
    if (summary.m_threads.size() > 1) {
      if (!previous) {
        pp_print_formatted(pp, "Thread: %qs", range->m_thread->name.c_str());
        pp_put_newline(pp);
      } else if (previous->m_thread_id != range->m_thread_id) {
        pp_put_newline(pp);
        pp_print_formatted(pp, "Thread: %qs", range->m_thread->name.c_str());
        pp_put_newline(pp);
      }
    }
    // Carries the column where one range's outgoing edge ended into the next range's excerpt, so
    // the two halves of the link meet. -1 means no edge. A range listed without source leaves it
    // at -1, which breaks the line there.
    source_effect_info effects{previous_out_edge, -1};
    printers[size_t(range->m_thread->index)]->print_swimlane(summary, *range, pp, sink, &effects);
    previous_out_edge = effects.trailing_out_edge_column;
    previous = range.get();
  }
  // The inline text is written out before the caller's prefix returns, so that prefix cannot
  // affect it.
  pp_flush_to_stream(pp);
  free(pp->m_prefix);
  pp->m_prefix = saved_prefix;
  pp->m_emitted_prefix = false;
}

namespace {

void add_span_with_text(xml::printer &xp, const char *class_, const char *text) {
  xp.open_tag_with_class("span", class_, true);
  xp.add_text_node(text);
  xp.pop_tag("span");
}

// Writes one range as a table of its own: a header with function, event numbers and optional
// depth, then the excerpt or a list of events. Tags are closed in the reverse order of opening,
// and the caller has already opened the enclosing stack frame.
void print_range_as_html(xml::printer &xp, context &dc, const source_printing_policy &policy,
                         event_range &range) {
  const execution_path &path = range.m_path;
  const line_map_table *table = range.m_richloc.get_line_table();
  xp.open_tag_with_class("table", "event-range-with-margin");
  xp.open_tag("tr");
  xp.open_tag_with_class("td", "event-range");
  xp.open_tag_with_class("div", "events-hdr");
  if (const char *name =
          name_for_path_output(path.logical_location_manager(), range.m_logical_location)) {
    add_span_with_text(xp, "funcname", name);
    xp.add_text_node(": ");
  }
  pretty_printer pp;
  if (range.m_start == range.m_end)
    pp_print_formatted(&pp, "event %i", int(range.m_start + 1));
  else
    pp_print_formatted(&pp, "events %i-%i", int(range.m_start + 1), int(range.m_end + 1));
  add_span_with_text(xp, "event-ids", pp_current_text(&pp));
  if (dc.m_show_path_depths) {
    // Reading the text does not empty the printer, so the event numbers must be discarded before
    // the depth is formatted.
    pp_discard_text(&pp);
    pp_print_formatted(&pp, "(depth %i)", range.m_depth);
    xp.add_text_node(" ");
    add_span_with_text(xp, "depth", pp_current_text(&pp));
  }
  xp.pop_tag("div");
  resolved_location here = expand_location_1(table, range.m_initial.location(), false);
  if (dc.m_source_printing.enabled) {
    resolved_location last = expand_location_1(table, dc.m_last_location, false);
    if ((!here.file || !last.file || strcmp(here.file, last.file) != 0) &&
        policy.m_html_start_span)
      policy.m_html_start_span(policy, xp, here);
  }
  if (event_has_source_line(range.m_initial, table, dc)) {
    // Records the place shown, so that a following range in the same file gets no new file
    // heading.
    dc.m_last_location = range.m_initial.location();
    print_source_layout_html(policy, xp, range.m_richloc, message_kind::path, nullptr);
  } else {
    for (unsigned i = range.m_start; i <= range.m_end; i++) {
      xp.open_tag("p");
      // Separate printers keep the event's number and its description apart for the two spans.
      pretty_printer id_pp;
      int id = int(i);
      pp_print_formatted(&id_pp, " %@: ", &id);
      add_span_with_text(xp, "event-id", pp_current_text(&id_pp));
      pretty_printer text_pp;
      path.event_at(i).print_description(&text_pp);
      add_span_with_text(xp, "event-text", pp_current_text(&text_pp));
      xp.pop_tag("p");
    }
  }
  xp.pop_tag("td");
  xp.pop_tag("tr");
  xp.pop_tag("table");
}

} // namespace

void print_path_as_html(xml::printer &xp, context &dc, const execution_path &path,
                        const line_map_table *table) {
  // Keeps a stack of open frames, linked by parent, whose HTML elements are nested in the same
  // way. Each range is written inside the frame that is current when its turn comes.
  xml::auto_check_tag_nesting check(xp);
  source_printing_policy policy(dc);
  const text_art::theme *theme = dc.get_text_art_theme();
  path_summary summary(policy, path, table, false, dc.m_source_printing.show_event_links,
                       theme && theme->allows_emoji());
  const logical_locations::manager *manager = path.logical_location_manager();
  xp.open_tag_with_class("div", "event-ranges");
  html_stack_frame *frame = nullptr;
  for (const auto &range : summary.m_ranges) {
    int depth = range->m_depth;
    if (!frame) {
      frame = begin_html_stack_frame(xp, nullptr, range->m_logical_location, depth, manager);
    } else if (frame->stack_depth < depth) {
      add_svg_arrow_between_ranges(xp, frame->stack_depth, depth);
      frame = begin_html_stack_frame(xp, frame, range->m_logical_location, depth, manager);
    } else {
      // The depth is read before the loop because closing a frame deletes it. Frames close until
      // one has the range's function and is no deeper. With main at 1, f at 2 and g at 3 open, a
      // range in main closes g and f. A range in another function at depth 2 closes all three and
      // starts a new outermost frame.
      int from = frame->stack_depth;
      while (frame &&
             (depth < frame->stack_depth || range->m_logical_location != frame->logical_location))
        frame = end_html_stack_frame(xp, frame);
      if (!frame)
        frame = begin_html_stack_frame(xp, nullptr, range->m_logical_location, depth, manager);
      add_svg_arrow_between_ranges(xp, from, depth);
    }
    print_range_as_html(xp, dc, policy, *range);
  }
  // Closes the frames still open, so that the div below is the innermost tag when it is popped.
  while (frame)
    frame = end_html_stack_frame(xp, frame);
  xp.pop_tag("div");
}

void debug_path(const execution_path &path) {
  // The path is attached to a note that has neither a location nor a line table, so events are the
  // content that matters here.
  rich_loc richloc(nullptr, UNKNOWN_LOCATION);
  richloc.set_path(&path);
  inform(richloc, "debug path");
}

html_stack_frame *begin_html_stack_frame(xml::printer &xp, html_stack_frame *parent,
                                         logical_locations::key logical_location,
                                         int stack_depth,
                                         const logical_locations::manager *manager) {
  // A frame without a logical location writes no markup but is still pushed, so the depth
  // comparisons keep working. Otherwise the table, row and second cell stay open for the ranges to
  // come, and end_html_stack_frame must close them.
  if (logical_location) {
    velk_assert(manager);
    xp.open_tag_with_class("table", "stack-frame-with-margin");
    xp.open_tag("tr");
    xp.open_tag_with_class("td", "interprocmargin");
    // One frame's margin, equal to the 100 units per depth that add_svg_arrow_between_ranges uses.
    xp.set_attribute("style", "padding-left: 100px");
    xp.pop_tag("td");
    xp.open_tag_with_class("td", "stack-frame");
    if (const char *name = name_for_path_output(manager, logical_location)) {
      xp.open_tag_with_class("div", "frame-funcname");
      xp.open_tag("span", true);
      xp.add_text_node(name);
      xp.pop_tag("span");
      xp.pop_tag("div");
    }
  }
  return new html_stack_frame{parent, logical_location, stack_depth};
}

html_stack_frame *end_html_stack_frame(xml::printer &xp, html_stack_frame *frame) {
  // The parent is saved before the delete. The caller must go on with the returned pointer, which
  // is null after the outermost frame.
  html_stack_frame *parent = frame->parent;
  if (frame->logical_location) {
    xp.pop_tag("td");
    xp.pop_tag("tr");
    xp.pop_tag("table");
  }
  delete frame;
  return parent;
}

// Frees a chain of frames without closing any tags, unlike end_html_stack_frame.
void delete_stack_frames(html_stack_frame *frame) {
  while (frame) {
    html_stack_frame *parent = frame->parent;
    delete frame;
    frame = parent;
  }
}

void add_svg_arrow_between_ranges(xml::printer &xp, int from_depth, int to_depth) {
  int low = from_depth < to_depth ? from_depth : to_depth;
  int x1 = (from_depth - low) * 100 + 20;
  int x2 = (to_depth - low) * 100 + 20;
  int difference = from_depth > to_depth ? from_depth - to_depth : to_depth - from_depth;
  pretty_printer pp;
  pp_print_verbatim(&pp, "<div class=\"%s\">\n",
                    from_depth < to_depth ? "between-ranges-call" : "between-ranges-return");
  // The namespace makes it a picture in an XHTML document, not an unknown
  // XHTML element.
  pp_print_verbatim(&pp, "  <svg xmlns=\"http://www.w3.org/2000/svg\" height=\"30\" width=\"%i\">\n",
                    difference * 100 + 50);
  pp_put_string(&pp,
                "    <defs>\n      <marker id=\"arrowhead\" markerWidth=\"10\" markerHeight=\"7\"\n"
                "              refX=\"0\" refY=\"3.5\" orient=\"auto\" stroke=\"#0088ce\" "
                "fill=\"#0088ce\">\n      <polygon points=\"0 0, 10 3.5, 0 7\"/>\n      "
                "</marker>\n    </defs>\n");
  pp_print_verbatim(&pp, "    <polyline points=\"%i,0 %i,10 %i,10 %i,20\"\n", x1, x1, x2, x2);
  pp_put_string(&pp, "              style=\"fill:none;stroke: #0088ce\"\n"
                     "              marker-end=\"url(#arrowhead)\"/>\n  </svg>\n</div>\n\n");
  // The text is finished markup and must not be escaped. What was inserted into it is just
  // integers and one of two fixed class names.
  xp.add_raw_markup(pp_current_text(&pp));
}

// Gives the visitor the same grouping that the printers use, without printing. The rich_loc
// pointer belongs to the local summary, so a visitor must not keep it after this function returns.
void visit_path_event_ranges(context &dc, const execution_path &path, const line_map_table *table,
                             path_range_visitor visit, void *data) {
  source_printing_policy policy(dc);
  const text_art::theme *theme = dc.get_text_art_theme();
  path_summary summary(policy, path, table, false, dc.m_source_printing.show_event_links,
                       theme && theme->allows_emoji());
  for (const auto &range : summary.m_ranges)
    visit(data, {range->m_start, range->m_end, range->m_depth, range->m_thread_id,
                 range->m_logical_location, &range->m_richloc});
}

} // namespace diagnostics
