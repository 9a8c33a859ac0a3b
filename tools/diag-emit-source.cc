// The source-printing and execution-path part of diag-emit.
//
// Options (before the first action):
//   --caret              quote the source lines under located diagnostics
//   --line-numbers, --labels, --ruler, --colorize-source, --event-links
//   --caret-width=N      the maximum width (set_caret_width_limit)
//   --margin=N           the minimum margin width
//   --caret-chars=XYZ    the caret characters of the first three ranges
//   --escape-format=bytes|unicode
//   --text-art=none|ascii|unicode|emoji
//   --path-format=none|separate|inline, --path-depths
//   --html=FILE          the last located report's source lines, as an XHTML
//                        document written to FILE, with its execution path
//
// Modifiers of a located action:
//   +escape              the rich location escapes its source characters
//   +highlight=NAME      the highlight colour of the last range
//   +event=LOC[/depth=N][/fn=NAME][/thread=NAME][/link][/danger][/state]/text=TEXT
//                        an event of the rich location's execution path
//                        (TEXT runs to the end of the word); events of one
//                        fn are in one function, fn names are the logical
//                        locations (with --logical-location the client's,
//                        see diag-outputs.h), threads are numbered by first
//                        use

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/printing/source-printing.h"
#include "formats/xml.h"
#include "tools/diag-outputs.h"

// Turns diag-emit's command-line words into source-quoting settings and hand-built execution
// paths. source_printing_option records options in opts and apply_source_printing_options copies
// them into a diagnostics context, so the options must be read before that copy. For a located
// action, source_printing_modifier changes the rich location, and +event appends a test_event to
// its test_path. The path owns the events, threads and fallback function names; events refer to a
// thread by index and to a function by pointer. after_rich_report uses opts and that path again to
// write the XHTML document.
diagnostics::digraphs::digraph *make_test_state_graph(const std::string &text);

namespace {

struct settings {
  bool caret = false, line_numbers = false, labels = false, ruler = false, colorize = false,
       event_links = false, path_depths = false;
  // In caret_width and text_art, -1 means the option was not given, and the context keeps its own
  // setting. The other numbers are copied regardless, so their defaults here replace the
  // context's.
  int caret_width = -1, margin = 0, escape_format = 0, text_art = -1, path_format = 0;
  std::string caret_chars, html_file;
} opts;

class test_event : public diagnostics::path_event {
public:
  source_loc m_loc = 0;
  int m_depth = 0;
  std::string m_text;
  // Compared by address, not by text, so equal names must share one key. It stays null for an
  // event without /fn=, and all such events count as one function.
  diagnostics::logical_locations::key m_fn = nullptr;
  // An index into the owning path's m_threads, as thread_named returns it.
  int m_thread = 0;
  bool m_link = false, m_danger = false, m_state = false;

  source_loc location() const override { return m_loc; }
  int stack_depth() const override { return m_depth; }
  void print_description(pretty_printer *pp) const override { pp_put_string(pp, m_text.c_str()); }
  diagnostics::logical_locations::key logical_location() const override { return m_fn; }
  diagnostics::event_meaning meaning() const override {
    diagnostics::event_meaning m;
    if (m_danger)
      m.verb = diagnostics::event_verb_danger;
    return m;
  }
  bool links_to_next_event() const override { return m_link; }
  // /state: a small state graph naming the event's text (diag-emit-graphs.cc).
  diagnostics::digraphs::digraph *make_state_graph(bool) const override {
    // Each call for a /state event builds a new graph; other events have none. The bool argument
    // makes no difference.
    return m_state ? make_test_state_graph(m_text) : nullptr;
  }
  int thread_id() const override { return m_thread; }
};

class test_thread : public diagnostics::path_thread {
public:
  std::string m_name;
  // Returns a malloc'd copy, so freeing the result leaves m_name intact.
  char *name(pretty_printer *) const override { return strdup(m_name.c_str()); }
};

// Keys are pointers to std::string, so a key passed to get_short_name must be non-null and its
// string still alive.
class test_names : public diagnostics::logical_locations::manager {
public:
  using key = diagnostics::logical_locations::key;
  const char *get_short_name(key k) const override {
    return static_cast<const std::string *>(k)->c_str();
  }
  const char *get_name_with_scope(key) const override { return nullptr; }
  const char *get_internal_name(key) const override { return nullptr; }
  diagnostics::logical_locations::kind get_kind(key) const override {
    return diagnostics::logical_locations::kind::function;
  }
  key get_parent(key) const override { return nullptr; }
};

class test_path : public diagnostics::execution_path {
public:
  std::vector<std::unique_ptr<test_event>> m_events;
  std::vector<std::unique_ptr<test_thread>> m_threads;
  // Each string has its own allocation because events keep its address as their key; growing the
  // vector moves only the owning pointers.
  std::vector<std::unique_ptr<std::string>> m_functions;
  test_names m_names;

