// Execution paths: the events a client attaches to a diagnostic (function
// entered, branch taken, danger reached ...) and their printing, either one
// note per event or inline: runs of consecutive events in one function and
// thread, printed with their source lines, indented by stack depth with call
// and return arrows, one swimlane per thread.  The HTML helpers nest the same
// runs as tables joined by SVG arrows.
#pragma once

#include "diagnostics/diagnostic.h"
#include "diagnostics/logical-locations.h"

class pretty_printer;
struct line_map_table;
namespace xml {
class printer;
}

namespace diagnostics {

class context;
class text_sink;
struct diagnostic_record;

// The event's meaning; verb 8 is "danger".
struct event_meaning {
  int verb = 0;
  int noun = 0;
  int property = 0;
};
constexpr int event_verb_danger = 8;

namespace digraphs {
class digraph;
}

class path_event {
public:
  virtual ~path_event() = default;
  virtual source_loc location() const = 0;
  virtual int stack_depth() const = 0;
  virtual void print_description(pretty_printer *pp) const = 0;
  virtual logical_locations::key logical_location() const = 0;
  virtual event_meaning meaning() const = 0;
  // Whether an edge from this event to the next one is drawn.
  virtual bool links_to_next_event() const = 0;
  virtual int thread_id() const = 0;
  // The program state at this event as a graph (owned by the caller), or
  // null; DEBUG asks for the producer's extra detail.
  virtual digraphs::digraph *make_state_graph(bool debug) const {
    (void)debug;
    return nullptr;
  }
};

class path_thread {
public:
  virtual ~path_thread() = default;
  // A malloc'd text.
  virtual char *name(pretty_printer *pp) const = 0;
};

class execution_path {
public:
  virtual ~execution_path() = default;
  virtual unsigned event_count() const = 0;
  virtual const path_event &event_at(unsigned index) const = 0;
  virtual const path_thread &thread_at(int thread_id) const = 0;
  virtual bool same_function(unsigned a, unsigned b) const = 0;
  // May be null when the events have no logical locations.
  virtual const logical_locations::manager *logical_location_manager() const = 0;
};

// The manager that names the logical locations of PATH's events in the
// structured outputs, so that the SARIF log and the HTML report give every
// event the same function: the client's (whose manager also names the
// results' logical locations and the run's list), else the path's own when
// the client has none.  Null when neither has one.
const logical_locations::manager *event_logical_location_manager(const context &dc,
                                                                 const execution_path &path);

// The name a path shows for a logical location: its name with scope, else
// its short name; null for none.
const char *name_for_path_output(const logical_locations::manager *manager,
                                 logical_locations::key key);

// Prints the path of RECORD's rich location after the diagnostic, in the
// context's path format.
void print_path_as_text(text_sink &sink, const diagnostic_record &record);

// Reports the note "debug path" at no location with PATH attached (a
// debugging aid).
void debug_path(const execution_path &path);

// The event ranges of PATH as nested HTML tables in a "div" with class
// "event-ranges": a stack frame per nesting level with call and return
// arrows between them, and in each range its header and source lines.
void print_path_as_html(xml::printer &xp, context &dc, const execution_path &path,
                        const line_map_table *table);

// HTML nesting of the event ranges: one frame per nesting level, innermost
// first.
struct html_stack_frame {
  html_stack_frame *parent;
  logical_locations::key logical_location;
  int stack_depth;
};
html_stack_frame *begin_html_stack_frame(xml::printer &xp, html_stack_frame *parent,
                                         logical_locations::key logical_location,
                                         int stack_depth,
                                         const logical_locations::manager *manager);
html_stack_frame *end_html_stack_frame(xml::printer &xp, html_stack_frame *frame);
void delete_stack_frames(html_stack_frame *frame);
void add_svg_arrow_between_ranges(xml::printer &xp, int from_depth, int to_depth);

// The inline grouping of a path for writers other than the text sink: each
// run of consecutive events in one function, thread and depth, with the rich
// location that holds one labelled range per event.
struct path_event_range_view {
  unsigned start;
  unsigned end;
  int depth;
  int thread_id;
  logical_locations::key logical_location;
  rich_loc *richloc;
};
using path_range_visitor = void (*)(void *data, const path_event_range_view &range);
void visit_path_event_ranges(context &dc, const execution_path &path, const line_map_table *table,
                             path_range_visitor visit, void *data);
// Whether the event's location has a source line that can be read.
bool event_has_source_line(const path_event &event, const line_map_table *table, context &dc);

} // namespace diagnostics
