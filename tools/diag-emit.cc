// diag-emit: a test tool that reports diagnostics through the diagnostics
// library from its command line, so that tests can check the exact lines,
// colours, links, call log and exit statuses.
//
//   diag-emit [OPTION...] ACTION...
//
// Options (before the first action):
//   --name=NAME          the program name (default: argv[0] after its last '/')
//   --color=RULE         never, always, auto or default (the default)
//   --urls=RULE          never, always, auto or default (the default)
//   --urlify=TEXT=URL    quoted TEXT gets URL (may be repeated)
//   --no-init            report without initialising the context
//   --frames=F;F;...     internal errors walk these frames instead of the
//                        stack; F is PC:FILE:LINE:FUNCTION, "-" for none,
//                        or error:MESSAGE:NUMBER for the error printer
//   --errno=N            errno before each report (for %m)
//   --max-errors=N, --werror, --fatal-errors, --report-bug, --save-argv,
//   --abort-on-error     context settings a client's options would make
//   --reenter=KIND       the urlifier reports a KIND diagnostic while a report
//                        is printing, when it is asked about "reenter"
//   --at-exit=KIND       an exit handler reports a KIND diagnostic
//   --line-map=FILE      the line-map table described in FILE (see
//                        diagnostics/locations/line-map-builder.h); a file named by a
//                        location and not described gets a map of its own
//   --show-column, --column-unit=byte|display, --column-origin=N,
//   --tabstop=N          the column settings a client's options would make
//   --input-charset=NAME, --skip-bom
//                        the file cache reads every file in charset NAME
//   --changes            the context collects fix-its in a change set
//   --diff               ... and its unified diff goes to standard output at
//                        the end (nothing when the set is invalid)
//   --dump-richloc       each located report also writes its ranges, labels
//                        and fix-its, expanded, to standard output
//
// Actions: @error, @error_at=LOC, @warning[=OPT], @warning_at=LOC, @inform[=LOC],
// @fatal[=LOC], @ice, @ice_nobt, @assert, @notice, @finish, each followed by a
// format and its arguments up to the next word starting with '@'.  Arguments
// are texts with the escapes \t, \n, \\ and \xNN; the format says how each is
// passed: integers for d i u o x c (c also takes a one-byte text), "1,2,3"
// for %Z, "a,b" for %e (a quoted list), texts for s B r {.  @alloc=N asks the
// support library's checked allocator for N bytes (a size no allocator gives
// ends the run as out of memory), @exit=N calls exit(N), @raise=N raises
// signal N.
//
// A LOC is a number, FILE:LINE:COL, FILE:LINE:COL-LINE:COL (a range whose
// caret is its start) or macro:NAME:TOKEN.  Between a located action and its
// format, words starting with '+' add to its rich location:
//   +range=LOC[-LINE:COL]   a further range     +label=TEXT  label of the last range
//   +insert=LOC=TEXT        insert before LOC   +remove=FILE:L:C-L:C
//   +replace=FILE:L:C-L:C=TEXT                  (the range's columns inclusive)
//   +fixit=LOC,LOC=TEXT     a hint from a start to a next location
//   +impossible, +no-auto-apply, +column=N      the rich location's flags

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/locations/changes.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/format.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "diagnostics/locations/text-span.h"
#include "support/alloc.h"
#include "tools/diag-outputs.h"

// Source printing and execution paths (diag-emit-source.cc).
bool source_printing_option(const char *arg);
void apply_source_printing_options(diagnostics::context &dc);
bool source_printing_modifier(rich_loc &richloc, const std::string &key, const std::string &value,
                              source_loc (*parse_loc)(const std::string &));
void after_rich_report(rich_loc &richloc, diagnostics::message_kind kind);
// Graph files and rules for the structured outputs (diag-emit-graphs.cc).
bool graph_file_option(const char *arg);
void apply_graph_file_options(diagnostics::context &dc);
bool graph_file_modifier(const std::string &key, const std::string &value);
// The metadata of BASE (or none) with the rules and graph files of the
// report's modifiers added.
const diagnostics::diagnostic_metadata *
graph_file_metadata(const diagnostics::diagnostic_metadata *base);

