// The XHTML report: the document skeleton, one element per diagnostic, the
// token printer that turns a formatted message into elements, the labels of
// execution-path events, graphs as SVG pictures and the suggested patch.

#include "diagnostics/outputs/html-builder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/locations/changes.h"
#include "diagnostics/client-data-hooks.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/graphs/graphs.h"
#include "diagnostics/intl.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/outputs/sarif-builder.h"
#include "diagnostics/printing/source-printing.h"
#include "diagnostics/graphs/state-graphs.h"
#include "formats/dot.h"

namespace diagnostics {

namespace {

// Builds one XHTML document in memory and writes it out at the end. The html_builder constructor
// makes the skeleton and keeps plain pointers to its title, head, body and list elements, which
// the later calls fill. make_element_for_diagnostic turns one record into an element: the message,
// then its place, quoted source, execution path, graphs and patch. While it works, the ids of
// messages and event labels collect in one focus list, in document order. flush_to_file turns that
// list into a script for the keyboard navigation and prints the tree, so it has to come after the
// diagnostics have been added.
const char *const xhtml_namespace = "http://www.w3.org/1999/xhtml";
const char *const framework_css_url =
    "https://cdnjs.cloudflare.com/ajax/libs/patternfly/3.24.0/css/patternfly.min.css";
const char *const framework_additions_css_url =
    "https://cdnjs.cloudflare.com/ajax/libs/patternfly/3.24.0/css/patternfly-additions.min.css";

// This text carries its own style tags, so the constructor adds it as raw markup. The class names
// must match those set elsewhere: "highlight-a" and "highlight-b" can arrive as colour names from
// the token printer, and "selected" is set by the navigation script.
const char *const inline_stylesheet =
    "<style type=\"text/css\">\n"
    ".linenum { color: white;\n"
    "           background-color: #0088ce;\n"
    "           white-space: pre;\n"
    "           border-right: 1px solid black; }\n"
    ".ruler { color: red;\n"
    "          white-space: pre; }\n"
    ".source { color: blue;\n"
    "          background-color: white;\n"
    "          white-space: pre; }\n"
    ".annotation { color: green;\n"
    "              background-color: white;\n"
    "              white-space: pre; }\n"
    ".linenum-gap { text-align: center;\n"
    "               border-top: 1px solid black;\n"
    "               border-right: 1px solid black;\n"
    "               background-color: #ededed; }\n"
    ".source-gap { border-bottom: 1px dashed black;\n"
    "              border-top: 1px dashed black;\n"
    "              background-color: #ededed; }\n"
    ".no-locus-event { font-family: monospace;\n"
    "                  color: green;\n"
    "                  white-space: pre; }\n"
    ".funcname { font-weight: bold; }\n"
    ".events-hdr { color: white;\n"
    "              background-color: #030303; }\n"
    ".event-range {  border: 1px solid black;\n"
    "                padding: 0px; }\n"
    ".event-range-with-margin { border-spacing: 0; }\n"
    ".locus { font-family: monospace;\n"
    "         border-spacing: 0px; }\n"
    ".selected { color: white;\n"
    "            background-color: #0088ce; }\n"
    ".stack-frame-with-margin { border-spacing: 0; }\n"
    ".stack-frame {  padding: 5px;\n"
    "                box-shadow: 5px 5px 5px black; }\n"
    ".frame-funcname { text-align: right;\n"
    "                  font-style: italic; }\n"
    ".highlight-a { color: #703fec;\n"
    "               font-weight: bold; }\n"
    ".highlight-b { color: #3f9c35;\n"
    "               font-weight: bold; }\n"
    ".velk-quoted-text { font-weight: bold;\n"
    "                    font-family: mono; }\n"
    "</style>\n";

// Moves the highlight along focus_ids with "j" and "k".  Written without
// '<' and '&' so that it stays plain character data of the document.
const char *const navigation_script =
    "  var current_focus_idx = 0;\n"
    "\n"
    "  function get_focus_span (focus_idx)\n"
    "  {\n"
    "      return document.getElementById(focus_ids[focus_idx]);\n"
    "  }\n"
    "  function get_any_state_diagram (focus_idx)\n"
    "  {\n"
    "      return document.getElementById(focus_ids[focus_idx] + \"-state-diagram\");\n"
    "  }\n"
    "  function unhighlight_current_focus_idx ()\n"
    "  {\n"
    "      var focus_span = get_focus_span (current_focus_idx);\n"
    "      if (focus_span)\n"
    "          focus_span.classList.remove(\"selected\");\n"
    "      var state_diagram = get_any_state_diagram (current_focus_idx);\n"
    "      if (state_diagram)\n"
    "          state_diagram.style.visibility = \"hidden\";\n"
    "  }\n"
    "  function highlight_current_focus_idx ()\n"
    "  {\n"
    "      var focus_span = get_focus_span (current_focus_idx);\n"
    "      if (!focus_span)\n"
    "          return;\n"
    "      focus_span.classList.add(\"selected\");\n"
    "      var state_diagram = get_any_state_diagram (current_focus_idx);\n"
    "      // The diagram is drawn over the text: it gets a background of its own.\n"
    "      if (state_diagram) {\n"
    "          state_diagram.style.backgroundColor = \"white\";\n"
    "          state_diagram.style.visibility = \"visible\";\n"
    "      }\n"
    "      // Centre the element vertically.\n"
    "      var rect = focus_span.getBoundingClientRect();\n"
    "      var middle = window.pageYOffset + rect.top + rect.height / 2;\n"
    "      window.scrollTo(0, middle - window.innerHeight / 2);\n"
    "  }\n"
    "  function select_prev_focus_idx ()\n"
    "  {\n"
    "      unhighlight_current_focus_idx ();\n"
    "      if (current_focus_idx > 0)\n"
    "          current_focus_idx -= 1;\n"
    "      else\n"
    "          current_focus_idx = focus_ids.length - 1;\n"
    "      highlight_current_focus_idx ();\n"
    "  }\n"
    "  function select_next_focus_idx ()\n"
    "  {\n"
    "      unhighlight_current_focus_idx ();\n"
    "      if (current_focus_idx + 1 >= focus_ids.length)\n"
    "          current_focus_idx = 0;\n"
    "      else\n"
    "          current_focus_idx += 1;\n"
    "      highlight_current_focus_idx ();\n"
    "  }\n"
    "  document.addEventListener('keydown', function (ev) {\n"
    "      if (ev.key == 'j')\n"
    "          select_next_focus_idx ();\n"
    "      else if (ev.key == 'k')\n"
    "          select_prev_focus_idx ();\n"
    "  });\n"
    "  window.addEventListener('load', function () {\n"
    "      if (focus_ids.length)\n"
    "          highlight_current_focus_idx ();\n"
    "  });\n";

std::unique_ptr<xml::element> make_div_with_class(const char *class_,
                                                  bool preserve_whitespace = false) {
  auto div = xml::make_xml_element("div", preserve_whitespace);
  div->set_attribute("class", class_);
  return div;
}

// Whitespace is kept by default, unlike in make_div_with_class, because a span holds inline text,
// where an added line break would show up as a space. Callers that want the other behaviour pass
// false.
std::unique_ptr<xml::element> make_span_with_class(const char *class_,
                                                   bool preserve_whitespace = true) {
  auto span = xml::make_xml_element("span", preserve_whitespace);
  span->set_attribute("class", class_);
  return span;
}

void add_stylesheet(xml::element *head, const char *url) {
  velk_assert(head);
  auto link = xml::make_xml_element("link", false);
  link->set_attribute("rel", "stylesheet");
  link->set_attribute("type", "text/css");
  link->set_attribute("href", url);
  head->add_child(std::move(link));
}

void add_labelled_value(xml::printer &xp, const char *id, const char *label, const char *value,
                        bool quote_value) {
  xp.push_element(xml::make_xml_element("div", true));
  xp.set_attribute("id", id);
  xp.push_element(xml::make_xml_element("span", false));
  // The separating space belongs to the label's text; without it the two spans would run together.
  xp.add_text_node((std::string(label) + " ").c_str());
  xp.pop_tag("span");
  xp.push_element(xml::make_xml_element("span", false));
  if (quote_value)
    xp.set_attribute("class", "velk-quoted-text");
  xp.add_text_node(value);
  xp.pop_tag("span");
  xp.pop_tag("div");
}

// Returns a detached span reading "[TEXT]", with the text inside a link when URL is not null. The
// brackets stay outside the link. The caller attaches the result and keeps ownership of both
// strings.
std::unique_ptr<xml::element> make_metadata_item(const char *text, const char *url) {
  auto item = make_span_with_class("velk-metadata-item");
  xml::printer xp(*item);
  xp.add_text_node("[");
  if (url) {
    xp.open_tag("a", true);
    xp.set_attribute("href", url);
  }
  xp.add_text_node(text);
  if (url)
    xp.pop_tag("a");
  xp.add_text_node("]");
  return item;
}

// Prints the tokens of a formatted message as elements of the message.
class html_builder_token_printer : public token_printer {
public:
  // The printer starts at PARENT, so the tokens become children of an element that already exists
  // and may already have content, such as the kind prefix of an alert.
  explicit html_builder_token_printer(xml::element &parent) : m_xp(parent, false) {}
  void print_tokens(pretty_printer *, const pp_token_chain &tokens) override {
    // Begin tokens push an element and end tokens pop it by tag name. Colours and quotes both use
    // "span", so the tokens must come properly nested: text for the wrong element would otherwise
    // end up in the right-looking tag.
    for (pp_token *token = tokens.m_first; token; token = token->m_next) {
      switch (token->m_kind) {
      case pp_token_kind::text:
        m_xp.add_text_node(static_cast<pp_token_text *>(token)->m_value);
        break;
      case pp_token_kind::begin_color: {
        // The colour name becomes the CSS class as it is, which is how a colour called
        // "highlight-a" finds its rule in the inline stylesheet.
        const char *name = static_cast<pp_token_begin_color *>(token)->m_value;
        velk_assert(name);
        m_xp.push_element(make_span_with_class(name, false));
        break;
      }
      case pp_token_kind::end_color:
        m_xp.pop_tag("span");
        break;
      case pp_token_kind::begin_quote:
        // The quote marks are placed outside the span, here and at the end of the quote, so the
        // bold style of quoted text covers the words but not the marks.
        m_xp.add_text_node(open_quote);
        m_xp.push_element(make_span_with_class("velk-quoted-text", false));
        break;
      case pp_token_kind::end_quote:
        m_xp.pop_tag("span");
        m_xp.add_text_node(close_quote);
        break;
      case pp_token_kind::begin_url:
        m_xp.push_element(xml::make_xml_element("a", true));
        m_xp.set_attribute("href", static_cast<pp_token_begin_url *>(token)->m_value);
        break;
      case pp_token_kind::end_url:
        m_xp.pop_tag("a");
        break;
      case pp_token_kind::event_id: {
        // Event indices count from zero but are shown from one: index 0 prints as "(1)". An index
        // of -1 stands for no event and is refused.
        int index = static_cast<pp_token_event_id *>(token)->m_index;
        velk_assert(index != -1);
        m_xp.add_text_node(("(" + std::to_string(index + 1) + ")").c_str());
        break;
      }
      default:
        velk_unreachable();
      }
    }
  }

private:
  xml::printer m_xp;
};

// Opens and closes the span of each event label, giving it an id that the
// navigation script moves to.
class html_event_label_writer : public html_label_writer {
public:
  html_event_label_writer(xml::printer &xp, html_builder &builder, const execution_path &path,
                          std::string prefix)
      : m_xp(xp), m_builder(builder), m_path(path), m_prefix(std::move(prefix)) {}