  unsigned event_count() const override { return unsigned(m_events.size()); }
  const diagnostics::path_event &event_at(unsigned i) const override { return *m_events[i]; }
  // There is no range check: id must be a number that thread_named of this same path gave out.
  const diagnostics::path_thread &thread_at(int id) const override {
    return *m_threads[size_t(id)];
  }
  bool same_function(unsigned a, unsigned b) const override {
    return m_events[a]->m_fn == m_events[b]->m_fn;
  }
  // The client's manager when the client has logical locations: the events'
  // functions are then the client's (function_named).
  const diagnostics::logical_locations::manager *logical_location_manager() const override {
    const diagnostics::logical_locations::manager *client =
        diag_outputs::client_logical_location_manager();
    return client ? client : &m_names;
  }
  // Finds a thread by name or adds it at the end, so numbers follow first use: the names main,
  // worker, main give 0, 1, 0.
  int thread_named(const std::string &name) {
    for (size_t i = 0; i < m_threads.size(); i++)
      if (m_threads[i]->m_name == name)
        return int(i);
    m_threads.push_back(std::make_unique<test_thread>());
    m_threads.back()->m_name = name;
    return int(m_threads.size()) - 1;
  }
  // The client's key wins when there is one. Otherwise an equal name returns the string stored
  // earlier, which is what lets same_function compare pointers.
  diagnostics::logical_locations::key function_named(const std::string &name) {
    if (diagnostics::logical_locations::key key = diag_outputs::event_function(name))
      return key;
    for (auto &fn : m_functions)
      if (*fn == name)
        return fn.get();
    m_functions.push_back(std::make_unique<std::string>(name));
    return m_functions.back().get();
  }
};

[[noreturn]] void bad(const char *message, const std::string &what) {
  fprintf(stderr, "diag-emit: %s: %s\n", message, what.c_str());
  exit(2);
}

// Returns the position of value in names, so the order of each caller's list defines the stored
// number: for --escape-format, unicode is 0 and bytes is 1. An unlisted value ends the program.
int choice(const std::string &value, std::initializer_list<const char *> names) {
  int i = 0;
  for (const char *name : names) {
    if (value == name)
      return i;
    i++;
  }
  bad("bad value", value);
}

} // namespace

// Returns false, with opts unchanged, when the word is not one of these options.
bool source_printing_option(const char *arg) {
  std::string word = arg;
  size_t eq = word.find('=');
  // Splits at the first '=' only, so --caret-chars=+=- keeps "+=-" as its value. Without '=', the
  // key is the whole word and the value is empty.
  std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
  if (key == "--caret")
    opts.caret = true;
  else if (key == "--line-numbers")
    opts.line_numbers = true;
  else if (key == "--labels")
    opts.labels = true;
  else if (key == "--ruler")
    opts.ruler = true;
  else if (key == "--colorize-source")
    opts.colorize = true;
  else if (key == "--event-links")
    opts.event_links = true;
  else if (key == "--path-depths")
    opts.path_depths = true;
  else if (key == "--caret-width")
    opts.caret_width = atoi(value.c_str());
  else if (key == "--margin")
    opts.margin = atoi(value.c_str());
  else if (key == "--caret-chars")
    opts.caret_chars = value;
  else if (key == "--escape-format")
    opts.escape_format = choice(value, {"unicode", "bytes"});
  else if (key == "--text-art")
    opts.text_art = choice(value, {"none", "ascii", "unicode", "emoji"});
  else if (key == "--path-format")
    opts.path_format = choice(value, {"none", "separate", "inline"});
  else if (key == "--html")
    opts.html_file = value;
  else
    return false;
  return true;
}

void apply_source_printing_options(diagnostics::context &dc) {
  source_printing_options &sp = dc.m_source_printing;
  sp.enabled = opts.caret;
  sp.show_line_numbers = opts.line_numbers;
  sp.show_labels = opts.labels;
  sp.show_ruler = opts.ruler;
  sp.colorize_source = opts.colorize;
  sp.show_event_links = opts.event_links;
  sp.min_margin_width = opts.margin;
  // A short string replaces only the characters it has: "XY" sets the first two and leaves the
  // third as the context had it. Characters past the third are ignored.
  for (size_t i = 0; i < 3 && i < opts.caret_chars.size(); i++)
    sp.caret_chars[i] = opts.caret_chars[i];
  if (opts.caret_width >= 0)
    dc.set_caret_width_limit(opts.caret_width);
  dc.m_escape_format = opts.escape_format;
  dc.m_path_format = opts.path_format;
  dc.m_show_path_depths = opts.path_depths;
  if (opts.text_art >= 0)
    diagnostics::set_text_art_charset(dc, opts.text_art);
}