namespace {

struct quoted_url {
  std::string text, url;
};

class test_urlifier : public urlifier {
public:
  std::vector<quoted_url> m_urls;
  std::string m_reenter_kind;
  char *url_for_quoted_text(const char *text, size_t length) const override;
};

std::vector<std::string> frame_specs;
line_map_builder *builder = nullptr;
bool dump_richloc = false;
std::string input_charset;
std::string at_exit_kind;
int errno_value = 0;

// Everything an argument may point at lives here until exit.
std::vector<std::string *> kept_texts;
std::vector<std::vector<int> *> kept_arrays;

std::string unescape(const char *text) {
  std::string out;
  for (const char *p = text; *p; p++) {
    if (*p != '\\' || !p[1]) {
      out += *p;
      continue;
    }
    p++;
    switch (*p) {
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'x': {
      char digits[3] = {p[1], p[1] ? p[2] : '\0', '\0'};
      out += char(strtoul(digits, nullptr, 16));
      p += 2;
      break;
    }
    default:
      out += *p;
    }
  }
  return out;
}

const char *keep(const std::string &text) {
  kept_texts.push_back(new std::string(text));
  return kept_texts.back()->c_str();
}

// The variadic slots of one call.  Every slot is passed as a 64-bit word;
// an int read from such a slot gets its low half on the targets this tool
// runs on.
struct call_args {
  uint64_t slot[12] = {};
  int count = 0;
  void push(uint64_t value) {
    if (count < 12)
      slot[count++] = value;
  }
  void push_pointer(const void *p) { push(reinterpret_cast<uintptr_t>(p)); }
};

void fail(const char *message, const char *what) {
  fprintf(stderr, "diag-emit: %s: %s\n", message, what);
  exit(2);
}

// Converts the arguments by the directives of FORMAT.
call_args convert_args(const char *format, char **args, int nargs) {
  call_args out;
  int next = 0;
  auto take = [&]() -> std::string {
    if (next >= nargs)
      fail("missing argument for", format);
    return unescape(args[next++]);
  };
  for (const char *p = format; *p; p++) {
    if (*p != '%')
      continue;
    p++;
    if (strchr("%<>'Rm}", *p))
      continue;
    while (*p >= '0' && *p <= '9')
      p++;
    if (*p == '$')
      p++;
    while (*p && strchr("qwlzt+#", *p))
      p++;
    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
      out.push(uint64_t(strtoll(take().c_str(), nullptr, 0)));
      break;
    case 'c': {
      std::string value = take();
      out.push(value.size() == 1 ? uint64_t(uint8_t(value[0]))
                                 : uint64_t(strtoll(value.c_str(), nullptr, 0)));
      break;
    }
    case 's':
    case 'r':
    case '{':
      out.push_pointer(keep(take()));
      break;
    case '.': {
      p++;
      if (*p == '*') {
        out.push(uint64_t(strtoll(take().c_str(), nullptr, 0)));
        while (*p && *p != 's')
          p++;
      } else {
        while (*p >= '0' && *p <= '9')
          p++;
      }
      out.push_pointer(keep(take()));
      break;
    }
    case 'B': {
      const char *bytes = keep(take());
      auto *span = new text_span{bytes, int32_t(strlen(bytes))};
      out.push_pointer(span);
      break;
    }
    case 'Z': {
      auto *values = new std::vector<int>;
      std::string list = take();
      for (const char *q = list.c_str(); *q;) {
        char *end;
        values->push_back(int(strtol(q, &end, 10)));
        q = *end == ',' ? end + 1 : end;
      }
      kept_arrays.push_back(values);
      out.push_pointer(values->data());
      out.push(values->size());
      break;
    }
    case '@': {
      auto *values = new std::vector<int>{int(strtol(take().c_str(), nullptr, 10))};
      kept_arrays.push_back(values);
      out.push_pointer(values->data());
      break;
    }
    case 'e': {
      std::string list = take();
      auto *texts = new std::vector<const char *>;
      size_t start = 0;
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
          comma = list.size();
        texts->push_back(keep(list.substr(start, comma - start)));
        start = comma + 1;
      }
      out.push_pointer(new quoted_list_element(texts->data(), unsigned(texts->size())));
      break;
    }
    default:
      fail("directive not supported by this tool in", format);
    }
  }
  return out;
}

#define SLOTS(a) a.slot[0], a.slot[1], a.slot[2], a.slot[3], a.slot[4], a.slot[5], a.slot[6], \
                 a.slot[7], a.slot[8], a.slot[9], a.slot[10], a.slot[11]

source_loc number_after(const std::string &action, source_loc fallback) {
  size_t eq = action.find('=');
  return eq == std::string::npos ? fallback : strtoull(action.c_str() + eq + 1, nullptr, 0);
}