  // Gives the id of the label opened last, such as "velk-diag-0-event-4" for index 4 with the
  // prefix that add_path passes. The index survives close_label, but before the first open_label
  // there is none and the assertion fails.
  std::string get_element_id() const {
    velk_assert(m_event_index != -1);
    return m_prefix + std::to_string(m_event_index);
  }
  // EVENT_INDEX is the count of labels opened so far whenever every event
  // gets a label; taking it from the caller keeps the ids right when the
  // events quoted with their source lines get none.
  void open_label(unsigned event_index) {
    m_label_count++;
    m_event_index = int(event_index);
    // The span must be the current element before its id is set, since set_attribute applies to
    // the element just pushed. The same id goes to the builder's focus list, so the order in which
    // labels are opened is the order in which the keys step through them.
    m_xp.push_element(make_span_with_class("event"));
    std::string id = get_element_id();
    m_xp.set_attribute("id", id.c_str());
    m_builder.focus_ids().append_string(id.c_str());
  }
  void close_label() {
    // The state diagram is added before the span is popped, so it becomes part of the event's
    // label. Its id is derived from the label's id, which lets the script find one from the other.
    m_builder.add_state_diagram(m_xp, m_path.event_at(unsigned(m_event_index)), get_element_id());
    m_xp.pop_tag("span");
  }
  // The labels of a range quoted with its source lines: label I is the
  // range's event FIRST + I.
  void begin_range(unsigned first) { m_range_start = first; }
  // With a range that starts at event 3, label 1 of the range opens event 4. begin_range must
  // therefore have been called for the current range before its source lines are printed.
  void begin_label(unsigned range_index) override { open_label(m_range_start + range_index); }
  void end_label() override { close_label(); }

private:
  xml::printer &m_xp;
  html_builder &m_builder;
  const execution_path &m_path;
  std::string m_prefix;
  int m_label_count = 0;
  int m_event_index = -1;
  unsigned m_range_start = 0;
};

// What add_event_range needs from one call to the next, passed through visit_path_event_ranges as
// an untyped pointer. The references belong to add_path and its caller and must outlive the walk.
// The frame member is the innermost open stack frame, null until the first range; last_printed is
// the place whose file was named last.
struct path_walk {
  html_builder &builder;
  xml::printer &xp;
  context &dc;
  const execution_path &path;
  const line_map_table *table;
  html_event_label_writer &labels;
  const logical_locations::manager *manager;
  html_stack_frame *frame = nullptr;
  resolved_location last_printed;
};

// Called for one range of consecutive events at a time. It first brings the open stack frames into
// line with the range's depth and function, then adds a table with a heading and either the quoted
// source or a paragraph per event. The frame is left open on return, so that a following deeper
// range can nest in it; add_path closes what remains.
void add_event_range(void *data, const path_event_range_view &range) {
  path_walk &walk = *static_cast<path_walk *>(data);
  xml::printer &xp = walk.xp;
  // Stack frames: deeper ranges nest inside the caller's frame, returns
  // close frames until the depths and functions agree again.
  if (!walk.frame) {
    walk.frame =
        begin_html_stack_frame(xp, nullptr, range.logical_location, range.depth, walk.manager);
  } else if (walk.frame->stack_depth < range.depth) {
    // The arrow is drawn before the new frame is opened, so it lies in the caller's frame and
    // leads into the nested one.
    add_svg_arrow_between_ranges(xp, walk.frame->stack_depth, range.depth);
    walk.frame = begin_html_stack_frame(xp, walk.frame, range.logical_location, range.depth,
                                        walk.manager);
  } else {
    // The depth is taken before the loop, because the frame it belongs to may be closed there.
    // With frames at depths 0 and 1 open and a range back in the outer function at depth 0, the
    // inner frame is closed, the outer one stays, and the arrow runs from 1 to 0.
    int from = walk.frame->stack_depth;
    while (walk.frame && (range.depth < walk.frame->stack_depth ||
                          range.logical_location != walk.frame->logical_location))
      walk.frame = end_html_stack_frame(xp, walk.frame);
    // The loop also closes frames whose function differs, and may run out of them, as when the
    // range belongs to a function that has no open frame. The range then starts a new outermost
    // frame.
    if (!walk.frame)
      walk.frame = begin_html_stack_frame(xp, nullptr, range.logical_location, range.depth,
                                          walk.manager);
    add_svg_arrow_between_ranges(xp, from, range.depth);
  }

  xp.open_tag_with_class("table", "event-range-with-margin");
  xp.open_tag("tr");
  xp.open_tag_with_class("td", "event-range");
  xp.push_element(make_div_with_class("events-hdr", true));
  // A range whose function has no name to show gets a heading with the event numbers alone.
  if (const char *name = name_for_path_output(walk.manager, range.logical_location)) {
    xp.push_element(make_span_with_class("funcname"));
    xp.add_text_node((std::string(name) + ": ").c_str());
    xp.pop_tag("span");
  }
  xp.push_element(make_span_with_class("event-ids"));
  // START and END are both part of the range and count from zero, while the heading counts from
  // one: 2 to 2 gives "event 3", and 2 to 4 gives "events 3-5".
  std::string ids = range.start == range.end
                        ? "event " + std::to_string(range.start + 1)
                        : "events " + std::to_string(range.start + 1) + "-" +
                              std::to_string(range.end + 1);
  xp.add_text_node(ids.c_str());
  xp.pop_tag("span");
  if (walk.dc.m_show_path_depths) {
    xp.add_text_node(" ");
    xp.push_element(make_span_with_class("depth"));
    xp.add_text_node(("(depth " + std::to_string(range.depth) + ")").c_str());
    xp.pop_tag("span");
  }
  xp.pop_tag("div");

  const path_event &first = walk.path.event_at(range.start);
  if (walk.dc.m_source_printing.enabled) {
    // The place is printed above the events when its file differs by name from that of the range
    // before. Consecutive ranges in one file thus show it once, and a range without a file prints
    // nothing here.
    resolved_location here = expand_location_1(walk.table, first.location(), false);
    if (here.file && (!walk.last_printed.file || strcmp(here.file, walk.last_printed.file) != 0))
      print_rich_loc_as_html(xp, walk.dc, here);
    // Stored even when the range has no file. The next range that has one then names it again,
    // since the null file compares as different.
    walk.last_printed = here;
  }
  // Source lines are quoted under the same setting as everywhere else.
  if (walk.dc.m_source_printing.enabled && event_has_source_line(first, walk.table, walk.dc)) {
    source_printing_policy policy(walk.dc);
    // This must come before the source is printed: the label writer handed over below gets label
    // numbers that count from zero within the range and adds this start to them.
    walk.labels.begin_range(range.start);
    print_source_layout_html(policy, xp, *range.richloc, message_kind::path, nullptr,
                             &walk.labels);
  } else {
    // Events without a line to quote: no location, or a file that cannot be
    // read (a removed or generated file), which is no broken invariant.
    for (unsigned i = range.start; i <= range.end; i++) {
      const path_event &event = walk.path.event_at(i);
      xp.open_tag("p");
      // The label is opened and closed by hand here, as no source printer does it. These events
      // therefore get the same ids, focus entries and state diagrams as quoted ones. The paragraph
      // is opened first and popped last to keep the tags nested.
      walk.labels.open_label(i);
      pretty_printer pp;
      int id = int(i);
      pp_print_formatted(&pp, " %@: ", &id);
      xp.push_element(make_span_with_class("event-id", false));
      xp.add_text_node(pp_current_text(&pp));
      xp.pop_tag("span");
      // A printer of its own, so that its current text is the description alone, without the event
      // number printed above.
      pretty_printer description;
      event.print_description(&description);
      xp.push_element(make_span_with_class("event-text", false));
      xp.add_text_node(pp_current_text(&description));
      xp.pop_tag("span");
      walk.labels.close_label();
      xp.pop_tag("p");
    }
  }
  xp.pop_tag("td");
  xp.pop_tag("tr");
  xp.pop_tag("table");
}

// The source lines of RICHLOC as an XHTML table, under the conditions the
// text form has: source printing on, a real location, and something more to
// show than a caret at the place shown last.
void show_locus_as_html(context &dc, xml::printer &xp, rich_loc &richloc, message_kind kind) {
  source_loc loc = richloc.get_loc();
  if (!dc.m_source_printing.enabled || loc <= BUILTINS_LOCATION)
    return;
  // One unlabelled range and no fix-it hints means there is only the caret to show. If that place
  // was quoted last, the lines are left out; a label, a second range or a hint is enough to have
  // them quoted again.
  if (loc == dc.m_last_location && richloc.num_fixit_hints() == 0 && richloc.num_ranges() == 1 &&
      !richloc.range_at(0).label)
    return;
  // Recorded in the context, which is why make_element_for_diagnostic swaps in the report's own
  // value before the call and reads it back afterwards.
  dc.m_last_location = loc;
  source_printing_policy policy(dc);
  print_source_layout_html(policy, xp, richloc, kind, nullptr);
}

} // namespace

namespace {

// The two class strings for one severity: the box around an alert and the icon in it. Both point
// to string literals, so copies may be kept without owning anything.
struct alert_classes {
  const char *div;
  const char *icon;
};

// Several kinds share one look; a "sorry" or an internal error, for instance, is shown like an
// error. A kind without a case here, such as message_kind::path, must not reach this function, so
// a new kind that can head a diagnostic needs a case.
alert_classes get_alert_classes(message_kind kind) {
  switch (kind) {
  case message_kind::fatal:
  case message_kind::ice:
  case message_kind::error:
  case message_kind::sorry:
  case message_kind::ice_nobt:
    return {"alert alert-danger", "pficon pficon-error-circle-o"};
  case message_kind::warning:
  case message_kind::anachronism:
    return {"alert alert-warning", "pficon pficon-warning-triangle-o"};
  case message_kind::note:
  case message_kind::debug:
    return {"alert alert-info", "pficon pficon-info"};
  default:
    velk_unreachable();
  }
}

} // namespace

const char *get_pf_class_for_alert_div(message_kind kind) { return get_alert_classes(kind).div; }

const char *get_pf_class_for_alert_icon(message_kind kind) {
  return get_alert_classes(kind).icon;
}

// Looks the label up by the numeric value of the kind, so kind::function, which is 1, gives
// "Function". The result is null for kind::unknown, and make_element_for_diagnostic then leaves
// out the row. The assertion stops a value beyond the end of the table.
const char *get_label_for_logical_location_kind(logical_locations::kind kind) {
  static const char *const labels[] = {
      nullptr,   "Function", "Member",  "Module",  "Namespace",
      "Type",    "Return type", "Parameter", "Variable", "Element",
      "Attribute", "Text",   "Comment", "Processing Instruction", "DTD",
      "Declaration", "Object", "Array", "Property", "Value"};
  unsigned index = unsigned(kind);
  velk_assert(index < sizeof labels / sizeof labels[0]);
  return labels[index];
}

// The counterpart of add_source_pre for places that allow inline elements but no blocks. The style
// attribute makes the span appear as a block of its own all the same.
void add_source_block_span(xml::printer &xp, const char *text) {
  xp.push_element(make_span_with_class("source"));
  xp.set_attribute("style", "display: block;");
  xp.add_text_node(text);
  xp.pop_tag("span");
}

void add_source_pre(xml::printer &xp, const char *text) {
  xp.push_element(xml::make_xml_element("pre", true));
  xp.set_attribute("class", "source");
  xp.add_text_node(text);
  xp.pop_tag("pre");
}

// Builds the skeleton up front, so that later calls just append to elements that exist. The line
// maps must not be null. The stylesheets and the navigation script are put in if the options ask
// for them.
html_builder::html_builder(context &dc, pretty_printer &printer, const line_map_table *line_maps,
                           const html_generation_options &options)
    : m_context(dc), m_printer(&printer), m_line_maps(line_maps), m_options(options),
      m_document(std::make_unique<xml::document>()), m_ui_focus_ids(json::make_json_array()) {
  velk_assert(m_line_maps);
  m_document->m_doctypedecl = std::make_unique<xml::doctype_declaration>();
  auto html = xml::make_xml_element("html", false);
  html->set_attribute("xmlns", xhtml_namespace);
  xml::printer xp(*html);
  xp.open_tag("head");
  m_head_element = xp.current_element();
  xp.open_tag("title", true);
  m_title_element = xp.current_element();
  // A placeholder that gives the title its text node. set_main_input_filename replaces the string
  // in that node, so the title must hold this one child and nothing before it.
  xp.add_text_node(" ");
  xp.pop_tag("title");
  if (m_options.m_css) {
    add_stylesheet(m_head_element, framework_css_url);
    add_stylesheet(m_head_element, framework_additions_css_url);
    xp.add_raw_markup(inline_stylesheet);
  }
  if (m_options.m_javascript) {
    xp.open_tag("script");
    xp.set_attribute("type", "text/javascript");
    // Raw markup keeps the quotes and operators of the script as written. The script reads
    // focus_ids, which is not defined yet: flush_to_file adds it later in the head, and the script
    // first uses it in its load and key handlers.
    xp.add_raw_markup(navigation_script);
    xp.pop_tag("script");
  }
  xp.pop_tag("head");
  xp.open_tag("body");
  m_body_element = xp.current_element();
  // The div is popped at once but remembered, so diagnostics can be placed in it later, while
  // graphs appended to the body come after it.
  xp.push_element(make_div_with_class("velk-diagnostic-list"));
  m_diagnostics_element = xp.current_element();
  xp.pop_tag("div");
  xp.pop_tag("body");
  // Moving the pointer hands over ownership without moving the element itself, so the head, title,
  // body and list pointers taken above stay valid as long as the document lives.
  m_document->add_child(std::move(html));
}

void html_builder::set_main_input_filename(const char *name) {
  velk_assert(m_title_element);
  if (!name)
    return;
  // The title holds exactly one text node, made with the skeleton.
  m_title_element->children().front()->as_text()->m_str = name;
}

void html_builder::emit_global_graph(const digraphs::digraph &graph) {
  velk_assert(m_body_element);
  make_digraph_element(graph, *m_body_element);
}

// Graphs for the same logical location share one div in the body, made when the first of them
// arrives. Locations are told apart by key, not by name.
void html_builder::add_graph_for_logical_loc(const digraphs::digraph &graph,
                                             logical_locations::key logical_loc) {
  velk_assert(m_body_element);
  // A reference to the map's slot: looking up a new key inserts null, and the assignment below
  // stores the new div there for the next graph. The map does not own the div; the body does.
  xml::element *&holder = m_per_logical_loc_graphs[logical_loc];
  if (!holder) {
    auto div = make_div_with_class("velk-logical-location");
    holder = div.get();
    m_body_element->add_child(std::move(div));
  }
  make_digraph_element(graph, *holder);
}

void html_builder::emit_diagram(const diagram &) { velk_assert(m_cur_diagnostic_element); }

std::string html_builder::sarif_graph_text(const digraphs::digraph &graph) {
  // The graph's SARIF form on its own, without a builder: no log sees it.
  std::unique_ptr<json::object> object = make_sarif_graph(graph, nullptr, nullptr);
  pretty_printer pp;
  object->print(&pp, true);
  return pp_current_text(&pp);
}

// Builds the graph in a detached div: optional SARIF and DOT sources, then the heading and the
// picture. The div joins PARENT in the last step, so when no picture can be made PARENT is left as
// it was.
void html_builder::make_digraph_element(const digraphs::digraph &graph, xml::element &parent) {
  auto div = make_div_with_class("velk-directed-graph");
  xml::printer xp(*div);
  if (m_options.m_show_graph_sarif)
    add_source_pre(xp, sarif_graph_text(graph).c_str());
  // The description is the picture's heading below; the picture does not
  // repeat it.
  std::unique_ptr<dot::graph> dot_graph =
      digraphs::make_dot_graph_from_diagnostic_graph(graph, false);
  if (m_options.m_show_graph_dot_src) {
    pretty_printer pp;
    dot::text_writer w(pp);
    dot_graph->print(w);
    add_source_pre(xp, pp_current_text(&pp));
  }
  std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(*dot_graph);
  if (!svg)
    return;
  // The description is optional. Without one the picture stands alone, with no empty heading above
  // it.
  if (const auto &description = graph.get_description()) {
    xp.open_tag("h2", true);
    xp.add_text_node(description->c_str());
    xp.pop_tag("h2");
  }
  xp.append(std::move(svg));
  parent.add_child(std::move(div));
}

// Adds the hidden diagram of the program state at EVENT to the label that XP has open. Nothing is
// added when the option is off, when the client has no logical location manager, which the drawing
// needs, or when the event has no state graph.
void html_builder::add_state_diagram(xml::printer &xp, const path_event &event,
                                     const std::string &id) {
  client_data_hooks *hooks = m_context.m_client_data_hooks;
  const logical_locations::manager *manager =
      hooks ? hooks->get_logical_location_manager() : nullptr;
  if (!m_options.m_show_state_diagrams || !manager)
    return;
  // The event hands over a graph that is owned here from now on and freed on return; the dot graph
  // made from it is used within the same lifetime.
  std::unique_ptr<digraphs::digraph> state(event.make_state_graph(m_options.m_show_graph_sarif));
  if (!state)
    return;
  std::unique_ptr<state_graphs::state_dot_graph> dot_graph =
      state_graphs::make_state_dot_graph(*state, *manager);
  // The diagram sits inside the event's label, an inline element, where
  // XHTML allows no blocks: its parts are spans, the texts shown as blocks.
  auto holder = xml::make_xml_element("span", false);
  {
    // A printer on the detached holder, so the parts are gathered without touching the element XP
    // has open. Its scope ends before the holder is moved away.
    xml::printer inner(*holder);
    if (m_options.m_show_graph_sarif)
      add_source_block_span(inner, sarif_graph_text(*state).c_str());
    if (m_options.m_show_graph_dot_src) {
      pretty_printer pp;
      dot::text_writer w(pp);
      dot_graph->print(w);
      add_source_block_span(inner, pp_current_text(&pp));
    }
    if (std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(*dot_graph))
      inner.append(std::move(svg));
  }
  xp.push_element(xml::make_xml_element("span", false));
  xp.set_attribute("class", "state-diagram");
  // The suffix must be the one the navigation script appends: for the label "velk-diag-0-event-2"
  // it looks for "velk-diag-0-event-2-state-diagram". The span starts out hidden, and the script
  // shows it while its event has the focus.
  xp.set_attribute("id", (id + "-state-diagram").c_str());
  xp.set_attribute("style", "position: absolute; z-index: 1; visibility: hidden;");
  xp.append(std::move(holder));
  xp.pop_tag("span");
}

// Adds one div with the message text, followed by the metadata and the controlling option in
// brackets. It relies on the context having formatted the record on m_printer beforehand, and it
// uses that text up. ORIG_KIND is the kind before any change of severity and is needed to name the
// option.
void html_builder::add_message(xml::printer &xp, const diagnostic_record &record,
                               message_kind orig_kind, bool alert) {
  xp.push_element(make_div_with_class("velk-message", true));
  // XP and the token printer write to the same element. The tokens are appended after the prefix,
  // and what XP adds later follows them, because the message div stays XP's current element
  // throughout.
  xml::element &message = *xp.current_element();
  if (alert) {
    xp.open_tag("strong");
    xp.add_text_node(kind_prefix_text(record.kind));
    xp.pop_tag("strong");
    xp.add_text_node(" ");
  }
  {
    html_builder_token_printer tokens(message);
    // The token printer lives on the stack, so the pointer to it has to be cleared before this
    // block ends. The formatted text is then dropped, so it cannot turn up again in a later
    // message.
    m_printer->m_token_printer = &tokens;
    // The context formatted the message on this printer already.
    pp_output_formatted_text(m_printer, m_context.current_urlifier());
    m_printer->m_token_printer = nullptr;
    pp_discard_text(m_printer);
  }
  if (const diagnostic_metadata *metadata = record.metadata) {
    auto span = make_span_with_class("velk-metadata");
    // Zero means that no CWE was given. A value of 476 is shown as "[CWE-476]", linked to the page
    // of that number.
    if (metadata->cwe) {
      std::string text = "CWE-" + std::to_string(metadata->cwe);
      std::string url =
          "https://cwe.mitre.org/data/definitions/" + std::to_string(metadata->cwe) + ".html";
      span->add_child(make_metadata_item(text.c_str(), url.c_str()));
    }
    for (unsigned i = 0; i < metadata->num_rules; i++) {
      // Both strings are heap copies that this loop must free. A null description leaves the
      // brackets empty, and a null URL gives an item without a link.
      char *text = metadata->rules[i]->make_description();
      char *url = metadata->rules[i]->make_url();
      span->add_child(make_metadata_item(text ? text : "", url));
      free(text);
      free(url);
    }
    // Metadata may hold neither a CWE nor rules, just graphs for instance. The span is then
    // dropped, and with it the space that would separate it from the message.
    if (!span->children().empty()) {
      xp.add_text_node(" ");
      xp.append(std::move(span));
    }
  }
  if (option_query *query = m_context.m_option_query) {
    // Null when no option controls the message, and then no brackets are printed. Otherwise the
    // name is a heap string freed below, as is the URL; that one may be null, in which case the
    // name is printed as plain text.
    if (char *name = query->option_name(record.option_id, orig_kind, record.kind)) {
      xp.add_text_node(" ");
      xp.push_element(make_span_with_class("velk-option"));
      xp.add_text_node("[");
      char *url = query->option_url(record.option_id);
      if (url) {
        xp.push_element(xml::make_xml_element("a", true));
        xp.set_attribute("href", url);
      }
      xp.add_text_node(name);
      if (url)
        xp.pop_tag("a");
      xp.add_text_node("]");
      xp.pop_tag("span");
      free(url);
      free(name);
    }
  }
  xp.pop_tag("div");
}

// Adds rows for file, line and column, leaving out a place that equals the one shown last. An
// alert shows its place regardless of what came before.
void html_builder::add_position(xml::printer &xp, const diagnostic_record &record,
                                const std::string &diag_id, bool alert) {
  resolved_location where = record.richloc->expanded_primary_location();
  const resolved_location &last = m_last_expanded_location;
  // Two missing files count as the same, and two names as the same when their text matches, even
  // if they are stored at different addresses.
  bool same_file = (where.file == last.file) ||
                   (where.file && last.file && strcmp(where.file, last.file) == 0);
  bool differs = !same_file || where.line != last.line || where.column != last.column ||
                 where.data != last.data || where.sysp != last.sysp;
  if (differs || alert) {
    if (where.file && (where.file != last.file || alert))
      add_labelled_value(xp, (diag_id + "-file").c_str(), "File", where.file, false);
    if (where.line) {
      add_labelled_value(xp, (diag_id + "-line").c_str(), "Line", std::to_string(where.line).c_str(), false);
      location_column_policy policy{&m_context.get_file_cache(),
                                    static_cast<column_unit>(m_context.m_column_unit),
                                    m_context.m_column_origin, m_context.m_tabstop};
      // Converts the stored column to the unit, origin and tab width the context is set to, which
      // may require reading the line itself. A negative result means there is no column to show.
      int column = policy.column_for_display(where.column, where.file, where.line);
      if (column >= 0)
        add_labelled_value(xp, (diag_id + "-column").c_str(), "Column", std::to_string(column).c_str(), false);
    }
    // A place without a file is not remembered, so the next diagnostic is still compared with the
    // last real one.
    if (where.file)
      m_last_expanded_location = where;
  }
}

// Shows the record's fix-it hints as a diff against the cached source. Nothing is added if the
// hints cannot be applied together or if the diff comes out empty.
void html_builder::add_suggested_fix(xml::printer &xp, const diagnostic_record &record,
                                     const std::string &diag_id) {
  fixit_change_set changes(m_context.get_file_cache());
  changes.add_fixit_hints(*record.richloc);
  if (!changes.valid_p())
    return;
  pretty_printer pp;
  // The patch is meant to be read and copied as plain text, so no colour codes may get into it.
  pp.m_show_color = false;
  changes.print_diff(&pp);
  // By length: the patched lines may hold NUL bytes.
  size_t length;
  const char *diff = pp_current_text(&pp, &length);
  if (length == 0)
    return;
  xp.push_element(xml::make_xml_element("div", false));
  xp.set_attribute("id", (diag_id + "-suggested-fix").c_str());
  xp.open_tag("label", true);
  xp.add_text_node(translate("Suggested fix"));
  xp.pop_tag("label");
  xp.push_element(xml::make_xml_element("pre", true));
  xp.set_attribute("class", "velk-generated-patch");
  xp.add_text_node(diff, length);
  xp.pop_tag("pre");
  xp.pop_tag("div");
}

// Adds a heading with the number of events, then the events range by range. The ids of the events
// build on DIAG_ID, which keeps them distinct between diagnostics: event 2 of "velk-diag-0"
// becomes "velk-diag-0-event-2".
void html_builder::add_path(xml::printer &xp, const execution_path &path,
                            const std::string &diag_id, const line_map_table *table) {
  xp.push_element(xml::make_xml_element("div", false));
  xp.set_attribute("id", (diag_id + "-execution-path").c_str());
  xp.open_tag("label", true);
  unsigned count = path.event_count();
  pretty_printer pp;
  pp_print_plural(&pp, count, "Execution path with %i event", "Execution path with %i events",
                  int(count));
  xp.add_text_node(pp_current_text(&pp));
  xp.pop_tag("label");

  // One writer serves the whole path, since both the quoted ranges and the events without source
  // lines open their labels through it.
  html_event_label_writer labels(xp, *this, path, diag_id + "-event-");
  // Frame names by the same rule as the SARIF log's.
  const logical_locations::manager *manager = event_logical_location_manager(m_context, path);
  xp.push_element(make_div_with_class("event-ranges"));
  path_walk walk{*this, xp, m_context, path, table, labels, manager, nullptr, {}};
  walk.last_printed = expand_location_1(table, m_context.m_last_location, false);
  visit_path_event_ranges(m_context, path, table, add_event_range, &walk);
  // The walk leaves the frames of the last range open. They are closed from the innermost
  // outwards, before the surrounding divs, or the pops below would meet the wrong element.
  while (walk.frame)
    walk.frame = end_html_stack_frame(xp, walk.frame);
  xp.pop_tag("div");
  xp.pop_tag("div");
}

// Returns a detached element that the caller has to place in the document. Building it also
// changes the builder: it takes a number, extends the focus list and updates the places remembered
// last. It should therefore be called once per record, in the order in which the elements will
// appear.
std::unique_ptr<xml::element>
html_builder::make_element_for_diagnostic(const diagnostic_record &record,
                                          message_kind orig_kind, bool alert) {
  // The number makes the prefix for the ids inside this element: with 3, the message is
  // "velk-diag-3-message" and the line row "velk-diag-3-line".
  int n = m_next_diag_id++;
  std::string diag_id = "velk-diag-" + std::to_string(n);
  auto element = make_div_with_class(alert ? get_pf_class_for_alert_div(record.kind)
                                           : "velk-diagnostic");
  element->set_attribute("id", diag_id.c_str());
  xml::printer xp(*element);
  xml::auto_check_tag_nesting check(xp);

  if (alert) {
    xp.push_element(make_span_with_class(get_pf_class_for_alert_icon(record.kind)));
    xp.add_text_node(" ");
    xp.pop_tag("span");
  }
  std::string message_id = diag_id + "-message";
  // Listed before add_path appends the ids of the events, so the "j" key goes from the message to
  // its events and then on to the next diagnostic.
  m_ui_focus_ids->append_string(message_id.c_str());
  add_message(xp, record, orig_kind, alert);
  // The message div gets its id now that it is complete.
  xml::element *message = element->children().back()->as_element();
  // The message is the last child just now, straight after add_message; the rows added below would
  // take that place.
  message->set_attribute("id", message_id.c_str());

  client_data_hooks *hooks = m_context.m_client_data_hooks;
  if (hooks && hooks->get_logical_location_manager()) {
    const logical_locations::manager &manager = *hooks->get_logical_location_manager();
    logical_locations::key current = hooks->get_current_logical_location();
    // The logical location is shown when it changes, so a run of diagnostics in one function names
    // that function once.
    if (current && current != m_last_logical_location) {
      const char *label = get_label_for_logical_location_kind(manager.get_kind(current));
      const char *name = manager.get_name_with_scope(current);
      if (label && name)
        add_labelled_value(xp, (diag_id + "-logical-location").c_str(), label, name, true);
      // Remembered even if the label or the name was missing and no row was printed.
      m_last_logical_location = current;
    }
  }

  add_position(xp, record, diag_id, alert);

  {
    // The quoted source follows the same rules as under a text diagnostic,
    // with the report's own memory of the last place quoted.
    source_loc saved = m_context.m_last_location;
    m_context.m_last_location = m_last_location;
    show_locus_as_html(m_context, xp, *record.richloc, record.kind);
    m_last_location = m_context.m_last_location;
    m_context.m_last_location = saved;
  }

  // The path is given the line table of its own rich location, because its events are resolved
  // through that table.
  if (const execution_path *path = record.richloc->get_path())
    add_path(xp, *path, diag_id, record.richloc->get_line_table());

  if (record.metadata)
    for (unsigned i = 0; i < record.metadata->num_graphs; i++)
      make_digraph_element(*record.metadata->graphs[i], *element);

  add_suggested_fix(xp, record, diag_id);
  return element;
}

// Completes the head and writes the document to OUT, which stays open and remains the caller's.
// Returns false if writing failed.
bool html_builder::flush_to_file(FILE *out) {
  if (log_writer *logger = m_context.get_logger())
    logger->log_line("diagnostics::html_builder::flush_to_file");
  // The list of ids is complete at this point, so it can now be written as a JSON array that the
  // script reads as focus_ids. With two messages and no paths it holds two ids.
  if (m_options.m_javascript) {
    velk_assert(m_head_element);
    pretty_printer pp;
    pp_put_string(&pp, "focus_ids = ");
    m_ui_focus_ids->print(&pp, true);
    pp_put_string(&pp, ";\n");
    auto script = xml::make_xml_element("script", false);
    script->set_attribute("type", "text/javascript");
    script->add_child(xml::make_raw_markup(pp_current_text(&pp)));
    m_head_element->add_child(std::move(script));
  }
  pretty_printer pp;
  pp_set_stream(&pp, out);
  m_document->write_xml(&pp, 0, true);
  pp_put_char(&pp, '\n');
  pp_flush_to_stream(&pp);
  // ferror reports a failure during the writes above, and fflush one that shows when the buffered
  // rest goes out, as on a full disk. Both are needed for the result to cover the whole document.
  return !ferror(out) && fflush(out) == 0;
}

} // namespace diagnostics
