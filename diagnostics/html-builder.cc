// The HTML builder: the document skeleton, one element per diagnostic and the
// writing of the report.
#include "diagnostics/html-builder.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/changes.h"
#include "diagnostics/client-data-hooks.h"
#include "diagnostics/columns.h"
#include "diagnostics/digraphs.h"
#include "diagnostics/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/graphs.h"
#include "diagnostics/intl.h"
#include "diagnostics/paths.h"
#include "diagnostics/report.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/rich-location.h"
#include "diagnostics/sarif-builder.h"
#include "diagnostics/source-printing.h"
#include "formats/dot.h"
#include "support/alloc.h"

namespace diagnostics {

namespace {

// Builds an XHTML report as a tree in memory and writes it out at the end. The constructor makes
// the skeleton and keeps plain pointers to the places that later calls fill in; the document owns
// those elements. For each diagnostic, make_element_for_diagnostic returns a separate div with
// message, position, source, path, graphs and patch, which enters the report through add_to_list.
// The last positions, the id counter and the focus ids carry over from one diagnostic to the next.
// flush_to_file belongs after the rest, as it puts the collected focus ids into the head.
const char *const xhtml_namespace = "http://www.w3.org/1999/xhtml";
// The "alert" and "pficon" classes used for alert styling are not among the inline rules below;
// they depend on these sheets.
const char *const stylesheet_urls[] = {
    "https://cdnjs.cloudflare.com/ajax/libs/patternfly/3.24.0/css/patternfly.min.css",
    "https://cdnjs.cloudflare.com/ajax/libs/patternfly/3.24.0/css/patternfly-additions.min.css"};

// This goes into the head as raw markup after the linked sheets, so its rules win where the
// specificity is equal. The class names must match those given to the elements, such as
// "velk-quoted-text" and "events-hdr".
const char *const inline_stylesheet =
    "<style type=\"text/css\">\n"
    ".linenum { color: white; background-color: #0088ce; white-space: pre;"
    " border-right: 1px solid black; }\n"
    ".ruler { color: red; white-space: pre; }\n"
    ".source { color: blue; background-color: white; white-space: pre; }\n"
    ".annotation { color: green; background-color: white; white-space: pre; }\n"
    ".linenum-gap { text-align: center; border-top: 1px solid black;"
    " border-right: 1px solid black; background-color: #ededed; }\n"
    ".source-gap { border-bottom: 1px dashed black; border-top: 1px dashed black;"
    " background-color: #ededed; }\n"
    ".no-locus-event { font-family: monospace; color: green; white-space: pre; }\n"
    ".funcname { font-weight: bold; }\n"
    ".events-hdr { color: white; background-color: #030303; }\n"
    ".event-range { border: 1px solid black; padding: 0px; }\n"
    ".event-range-with-margin { border-spacing: 0; }\n"
    ".stack-frame-with-margin { border-spacing: 0; }\n"
    ".locus { font-family: monospace; border-spacing: 0px; }\n"
    ".selected { color: white; background-color: #0088ce; }\n"
    ".velk-quoted-text { font-weight: bold; font-family: monospace; }\n"
    "</style>";

// Moves the highlight through the focus ids with "j" and "k".
const char *const navigation_script =
    "//<![CDATA[\n"
    "var current_focus_idx = 0;\n"
    "function get_focus_span (focus_idx)\n"
    "{\n"
    "    const element_id = focus_ids[focus_idx];\n"
    "    return document.getElementById(element_id);\n"
    "}\n"
    "function get_any_state_diagram (focus_idx)\n"
    "{\n"
    "    const element_id = focus_ids[focus_idx];\n"
    "    return document.getElementById(element_id + \"-state-diagram\");\n"
    "}\n"
    "function unhighlight_current_focus_idx ()\n"
    "{\n"
    "    get_focus_span (current_focus_idx).classList.remove (\"selected\");\n"
    "    const state_diagram = get_any_state_diagram (current_focus_idx);\n"
    "    if (state_diagram) {\n"
    "        state_diagram.style.visibility = \"hidden\";\n"
    "    }\n"
    "}\n"
    "function highlight_current_focus_idx ()\n"
    "{\n"
    "    const el = get_focus_span (current_focus_idx);\n"
    "    el.classList.add (\"selected\");\n"
    "    const state_diagram = get_any_state_diagram (current_focus_idx);\n"
    "    if (state_diagram) {\n"
    "        state_diagram.style.visibility = \"visible\";\n"
    "    }\n"
    "    el.scrollIntoView ({block: \"center\"});\n"
    "}\n"
    "function select_prev_focus_idx ()\n"
    "{\n"
    "    unhighlight_current_focus_idx ();\n"
    "    if (current_focus_idx > 0)\n"
    "        current_focus_idx -= 1;\n"
    "    else\n"
    "        current_focus_idx = focus_ids.length - 1;\n"
    "    highlight_current_focus_idx ();\n"
    "}\n"
    "function select_next_focus_idx ()\n"
    "{\n"
    "    unhighlight_current_focus_idx ();\n"
    "    if (current_focus_idx < focus_ids.length - 1)\n"
    "        current_focus_idx += 1;\n"
    "    else\n"
    "        current_focus_idx = 0;\n"
    "    highlight_current_focus_idx ();\n"
    "}\n"
    "document.addEventListener ('keydown', function (ev) {\n"
    "    if (ev.key == 'j')\n"
    "        select_next_focus_idx ();\n"
    "    else if (ev.key == 'k')\n"
    "        select_prev_focus_idx ();\n"
    "});\n"
    "window.addEventListener ('load', function () {\n"
    "    if (focus_ids.length > 0)\n"
    "        highlight_current_focus_idx ();\n"
    "});\n"
    "//]]>\n";

// The element and icon classes of a kind's alert styling.
struct alert_classes {
  const char *element;
  const char *icon;
};

// The kind must be one of those listed; any other value is treated as unreachable.
alert_classes alert_classes_for(message_kind kind) {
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

// Indexed by the numeric value of logical_locations::kind, so the order must follow that
// enumeration. There are 20 entries, for 0 to 19, the range asserted before the lookup. Entry 0
// has no label, and such a location is not shown.
const char *const logical_location_labels[] = {
    nullptr,     "Function", "Member",    "Module",  "Namespace", "Type",
    "Return type", "Parameter", "Variable", "Element", "Attribute", "Text",
    "Comment",   "Processing Instruction", "DTD", "Declaration", "Object",
    "Array",     "Property", "Value"};

// Writes message tokens into the element the XML printer is at.
class html_builder_token_printer : public token_printer {
public:
  explicit html_builder_token_printer(xml::printer &xp) : m_xp(xp) {}
  // Begin tokens open an element and end tokens close it by name, so the tokens must arrive
  // properly nested. Each token is cast to the type that its m_kind announces.
  void print_tokens(pretty_printer *, const pp_token_chain &tokens) override {
    for (const pp_token *iter = tokens.m_first; iter; iter = iter->m_next) {
      switch (iter->m_kind) {
      case pp_token_kind::text:
        m_xp.add_text_node(static_cast<const pp_token_text *>(iter)->m_value);
        break;
      case pp_token_kind::begin_color: {
        // The colour name becomes the CSS class of the span, so it must not be null.
        const char *name = static_cast<const pp_token_begin_color *>(iter)->m_value;
        velk_assert(name);
        m_xp.open_tag_with_class("span", name);
        break;
      }
      case pp_token_kind::end_color:
        m_xp.pop_tag("span");
        break;
      case pp_token_kind::begin_quote:
        // The quote marks stand outside the span, and so are not in its bold monospace style; the
        // closing mark is therefore written after the span is popped.
        m_xp.add_text_node(open_quote);
        m_xp.open_tag_with_class("span", "velk-quoted-text");
        break;
      case pp_token_kind::end_quote:
        m_xp.pop_tag("span");
        m_xp.add_text_node(close_quote);
        break;
      case pp_token_kind::begin_url:
        m_xp.open_tag("a", true);
        m_xp.set_attribute("href", static_cast<const pp_token_begin_url *>(iter)->m_value);
        break;
      case pp_token_kind::end_url:
        m_xp.pop_tag("a");
        break;
      case pp_token_kind::event_id: {
        // Event ids count from zero but are shown from one, so index 0 prints as "(1)", the same
        // number that add_execution_path gives the event. An index of -1 names no event and must
        // not get here.
        int index = static_cast<const pp_token_event_id *>(iter)->m_index;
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
  xml::printer &m_xp;
};

} // namespace

// The title's text, which the main input's name replaces.
class replaceable_text : public xml::node {
public:
  explicit replaceable_text(const char *text) : m_text(text) {}
  // The text is read only now, so a change of m_text made after the node joined the tree still
  // reaches the output.
  void write_xml(pretty_printer *pp, int, bool) override {
    xml::write_escaped_text(pp, m_text.c_str());
  }
  std::string m_text;
};

namespace {

// Writes a div holding the label and the value in two spans. The caller must supply an id that is
// unique in the document.
void add_labelled_value(xml::printer &xp, const std::string &id, const char *label,
                        const char *value, bool quoted) {
  xp.open_tag("div", true);
  xp.set_attribute("id", id.c_str());
  xp.open_tag("span", true);
  xp.add_text_node(label);
  xp.add_text_node(" ");
  xp.pop_tag("span");
  xp.open_tag("span", true);
  if (quoted)
    xp.set_attribute("class", "velk-quoted-text");
  xp.add_text_node(value);
  xp.pop_tag("span");
  xp.pop_tag("div");
}

// Puts the text in square brackets, as in "[CWE-119]". With a null url the text appears without a
// link.
std::unique_ptr<xml::element> make_metadata_item(const char *text, const char *url) {
  auto item = xml::make_xml_element("span", true);
  item->set_attribute("class", "velk-metadata-item");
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

void add_source_pre(xml::printer &xp, const char *text) {
  xp.open_tag_with_class("pre", "source", true);
  xp.add_text_node(text);
  xp.pop_tag("pre");
}

std::string json_text(const json::value &v) {
  pretty_printer pp;
  v.print(&pp, true);
  return pp_current_text(&pp);
}

} // namespace

// Fills head and body through a printer placed on the html element. The pointers saved along the
// way stay valid when html moves into the document, because only ownership changes and the
// elements keep their addresses.
html_builder::html_builder(context &context, pretty_printer *printer,
                           const line_map_table *line_maps, const html_generation_options &options)
    : m_context(context), m_printer(printer), m_line_maps(line_maps), m_options(options),
      m_document(std::make_unique<xml::document>()), m_focus_ids(json::make_json_array()) {
  velk_assert(m_line_maps);
  m_document->m_doctypedecl = std::make_unique<xml::doctype_declaration>();
  auto html = xml::make_xml_element("html", false);
  html->set_attribute("xmlns", xhtml_namespace);
  xml::printer xp(*html);
  xp.open_tag("head");
  m_head = xp.current_element();
  xp.open_tag("title", true);
  auto title_text = std::make_unique<replaceable_text>(" ");
  // Taken before the move below, after which title_text is null.
  m_title = title_text.get();
  xp.append(std::move(title_text));
  xp.pop_tag("title");
  if (m_options.m_css) {
    for (const char *url : stylesheet_urls) {
      xp.open_tag("link");
      xp.set_attribute("rel", "stylesheet");
      xp.set_attribute("type", "text/css");
      xp.set_attribute("href", url);
      xp.pop_tag("link");
    }
    // Added as raw markup because the string holds a complete style element, whose tags must not
    // be escaped.
    xp.add_raw_markup(inline_stylesheet);
  }
  if (m_options.m_javascript) {
    xp.open_tag("script");
    xp.set_attribute("type", "text/javascript");
    // The script reads focus_ids, which flush_to_file defines in a second script further on in the
    // head. This works because the functions look the name up when an event fires, not when the
    // script is first read.
    xp.add_raw_markup(navigation_script);
    xp.pop_tag("script");
  }
  xp.pop_tag("head");
  xp.open_tag("body");
  m_body = xp.current_element();
  xp.open_tag_with_class("div", "velk-diagnostic-list");
  // The list is the first child of the body, so graphs added to the body later come after the
  // diagnostics.
  m_diagnostics_list = xp.current_element();
  xp.pop_tag("div");
  xp.pop_tag("body");
  m_document->add_child(std::move(html));
}

// A null name keeps the current title. The name has to be set before flush_to_file, which writes
// the title out.
void html_builder::set_main_input_filename(const char *name) {
  velk_assert(m_title);
  if (!name)
    return;
  m_title->m_text = name;
}

// The document takes ownership, and the order of calls is the order in the report.
void html_builder::add_to_list(std::unique_ptr<xml::element> element) {
  m_diagnostics_list->add_child(std::move(element));
}

void html_builder::emit_diagram() {
  // Diagrams are not shown in the report.
}

// Shows file, line and column where they add something to the previous diagnostic. A repeat of the
// same position writes nothing unless alert is set. The counter must already have moved past this
// diagnostic, since the ids are built from m_next_diag_id - 1.
void html_builder::add_position(xml::printer &xp, const diagnostic_record &record, bool alert) {
  resolved_location where = record.richloc->expanded_primary_location();
  // Names count as the same when both are null or both have equal text; the null comparison comes
  // first so that strcmp never gets a null pointer.
  bool same_file = (where.file == nullptr) == (m_last_location.file == nullptr) &&
                   (!where.file || strcmp(where.file, m_last_location.file) == 0);
  bool differs = !same_file || where.line != m_last_location.line ||
                 where.column != m_last_location.column;
  if (!differs && !alert)
    return;
  // The ids carry the diagnostic's id: an XHTML id is unique in its document.
  std::string prefix = "velk-diag-" + std::to_string(m_next_diag_id - 1) + "-";
  if (where.file && (where.file != m_last_location.file || alert))
    add_labelled_value(xp, prefix + "file", "File", where.file, false);
  if (where.line != 0) {
    add_labelled_value(xp, prefix + "line", "Line", std::to_string(where.line).c_str(), false);
    location_column_policy policy{&m_context.get_file_cache(),
                                  static_cast<column_unit>(m_context.m_column_unit),
                                  m_context.m_column_origin,
                                  m_context.m_tabstop > 0 ? m_context.m_tabstop : 8};
    // Converting a column needs the file, so without one the result is -1, and a negative column
    // is not shown.
    int column = where.file ? policy.column_for_display(where.column, where.file, where.line) : -1;
    if (column >= 0)
      add_labelled_value(xp, prefix + "column", "Column", std::to_string(column).c_str(), false);
  }
  // The early return may skip this, since the stored position then already equals the new one.
  m_last_location = where;
}

// Builds the div for one diagnostic and returns it without attaching it to the document. It
// expects the message to be formatted in m_printer already, and takes it from there. The steps run
// in display order, since each one appends to the same element.
std::unique_ptr<xml::element>
html_builder::make_element_for_diagnostic(const diagnostic_record &record, message_kind orig_kind,
                                          bool alert) {
  // Advanced here, before add_position, which counts back by one to arrive at the same number.
  int number = m_next_diag_id++;
  std::string diag_id = "velk-diag-" + std::to_string(number);
  auto element = xml::make_xml_element("div", false);
  element->set_attribute("class", alert ? alert_classes_for(record.kind).element : "velk-diagnostic");
  element->set_attribute("id", diag_id.c_str());
  xml::printer xp(*element);
  if (alert) {
    xp.open_tag_with_class("span", alert_classes_for(record.kind).icon, true);
    xp.add_text_node(" ");
    xp.pop_tag("span");
  }
  xp.open_tag_with_class("div", "velk-message", true);
  std::string message_id = diag_id + "-message";
  xp.set_attribute("id", message_id.c_str());
  // The message is registered before the events of its path, so that "j" and "k" move through the
  // report in reading order.
  m_focus_ids->append_string(message_id.c_str());
  if (alert) {
    xp.open_tag("strong");
    xp.add_text_node(translate(kind_prefix_text(record.kind)));
    xp.pop_tag("strong");
    xp.add_text_node(" ");
  }
  {
    // For the duration of this block the printer sends its tokens into the element. The old token
    // printer must be put back before tokens goes out of scope, or m_printer would keep a dangling
    // pointer. Whatever is left in the buffer is then dropped, so that it can't show up in the
    // next message.
    html_builder_token_printer tokens(xp);
    token_printer *saved = m_printer->m_token_printer;
    m_printer->m_token_printer = &tokens;
    pp_output_formatted_text(m_printer, m_context.current_urlifier());
    m_printer->m_token_printer = saved;
    pp_discard_text(m_printer);
  }
  if (const diagnostic_metadata *metadata = record.metadata) {
    // Built apart from the message and appended only if it gained an item, so metadata without a
    // CWE or rules leaves no empty span.
    auto span = xml::make_xml_element("span", true);
    span->set_attribute("class", "velk-metadata");
    bool any = false;
    // Zero means that no CWE is given. A value of 119 yields the text "CWE-119" and a link to the
    // page of that number.
    if (metadata->cwe != 0) {
      std::string text = "CWE-" + std::to_string(metadata->cwe);
      std::string url =
          "https://cwe.mitre.org/data/definitions/" + std::to_string(metadata->cwe) + ".html";
      span->add_child(make_metadata_item(text.c_str(), url.c_str()));
      any = true;
    }
    for (unsigned i = 0; i < metadata->num_rules; i++) {
      // Both strings belong to this code and are freed once the item is built. A null description
      // leaves the brackets empty, and a null url leaves out the link.
      char *text = metadata->rules[i]->make_description();
      char *url = metadata->rules[i]->make_url();
      span->add_child(make_metadata_item(text ? text : "", url));
      free(text);
      free(url);
      any = true;
    }
    if (any) {
      xp.add_text_node(" ");
      xp.append(std::move(span));
    }
  }
  if (m_context.m_option_query) {
    // No name means no option suffix, and the url is then not asked for. Name and url are both
    // owned here and released with free.
    if (char *name = m_context.m_option_query->option_name(record.option_id, orig_kind,
                                                            record.kind)) {
      xp.add_text_node(" ");
      xp.open_tag_with_class("span", "velk-option", true);
      xp.add_text_node("[");
      char *url = m_context.m_option_query->option_url(record.option_id);
      if (url) {
        xp.open_tag("a", true);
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
  // Closes the message, so the blocks that follow become its siblings within the diagnostic's div.
  xp.pop_tag("div");

  if (const client_data_hooks *hooks = m_context.m_client_data_hooks) {
    const logical_locations::manager *manager = hooks->get_logical_location_manager();
    logical_locations::key key = hooks->get_current_logical_location();
    // Diagnostics in the same function show its name once, with the first of them. A location is
    // remembered even if it has no label or name to show.
    if (manager && key && key != m_last_logical_location) {
      int kind = static_cast<int>(manager->get_kind(key));
      // Guards the index into logical_location_labels, which has entries for 0 to 19.
      velk_assert(kind >= 0 && kind <= 19);
      const char *name = manager->get_name_with_scope(key);
      if (logical_location_labels[kind] && name)
        add_labelled_value(xp, diag_id + "-logical-location", logical_location_labels[kind],
                           name, true);
      m_last_logical_location = key;
    }
  }

  add_position(xp, record, alert);

  // Locations up to BUILTINS_LOCATION get no source excerpt.
  if (record.richloc->get_loc() > BUILTINS_LOCATION) {
    // The source printer works with the context's last location, while this builder tracks its
    // own. The builder's value is swapped in for the call and saved again afterwards, and only
    // then is the context's value restored, so printing here doesn't disturb other users of the
    // context.
    source_loc saved = m_context.m_last_location;
    m_context.m_last_location = m_last_printed_location;
    source_printing_policy policy(m_context);
    policy.m_options = &m_context.m_source_printing;
    print_source_layout_html(policy, xp, *record.richloc, record.kind, nullptr);
    m_last_printed_location = m_context.m_last_location;
    m_context.m_last_location = saved;
  }

  // A path without events adds no block, so add_execution_path can count on at least one event.
  if (const execution_path *path = record.richloc->get_path())
    if (path->event_count() > 0)
      add_execution_path(xp, *path, diag_id);

  if (const diagnostic_metadata *metadata = record.metadata)
    for (unsigned i = 0; i < metadata->num_graphs; i++)
      make_digraph_element(*metadata->graphs[i], *element);

  if (record.richloc->num_fixit_hints() > 0) {
    fixit_change_set changes(m_context.get_file_cache());
    changes.add_fixit_hints(*record.richloc);
    // Hints that can't be combined into a valid change produce no patch, and neither does a change
    // whose diff is empty.
    if (changes.valid_p()) {
      pretty_printer pp;
      changes.print_diff(&pp);
      // Points into the buffer of pp, so it must be used while pp is in scope.
      const char *diff = pp_current_text(&pp);
      if (*diff) {
        xp.open_tag("div");
        xp.set_attribute("id", (diag_id + "-suggested-fix").c_str());
        xp.open_tag("label", true);
        xp.add_text_node("Suggested fix");
        xp.pop_tag("label");
        xp.open_tag_with_class("pre", "velk-generated-patch", true);
        xp.add_text_node(diff);
        xp.pop_tag("pre");
        xp.pop_tag("div");
      }
    }
  }
  return element;
}

// Splits the events into ranges and draws each as a table inside nested stack frames. If events 1
// and 2 are in main at depth 1, event 3 in a callee at depth 2 and event 4 back in main, the
// ranges are "events 1-2", "event 3" and "event 4", with an arrow before the second and the third.
void html_builder::add_execution_path(xml::printer &xp, const execution_path &path,
                                      const std::string &diag_id) {
  unsigned count = path.event_count();
  xp.open_tag("div");
  xp.set_attribute("id", (diag_id + "-execution-path").c_str());
  xp.open_tag("label", true);
  pretty_printer pp;
  pp_print_formatted(&pp, count == 1 ? translate("Execution path with %i event")
                                     : translate("Execution path with %i events"),
                     int(count));
  xp.add_text_node(pp_current_text(&pp));
  xp.pop_tag("label");
  const client_data_hooks *hooks = m_context.m_client_data_hooks;
  // The manager of the client hooks takes precedence over the path's own. It may still be null, in
  // which case no function names are shown.
  const logical_locations::manager *manager =
      hooks && hooks->get_logical_location_manager() ? hooks->get_logical_location_manager()
                                                     : path.logical_location_manager();
  xp.open_tag_with_class("div", "event-ranges");
  // The innermost open frame. Opening one nests it in the current frame, and closing one gives
  // back the frame around it, or null once none is left.
  html_stack_frame *frame = nullptr;
  int previous_depth = 0;
  // A range: the events of one thread in one function at one stack depth.
  for (unsigned start = 0; start < count;) {
    const path_event &first = path.event_at(start);
    // A range holds at least one event, so start moves forward on every pass and the loop ends.
    unsigned end = start + 1;
    while (end < count && path.event_at(end).thread_id() == first.thread_id() &&
           path.event_at(end).stack_depth() == first.stack_depth() &&
           path.same_function(start, end))
      end++;
    int depth = first.stack_depth();
    logical_locations::key function = first.logical_location();
    // Returns close frames before their arrow; calls draw theirs first.
    while (frame && (frame->stack_depth > depth ||
                     (frame->stack_depth == depth && frame->logical_location != function)))
      frame = end_html_stack_frame(xp, frame);
    // There is no arrow before the first range or between ranges of equal depth. Going from depth
    // 1 to 2, the arrow is drawn before the new frame opens; going back, after the inner frame has
    // closed. Either way it lies outside the deeper frame.
    if (start > 0 && depth != previous_depth)
      add_svg_arrow_between_ranges(xp, previous_depth, depth);
    // The loop above leaves no frame, a shallower one, or one for this same function and depth. In
    // the last case the range goes into the open frame, as when just the thread has changed.
    if (!frame || frame->stack_depth < depth)
      frame = begin_html_stack_frame(xp, frame, manager ? function : nullptr, depth, manager);
    previous_depth = depth;

    xp.open_tag_with_class("table", "event-range-with-margin");
    xp.open_tag("tr");
    xp.open_tag_with_class("td", "event-range");
    xp.open_tag_with_class("div", "events-hdr", true);
    if (const char *name = manager && function ? name_for_path_output(manager, function) : nullptr) {
      xp.open_tag_with_class("span", "funcname", true);
      xp.add_text_node(name);
      xp.add_text_node(": ");
      xp.pop_tag("span");
    }
    xp.open_tag_with_class("span", "event-ids", true);
    // end is a zero-based index one past the range, which equals the number of the last event
    // counted from one: start 1 and end 4 give "events 2-4".
    std::string ids = end - start == 1 ? "event " + std::to_string(start + 1)
                                       : "events " + std::to_string(start + 1) + "-" +
                                             std::to_string(end);
    xp.add_text_node(ids.c_str());
    xp.pop_tag("span");
    xp.pop_tag("div");
    for (unsigned i = start; i < end; i++) {
      const path_event &event = path.event_at(i);
      xp.open_tag("p");
      // The id uses the zero-based index while the reader sees a number from one, so "-event-0"
      // belongs to "(1)".
      std::string event_id = diag_id + "-event-" + std::to_string(i);
      xp.open_tag_with_class("span", "event", true);
      xp.set_attribute("id", event_id.c_str());
      m_focus_ids->append_string(event_id.c_str());
      xp.open_tag_with_class("span", "event-id");
      xp.add_text_node((" (" + std::to_string(i + 1) + "): ").c_str());
      xp.pop_tag("span");
      xp.open_tag_with_class("span", "event-text");
      // A copy keeps the settings of the main printer without touching its buffer. Removing the
      // token printer makes the description come out as plain text in the copy. The text must be
      // taken before the copy is deleted, as it lies in the copy's buffer.
      pretty_printer *description = m_printer->make_copy();
      description->m_token_printer = nullptr;
      event.print_description(description);
      xp.add_text_node(pp_current_text(description));
      delete description;
      xp.pop_tag("span");
      xp.pop_tag("span");
      xp.pop_tag("p");
    }
    xp.pop_tag("td");
    xp.pop_tag("tr");
    xp.pop_tag("table");
    start = end;
  }
  // Frames still open after the last event must be closed here, or the two div tags below would
  // not match the innermost open element.
  while (frame)
    frame = end_html_stack_frame(xp, frame);
  xp.pop_tag("div");
  xp.pop_tag("div");
}

// Collects the optional SARIF and dot sources, the description and the drawing in a div of its
// own. The div is attached last, so if no SVG can be made, parent stays unchanged.
void html_builder::make_digraph_element(const digraphs::digraph &graph, xml::element &parent) {
  auto div = xml::make_xml_element("div", false);
  div->set_attribute("class", "velk-directed-graph");
  xml::printer xp(*div);
  if (m_options.m_show_graph_sarif)
    add_source_pre(xp, json_text(*make_sarif_graph(graph, nullptr, nullptr)).c_str());
  std::unique_ptr<dot::graph> dot_graph = digraphs::make_dot_graph_from_diagnostic_graph(graph);
  if (m_options.m_show_graph_dot_src) {
    pretty_printer pp;
    dot::text_writer writer(pp);
    dot_graph->print(writer);
    add_source_pre(xp, pp_current_text(&pp));
  }
  std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(*dot_graph);
  if (!svg)
    return;
  if (graph.get_description()) {
    xp.open_tag("h2", true);
    xp.add_text_node(graph.get_description()->c_str());
    xp.pop_tag("h2");
  }
  xp.append(std::move(svg));
  parent.add_child(std::move(div));
}

// The graph goes straight into the body, after the list of diagnostics.
void html_builder::emit_global_graph(const digraphs::digraph &graph) {
  velk_assert(m_body);
  make_digraph_element(graph, *m_body);
}

void html_builder::add_graph_for_logical_loc(const digraphs::digraph &graph,
                                             logical_locations::key key) {
  velk_assert(m_body);
  // A reference into the map: a key seen for the first time gets a null entry, which is filled in
  // through the reference below. Later graphs for the same key join the same div. The map holds
  // plain pointers, while the body owns the elements.
  xml::element *&holder = m_logical_location_elements[key];
  if (!holder) {
    auto div = xml::make_xml_element("div", false);
    div->set_attribute("class", "velk-logical-location");
    holder = div.get();
    m_body->add_child(std::move(div));
  }
  make_digraph_element(graph, *holder);
}

// Completes the document and writes it to out, returning false with errno set when writing fails.
// The stream is flushed but not closed.
bool html_builder::flush_to_file(FILE *out) {
  if (log_writer *logger = m_context.get_logger())
    logger->log_line("diagnostics::html_builder::flush_to_file");
  if (m_options.m_javascript) {
    velk_assert(m_head);
    auto script = xml::make_xml_element("script", false);
    script->set_attribute("type", "text/javascript");
    // Assigning without a declaration makes focus_ids a global that the navigation script can see.
    // The text is added raw, as escaping would break the quotes of the JSON, and the CDATA markers
    // sit behind "//" so that JavaScript reads them as comments.
    std::string text = "//<![CDATA[\nfocus_ids = " + json_text(*m_focus_ids) + ";\n//]]>\n";
    script->add_child(xml::make_raw_markup(text.c_str()));
    m_head->add_child(std::move(script));
  }
  pretty_printer pp;
  pp_set_stream(&pp, out);
  m_document->write_xml(&pp, 0, true);
  pp_put_newline(&pp);
  pp_flush_to_stream(&pp);
  // fflush reports an error in the last write, and ferror catches one left over from earlier
  // writes.
  if (fflush(out) != 0 || ferror(out)) {
    // ferror doesn't set errno, so it may still be zero here; EIO gives the caller an error that
    // it can report.
    if (errno == 0)
      errno = EIO;
    return false;
  }
  return true;
}

} // namespace diagnostics