bool numeric(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789xXabcdefABCDEF") == std::string::npos &&
         isdigit(static_cast<unsigned char>(text[0]));
}

source_loc parse_loc(const std::string &text) {
  if (numeric(text))
    return strtoull(text.c_str(), nullptr, 0);
  std::string error;
  source_loc loc;
  if (!builder->parse_location(text, &loc, &error))
    fail("bad location", error.c_str());
  return loc;
}

// FILE:L:C-L:C as a start and the location after its last column.
void parse_columns(const std::string &text, source_loc *start, source_loc *next) {
  std::string error;
  source_loc finish;
  if (!builder->parse_location(text, start, &error, &finish))
    fail("bad range", error.c_str());
  // One column further in the finish's map.
  resolved_location at = expand_location_1(builder->table(), finish, false);
  std::string file = at.file ? at.file : "";
  *next = builder->location(file, at.line, at.column + 1);
  if (!*next)
    fail("bad range", text.c_str());
}

// Splits "HEAD=TEXT" at the last '=' that follows the head's location.
void split_text(const std::string &value, std::string *head, std::string *text) {
  size_t eq = value.find('=');
  if (eq == std::string::npos)
    fail("expected =TEXT in", value.c_str());
  *head = value.substr(0, eq);
  *text = unescape(value.substr(eq + 1).c_str());
}

const range_label *make_label(const std::string &word) {
  if (word.rfind("+label=", 0) != 0)
    return nullptr;
  return new text_range_label(keep(unescape(word.c_str() + 7)));
}

// LABEL is the label that follows WORD, for a range.
void add_modifier(rich_loc &richloc, const std::string &word, const range_label *label) {
  std::string key = word.substr(1, word.find('=') - 1);
  std::string value = word.find('=') == std::string::npos ? "" : word.substr(word.find('=') + 1);
  std::string head, text;
  source_loc start, next;
  if (key == "range") {
    richloc.add_range(parse_loc(value), range_display_kind::without_caret, label);
  } else if (key == "label") {
    // Taken with the range before it.
  } else if (key == "insert") {
    split_text(value, &head, &text);
    start = parse_loc(head);
    richloc.add_fixit(start, start, text.data(), text.size());
  } else if (key == "replace") {
    split_text(value, &head, &text);
    parse_columns(head, &start, &next);
    richloc.add_fixit(start, next, text.data(), text.size());
  } else if (key == "remove") {
    parse_columns(value, &start, &next);
    richloc.add_fixit(start, next, "", 0);
  } else if (key == "fixit") {
    split_text(value, &head, &text);
    size_t comma = head.find(',');
    if (comma == std::string::npos)
      fail("expected START,NEXT in", word.c_str());
    richloc.add_fixit(parse_loc(head.substr(0, comma)), parse_loc(head.substr(comma + 1)),
                      text.data(), text.size());
  } else if (key == "impossible") {
    richloc.seen_impossible_fixit = true;
  } else if (key == "no-auto-apply") {
    richloc.fixits_cannot_be_auto_applied = true;
  } else if (key == "column") {
    richloc.set_column_override(atoi(value.c_str()));
  } else if (!source_printing_modifier(richloc, key, value, parse_loc) &&
             !diag_outputs::handle_modifier(richloc, key, value) &&
             !graph_file_modifier(key, value)) {
    fail("unknown modifier", word.c_str());
  }
}

std::string expanded_text(const line_map_table *table, source_loc loc, location_aspect aspect) {
  resolved_location at = expand_location_1(table, loc, false, aspect);
  return std::string(at.file ? at.file : "(none)") + ":" + std::to_string(at.line) + ":" +
         std::to_string(at.column);
}

void print_richloc(rich_loc &richloc) {
  const line_map_table *table = richloc.get_line_table();
  for (int i = 0; i < richloc.num_ranges(); i++) {
    const loc_range &range = richloc.range_at(i);
    printf("range %d: caret %s start %s finish %s", i,
           expanded_text(table, range.location, location_aspect::caret).c_str(),
           expanded_text(table, range.location, location_aspect::start).c_str(),
           expanded_text(table, range.location, location_aspect::finish).c_str());
    if (range.label) {
      char *text = range.label->get_text(unsigned(i));
      printf(" label \"%s\"", text);
      free(text);
    }
    putchar('\n');
  }
  fflush(stdout);
}

