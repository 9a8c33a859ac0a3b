// The SARIF builder: results, rules, CWE taxa, fixes, the invocation with the
// notification of an internal error, and the assembly of the log.
#include "diagnostics/outputs/sarif-builder.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "diagnostics/locations/charset.h"
#include "diagnostics/client-data-hooks.h"
#include "diagnostics/printing/diagram.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/intl.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/report.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/outputs/sarif-sink.h"
#include "support/alloc.h"
#include "support/demangle/demangle.h"
#include "support/paths.h"

namespace diagnostics {

// --- Texts and small objects.

void make_message_text_escaped(json::object &target, const char *key, const char *text) {
  // TEXT must not be null. "a{b}" becomes "a{{b}}", which a SARIF reader shows as "a{b}" again.
  std::string escaped;
  for (const char *p = text; *p; p++) {
    escaped += *p;
    // Braces delimit message placeholders; a literal one is written twice.
    if (*p == '{' || *p == '}')
      escaped += *p;
  }
  json::set_string_member(target, key, escaped.c_str());
}

// The escaping applies to the whole text, so callers must pass plain text and not a message with
// placeholders of its own.
std::unique_ptr<json::object> make_message_object(const char *text) {
  auto message = std::make_unique<sarif_object>();
  make_message_text_escaped(*message, "text", text);
  return message;
}

std::unique_ptr<json::object> make_multiformat_message_string(const char *text) {
  return make_message_object(text);
}

// Lets several producers add to one property bag. A "properties" member that is not an object is
// replaced; the returned reference belongs to OBJECT and lasts as long as that member does.
json::object &get_or_create_properties(json::object &object) {
  const json::value *existing = object.get("properties");
  if (existing && existing->get_kind() == json::kind::object)
    return *const_cast<json::object *>(existing->as_object());
  auto bag = std::make_unique<sarif_object>();
  // Taken before the move, since the unique_ptr is null afterwards while the object stays at the
  // same address.
  json::object &result = *bag;
  object.set("properties", std::move(bag));
  return result;
}

std::string percent_encode_uri(const char *name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned so that those above 127 give table indexes from 0 to 15 in the
  // shifts below.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
    unsigned char c = *p;
    // The loop stops at the terminator, so strchr is not asked for a zero byte, which it would
    // find. The slash stays, keeping paths readable, while '%' and ':' are encoded.
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                strchr("-._~!$&'()*+,;=@/", c) != nullptr;
    if (keep) {
      out += char(c);
    } else {
      // The high four bits come first: a space, 0x20, becomes "%20", and a UTF-8 character gives
      // one such group for each of its bytes.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string make_utc_timestamp() {
  // Whole seconds in UTC, which the final "Z" states. gmtime_r fills the local struct and so uses
  // no shared static buffer.
  time_t now = time(nullptr);
  struct tm parts;
  gmtime_r(&now, &parts);
  char text[64];
  // struct tm counts years from 1900 and months from 0, hence the two additions: tm_mon 0 is
  // printed as "01".
  snprintf(text, sizeof text, "%04i-%02i-%02iT%02i:%02i:%02iZ", parts.tm_year + 1900,
           parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

const char *sarif_version_schema(sarif_version version) {
  // There is no default case, so a compiler can warn when a new version is left out. The same
  // holds for sarif_version_text, and the two must agree on the version they describe.
  switch (version) {
  case sarif_version::v2_1_0:
    return "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
           "sarif-schema-2.1.0.json";
  case sarif_version::v2_2_prerelease_2024_08_08:
    return "https://raw.githubusercontent.com/oasis-tcs/sarif-spec/"
           "v2.2-prerelease-2024-08-08/sarif-2.2/schema/sarif-2-2.schema.json";
  }
  velk_unreachable();
}

const char *sarif_version_text(sarif_version version) {
  switch (version) {
  case sarif_version::v2_1_0:
    return "2.1.0";
  case sarif_version::v2_2_prerelease_2024_08_08:
    return "2.2";
  }
  velk_unreachable();
}

// The enumerator's name for dumps, unlike sarif_version_text, whose result goes into the log.
const char *sarif_version_dump_name(sarif_version version) {
  return version == sarif_version::v2_1_0 ? "v2_1_0" : "v2_2_prerelease_2024_08_08";
}

// Gives the index of an equal value already in the array, or appends V and gives its new index.
// When an equal one is found, V is destroyed on return, so callers must keep the index and not a
// pointer to V.
long sarif_unique_array::append_uniquely(std::unique_ptr<json::value> v) {
  auto found = m_index.find(v.get());
  if (found != m_index.end())
    return found->second;
  // The size before the append is the position that the new value will take.
  long index = long(size());
  // The map's key points to the element that the array owns, so elements must not be removed while
  // the index is in use.
  const json::value *key = v.get();
  append(std::move(v));
  m_index.emplace(key, index);
  return index;
}

bool sarif_json_serialization::write_log(FILE *out, const json::value &log) {
  if (!json::json_dump_to_file(log, out, m_formatted))
    return false;
  // The flush brings out write errors that would otherwise stay hidden in the stdio buffer, such
  // as a full disk. The stream stays open for the caller.
  if (fputc('\n', out) == EOF || fflush(out) != 0)
    return false;
  return !ferror(out);
}

void sarif_json_serialization::dump_state(FILE *out, int indent) const {
  // An empty string padded to the width INDENT prints just that many spaces.
  fprintf(out, "%*sjson\n", indent, "");
  fprintf(out, "%*sm_formatted: %s\n", indent, "", m_formatted ? "true" : "false");
}

std::unique_ptr<sarif_serialization>
make_sarif_serialization_object(sarif_serialization_kind kind) {
  switch (kind) {
  case sarif_serialization_kind::json:
    // Starts out compact; a caller that wants indented JSON sets m_formatted afterwards.
    return std::make_unique<sarif_json_serialization>(false);
  }
  velk_unreachable();
}

// --- The token printer.

void sarif_builder_token_printer::print_tokens(pretty_printer *pp, const pp_token_chain &tokens) {
  // Non-null exactly while the tokens are inside a link. It borrows the token's string, so the
  // chain must stay alive during the loop.
  const char *url = nullptr;
  for (const pp_token *iter = tokens.m_first; iter; iter = iter->m_next) {
    switch (iter->m_kind) {
    case pp_token_kind::text: {
      const char *text = static_cast<const pp_token_text *>(iter)->m_value;
      // Outside a link the text is copied as it is. Brackets in it are not escaped here.
      if (!url) {
        pp_put_string(pp, text);
        break;
      }
      // Link text: the brackets and the backslash of the link syntax are escaped.
      for (const char *p = text; *p; p++) {
        if (*p == '[' || *p == '\\' || *p == ']')
          pp_put_char(pp, '\\');
        pp_put_char(pp, *p);
      }
      break;
    }
    case pp_token_kind::begin_color:
    // Colour has no meaning in a log message, so both tokens are dropped.
    case pp_token_kind::end_color:
      break;
    case pp_token_kind::begin_quote:
      pp_put_string(pp, open_quote);
      break;
    case pp_token_kind::end_quote:
      if (pp->m_show_color)
        pp_put_string(pp, "\033[m\033[K");
      pp_put_string(pp, close_quote);
      break;
    case pp_token_kind::begin_url:
      // SARIF messages write a link as [text](target). The target comes last, so it is kept until
      // the end token.
      pp_put_char(pp, '[');
      url = static_cast<const pp_token_begin_url *>(iter)->m_value;
      break;
    case pp_token_kind::end_url:
      // An end without a begin would have no target to print.
      velk_assert(url);
      pp_put_string(pp, "](");
      pp_put_string(pp, url);
      pp_put_char(pp, ')');
      // Later text is outside the link again and must not be escaped.
      url = nullptr;
      break;
    case pp_token_kind::event_id: {
      int index = static_cast<const pp_token_event_id *>(iter)->m_index;
      velk_assert(index != -1);
      char text[32];
      // Events are counted from 0 inside and from 1 for readers, so index 0 prints "(1)".
      snprintf(text, sizeof text, "(%d)", index + 1);
      const sarif_code_flow_state *flow = m_builder.get_code_flow_state();
      // Without a code flow, or for an event beyond it, there is no place to link to and the plain
      // number is printed.
      if (!flow || size_t(index) >= flow->event_places.size()) {
        pp_put_string(pp, text);
        break;
      }
      // A link to the event's place in the code flow.
      char link[160];
      // The path follows the nesting of the log. For result 3 and an event at place (0, 2), it
      // ends in results/3/codeFlows/0/threadFlows/0/locations/2. The zeros hold because the log
      // has one run and a result has at most one code flow.
      snprintf(link, sizeof link, "sarif:/runs/%i/results/%u/codeFlows/%i/threadFlows/%u/locations/%u",
               0, flow->result_index, 0, flow->event_places[size_t(index)].first,
               flow->event_places[size_t(index)].second);
      pp_put_char(pp, '[');
      pp_put_string(pp, text);
      pp_put_string(pp, "](");
      pp_put_string(pp, link);
      pp_put_char(pp, ')');
      break;
    }
    default:
      velk_unreachable();
    }
  }
}

// --- Location managers.

void sarif_location_manager::add_related_location(std::unique_ptr<sarif_location> location,
                                                  sarif_builder &) {
  if (!m_related_locations) {
    auto array = json::make_json_array();
    // The object owns the array; this pointer is kept so that later calls append to the same one.
    // Creating it on first use leaves the member out when there are no related locations.
    m_related_locations = array.get();
    set("relatedLocations", std::move(array));
  }
  m_related_locations->append(std::move(location));
}

void sarif_notification::add_related_location(std::unique_ptr<sarif_location> location,
                                              sarif_builder &builder) {
  // SARIF 2.1.0 has no related locations in a notification.
  if (builder.get_options().m_version == sarif_version::v2_1_0)
    return;
  // From here on the version allows the member, so the common code stores it.
  sarif_location_manager::add_related_location(std::move(location), builder);
}

void sarif_result::on_nested_diagnostic(const diagnostic_record &record, sarif_builder &builder) {
  // A later diagnostic of a group becomes a related location of the group's first one and not a
  // result of its own.
  std::unique_ptr<sarif_location> location =
      builder.make_location_object(this, *record.richloc, nullptr, artifact_role::result_file);
  // on_report_diagnostic has already formatted the nested message into the printer; taking it also
  // empties the printer for the next one.
  location->set("message", builder.take_message_from_printer());
  // SARIF locations have no member for the depth, so it goes into the property bag.
  json::set_integer_member(get_or_create_properties(*location), "nestingLevel",
                           builder.get_context().m_diagnostic_nesting_level);
  add_related_location(std::move(location), builder);
}

// --- The builder.

sarif_builder::sarif_builder(context &context, pretty_printer *printer,
                             const line_map_table *line_maps,
                             std::unique_ptr<sarif_serialization> serialization,
                             const sarif_generation_options &options)
    : m_context(context), m_printer(printer), m_line_maps(line_maps),
      m_token_printer(*this), m_invocation(std::make_unique<sarif_object>()), m_notifications(json::make_json_array()),
      m_results(json::make_json_array()), m_rules(json::make_json_array()),
      m_logical_locations(std::make_unique<sarif_unique_array>()),
      m_graphs(json::make_json_array()),
      m_serialization(std::move(serialization)), m_options(options) {
  // Checked once here, as the code below uses both without a test.
  velk_assert(m_line_maps);
  velk_assert(m_serialization);
  if (char **argv = context.m_original_argv) {
    // argv ends with a null pointer, which stops the loop. The member is left out when the context
    // has no arguments.
    auto arguments = json::make_json_array();
    for (; *argv; argv++)
      arguments->append_string(*argv);
    m_invocation->set("arguments", std::move(arguments));
  }
  // Left out if the current directory cannot be found.
  if (const char *cwd = current_dir())
    m_invocation->set("workingDirectory", make_artifact_location(cwd));
  // The start is the time at which the builder is made, so make the builder early in the run;
  // flush_to_object adds the end time.
  json::set_string_member(*m_invocation, "startTimeUtc", make_utc_timestamp().c_str());
}

sarif_builder::~sarif_builder() {
  // A group result left over means a group never ended.
  velk_assert(!m_cur_group_result);
}

// Moves the printer's text into a message object. The text must be formatted before the call, and
// emptying the printer keeps it out of the next message.
std::unique_ptr<json::object> sarif_builder::take_message_from_printer() {
  std::unique_ptr<json::object> message = make_message_object(pp_current_text(m_printer));
  pp_discard_text(m_printer);
  return message;
}

namespace {

struct backtrace_data {
  json::array *frames;
};

// Called for one stack frame at a time: 0 asks for the next frame and 1 ends the walk. Frames
// without both a file and a function are passed over.
int add_backtrace_frame(void *data, uintptr_t pc, const char *filename, int lineno,
                        const char *function) {
  json::array &frames = *static_cast<backtrace_data *>(data)->frames;
  if (!filename && !function)
    return 0;
  // At most 20 frames are kept.
  if (frames.size() >= 20)
    return 1;
  // While nothing has been recorded, frames of the diagnostics code itself are passed over, so the
  // list starts at the code that failed. Once a frame is recorded, this test no longer applies.
  if (frames.size() == 0 && filename) {
    const char *base = path_basename(filename);
    if (strcmp(base, "context.cc") == 0 || strcmp(base, "diagnostic-global-context.cc") == 0)
      return 0;
  }
  // FUNCTION may point into this buffer from here on, so the buffer is freed only after the last
  // use of the name, on each way out.
  char *demangled = function ? demangle_cxx_symbol(function) : nullptr;
  if (demangled)
    function = demangled;
  // Tested on the demangled name where there is one. The stop function itself is not recorded.
  if (function && is_backtrace_stop_function(function)) {
    free(demangled);
    return 1;
  }
  auto frame = json::make_json_object();
  char pc_text[32];
  // Written as text because addresses need not fit exactly into the numbers of a JSON reader.
  snprintf(pc_text, sizeof pc_text, "0x%lx", static_cast<unsigned long>(pc));
  json::set_string_member(*frame, "pc", pc_text);
  if (function)
    json::set_string_member(*frame, "function", function);
  if (filename)
    json::set_string_member(*frame, "filename", filename);
  json::set_integer_member(*frame, "lineno", lineno);
  frames.append(std::move(frame));
  free(demangled);
  return 0;
}

// A failed backtrace must not disturb the report of the internal error; the frames found so far
// are still used.
void ignore_backtrace_error(void *, const char *, int) {}

// The kind's prefix without its final ": ".
std::string make_rule_id_for_diagnostic_kind(message_kind kind) {
  const char *prefix = translate(kind_prefix_text(kind));
  // Measured after translation, so a translated prefix must keep the final ": ". A prefix "error:
  // " has 7 characters and gives the 5 of "error".
  size_t length = strlen(prefix);
  velk_assert(length > 2 && strcmp(prefix + length - 2, ": ") == 0);
  return std::string(prefix, length - 2);
}

const char *result_level(message_kind kind) {
  switch (kind) {
  case message_kind::fatal:
  case message_kind::error:
    return "error";
  case message_kind::warning:
    return "warning";
  case message_kind::anachronism:
  case message_kind::note:
    return "note";
  default:
    // Other kinds have no SARIF level; the caller then leaves the member out.
    return nullptr;
  }
}

} // namespace

// Sorts a diagnostic into one of four places, tested in this order: a notification for an internal
// error, the buffer if one is given, the open group result as a related location, or a new group
// result. An internal error thus reaches the log even while diagnostics are being buffered.
void sarif_builder::on_report_diagnostic(const diagnostic_record &record, message_kind orig_kind,
                                         sarif_sink_buffer *buffer) {
  log_writer *logger = m_context.get_logger();
  if (logger)
    logger->log_line("diagnostics::sarif_sink::on_report_diagnostic");
  auto_inc_log_depth depth(logger);

  // Must come first: the branches below take the message from the printer's text.
  pp_output_formatted_text(m_printer, m_context.current_urlifier());

  if (record.kind == message_kind::ice || record.kind == message_kind::ice_nobt) {
    auto frames = json::make_json_array();
    backtrace_data data{frames.get()};
    if (record.kind == message_kind::ice)
      internal_error_backtrace_walker(5, add_backtrace_frame, ignore_backtrace_error, &data);
    std::unique_ptr<json::object> backtrace;
    // An empty list gives no backtrace property at all.
    if (frames->size() > 0) {
      backtrace = json::make_json_object();
      backtrace->set("frames", std::move(frames));
    }
    // Internal errors are not among the counts that flush_to_object looks at, so the failure is
    // recorded here.
    m_success = false;
    auto notification = std::make_unique<sarif_notification>();
    notification->set("locations", make_locations_array(*notification, record));
    notification->set("message", take_message_from_printer());
    json::set_string_member(*notification, "level", "error");
    if (backtrace)
      get_or_create_properties(*notification).set("velk/backtrace", std::move(backtrace));
    // The worklist can add related locations, which a 2.1.0 notification does not take.
    if (m_options.m_version == sarif_version::v2_2_prerelease_2024_08_08)
      notification->process_worklist(*this);
    m_notifications->append(std::move(notification));
    // The message itself is in the notification; stderr gets just this fixed line.
    print_notice(stderr, "Internal compiler error:\n");
    return;
  }
  if (buffer) {
    // Buffering must not start or stop in the middle of a group, or parts of it would land in
    // different places.
    velk_assert(!m_cur_group_result);
    // Each buffered diagnostic becomes a whole result, without nesting, and gets its index now
    // because links in its code flow contain it.
    buffer->add(build_result_object(record, orig_kind, m_next_result_index++));
    return;
  }
  if (m_cur_group_result) {
    // Does not use up a result index.
    m_cur_group_result->on_nested_diagnostic(record, *this);
    return;
  }
  m_cur_group_result = build_result_object(record, orig_kind, m_next_result_index++);
}

// Ends the group. Ending one that produced no result, for instance after an internal error alone,
// does nothing.
void sarif_builder::end_group() {
  if (m_cur_group_result) {
    // Done at the end, when the nested diagnostics have queued their work too.
    m_cur_group_result->process_worklist(*this);
    // The move leaves m_cur_group_result null, so the next diagnostic starts a new result and the
    // destructor's check passes.
    m_results->append(std::move(m_cur_group_result));
  }
}

void sarif_builder::emit_diagram(const diagram &d) {
  // A diagram belongs to the diagnostic before it, so it is valid only inside a group that already
  // has a result.
  velk_assert(m_cur_group_result);
  auto location = std::make_unique<sarif_location>();
  // The alternative text is the plain form of the message and the canvas is added below as its
  // Markdown form.
  std::unique_ptr<json::object> message = make_multiformat_message_string(d.get_alt_text());
  // The printer's line prefix stays off the canvas rows.
  char *saved_prefix = m_printer->m_prefix;
  m_printer->m_prefix = nullptr;
  // Four leading spaces make Markdown show the rows as a code block, which keeps their alignment.
  d.get_canvas().print_to_printer(*m_printer, "    ");
  make_message_text_escaped(*message, "markdown", pp_current_text(m_printer));
  pp_discard_text(m_printer);
  // Restored only after the text has been taken, so the same pointer goes back and its ownership
  // does not change.
  m_printer->m_prefix = saved_prefix;
  location->set("message", std::move(message));
  m_cur_group_result->add_related_location(std::move(location), *this);
}

// For results finished outside a group, such as buffered ones. As in end_group, queued work is
// done before the array takes over the result.
void sarif_builder::append_result(std::unique_ptr<sarif_result> result) {
  result->process_worklist(*this);
  m_results->append(std::move(result));
}

// A null name is accepted and adds no artifact.
void sarif_builder::set_main_input_filename(const char *name) {
  if (name)
    find_or_make_artifact(name, artifact_role::analysis_target, false);
}

void sarif_builder::add_global_graph(const digraphs::digraph &graph) {
  m_graphs->append(make_sarif_graph(graph, this, nullptr));
}

void sarif_builder::add_graph_for_logical_location(const digraphs::digraph &graph,
                                                   logical_locations::key logical_location) {
  // The graph belongs to the run and not to a result, hence the null.
  std::unique_ptr<json::object> object = make_sarif_graph(graph, this, nullptr);
  get_or_create_properties(*object).set("logicalLocation",
                                        make_minimal_sarif_logical_location(logical_location));
  m_graphs->append(std::move(object));
}

// Builds everything the log says about one diagnostic. The printer must hold the formatted message
// on entry and is empty on return; the caller decides where the result goes.
std::unique_ptr<sarif_result> sarif_builder::build_result_object(const diagnostic_record &record,
                                                                 message_kind orig_kind,
                                                                 unsigned index) {
  auto result = std::make_unique<sarif_result>(index);
  // The name is allocated and freed below. It is null without an option query or when the query
  // has no name for this diagnostic.
  char *option_name = m_context.m_option_query
                          ? m_context.m_option_query->option_name(record.option_id, orig_kind,
                                                                  record.kind)
                          : nullptr;
  if (option_name) {
    json::set_string_member(*result, "ruleId", option_name);
    // True only the first time a name is seen: ten results of one option share a single rule
    // entry, while each of them carries the ruleId.
    if (m_rule_ids.insert(option_name).second) {
      auto rule = std::make_unique<sarif_object>();
      json::set_string_member(*rule, "id", option_name);
      if (char *url = m_context.m_option_query->option_url(record.option_id)) {
        json::set_string_member(*rule, "helpUri", url);
        free(url);
      }
      m_rules->append(std::move(rule));
    }
    free(option_name);
  } else {
    // Uses the kind before any promotion and adds no rule entry, since there is no option to
    // describe.
    json::set_string_member(*result, "ruleId",
                            make_rule_id_for_diagnostic_kind(orig_kind).c_str());
  }
  if (const diagnostic_metadata *metadata = record.metadata) {
    if (metadata->cwe != 0) {
      auto taxa = json::make_json_array();
      auto reference = std::make_unique<sarif_object>();
      json::set_string_member(*reference, "id", std::to_string(metadata->cwe).c_str());
      auto component = std::make_unique<sarif_object>();
      json::set_string_member(*component, "name", "cwe");
      reference->set("toolComponent", std::move(component));
      taxa->append(std::move(reference));
      result->set("taxa", std::move(taxa));
      // Remembered so that flush_to_object can write the taxonomy that this reference needs.
      m_cwe_ids.insert(metadata->cwe);
    }
    if (metadata->add_sarif_properties)
      metadata->add_sarif_properties(*metadata, *result);
  }
  // Uses the final kind: a warning turned into an error has the level "error", although its rule
  // id was made from the original kind.
  if (const char *level = result_level(record.kind))
    json::set_string_member(*result, "level", level);
  // Empties the printer before make_code_flow works with it.
  result->set("message", take_message_from_printer());
  result->set("locations", make_locations_array(*result, record));
  // A path without events gives no code flow: a code flow needs at least
  // one thread flow.
  if (const execution_path *path = record.richloc->get_path())
    if (path->event_count() > 0) {
      auto flows = json::make_json_array();
      flows->append(make_code_flow(*path, *result));
      result->set("codeFlows", std::move(flows));
    }
  if (const diagnostic_metadata *metadata = record.metadata) {
    // Collected first, so that a diagnostic without graphs gets no empty member.
    auto graphs = json::make_json_array();
    for (unsigned i = 0; i < metadata->num_graphs; i++)
      graphs->append(make_sarif_graph(*metadata->graphs[i], this, result.get()));
    if (graphs->size() > 0)
      result->set("graphs", std::move(graphs));
  }
  if (record.richloc->num_fixit_hints() > 0) {
    auto fixes = json::make_json_array();
    // All the hints go into one fix because they are meant to be applied together.
    fixes->append(make_fix_object(*record.richloc));
    result->set("fixes", std::move(fixes));
  }
  return result;
}

namespace {

// "Insert", "Replace" or "Delete" for a single hint, or null.
char *describe_fixit_hint(source_file_cache &cache, const line_map_table *table,
                          const fixit_edit &hint) {
  pretty_printer pp;
  // Built with the length, so the hint's text need not end with a zero byte.
  std::string text(hint.text, hint.length);
  // Equal ends replace nothing, so this is a pure insertion and the source line is not needed.
  if (hint.start == hint.next) {
    pp_print_formatted(&pp, translate("Insert %qs"), text.c_str());
    return checked_strdup(pp_current_text(&pp));
  }
  resolved_location start = expand_location_1(table, hint.start, false);
  resolved_location next = expand_location_1(table, hint.next, false);
  // The old text can be quoted only when both ends are known, lie on the same line of the same
  // file and are in ascending order. Otherwise the fix goes without a description.
  if (!start.file || !next.file || strcmp(start.file, next.file) != 0 ||
      start.line != next.line || start.column == 0 || next.column == 0 ||
      start.column >= next.column)
    return nullptr;
  text_span line = cache.read_line_num(start.file, size_t(start.line));
  // The end may be just past the last byte but no further, which keeps the copy below inside the
  // line. An unreadable line ends here as well.
  if (!line.bytes || next.column - 1 > line.length)
    return nullptr;
  // Columns count bytes from 1 and the end is exclusive: columns 5 and 8 copy 3 bytes from offset
  // 4.
  std::string old_text(line.bytes + start.column - 1, size_t(next.column - start.column));
  if (!text.empty())
    pp_print_formatted(&pp, translate("Replace %qs with %qs"), old_text.c_str(), text.c_str());
  else
    pp_print_formatted(&pp, translate("Delete %qs"), old_text.c_str());
  return checked_strdup(pp_current_text(&pp));
}

} // namespace

namespace {

// Indexed by the numbers in event_meaning, so the order must follow them. Slot 0 is null and
// stands for no information; make_code_flow checks the ranges 0 to 13, 0 to 6 and 0 to 2 before it
// reads the three tables.
const char *const event_verb_names[] = {nullptr,   "acquire", "release", "enter", "exit",
                                        "call",    "return",  "branch",  "danger", "throw",
                                        "catch",   "unwind",  "setjmp",  "longjmp"};
const char *const event_noun_names[] = {nullptr,  "taint", "sensitive", "function",
                                        "lock",   "memory", "resource"};
const char *const event_property_names[] = {nullptr, "true", "false"};

} // namespace

// Works in two passes. The first gives each event an empty object in the flow of its thread and
// notes its place; the second fills the objects in. Descriptions are printed in the second pass,
// so they can link to later events as well as earlier ones.
std::unique_ptr<json::object> sarif_builder::make_code_flow(const execution_path &path,
                                                            sarif_result &result) {
  auto code_flow = std::make_unique<sarif_object>();
  auto thread_flows = json::make_json_array();
  // Maps a thread to the index of its flow and to the array of its locations, in which the flow's
  // JSON keeps ownership.
  std::map<int, std::pair<unsigned, json::array *>> threads;
  std::vector<json::object *> event_locations;
  sarif_code_flow_state state{result.m_result_index, {}};
  for (unsigned i = 0; i < path.event_count(); i++) {
    int thread_id = path.event_at(i).thread_id();
    auto found = threads.find(thread_id);
    if (found == threads.end()) {
      auto thread_flow = std::make_unique<sarif_object>();
      char *name = path.thread_at(thread_id).name(m_printer);
      // SARIF thread flows are told apart by id, so the member is written even for a thread
      // without a name.
      json::set_string_member(*thread_flow, "id", name ? name : "");
      free(name);
      auto locations = json::make_json_array();
      json::array *raw = locations.get();
      thread_flow->set("locations", std::move(locations));
      // The size is read before the append below, so it is the new flow's own index.
      found = threads.emplace(thread_id, std::make_pair(unsigned(thread_flows->size()), raw)).first;
      thread_flows->append(std::move(thread_flow));
    }
    auto location = std::make_unique<sarif_object>();
    // Events of threads A, B, A get the places (0, 0), (1, 0) and (0, 1). The place must be noted
    // before the append, while the size still equals the new index.
    state.event_places.emplace_back(found->second.first, unsigned(found->second.second->size()));
    event_locations.push_back(location.get());
    found->second.second->append(std::move(location));
  }
  // Visible to the token printer while descriptions are printed. It points to a local object, so
  // it must be cleared before this method returns.
  m_cur_code_flow = &state;
  const logical_locations::manager *manager = event_logical_location_manager(m_context, path);
  for (unsigned i = 0; i < path.event_count(); i++) {
    const path_event &event = path.event_at(i);
    json::object &flow_location = *event_locations[i];
    // The state graph goes under the location's properties, which come
    // first in a thread-flow location; the producer's detail is asked for
    // since a log reader has no other way to get it.
    if (m_options.m_state_graph)
      if (std::unique_ptr<digraphs::digraph> state{event.make_state_graph(true)})
        get_or_create_properties(flow_location)
            .set("velk/diagnostics/paths/event/state_graph",
                 make_sarif_graph(*state, this, &result));
    auto location = std::make_unique<sarif_location>();
    // An event without a usable place still gets its location object, just without this member.
    if (std::unique_ptr<json::object> physical =
            make_physical_location(event.location(), artifact_role::traced_file, 0))
      location->set("physicalLocation", std::move(physical));
    // Needs both a key and a manager that can explain it.
    if (logical_locations::key key = event.logical_location(); key && manager) {
      auto logical = json::make_json_array();
      logical->append(make_minimal_sarif_logical_location(key, *manager));
      location->set("logicalLocations", std::move(logical));
    }
    // A copy keeps the settings while the description stays out of the builder's own printer. The
    // caller owns it, hence the delete.
    pretty_printer *pp = m_printer->make_copy();
    event.print_description(pp);
    location->set("message", make_message_object(pp_current_text(pp)));
    delete pp;
    // Queued on the result and done when its worklist runs. The location is passed by reference
    // before the move below; moving the pointer does not change the object's address.
    queue_include_chain_work(result, *location, event.location());
    flow_location.set("location", std::move(location));
    event_meaning meaning = event.meaning();
    // The values index the name tables without further checks.
    velk_assert(meaning.verb >= 0 && meaning.verb <= 13);
    velk_assert(meaning.noun >= 0 && meaning.noun <= 6);
    velk_assert(meaning.property >= 0 && meaning.property <= 2);
    // Zero means unknown in all three parts; if all are zero the member is left out and not
    // written as an empty array.
    if (meaning.verb || meaning.noun || meaning.property) {
      auto kinds = json::make_json_array();
      if (meaning.verb)
        kinds->append_string(event_verb_names[meaning.verb]);
      if (meaning.noun)
        kinds->append_string(event_noun_names[meaning.noun]);
      if (meaning.property)
        kinds->append_string(event_property_names[meaning.property]);
      flow_location.set("kinds", std::move(kinds));
    }
    json::set_integer_member(flow_location, "nestingLevel", event.stack_depth());
    // Counted from 1 over all threads, so a reader can restore the order of events that were split
    // into separate flows.
    json::set_integer_member(flow_location, "executionOrder", long(i) + 1);
  }
  m_cur_code_flow = nullptr;
  code_flow->set("threadFlows", std::move(thread_flows));
  return code_flow;
}

// Writes the hints as replacements in a single artifact change, which names the file of the
// primary location.
std::unique_ptr<json::object> sarif_builder::make_fix_object(const rich_loc &richloc) {
  auto fix = std::make_unique<sarif_object>();
  auto change = std::make_unique<sarif_object>();
  resolved_location primary = expand_location_1(m_line_maps, richloc.get_loc(), false);
  change->set("artifactLocation", make_artifact_location(primary.file ? primary.file : ""));
  auto replacements = json::make_json_array();
  for (int i = 0; i < richloc.num_fixit_hints(); i++) {
    const fixit_edit &hint = richloc.fixit_at(i);
    resolved_location start = expand_location_1(m_line_maps, hint.start, false);
    resolved_location next = expand_location_1(m_line_maps, hint.next, false);
    auto replacement = std::make_unique<sarif_object>();
    auto region = std::make_unique<sarif_object>();
    // A region from START up to, but not including, NEXT. An insertion therefore has an empty
    // region, and a deletion has a region with empty inserted text.
    json::set_integer_member(*region, "startLine", start.line);
    json::set_integer_member(*region, "startColumn",
                             convert_column(start.file, start.line, start.column));
    if (next.line != start.line)
      json::set_integer_member(*region, "endLine", next.line);
    json::set_integer_member(*region, "endColumn",
                             convert_column(next.file, next.line, next.column));
    replacement->set("deletedRegion", std::move(region));
    auto content = std::make_unique<sarif_object>();
    // The length is passed along because the hint's text need not end with a zero byte.
    content->set("text", std::make_unique<json::string>(hint.text, hint.length));
    replacement->set("insertedContent", std::move(content));
    replacements->append(std::move(replacement));
  }
  change->set("replacements", std::move(replacements));
  auto changes = json::make_json_array();
  changes->append(std::move(change));
  fix->set("artifactChanges", std::move(changes));
  // The description names one edit, so it would mislead for a fix made of several.
  if (richloc.num_fixit_hints() == 1) {
    if (char *description =
            describe_fixit_hint(m_context.get_file_cache(), m_line_maps, richloc.fixit_at(0))) {
      fix->set("description", make_message_object(description));
      free(description);
    }
  }
  return fix;
}

// Null arguments leave out their members. FULL_NAME and URL must be allocated, as they are freed
// here; NAME and VERSION remain the caller's.
void sarif_builder::add_tool_component_version(json::object &component, const char *name,
                                               char *full_name, const char *version, char *url) {
  if (name)
    json::set_string_member(component, "name", name);
  if (full_name)
    json::set_string_member(component, "fullName", full_name);
  if (version)
    json::set_string_member(component, "version", version);
  if (url)
    json::set_string_member(component, "informationUri", url);
  free(full_name);
  free(url);
}

// Assembles the log and moves the collected arrays out of the builder, so it can be called once
// and nothing may be reported afterwards. End the open group first: a result still held there is
// not in m_results.
std::unique_ptr<json::object> sarif_builder::flush_to_object() {
  if (log_writer *logger = m_context.get_logger())
    logger->log_line("diagnostics::sarif_builder::flush_to_object");
  auto_inc_log_depth depth(m_context.get_logger());

  // Only ever clears the flag, so a failure noted for an internal error stays. Warnings alone
  // leave the run successful, but those counted as werror do not.
  if (m_context.diagnostic_count(message_kind::fatal) > 0 ||
      m_context.diagnostic_count(message_kind::error) > 0 ||
      m_context.diagnostic_count(message_kind::sorry) > 0 ||
      m_context.diagnostic_count(message_kind::werror) > 0)
    m_success = false;
  json::set_bool_member(*m_invocation, "executionSuccessful", m_success);
  // Written even when empty.
  m_invocation->set("toolExecutionNotifications", std::move(m_notifications));
  const client_data_hooks *hooks = m_context.m_client_data_hooks;
  if (hooks)
    hooks->add_sarif_invocation_properties(*m_invocation);
  // Taken after the client's hook, so the time the hook needs is counted in.
  json::set_string_member(*m_invocation, "endTimeUtc", make_utc_timestamp().c_str());

  auto log = std::make_unique<sarif_object>();
  json::set_string_member(*log, "$schema", sarif_version_schema(m_options.m_version));
  json::set_string_member(*log, "version", sarif_version_text(m_options.m_version));

  auto tool = std::make_unique<sarif_object>();
  auto driver = std::make_unique<sarif_object>();
  const client_version_info *info = hooks ? hooks->get_any_version_info() : nullptr;
  // SARIF requires the driver's name: without the client's, the program's.
  const char *name = info && info->get_tool_name() ? info->get_tool_name() : nullptr;
  if (!name)
    name = program_name ? program_name : "velk";
  add_tool_component_version(*driver, name, info ? info->maybe_make_full_name() : nullptr,
                             info ? info->get_version_string() : nullptr,
                             info ? info->maybe_make_version_url() : nullptr);
  driver->set("rules", std::move(m_rules));
  tool->set("driver", std::move(driver));
  if (info) {
    // Gathers one component per plugin. With no plugins the array stays empty and the member is
    // left out.
    struct visitor : client_version_info::plugin_visitor {
      std::unique_ptr<json::array> extensions = json::make_json_array();
      void on_plugin(const char *plugin_name, const char *full_name,
                     const char *version) override {
        auto component = std::make_unique<sarif_object>();
        if (plugin_name)
          json::set_string_member(*component, "name", plugin_name);
        if (full_name)
          json::set_string_member(*component, "fullName", full_name);
        if (version)
          json::set_string_member(*component, "version", version);
        extensions->append(std::move(component));
      }
    } plugins;
    info->for_each_plugin(plugins);
    if (plugins.extensions->size() > 0)
      tool->set("extensions", std::move(plugins.extensions));
  }

  auto run = std::make_unique<sarif_object>();
  run->set("tool", std::move(tool));
  // Written only if a result cited a CWE entry, and then with just the cited ids.
  if (!m_cwe_ids.empty()) {
    auto taxonomy = std::make_unique<sarif_object>();
    json::set_string_member(*taxonomy, "name", "CWE");
    json::set_string_member(*taxonomy, "version", "4.7");
    json::set_string_member(*taxonomy, "organization", "MITRE");
    taxonomy->set("shortDescription",
                  make_multiformat_message_string("The MITRE Common Weakness Enumeration"));
    auto taxa = json::make_json_array();
    for (unsigned id : m_cwe_ids) {
      auto taxon = std::make_unique<sarif_object>();
      json::set_string_member(*taxon, "id", std::to_string(id).c_str());
      std::string url = "https://cwe.mitre.org/data/definitions/" + std::to_string(id) + ".html";
      json::set_string_member(*taxon, "helpUri", url.c_str());
      taxa->append(std::move(taxon));
    }
    taxonomy->set("taxa", std::move(taxa));
    auto taxonomies = json::make_json_array();
    taxonomies->append(std::move(taxonomy));
    run->set("taxonomies", std::move(taxonomies));
  }
  auto invocations = json::make_json_array();
  invocations->append(std::move(m_invocation));
  run->set("invocations", std::move(invocations));
  // Every column of the log counts UTF-16 code units (convert_column),
  // whatever unit the text output uses.
  json::set_string_member(*run, "columnKind", "utf16CodeUnits");
  if (m_seen_relative_path) {
    auto base_ids = json::make_json_object();
    auto pwd = json::make_json_object();
    if (const char *cwd = current_dir()) {
      std::string uri = "file://" + percent_encode_uri(cwd);
      if (uri.back() != '/')
        uri += '/';
      json::set_string_member(*pwd, "uri", uri.c_str());
    }
    // Added even if the current directory is unknown; the entry then has no uri.
    base_ids->set("PWD", std::move(pwd));
    run->set("originalUriBaseIds", std::move(base_ids));
  }
  // Comes after the steps above, some of which make artifact locations, and takes every artifact
  // registered so far.
  auto artifacts = json::make_json_array();
  // Indexed by bit number, so the order and the loop limit of 5 must follow the role bits. A mask
  // of 17, bits 0 and 4, gives "analysisTarget" and "tracedFile".
  static const char *const role_names[] = {"analysisTarget", "debugOutputFile", "resultFile",
                                           "scannedFile", "tracedFile"};
  for (std::unique_ptr<sarif_artifact> &artifact : m_artifacts) {
    if (artifact->embed_contents()) {
      text_span content = m_context.get_file_cache().file_content(artifact->get_filename().c_str());
      // JSON text has to be Unicode, so a file that cannot be read or is not valid UTF-8 is listed
      // without its contents.
      if (content.bytes && is_valid_utf8(content.bytes, size_t(content.length))) {
        auto contents = std::make_unique<sarif_object>();
        contents->set("text", std::make_unique<json::string>(content.bytes,
                                                             size_t(content.length)));
        artifact->set("contents", std::move(contents));
      }
    }
    if (artifact->roles()) {
      auto roles = json::make_json_array();
      for (unsigned bit = 0; bit < 5; bit++)
        if (artifact->roles() & (1u << bit))
          roles->append_string(role_names[bit]);
      artifact->set("roles", std::move(roles));
    }
    artifacts->append(std::move(artifact));
  }
  // The moves left null pointers in the list; clearing it together with the index keeps later
  // lookups from finding them.
  m_artifacts.clear();
  m_artifact_index.clear();
  run->set("artifacts", std::move(artifacts));
  run->set("results", std::move(m_results));
  if (m_logical_locations->size() > 0) {
    // The array is complete by now, so its positions are final and can be written into the
    // elements.
    for (size_t i = 0; i < m_logical_locations->size(); i++)
      json::set_integer_member(*const_cast<json::object *>((*m_logical_locations)[i]->as_object()),
                               "index", long(i));
    run->set("logicalLocations", std::move(m_logical_locations));
  }
  if (m_graphs->size() > 0)
    run->set("graphs", std::move(m_graphs));
  auto runs = json::make_json_array();
  runs->append(std::move(run));
  log->set("runs", std::move(runs));
  return log;
}

// Gives false if writing fails. The builder's data is used up either way, so a failed write cannot
// be repeated from the same builder.
bool sarif_builder::flush_to_file(FILE *out) {
  if (log_writer *logger = m_context.get_logger())
    logger->log_line("diagnostics::sarif_builder::flush_to_file");
  auto_inc_log_depth depth(m_context.get_logger());
  std::unique_ptr<json::object> log = flush_to_object();
  return m_serialization->write_log(out, *log);
}

} // namespace diagnostics
