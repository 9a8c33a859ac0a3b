// The HTML report's tables, state diagrams under path events, diagrams,
// debug dumps and buffers, on a sink that writes into memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "diagnostics/client-data-hooks.h"
#include "diagnostics/printing/diagram.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/outputs/html-sink.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/graphs/property-keys.h"
#include "diagnostics/report.h"
#include "text-art/types.h"

using namespace diagnostics;

namespace {

// A key is simply a C string that serves as its own name, so the event's key "main" is also what
// gets printed. Every key counts as a function without a parent.
class names : public logical_locations::manager {
public:
  const char *get_short_name(logical_locations::key k) const override {
    return static_cast<const char *>(k);
  }
  const char *get_name_with_scope(logical_locations::key k) const override {
    return static_cast<const char *>(k);
  }
  const char *get_internal_name(logical_locations::key) const override { return nullptr; }
  logical_locations::kind get_kind(logical_locations::key) const override {
    return logical_locations::kind::function;
  }
  logical_locations::key get_parent(logical_locations::key) const override { return nullptr; }
};

// Supplies only the logical-location manager; the other hooks answer null or do nothing.
class hooks : public client_data_hooks {
public:
  const client_version_info *get_any_version_info() const override { return nullptr; }
  const logical_locations::manager *get_logical_location_manager() const override {
    return &m_names;
  }
  logical_locations::key get_current_logical_location() const override { return nullptr; }
  const char *maybe_get_sarif_source_language(const char *) const override { return nullptr; }
  void add_sarif_invocation_properties(json::object &) const override {}
  names m_names;
};

// One event with no source line; it has a state graph when asked.
class state_event : public path_event {
public:
  source_loc location() const override { return UNKNOWN_LOCATION; }
  int stack_depth() const override { return 0; }
  void print_description(pretty_printer *pp) const override { pp_put_string(pp, "here"); }
  logical_locations::key logical_location() const override { return "main"; }
  event_meaning meaning() const override { return {}; }
  bool links_to_next_event() const override { return false; }
  int thread_id() const override { return 0; }
  // Builds a new graph on each call, with a single node whose id "globals" is what the state
  // diagram test looks for in the SARIF text. The node is indexed through the reference that
  // add_node returns, because the unique_ptr has been moved from by then.
  digraphs::digraph *make_state_graph(bool) const override {
    auto *g = new digraphs::digraph();
    auto n = std::make_unique<digraphs::node>("globals");
    set_property(n->ensure_property_bag(), property_keys::state_node_kind_key,
                 state_node_kind::globals);
    g->index_node(g->add_node(std::move(n)));
    return g;
  }
};

class one_thread : public path_thread {
public:
  // Returns a heap copy, since the result type is a plain char pointer and the literal must not be
  // modified or freed.
  char *name(pretty_printer *) const override { return strdup("main"); }
};

// The index arguments are ignored: with one event on one thread, each lookup has just one possible
// answer. The event refers to no source line, so the path can be shown without a real file.
class state_path : public execution_path {
public:
  unsigned event_count() const override { return 1; }
  const path_event &event_at(unsigned) const override { return m_event; }
  const path_thread &thread_at(int) const override { return m_thread; }
  bool same_function(unsigned, unsigned) const override { return true; }
  const logical_locations::manager *logical_location_manager() const override {
    return &m_names;
  }
  state_event m_event;
  one_thread m_thread;
  names m_names;
};

// A context whose only sink is an HTML sink writing into memory.
class html_context {
public:
  // The stream must be open before the sink is made, because the sink's constructor asserts that
  // its file has a stream and a name. Refreshing the printer turns colour and URLs off, so the
  // tests can compare plain text.
  explicit html_context(const html_generation_options &options) {
    program_name = "prog";
    m_dc.initialize();
    m_builder.add_file("t.c");
    m_out = open_memstream(&m_data, &m_size);
    m_sink = new html_file_sink(m_dc, m_builder.table(), options,
                                output_file(m_out, true, const_cast<char *>("mem.html"), false));
    m_sink->refresh_printer();
    m_dc.set_sink(m_sink);
  }
  // The memory behind an open_memstream stream belongs to the caller and outlives the stream's
  // closing, so it is freed here.
  ~html_context() { free(m_data); }
  // Wraps the diagnostic in a group of its own, so that its element is complete and in the
  // report's list on return, unless the caller already holds a group open.
  bool report_text(message_kind kind, rich_loc &richloc, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    m_dc.begin_group();
    bool result = m_dc.diagnostic_impl(&richloc, nullptr, 0, format, &ap, kind);
    m_dc.end_group();
    va_end(ap);
    return result;
  }
  // Finishes the context, so that the sink writes the report.
  std::string finish() {
    // The report is written by the sink's destructor, and m_data and m_size are dependable only
    // once the stream has been flushed or closed. The text is therefore copied after the context
    // has finished, and a test calls this once, at its end.
    m_dc.finish();
    return std::string(m_data, m_size);
  }
  context m_dc;
  line_map_builder m_builder;
  html_file_sink *m_sink;

private:
  FILE *m_out;
  char *m_data = nullptr;
  size_t m_size = 0;
};

// The report of one warning whose path has one event with a state graph;
// the client's logical-location manager is installed when WITH_MANAGER.
std::string report_with_state_path(const html_generation_options &options, bool with_manager) {
  // The context is declared first and so destroyed last, after the hooks and the path. That is why
  // the hooks pointer is reset before returning: it would otherwise outlive the object it points
  // to. The element is built during report_text, so the manager is no longer needed when the
  // report is written.
  html_context hc(options);
  hooks client;
  if (with_manager)
    hc.m_dc.m_client_data_hooks = &client;
  state_path path;
  rich_loc richloc(hc.m_builder.table(), UNKNOWN_LOCATION);
  richloc.set_path(&path);
  hc.report_text(message_kind::warning, richloc, "with a path");
  hc.m_dc.m_client_data_hooks = nullptr;
  return hc.finish();
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

} // namespace

TEST(HtmlReport, KindClasses) {
  // The alert and icon classes of the report's stylesheet framework, by kind.
  struct row {
    message_kind kind;
    const char *div, *icon;
  } rows[] = {
      {message_kind::fatal, "alert alert-danger", "pficon pficon-error-circle-o"},
      {message_kind::ice, "alert alert-danger", "pficon pficon-error-circle-o"},
      {message_kind::error, "alert alert-danger", "pficon pficon-error-circle-o"},
      {message_kind::sorry, "alert alert-danger", "pficon pficon-error-circle-o"},
      {message_kind::ice_nobt, "alert alert-danger", "pficon pficon-error-circle-o"},
      {message_kind::warning, "alert alert-warning", "pficon pficon-warning-triangle-o"},
      {message_kind::anachronism, "alert alert-warning", "pficon pficon-warning-triangle-o"},
      {message_kind::note, "alert alert-info", "pficon pficon-info"},
      {message_kind::debug, "alert alert-info", "pficon pficon-info"},
  };
  // The kind's number is printed on failure, since the rows share only three pairs of classes and
  // the strings alone would not tell which row failed.
  for (const row &r : rows) {
    EXPECT_STREQ(get_pf_class_for_alert_div(r.kind), r.div) << int(r.kind);
    EXPECT_STREQ(get_pf_class_for_alert_icon(r.kind), r.icon) << int(r.kind);
  }
}

TEST(HtmlReport, LogicalLocationLabels) {
  // The position in the table is the kind's number: 0 has no label and 1 to 19 each have one. A
  // new kind needs an entry here and a higher loop bound.
  const char *expected[] = {nullptr,       "Function",  "Member",  "Module",
                            "Namespace",   "Type",      "Return type", "Parameter",
                            "Variable",    "Element",   "Attribute", "Text",
                            "Comment",     "Processing Instruction", "DTD", "Declaration",
                            "Object",      "Array",     "Property", "Value"};
  for (int kind = 0; kind < 20; kind++) {
    const char *label = get_label_for_logical_location_kind(logical_locations::kind(kind));
    if (!expected[kind])
      EXPECT_EQ(label, nullptr);
    else
      EXPECT_STREQ(label, expected[kind]) << kind;
  }
}

// Turns on all three graph outputs to check their order as well as their presence. The ids are
// built up from the diagnostic: the first one is velk-diag-0, its first event adds -event-0, and
// the diagram adds -state-diagram. The picture is required too, so the test needs a system on
// which one can be made.
TEST(HtmlReport, StateDiagramUnderAnEvent) {
  html_generation_options options;
  options.m_show_state_diagrams = true;
  options.m_show_graph_dot_src = true;
  options.m_show_graph_sarif = true;
  std::string doc = report_with_state_path(options, true);
  EXPECT_NE(doc.find("<span class=\"event\" id=\"velk-diag-0-event-0\">"), std::string::npos);
  EXPECT_NE(doc.find("<span class=\"state-diagram\" id=\"velk-diag-0-event-0-state-diagram\" "
                     "style=\"position: absolute; z-index: 1; visibility: hidden;\">"),
            std::string::npos);
  // The SARIF form of the state graph comes first, then its dot text, then
  // its picture.
  // Spans shown as blocks: the label is an inline element.
  size_t sarif = doc.find("<span class=\"source\" style=\"display: block;\">{&quot;nodes&quot;: "
                          "[{&quot;id&quot;: &quot;globals&quot;");
  // The quotes in the JSON text above appear as entities because the text is escaped for XHTML.
  size_t source = doc.find("<span class=\"source\" style=\"display: block;\">digraph {");
  // Each position needs its own check against npos: npos is the largest size_t, so the less-than
  // test alone would pass if the dot text were absent.
  EXPECT_NE(sarif, std::string::npos) << doc;
  EXPECT_LT(sarif, source);
  // Searching from the dot text onwards means that a picture placed before it would not be found.
  size_t picture = doc.find("<svg", source);
  EXPECT_NE(source, std::string::npos);
  EXPECT_NE(picture, std::string::npos);
  // The message's id comes before the event's, which is the order in which the ids are listed for
  // the script.
  EXPECT_NE(doc.find("focus_ids = [\"velk-diag-0-message\",\n \"velk-diag-0-event-0\"];"),
            std::string::npos);
}

// Each round leaves out exactly one of the two conditions for a state diagram, so neither alone
// may be enough. The event's own id must still be there, which shows that the path was reported
// and only the diagram was left out.
TEST(HtmlReport, NoStateDiagramWithoutTheFlagOrAManager) {
  for (int with_flag = 0; with_flag < 2; with_flag++) {
    html_generation_options options;
    options.m_show_state_diagrams = with_flag;
    // With the flag there is no manager; without it there is one.
    std::string doc = report_with_state_path(options, !with_flag);
    EXPECT_NE(doc.find("id=\"velk-diag-0-event-0\""), std::string::npos);
    EXPECT_EQ(doc.find("class=\"state-diagram\""), std::string::npos) << with_flag;
  }
}

TEST(HtmlReport, DiagramsAddNothing) {
  html_generation_options options;
  // Without the script, its text cannot add to the count of "velk-message" below.
  options.m_javascript = false;
  html_context hc(options);
  rich_loc first(hc.m_builder.table(), UNKNOWN_LOCATION);
  // A group that stays open while the diagram arrives.
  hc.m_dc.begin_group();
  // A diagram needs a current group in the builder, so an error is reported first, inside the
  // group opened above.
  hc.report_text(message_kind::error, first, "before");
  text_art::style_table styles;
  text_art::char_grid grid(3, 1, styles);
  diagram picture(grid, "alt");
  hc.m_sink->emit_diagram(picture);
  hc.m_dc.end_group();
  std::string doc = hc.finish();
  // Neither the diagram's alternative text nor a second message may show up; the one message is
  // that of the error.
  EXPECT_EQ(doc.find("alt"), std::string::npos);
  EXPECT_EQ(count(doc, "velk-message"), 1u);
}

// Covers the sink's dump and then the life of buffered diagnostics: reported into one buffer,
// moved to another, flushed, and written.
TEST(HtmlReport, DumpsAndBuffers) {
  html_generation_options options;
  // Two options differ from their defaults, so the dump is seen to print the sink's actual values.
  options.m_css = false;
  options.m_show_graph_dot_src = true;
  html_context hc(options);
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  hc.m_sink->dump_state(out, 0);
  // The stream must be closed before data and size are read; the memory then has to be freed
  // separately.
  fclose(out);
  std::string dump(data, size);
  free(data);
  EXPECT_NE(dump.find("html_builder:\n  HTML generation options:\n"
                      "    m_css: false\n    m_javascript: true\n"
                      "    m_show_state_diagrams: false\n    m_show_graph_sarif: false\n"
                      "    m_show_graph_dot_src: true\n"),
            std::string::npos)
      << dump;

  // Buffered elements move between buffers in order and reach the report
  // only when flushed.
  diagnostic_buffer first(hc.m_dc), second(hc.m_dc);
  // While a buffer is set, the sink keeps each diagnostic as a waiting element instead of opening
  // a group, so the two reports give two entries.
  hc.m_dc.set_diagnostic_buffer(&first);
  rich_loc a(hc.m_builder.table(), UNKNOWN_LOCATION);
  hc.report_text(message_kind::warning, a, "one");
  hc.report_text(message_kind::warning, a, "two");
  hc.m_dc.set_diagnostic_buffer(nullptr);
  // The context has a single sink, so its buffer is at index 0. The reference stays on the first
  // buffer's object, which lets the test see it become empty after the move.
  auto &pending = static_cast<html_sink_buffer &>(*first.m_per_sink_buffers[0]);
  ASSERT_EQ(pending.size(), 2u);
  data = nullptr;
  out = open_memstream(&data, &size);
  pending.dump_state(out, 0);
  fclose(out);
  std::string buffer_dump(data, size);
  free(data);
  // A find result of 0 means that the dump starts with this text. The element is an alert because
  // a buffered diagnostic has no enclosing group element.
  EXPECT_EQ(buffer_dump.find("html_sink_buffer:\n  result[0]:\n<div class=\"alert alert-warning\""),
            0u)
      << buffer_dump;
  EXPECT_NE(buffer_dump.find("  result[1]:\n"), std::string::npos);
  // The move empties the first buffer without touching the report; only flushing the second one
  // puts the elements into the builder's list.
  first.move_to(second);
  EXPECT_TRUE(pending.is_empty());
  hc.m_dc.flush_diagnostic_buffer(second);
  std::string doc = hc.finish();
  // The closing tag before each word and the one after it tie the match to a whole message text,
  // so a stray "one" elsewhere in the document does not count.
  size_t one = doc.find("</strong> one</div>"), two = doc.find("</strong> two</div>");
  EXPECT_NE(one, std::string::npos);
  EXPECT_NE(two, std::string::npos);
  EXPECT_LT(one, two);
}