void report_rich(rich_loc &richloc, diagnostics::message_kind kind, const char *format, ...) {
  diagnostics::context &dc = *diagnostics::global_dc;
  va_list ap;
  va_start(ap, format);
  dc.begin_group();
  dc.diagnostic_impl(&richloc, graph_file_metadata(diag_outputs::take_metadata()),
                     diag_outputs::take_option_id(), format, &ap, kind);
  dc.end_group();
  diag_outputs::end_report();
  va_end(ap);
}

// A located action with a rich location: "@KIND=LOC", its '+' modifiers, its
// format and arguments.
void run_rich_action(const std::string &kind, const std::string &where,
                     const std::vector<std::string> &modifiers, const char *format, char **args,
                     int nargs) {
  diagnostics::message_kind message_kind;
  if (kind == "error_at")
    message_kind = diagnostics::message_kind::error;
  else if (kind == "warning_at")
    message_kind = diagnostics::message_kind::warning;
  else if (kind == "inform")
    message_kind = diagnostics::message_kind::note;
  else
    fail("no rich location for action", kind.c_str());
  source_loc loc = parse_loc(where);
  rich_loc richloc(builder->table(), loc, modifiers.empty() ? nullptr : make_label(modifiers[0]));
  for (size_t i = 1; i < modifiers.size(); i++)
    if (modifiers[i].rfind("+label=", 0) == 0 && modifiers[i - 1].rfind("+range=", 0) != 0)
      fail("a label follows the location or a range:", modifiers[i].c_str());
  for (size_t i = 0; i < modifiers.size(); i++)
    add_modifier(richloc, modifiers[i],
                 i + 1 < modifiers.size() ? make_label(modifiers[i + 1]) : nullptr);
  builder->table();
  if (dump_richloc)
    print_richloc(richloc);
  call_args a = convert_args(format, args, nargs);
  errno = errno_value;
  report_rich(richloc, message_kind, format, SLOTS(a));
  after_rich_report(richloc, message_kind);
}

// Runs one action: "@KIND[=N]" with its format and arguments.
void run_action(const std::string &action, const char *format, char **args, int nargs) {
  std::string kind = action.substr(1, action.find('=') - 1);
  if (diag_outputs::run_action(kind, action.substr(action.find('=') + 1)))
    return;
  if (kind == "finish") {
    diagnostics::global_dc->finish();
    return;
  }
  if (kind == "assert")
    assertion_failure(__FILE__, __LINE__, "run_action");
  if (kind == "alloc") {
    free(checked_malloc(size_t(number_after(action, 0))));
    return;
  }
  if (kind == "exit")
    exit(int(number_after(action, 0)));
  if (kind == "raise") {
    raise(int(number_after(action, 0)));
    return;
  }
  if (!format)
    fail("missing format for", action.c_str());
  call_args a = convert_args(format, args, nargs);
  errno = errno_value;
  if (kind == "error")
    error(format, SLOTS(a));
  else if (kind == "error_at")
    error_at(number_after(action, 0), format, SLOTS(a));
  else if (kind == "warning")
    warning(int(number_after(action, 0)), format, SLOTS(a));
  else if (kind == "warning_at")
    warning_at(number_after(action, 0), 0, format, SLOTS(a));
  else if (kind == "inform")
    inform(number_after(action, 0), format, SLOTS(a));
  else if (kind == "fatal")
    fatal_error(number_after(action, 0), format, SLOTS(a));
  else if (kind == "ice")
    internal_error(format, SLOTS(a));
  else if (kind == "ice_nobt")
    internal_error_no_backtrace(format, SLOTS(a));
  else if (kind == "notice")
    print_notice(stderr, format, SLOTS(a));
  else
    fail("unknown action", action.c_str());
}

void report_kind(const std::string &kind, const char *message) {
  if (kind == "error")
    error("%s", message);
  else if (kind == "warning")
    warning(0, "%s", message);
  else if (kind == "note")
    inform(UNKNOWN_LOCATION, "%s", message);
  else if (kind == "fatal")
    fatal_error(UNKNOWN_LOCATION, "%s", message);
  else if (kind == "ice")
    internal_error("%s", message);
  else
    fail("unknown kind", kind.c_str());
}

char *test_urlifier::url_for_quoted_text(const char *text, size_t length) const {
  std::string quoted(text, length);
  if (!m_reenter_kind.empty() && quoted == "reenter")
    report_kind(m_reenter_kind, "reported while reporting");
  for (const quoted_url &entry : m_urls)
    if (entry.text == quoted)
      return strdup(entry.url.c_str());
  return nullptr;
}

