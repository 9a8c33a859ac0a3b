/*
 * Builds diagnostic contexts with SARIF sinks and compares the log they write with expected text;
 * the last two suites check URI encoding and object sizes. The sink tests go through
 * sarif_context: report() sends a diagnostic through the context to the sink, while finish() and
 * results() end the context, which makes the sink write its log into a memory stream, and return
 * the text. A test therefore makes its reports, buffer moves and flushes first and reads the log
 * last. Stub paths, events and name managers, handed over through m_path or the client hooks,
 * supply the code flows, state graphs and function names.
 */
#include "diagnostics/outputs/sarif-sink.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/client-data-hooks.h"
#include "diagnostics/outputs/html-sink.h"
#include "diagnostics/printing/diagram.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/printing/paths.h"
#include "support/paths.h"

using diagnostics::message_kind;

namespace {

// A context whose only sink is a compact SARIF log written into memory when
// the context is finished.
class sarif_context {
public:
  // The order matters: the context is initialized before a sink is made for it, and the stream is
  // opened before the sink is given it.
  explicit sarif_context(const diagnostics::sarif_generation_options &options = {}) {
    program_name = "prog";
    m_dc.initialize();
    m_out = open_memstream(&m_data, &m_size);
    auto *sink = new diagnostics::sarif_stream_sink(
        m_dc, &m_table, m_out,
        diagnostics::make_sarif_serialization_object(diagnostics::sarif_serialization_kind::json),
        options);
    // The context now owns the sink, so m_sink is only borrowed and must not be used once the
    // context is finished.
    m_sink = diagnostics::init_sarif_sink(m_dc, sink);
  }
  // Finishing comes first because the sink writes its log to m_out when it is destroyed; the
  // memory is freed last because fclose still updates it. After a call of finish() this ends the
  // context a second time, which the context has to bear.
  ~sarif_context() {
    m_dc.finish();
    fclose(m_out);
    free(m_data);
  }
  // Each call opens and closes a group of its own, so a test that wants more in the same result
  // wraps the call in an outer group. The location is unknown, which is why the expected results
  // hold an empty "locations" array.
  void report(message_kind kind, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    m_dc.begin_group();
    rich_loc richloc(&m_table, UNKNOWN_LOCATION);
    richloc.set_path(m_path);
    m_dc.diagnostic_impl(&richloc, nullptr, 0, format, &ap, kind);
    m_dc.end_group();
    va_end(ap);
  }
  // The log, with the times replaced by "T".
  std::string finish() {
    // Destroys the sink, which writes the log; reports made after this would not be in the
    // returned text.
    m_dc.finish();
    // A memory stream brings m_data and m_size up to date only on a flush or close, so they are
    // read after this.
    fflush(m_out);
    std::string text(m_data, m_size);
    // The eight characters after the T stand for a time such as 03:04:05; the quotes are part of
    // the match, so only whole JSON strings are replaced.
    return std::regex_replace(text, std::regex("\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\""),
                              "\"T\"");
  }
  // The text between the "results" member and the end of the run.
  std::string results() {
    std::string log = finish();
    size_t start = log.find("\"results\": ");
    // The last "}]}" closes the run, the "runs" array and the log, so the cut ends just after the
    // results array: a log ending in "results": []}]} gives "results": []. Without a results
    // member the whole log comes back, so that a failed comparison shows it.
    return start == std::string::npos ? log : log.substr(start, log.rfind("}]}") - start);
  }
  diagnostics::context m_dc;
  diagnostics::sarif_sink *m_sink;
  line_map_table m_table{};
  // Not owned; each later report() attaches it, so the path must live until the last report is
  // made.
  const diagnostics::execution_path *m_path = nullptr;

private:
  // Allocated by open_memstream, hence released with free().
  char *m_data = nullptr;
  size_t m_size = 0;
  FILE *m_out = nullptr;
};

// Even without a report the log is complete: tool, one successful invocation, and empty arrays for
// notifications, artifacts and results.
TEST(SarifSinkTest, EmptyRun) {
  sarif_context c;
  // The directory is encoded here too, so the test holds in a directory whose name has blanks or
  // other escaped bytes.
  std::string cwd = diagnostics::percent_encode_uri(current_dir());
  EXPECT_EQ(c.finish(),
            "{\"$schema\": \"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
            "sarif-schema-2.1.0.json\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": "
            "{\"driver\": {\"name\": \"prog\", \"rules\": []}}, \"invocations\": "
            "[{\"workingDirectory\": {\"uri\": \"file://" +
                cwd +
                "\"}, \"startTimeUtc\": \"T\", \"executionSuccessful\": true, "
                "\"toolExecutionNotifications\": [], \"endTimeUtc\": \"T\"}], "
                "\"columnKind\": \"utf16CodeUnits\", \"artifacts\": [], \"results\": []}]}\n");
}

// Rule ids and levels by kind, without an option query.
TEST(SarifSinkTest, RuleIdsAndLevelsByKind) {
  // The expected text is the head of the result up to the name of its message member; the rest is
  // alike for the rows and is added in the comparison. The sorry row has no level member.
  struct row {
    message_kind kind;
    const char *expected;
  } rows[] = {
      {message_kind::error, "{\"ruleId\": \"error\", \"level\": \"error\", \"message\""},
      {message_kind::warning, "{\"ruleId\": \"warning\", \"level\": \"warning\", \"message\""},
      {message_kind::note, "{\"ruleId\": \"note\", \"level\": \"note\", \"message\""},
      {message_kind::anachronism, "{\"ruleId\": \"anachronism\", \"level\": \"note\", \"message\""},
      {message_kind::sorry, "{\"ruleId\": \"sorry, unimplemented\", \"message\""},
  };
  for (const row &r : rows) {
    // A fresh context for each row, since a context writes its log just once, when it is finished.
    sarif_context c;
    // SARIF reads {1} in a message as a placeholder, so literal braces must come out doubled, as
    // {{1}}.
    c.report(r.kind, "m {1}");
    EXPECT_EQ(c.results(), std::string("\"results\": [") + r.expected +
                               ": {\"text\": \"m {{1}}\"}, \"locations\": []}]")
        << static_cast<int>(r.kind);
  }
}

// A buffer moved into another follows the results already pending there;
// a cleared buffer loses its results.
TEST(SarifSinkTest, BuffersMoveFlushAndClear) {
  sarif_context c;
  // Declared after the context, so the buffers are destroyed before the context they were made
  // for.
  diagnostics::diagnostic_buffer first(c.m_dc), second(c.m_dc), dropped(c.m_dc);
  c.m_dc.set_diagnostic_buffer(&first);
  c.report(message_kind::warning, "one");
  c.m_dc.set_diagnostic_buffer(&second);
  c.report(message_kind::warning, "two");
  c.m_dc.set_diagnostic_buffer(&dropped);
  c.report(message_kind::warning, "gone");
  // With no buffer set, reports would go straight to the sink again; the three buffers keep what
  // they hold until moved, cleared or flushed.
  c.m_dc.set_diagnostic_buffer(nullptr);
  EXPECT_FALSE(second.empty_p());
  // Appends "two" behind the "one" already pending in first and leaves second empty.
  second.move_to(first);
  EXPECT_TRUE(second.empty_p());
  c.m_dc.clear_diagnostic_buffer(dropped);
  EXPECT_TRUE(dropped.empty_p());
  // Has to come before results(), which ends the context: only flushed results reach the builder
  // and so the log.
  c.m_dc.flush_diagnostic_buffer(first);
  std::string results = c.results();
  EXPECT_NE(results.find("\"one\"}"), std::string::npos) << results;
  EXPECT_LT(results.find("\"one\""), results.find("\"two\""));
  EXPECT_EQ(results.find("gone"), std::string::npos);
}

TEST(SarifSinkTest, StandardErrorQueryAndKindText) {
  sarif_context c;
  EXPECT_FALSE(c.m_sink->writes_to_stderr());
  // Made for the same context but not added to it, so it receives no reports and is destroyed at
  // the end of the test.
  diagnostics::sarif_stream_sink on_stderr(
      c.m_dc, &c.m_table, stderr,
      diagnostics::make_sarif_serialization_object(diagnostics::sarif_serialization_kind::json),
      {});
  EXPECT_TRUE(on_stderr.writes_to_stderr());
  // (It writes its empty log to standard error when it goes.)
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  c.m_sink->print_kind(out);
  fputc('|', out);
  c.m_sink->dump_state(out, 0);
  // Closing completes text and size, which are read only after this.
  fclose(out);
  std::string dump(text, size);
  free(text);
  // The kind text has 17 characters; the eighteenth is the bar written after it, which proves that
  // nothing follows the name.
  EXPECT_EQ(dump.substr(0, 18), "sarif_stream_sink|");
  EXPECT_NE(dump.find("sarif_builder:\n  serialization format:\n    json\n    m_formatted: false\n"
                      "  SARIF generation options:\n    m_version: v2_1_0\n"
                      "    m_state_graph: false\n"),
            std::string::npos)
      << dump;
}

// The name shows up in the log as the id of the thread flow; each call returns a new malloc'ed
// copy.
class one_thread : public diagnostics::path_thread {
public:
  char *name(pretty_printer *) const override { return strdup("main"); }
};

// An event without a source location, so its entry in the log holds only a message. The stack
// depth of 0 appears as "nestingLevel": 0.
class located_event : public diagnostics::path_event {
public:
  source_loc location() const override { return UNKNOWN_LOCATION; }
  int stack_depth() const override { return 0; }
  void print_description(pretty_printer *pp) const override { pp_put_string(pp, "event"); }
  diagnostics::logical_locations::key logical_location() const override { return nullptr; }
  diagnostics::event_meaning meaning() const override { return {}; }
  bool links_to_next_event() const override { return false; }
  int thread_id() const override { return 0; }
};

// Returns the same event for every index, so the count alone decides how many events a path seems
// to have. Derived paths override event_at() to supply an event of their own. The references point
// at members and are valid as long as the path.
class counted_path : public diagnostics::execution_path {
public:
  explicit counted_path(unsigned count) : m_count(count) {}
  unsigned event_count() const override { return m_count; }
  const diagnostics::path_event &event_at(unsigned) const override { return m_event; }
  const diagnostics::path_thread &thread_at(int) const override { return m_thread; }
  bool same_function(unsigned, unsigned) const override { return true; }
  const diagnostics::logical_locations::manager *logical_location_manager() const override {
    return nullptr;
  }

private:
  unsigned m_count;
  located_event m_event;
  one_thread m_thread;
};

// A path without events gives no code flow (a code flow needs a thread
// flow); a path with one event gives one.
TEST(SarifSinkTest, CodeFlowOnlyForEvents) {
  // Event 0 of the one-event path gets "executionOrder": 1, as the order is counted from one.
  for (unsigned count : {0u, 1u}) {
    sarif_context c;
    counted_path path(count);
    c.m_path = &path;
    c.report(message_kind::warning, "with a path");
    std::string results = c.results();
    if (count == 0)
      EXPECT_EQ(results.find("codeFlows"), std::string::npos) << results;
    else
      EXPECT_NE(results.find("\"codeFlows\": [{\"threadFlows\": [{\"id\": \"main\", "
                             "\"locations\": [{\"location\": {\"message\": {\"text\": "
                             "\"event\"}}, \"nestingLevel\": 0, \"executionOrder\": 1}]}]}]"),
                std::string::npos)
          << results;
  }
}

// An event with a state: the state graph is asked for with the detail flag
// set, only when state graphs are on, and lands first in the thread-flow
// location, as a graph whose descriptions and labels are message objects.
class state_event : public located_event {
public:
  diagnostics::digraphs::digraph *make_state_graph(bool debug) const override {
    // Keeps the flag of every request, so a test can tell both how often and with which flag a
    // graph was asked for. The vector is mutable because this method is const.
    m_requests.push_back(debug);
    auto *graph = new diagnostics::digraphs::digraph();
    graph->set_description("state");
    auto n = std::make_unique<diagnostics::digraphs::node>("n");
    n->set_label("L");
    graph->add_node(std::move(n));
    return graph;
  }
  mutable std::vector<bool> m_requests;
};

class state_path : public counted_path {
public:
  state_path() : counted_path(1) {}
  const diagnostics::path_event &event_at(unsigned) const override { return m_state; }
  state_event m_state;
};

TEST(SarifSinkTest, EventStateGraphs) {
  // Runs the same report with state graphs off and on, as only the option may make the difference.
  for (bool on : {false, true}) {
    diagnostics::sarif_generation_options options;
    options.m_state_graph = on;
    sarif_context c(options);
    state_path path;
    c.m_path = &path;
    c.report(message_kind::warning, "with a state");
    std::string results = c.results();
    std::string location = "{\"location\": {\"message\": {\"text\": \"event\"}}";
    if (on) {
      // Exactly one request, with the flag set; a second request for the same event would fail
      // here.
      EXPECT_EQ(path.m_state.m_requests, std::vector<bool>{true});
      EXPECT_NE(results.find("\"locations\": [{\"properties\": "
                             "{\"velk/diagnostics/paths/event/state_graph\": "
                             "{\"description\": {\"text\": \"state\"}, \"nodes\": "
                             "[{\"id\": \"n\", \"label\": {\"text\": \"L\"}}], "
                             "\"edges\": []}}, \"location\": "),
                std::string::npos)
          << results;
    } else {
      // With the option off the graph must not even be built, not merely left out of the log.
      EXPECT_TRUE(path.m_state.m_requests.empty());
      EXPECT_NE(results.find("\"locations\": [" + location), std::string::npos) << results;
    }
  }
}

// A diagram in a group becomes a related location of the group's result:
// the alternative text, and the canvas with every row indented four blanks.
TEST(SarifSinkTest, DiagramAsRelatedLocation) {
  sarif_context c;
  text_art::style_table table;
  // Four columns by three rows, and cells are set by column, then row. The second row stays empty,
  // and the third has its one character in the last column.
  text_art::char_grid grid(4, 3, table);
  text_art::styled_string top(table, "a{");
  // The colour escape is parsed into a style, so bottom[0] is the x itself; the expected markdown
  // shows no trace of the colour.
  text_art::styled_string bottom(table, "\033[31mx\033[0m");
  grid.set(0, 0, top[0]);
  grid.set(1, 0, top[1]);
  grid.set(3, 2, bottom[0]);
  // This outer group keeps the result open after report() has closed its inner one, so the diagram
  // still finds a result to join.
  c.m_dc.begin_group();
  c.report(message_kind::warning, "drawn");
  c.m_sink->emit_diagram(diagnostics::diagram(grid, "a drawing"));
  c.m_dc.end_group();
  // Row by row: "a{" has its brace doubled, the empty row keeps only the indent, and x follows
  // seven blanks, four of indent and three empty cells. Blanks at the end of a row are dropped.
  EXPECT_EQ(c.results(), "\"results\": [{\"ruleId\": \"warning\", \"level\": \"warning\", "
                         "\"message\": {\"text\": \"drawn\"}, \"locations\": [], "
                         "\"relatedLocations\": [{\"message\": {\"text\": \"a drawing\", "
                         "\"markdown\": \"    a{{\\n    \\n       x\\n\"}}]}]");
}

// Names each logical location (a text) with a prefix.
class prefixed_names : public diagnostics::logical_locations::manager {
public:
  using key = diagnostics::logical_locations::key;
  explicit prefixed_names(const char *prefix) : m_prefix(prefix) {}
  // The key is cast back to text, so only pointers to C strings may serve as keys here.
  const char *get_short_name(key k) const override { return static_cast<const char *>(k); }
  const char *get_name_with_scope(key k) const override {
    // The function returns a bare pointer, so the map keeps the string alive; adding names for
    // other keys does not move it. With the prefix "ns::" the key "f" gives "ns::f".
    std::string &name = m_names[static_cast<const char *>(k)];
    name = m_prefix + static_cast<const char *>(k);
    return name.c_str();
  }
  const char *get_internal_name(key) const override { return nullptr; }
  diagnostics::logical_locations::kind get_kind(key) const override {
    return diagnostics::logical_locations::kind::function;
  }
  key get_parent(key) const override { return nullptr; }

private:
  std::string m_prefix;
  mutable std::map<std::string, std::string> m_names;
};

class names_hooks : public diagnostics::client_data_hooks {
public:
  const diagnostics::client_version_info *get_any_version_info() const override {
    return nullptr;
  }
  const diagnostics::logical_locations::manager *get_logical_location_manager() const override {
    return &m_names;
  }
  diagnostics::logical_locations::key get_current_logical_location() const override {
    return nullptr;
  }
  const char *maybe_get_sarif_source_language(const char *) const override { return nullptr; }
  void add_sarif_invocation_properties(json::object &) const override {}
  prefixed_names m_names{"ns::"};
};

class event_in_f : public located_event {
public:
  diagnostics::logical_locations::key logical_location() const override { return "f"; }
};

// Its manager gives the event's key "f" the name "path::f", so a sink that asked the path instead
// of the client would be noticed.
class path_with_own_names : public counted_path {
public:
  path_with_own_names() : counted_path(1) {}
  const diagnostics::path_event &event_at(unsigned) const override { return m_in_f; }
  const diagnostics::logical_locations::manager *logical_location_manager() const override {
    return &m_names;
  }
  event_in_f m_in_f;
  prefixed_names m_names{"path::"};
};

// The SARIF log and the HTML report name an event's function alike, by the
// client's manager, also when the path's own manager names it otherwise.
TEST(SarifSinkTest, EventFunctionsNamedAsInTheHtmlReport) {
  sarif_context c;
  names_hooks client;
  c.m_dc.m_client_data_hooks = &client;
  char *html = nullptr;
  size_t html_size = 0;
  FILE *html_out = open_memstream(&html, &html_size);
  auto *html_sink = new diagnostics::html_file_sink(
      c.m_dc, &c.m_table, {},
      diagnostics::output_file(html_out, true, const_cast<char *>("mem.html"), false));
  html_sink->refresh_printer();
  // Added beside the SARIF sink, so a single report feeds both outputs.
  c.m_dc.add_sink(html_sink);
  path_with_own_names path;
  c.m_path = &path;
  c.report(message_kind::warning, "with a path");
  std::string sarif = c.finish();
  // The client is destroyed before c, whose destructor finishes the context again, so the pointer
  // is cleared first.
  c.m_dc.m_client_data_hooks = nullptr;
  // Read only after c.finish(): html and html_size become valid when the stream is flushed or
  // closed, and the test does neither itself.
  std::string report(html, html_size);
  free(html);
  EXPECT_NE(sarif.find("\"logicalLocations\": [{\"index\": 0, \"fullyQualifiedName\": "
                       "\"ns::f\"}]"),
            std::string::npos)
      << sarif;
  // The name is looked for in two places, once followed by a colon and once alone in its element.
  EXPECT_NE(report.find(">ns::f: <"), std::string::npos) << report;
  EXPECT_NE(report.find(">ns::f<"), std::string::npos) << report;
  EXPECT_EQ(sarif.find("path::"), std::string::npos) << sarif;
  EXPECT_EQ(report.find("path::"), std::string::npos) << report;
}

// Encoding works on bytes, so each of the two bytes of a UTF-8 é gets its own escape, %C3%A9. The
// slash stays as a separator, while a percent sign is itself escaped, to %25, so that the name can
// be recovered.
TEST(SarifTextTest, PercentEncodedNames) {
  struct row {
    const char *name, *uri;
  } rows[] = {
      {"a.c", "a.c"},
      {"dir/sub dir/x.c", "dir/sub%20dir/x.c"},
      {"100%.c", "100%25.c"},
      {"a#b?c.c", "a%23b%3Fc.c"},
      {"\xc3\xa9t\xc3\xa9.c", "%C3%A9t%C3%A9.c"},
      {"c:x[1].c", "c%3Ax%5B1%5D.c"},
      {"-._~!$&'()*+,;=@", "-._~!$&'()*+,;=@"},
      {"tab\there", "tab%09here"},
  };
  for (const row &r : rows)
    EXPECT_EQ(diagnostics::percent_encode_uri(r.name), r.uri);
}

} // namespace

// A result and a location are built per diagnostic: what they keep for
// linking locations is made only when a result links some, so an object
// that links none costs little more than its JSON members.
TEST(SarifObjectsTest, ResultsAndLocationsAreCompact) {
  // Leaves room for one pointer beyond the JSON object, and for five in a result; with 8-byte
  // pointers that is 8 and 40 bytes. A new member that goes beyond this fails here.
  EXPECT_LE(sizeof(diagnostics::sarif_location), sizeof(json::object) + sizeof(void *));
  EXPECT_LE(sizeof(diagnostics::sarif_result), sizeof(json::object) + 5 * sizeof(void *));
}
