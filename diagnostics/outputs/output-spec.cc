// Output specifications: the scheme handlers, their keys and the sinks they
// create.
#include "diagnostics/outputs/output-spec.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/format.h"
#include "diagnostics/outputs/html-sink.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "diagnostics/outputs/sarif-sink.h"
#include "diagnostics/text-sink.h"
#include "support/alloc.h"

namespace diagnostics::output_spec {

// Turns one specification text into an output sink. make_sink_from_spec has parse_spec split the
// text, picks a handler by scheme name, offers the pairs in order to that handler and then to the
// shared one, and at last calls create_sink. The handlers collect options in their own fields
// until then, so a bad key ends the work before a file is opened. Key functions answer handled,
// unrecognized or error, and error means the message has already gone through the spec_context.
// Formatted messages pass from the variadic report_spec_error to the virtual report_spec_error_va,
// with the va_list lent by pointer and ended by the caller.
void spec_context::report_spec_error(const char *gmsgid, ...) {
  va_list ap;
  va_start(ap, gmsgid);
  report_spec_error_va(gmsgid, &ap);
  va_end(ap);
}

// Wraps the error in a group of its own, so that a sink which gathers diagnostics until the end of
// a group gets this one complete.
void option_spec_context::report_spec_error_va(const char *gmsgid, va_list *args) {
  rich_loc richloc(m_line_maps, m_location);
  m_context.begin_group();
  m_context.diagnostic_impl(&richloc, nullptr, -1, gmsgid, args, message_kind::error);
  m_context.end_group();
}

// The match is exact: "Yes", "true" and an empty value are all errors. OUT changes only on
// success, so a rejected value leaves the earlier setting in place.
key_handler_result parse_yes_no_value(spec_context &ctxt, const std::string &key,
                                      const std::string &value, bool &out) {
  if (value == "yes") {
    out = true;
    return key_handler_result::handled;
  }
  if (value == "no") {
    out = false;
    return key_handler_result::handled;
  }
  ctxt.report_spec_error("%<%s%s%>: unexpected value %qs for key %qs; expected %qs or %qs",
                         ctxt.m_option_name, ctxt.m_unparsed_spec, value.c_str(), key.c_str(),
                         "yes", "no");
  return key_handler_result::error;
}

namespace {

// Reports VALUE as not one of KNOWN.
key_handler_result report_unknown_value(spec_context &ctxt, const std::string &key,
                                        const std::string &value,
                                        const std::vector<const char *> &known) {
  // The element is built from the vector's own array, so KNOWN has to live until the report below
  // has been formatted.
  quoted_list_element element(known.data(), unsigned(known.size()));
  ctxt.report_spec_error("%<%s%s%>: unexpected value %qs for key %qs; known values: %e",
                         ctxt.m_option_name, ctxt.m_unparsed_spec, value.c_str(), key.c_str(),
                         &element);
  return key_handler_result::error;
}

// One boolean key of a handler.
struct bool_key {
  // Compared with the whole key, case included.
  const char *name;
  // Points into the handler that builds the table, so a table must not outlive its handler.
  bool *flag;
};

// Gives unrecognized, without a report, when no name matches; the caller can then try the shared
// key. A matching name with a bad value gives error instead, which stops that search.
key_handler_result handle_bool_keys(spec_context &ctxt, const std::string &key,
                                    const std::string &value, const bool_key *keys,
                                    size_t count) {
  for (size_t i = 0; i < count; i++)
    if (key == keys[i].name)
      return parse_yes_no_value(ctxt, key, value, *keys[i].flag);
  return key_handler_result::unrecognized;
}

// The file of a "file" key, or BASE followed by SUFFIX; no stream after a
// problem, which has been reported.
output_file open_named_output(spec_context &ctxt, context &dc, const std::string *filename,
                              const std::string &scheme) {
  // A null FILENAME means that the key was not given. An empty string from "file=" still counts as
  // given and takes this branch.
  if (filename) {
    char *name = checked_strdup(filename->c_str());
    output_file file = open_output_file_for_writing(dc, name);
    free(name);
    return file;
  }
  // With a base name there is no report here, yet the result is still an empty output_file. The
  // caller sees the same two conditions and opens a file derived from the base name itself.
  if (!ctxt.get_base_file_name())
    ctxt.report_spec_error("%<%s%s%>: missing required key %qs for format %qs; try %<%s%s:%s=%s%>",
                           ctxt.m_option_name, ctxt.m_unparsed_spec, "file", scheme.c_str(),
                           ctxt.m_option_name, scheme.c_str(), "file", "FILENAME");
  return output_file();
}

} // namespace

// --- Text.

void text_handler::list_keys(std::vector<const char *> &out) const {
  // These names are shown in the unknown-key message, so they have to agree with the table in
  // handle_key.
  for (const char *key : {"color", "show-nesting", "show-nesting-locations", "show-nesting-levels"})
    out.push_back(key);
}

key_handler_result text_handler::handle_key(spec_context &ctxt, const std::string &key,
                                            const std::string &value) {
  // Built on each call because the entries point at this object's own flags.
  const bool_key keys[] = {{"color", &m_color},
                           {"show-nesting", &m_show_nesting},
                           {"show-nesting-locations", &m_show_locations_in_nesting},
                           {"show-nesting-levels", &m_show_nesting_levels}};
  return handle_bool_keys(ctxt, key, value, keys, sizeof keys / sizeof keys[0]);
}

std::unique_ptr<output_sink> text_handler::create_sink(spec_context &, context &dc) {
  // The flags are copied into the sink here, so keys handled after this point would have no effect
  // on it.
  auto sink = std::make_unique<text_sink>(dc, false);
  sink->m_show_nesting = m_show_nesting;
  sink->m_show_locations_in_nesting = m_show_locations_in_nesting;
  sink->m_show_nesting_levels = m_show_nesting_levels;
  // Set even when no "color" key was given, so plain "text" turns colour off through the default
  // of m_color.
  sink->get_printer()->m_show_color = m_color;
  return sink;
}

// --- SARIF.

void sarif_handler::list_keys(std::vector<const char *> &out) const {
  // Keep in step with the comparisons in handle_key; a key left out here would work but be missing
  // from the unknown-key message.
  for (const char *key : {"file", "serialization", "state-graphs", "version"})
    out.push_back(key);
}

key_handler_result sarif_handler::handle_key(spec_context &ctxt, const std::string &key,
                                             const std::string &value) {
  if (key == "file") {
    // A repeated key replaces the earlier name. The pointer stays null until a name is given,
    // which is how create_sink tells the two cases apart.
    m_filename = std::make_unique<std::string>(value);
    return key_handler_result::handled;
  }
  if (key == "serialization") {
    if (value == "json") {
      m_serialization_kind = sarif_serialization_kind::json;
      return key_handler_result::handled;
    }
    // The list repeats the values compared above, so a new serialization has to be added in both
    // places.
    return report_unknown_value(ctxt, key, value, {"json"});
  }
  if (key == "version") {
    // The accepted texts are short names of their own: "2.1" selects v2_1_0, while "2.1.0" is
    // reported as unknown.
    if (value == "2.1") {
      m_generation_opts.m_version = sarif_version::v2_1_0;
      return key_handler_result::handled;
    }
    if (value == "2.2-prerelease") {
      m_generation_opts.m_version = sarif_version::v2_2_prerelease_2024_08_08;
      return key_handler_result::handled;
    }
    return report_unknown_value(ctxt, key, value, {"2.1", "2.2-prerelease"});
  }
  if (key == "state-graphs")
    return parse_yes_no_value(ctxt, key, value, m_generation_opts.m_state_graph);
  return key_handler_result::unrecognized;
}

std::unique_ptr<output_sink> sarif_handler::create_sink(spec_context &ctxt, context &dc) {
  // Comes back empty both after a reported problem and when the name must come from the base file
  // name; the next test handles the second case.
  output_file file = open_named_output(ctxt, dc, m_filename.get(), get_scheme_name());
  if (!m_filename && ctxt.get_base_file_name())
    file = open_sarif_output_file(dc, ctxt.m_line_maps, ctxt.get_base_file_name());
  // A null sink tells the caller that no output was set up.
  if (!file.get_open_file())
    return nullptr;
  std::unique_ptr<sarif_serialization> serialization =
      make_sarif_serialization_object(m_serialization_kind);
  // The factory creates the object unformatted. The cast relies on json being the one
  // serialization kind the factory can make; another kind would need a check here.
  static_cast<sarif_json_serialization &>(*serialization).m_formatted = true;
  auto sink = std::make_unique<sarif_file_sink>(dc, ctxt.m_line_maps, std::move(serialization),
                                                m_generation_opts,
                                                static_cast<output_file &&>(file));
  sink->refresh_printer();
  return sink;
}

// --- HTML.

void html_handler::list_keys(std::vector<const char *> &out) const {
  // The "file" key is handled apart from the boolean table, but it belongs in this list all the
  // same.
  for (const char *key : {"css", "file", "javascript", "show-state-diagrams",
                          "show-graph-dot-src", "show-graph-sarif"})
    out.push_back(key);
}

key_handler_result html_handler::handle_key(spec_context &ctxt, const std::string &key,
                                            const std::string &value) {
  if (key == "file") {
    m_filename = std::make_unique<std::string>(value);
    return key_handler_result::handled;
  }
  // Reached for keys other than "file". The flags live in the options object that create_sink
  // passes to the sink.
  const bool_key keys[] = {{"css", &m_html_gen_opts.m_css},
                           {"javascript", &m_html_gen_opts.m_javascript},
                           {"show-state-diagrams", &m_html_gen_opts.m_show_state_diagrams},
                           {"show-graph-dot-src", &m_html_gen_opts.m_show_graph_dot_src},
                           {"show-graph-sarif", &m_html_gen_opts.m_show_graph_sarif}};
  return handle_bool_keys(ctxt, key, value, keys, sizeof keys / sizeof keys[0]);
}

std::unique_ptr<output_sink> html_handler::create_sink(spec_context &ctxt, context &dc) {
  output_file file = open_named_output(ctxt, dc, m_filename.get(), get_scheme_name());
  // The same conditions as in open_named_output: no "file" key but a known base name. A base name
  // "a.c" gives "a.c.html".
  if (!m_filename && ctxt.get_base_file_name()) {
    file = output_file::open_replacing(
        concat_strings(ctxt.get_base_file_name(), ".html", nullptr));
    if (!file.get_open_file()) {
      // The name came from the base file name and not from the option, so the message carries no
      // option location.
      rich_loc richloc(ctxt.m_line_maps, UNKNOWN_LOCATION);
      report_in_nested_group(dc, richloc, 0, "unable to open %qs for HTML output: %m",
                             file.get_filename());
      // Replaced only after the message has used the file name. The empty object then makes the
      // common test below give null.
      file = output_file();
    }
  }
  if (!file.get_open_file())
    return nullptr;
  auto sink = std::make_unique<html_file_sink>(dc, ctxt.m_line_maps, m_html_gen_opts,
                                               static_cast<output_file &&>(file));
  sink->refresh_printer();
  return sink;
}

// --- The shared key.

void shared_key_handler::list_shared_keys(std::vector<const char *> &out) {
  // Appended after the scheme's own keys, so the message lists it last.
  out.push_back("cfgs");
}

key_handler_result shared_key_handler::handle_shared_key(spec_context &ctxt,
                                                         const std::string &key,
                                                         const std::string &value) {
  // Writes to the caller's object, so the setting stays there even if a later key fails and no
  // sink is made.
  if (key == "cfgs")
    return parse_yes_no_value(ctxt, key, value, m_cfgs);
  return key_handler_result::unrecognized;
}

// --- Parsing and applying a whole specification.

bool parse_spec(spec_context &ctxt, const char *text, parsed_spec &out) {
  // Only the first colon separates, so values may hold more: "sarif:file=x:y" gives the scheme
  // "sarif" and the value "x:y". Without a colon the whole text is the scheme and there are no
  // pairs.
  const char *colon = strchr(text, ':');
  out.m_scheme_name.assign(text, colon ? size_t(colon - text) : strlen(text));
  // Covers an empty text as well as one that starts with the colon.
  if (out.m_scheme_name.empty()) {
    ctxt.report_spec_error("%<%s%s%>: expected a format name before %qs", ctxt.m_option_name,
                           ctxt.m_unparsed_spec, ":");
    return false;
  }
  if (!colon)
    return true;
  const char *p = colon + 1;
  // A comma ends a pair and cannot be escaped: "html:file=a,b" gives "file=a" and then "b", which
  // is reported. An empty pair, from "text:" or a trailing comma, is reported too.
  for (;;) {
    const char *end = strchr(p, ',');
    std::string pair(p, end ? size_t(end - p) : strlen(p));
    size_t eq = pair.find('=');
    // An empty key is refused but an empty value is not: "=x" fails, "file=" passes, and "a=b=c"
    // gives the key "a" with the value "b=c".
    if (eq == std::string::npos || eq == 0) {
      ctxt.report_spec_error("%<%s%s%>: expected KEY=VALUE in %qs", ctxt.m_option_name,
                             ctxt.m_unparsed_spec, pair.c_str());
      return false;
    }
    // Order and duplicates are kept, so the last of two equal keys wins. Pairs stored before a
    // failure stay in OUT.
    out.m_kvs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    if (!end)
      return true;
    p = end + 1;
  }
}

// Case matters. A new scheme needs an entry here and in the known formats of make_sink_from_spec.
std::unique_ptr<scheme_handler> make_scheme_handler(const std::string &name) {
  if (name == "text")
    return std::make_unique<text_handler>();
  if (name == "sarif")
    return std::make_unique<sarif_handler>();
  if (name == "html")
    return std::make_unique<html_handler>();
  return nullptr;
}

std::unique_ptr<output_sink> make_sink_from_spec(spec_context &ctxt, context &dc,
                                                 const char *text, shared_key_handler &shared) {
  parsed_spec parsed;
  if (!parse_spec(ctxt, text, parsed))
    return nullptr;
  std::unique_ptr<scheme_handler> handler = make_scheme_handler(parsed.m_scheme_name);
  if (!handler) {
    const char *known[] = {"text", "sarif", "html"};
    // The count has to match the array above.
    quoted_list_element element(known, 3);
    ctxt.report_spec_error("%<%s%s%>: unrecognized format %qs; known formats: %e",
                           ctxt.m_option_name, ctxt.m_unparsed_spec,
                           parsed.m_scheme_name.c_str(), &element);
    return nullptr;
  }
  for (const auto &[key, value] : parsed.m_kvs) {
    // The scheme's own keys first, then the shared one.
    key_handler_result result = handler->handle_key(ctxt, key, value);
    // Only unrecognized falls through to the shared key; an error has been reported and must not
    // be tried again.
    if (result == key_handler_result::unrecognized)
      result = shared.handle_shared_key(ctxt, key, value);
    if (result == key_handler_result::error)
      return nullptr;
    if (result == key_handler_result::unrecognized) {
      // Collected only for the message. The vector has to outlive the report, since the quoted
      // list is built from its array.
      std::vector<const char *> keys;
      handler->list_keys(keys);
      shared_key_handler::list_shared_keys(keys);
      quoted_list_element element(keys.data(), unsigned(keys.size()));
      ctxt.report_spec_error("%<%s%s%>: unknown key %qs for format %qs; known keys: %e",
                             ctxt.m_option_name, ctxt.m_unparsed_spec, key.c_str(),
                             parsed.m_scheme_name.c_str(), &element);
      return nullptr;
    }
  }
  // Reached once all the keys have been accepted, so a faulty specification does not create or
  // replace an output file.
  return handler->create_sink(ctxt, dc);
}

} // namespace diagnostics::output_spec