// Feeds the frames of --frames to the frame printer, as the stack walk
// would, until the printer asks to stop.
void walk_given_frames(int, backtrace_frame_fn frame, backtrace_error_fn error, void *data) {
  for (const std::string &spec : frame_specs) {
    if (spec.rfind("error:", 0) == 0) {
      // error:MESSAGE:NUMBER goes to the error printer.
      size_t colon = spec.rfind(':');
      error(data, spec.substr(6, colon - 6).c_str(), atoi(spec.c_str() + colon + 1));
      continue;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
      size_t colon = spec.find(':', start);
      if (colon == std::string::npos)
        fail("bad frame", spec.c_str());
      fields.push_back(spec.substr(start, colon - start));
      start = colon + 1;
    }
    fields.push_back(spec.substr(start));
    const char *file = fields[1] == "-" ? nullptr : fields[1].c_str();
    const char *function = fields[3] == "-" ? nullptr : fields[3].c_str();
    if (frame(data, uintptr_t(strtoull(fields[0].c_str(), nullptr, 0)), file,
              atoi(fields[2].c_str()), function))
      return;
  }
}

void report_at_exit() { report_kind(at_exit_kind, "reported at exit"); }

int parse_rule(const char *value) {
  if (strcmp(value, "never") == 0)
    return DIAGNOSTICS_COLOR_NO;
  if (strcmp(value, "always") == 0)
    return DIAGNOSTICS_COLOR_YES;
  if (strcmp(value, "auto") == 0)
    return DIAGNOSTICS_COLOR_AUTO;
  if (strcmp(value, "default") == 0)
    return DIAGNOSTICS_COLOR_DEFAULT;
  fail("bad rule", value);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const char *slash = strrchr(argv[0], '/');
  program_name = slash ? slash + 1 : argv[0];
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  init_quote_characters();

  int color_rule = DIAGNOSTICS_COLOR_DEFAULT, url_rule = DIAGNOSTICS_URL_DEFAULT;
  bool init = true, werror = false, fatal_errors = false, report_bug = false, save_argv = false;
  bool abort_on_error = false;
  unsigned max_errors = 0;
  auto *urls = new test_urlifier();
  builder = new line_map_builder();
  bool show_column = false, skip_bom = false, changes = false, diff = false;
  column_unit unit = column_unit::display;
  int origin = 1, tabstop = 8;
  int i = 1;
  for (; i < argc && (strncmp(argv[i], "--", 2) == 0 || strncmp(argv[i], "-f", 2) == 0); i++) {
    const char *arg = argv[i];
    const char *value = strchr(arg, '=');
    value = value ? value + 1 : "";
    if (strncmp(arg, "--name=", 7) == 0)
      program_name = value;
    else if (strncmp(arg, "--color=", 8) == 0)
      color_rule = parse_rule(value);
    else if (strncmp(arg, "--urls=", 7) == 0)
      url_rule = parse_rule(value);
    else if (strncmp(arg, "--urlify=", 9) == 0) {
      const char *eq = strchr(value, '=');
      if (!eq)
        fail("bad --urlify", arg);
      urls->m_urls.push_back({std::string(value, eq), eq + 1});
    } else if (strcmp(arg, "--no-init") == 0)
      init = false;
    else if (strncmp(arg, "--frames=", 9) == 0) {
      std::string list = value;
      size_t start = 0;
      while (start < list.size()) {
        size_t semi = list.find(';', start);
        if (semi == std::string::npos)
          semi = list.size();
        frame_specs.push_back(list.substr(start, semi - start));
        start = semi + 1;
      }
      internal_error_backtrace_walker = walk_given_frames;
    } else if (strncmp(arg, "--errno=", 8) == 0)
      errno_value = atoi(value);
    else if (strncmp(arg, "--max-errors=", 13) == 0)
      max_errors = unsigned(atoi(value));
    else if (strcmp(arg, "--werror") == 0)
      werror = true;
    else if (strcmp(arg, "--fatal-errors") == 0)
      fatal_errors = true;
    else if (strcmp(arg, "--report-bug") == 0)
      report_bug = true;
    else if (strcmp(arg, "--abort-on-error") == 0)
      abort_on_error = true;
    else if (strcmp(arg, "--save-argv") == 0)
      save_argv = true;
    else if (strncmp(arg, "--line-map=", 11) == 0) {
      FILE *in = fopen(value, "r");
      if (!in)
        fail("cannot read", value);
      std::string text;
      for (int c; (c = fgetc(in)) != EOF;)
        text += char(c);
      fclose(in);
      std::string error;
      if (!builder->parse(text, &error))
        fail("bad line map", error.c_str());
    } else if (strcmp(arg, "--show-column") == 0)
      show_column = true;
    else if (strncmp(arg, "--column-unit=", 14) == 0) {
      if (strcmp(value, "byte") == 0)
        unit = column_unit::byte;
      else if (strcmp(value, "display") == 0)
        unit = column_unit::display;
      else
        fail("bad column unit", value);
    } else if (strncmp(arg, "--column-origin=", 16) == 0)
      origin = atoi(value);
    else if (strncmp(arg, "--tabstop=", 10) == 0)
      tabstop = atoi(value);
    else if (strncmp(arg, "--input-charset=", 16) == 0)
      input_charset = value;
    else if (strcmp(arg, "--skip-bom") == 0)
      skip_bom = true;
    else if (strcmp(arg, "--changes") == 0)
      changes = true;
    else if (strcmp(arg, "--diff") == 0)
      changes = diff = true;
    else if (strcmp(arg, "--dump-richloc") == 0)
      dump_richloc = true;
    else if (strncmp(arg, "--reenter=", 10) == 0)
      urls->m_reenter_kind = value;
    else if (strncmp(arg, "--at-exit=", 10) == 0) {
      at_exit_kind = value;
      atexit(report_at_exit);
    } else if (!source_printing_option(arg) && !diag_outputs::handle_option(arg) &&
               !graph_file_option(arg))
      fail("unknown option", arg);
  }

  diagnostics::context &dc = *diagnostics::global_dc;
  if (init) {
    dc.initialize();
    colorize_init(dc, color_rule);
    determine_url_format(dc, url_rule);
    dc.push_owned_urlifier(urls);
    dc.m_warning_as_error_requested = werror;
    dc.m_fatal_errors = fatal_errors;
    dc.m_max_errors = max_errors;
    dc.m_report_bug = report_bug;
    dc.m_abort_on_error = abort_on_error;
    dc.m_show_column = show_column;
    dc.m_column_unit = static_cast<int>(unit);
    dc.m_column_origin = origin;
    dc.m_tabstop = tabstop;
    apply_source_printing_options(dc);
    dc.m_macro_name = line_map_builder::macro_name;
    if (!input_charset.empty() || skip_bom)
      dc.get_file_cache().set_input_charset(
          input_charset.empty() ? nullptr : [](const char *) { return input_charset.c_str(); },
          skip_bom);
    if (changes)
      dc.m_edit_context = new fixit_change_set(dc.get_file_cache());
    if (save_argv) {
      char **copy = static_cast<char **>(calloc(size_t(argc) + 1, sizeof(char *)));
      for (int j = 0; j < argc; j++)
        copy[j] = strdup(argv[j]);
      dc.m_original_argv = copy;
    }
    diag_outputs::apply(dc, builder->table());
    apply_graph_file_options(dc);
  }

  while (i < argc) {
    if (argv[i][0] != '@')
      fail("expected an action, got", argv[i]);
    std::string action = argv[i++];
    std::vector<std::string> modifiers;
    while (i < argc && argv[i][0] == '+')
      modifiers.push_back(argv[i++]);
    const char *format = i < argc && argv[i][0] != '@' ? argv[i++] : nullptr;
    int first = i;
    while (i < argc && argv[i][0] != '@')
      i++;
    size_t eq = action.find('=');
    std::string where = eq == std::string::npos ? "" : action.substr(eq + 1);
    if (init && (!modifiers.empty() || (!where.empty() && !numeric(where)))) {
      if (!format)
        fail("missing format for", action.c_str());
      run_rich_action(action.substr(1, eq - 1), where, modifiers, format, argv + first, i - first);
    } else {
      run_action(action, format, argv + first, i - first);
    }
  }
  if (diff && dc.m_edit_context && dc.m_edit_context->valid_p()) {
    pretty_printer pp;
    pp_set_stream(&pp, stdout);
    pp.m_show_color = dc.get_reference_printer()->m_show_color;
    dc.m_edit_context->print_diff(&pp);
    pp_flush_to_stream(&pp);
  }
  if (init)
    diag_outputs::finish(dc);
  return any_error_reported() ? 1 : 0;
}