bool source_printing_modifier(rich_loc &richloc, const std::string &key, const std::string &value,
                              source_loc (*parse_loc)(const std::string &)) {
  if (key == "escape") {
    richloc.escape_on_output = true;
  } else if (key == "highlight") {
    // Needs at least one range in the rich location; the colour applies to whichever range is last
    // when the modifier is read.
    const loc_range &last = richloc.range_at(richloc.num_ranges() - 1);
    // Copied because the range keeps the pointer after value may be gone.
    const_cast<loc_range &>(last).highlight_color = strdup(value.c_str());
  } else if (key == "event") {
    // The downcast relies on any path already present being a test_path that an earlier +event
    // attached here.
    auto *path = const_cast<test_path *>(static_cast<const test_path *>(richloc.get_path()));
    if (!path) {
      path = new test_path();
      richloc.set_path(path);
    }
    auto event = std::make_unique<test_event>();
    // The location ends at the first slash, or is the whole value when there is none.
    size_t slash = value.find('/');
    event->m_loc = parse_loc(value.substr(0, slash));
    int thread = -1;
    while (slash != std::string::npos) {
      std::string rest = value.substr(slash + 1);
      // The text takes everything left, slashes included, so parts written after it are not
      // parsed.
      if (rest.compare(0, 5, "text=") == 0) {
        event->m_text = rest.substr(5);
        break;
      }
      size_t next = rest.find('/');
      std::string part = rest.substr(0, next);
      // Moves to the slash before the next part, as an offset in value. With
      // "3:5/depth=1/text=hi", slash is 3 and next is 7, giving 11; without a further slash, npos
      // ends the loop.
      slash = next == std::string::npos ? next : slash + 1 + next;
      if (part.compare(0, 6, "depth=") == 0)
        event->m_depth = atoi(part.c_str() + 6);
      else if (part.compare(0, 3, "fn=") == 0)
        event->m_fn = path->function_named(part.substr(3));
      else if (part.compare(0, 7, "thread=") == 0)
        thread = path->thread_named(part.substr(7));
      else if (part == "link")
        event->m_link = true;
      else if (part == "danger")
        event->m_danger = true;
      else if (part == "state")
        event->m_state = true;
      else
        bad("bad event part", part);
    }
    // "main" is registered only when an event lacks /thread=, so it is not necessarily thread 0:
    // if the first event names worker, worker gets 0 and main gets 1.
    event->m_thread = thread >= 0 ? thread : path->thread_named("main");
    path->m_events.push_back(std::move(event));
  } else {
    return false;
  }
  return true;
}

// Each call rewrites the file from scratch, so the last report is the one that remains. Without
// --html it does nothing.
void after_rich_report(rich_loc &richloc, diagnostics::message_kind kind) {
  if (opts.html_file.empty())
    return;
  diagnostics::context &dc = *diagnostics::global_dc;
  xml::document doc;
  doc.m_doctypedecl = std::make_unique<xml::doctype_declaration>();
  auto html = xml::make_xml_element("html", false);
  html->set_attribute("xmlns", "http://www.w3.org/1999/xhtml");
  // The printer builds inside the html element, so all output through xp has to come before that
  // element is moved into doc.
  xml::printer xp(*html);
  xp.open_tag("head");
  xp.open_tag("title");
  xp.add_text_node("source lines");
  xp.pop_tag("title");
  xp.pop_tag("head");
  xp.open_tag("body");
  xp.open_tag("div");
  source_printing_policy policy(dc);
  print_source_layout_html(policy, xp, richloc, kind, nullptr);
  // The path is optional: a report without +event gets just its source lines.
  if (const diagnostics::execution_path *path = richloc.get_path())
    diagnostics::print_path_as_html(xp, dc, *path, richloc.get_line_table());
  xp.pop_tag("div");
  xp.pop_tag("body");
  doc.add_child(std::move(html));
  FILE *out = fopen(opts.html_file.c_str(), "w");
  if (!out)
    bad("cannot write", opts.html_file);
  xml::node_dump_to_file(doc, out);
  fclose(out);
}
