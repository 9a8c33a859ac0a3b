// Colours and URLs.

#include "diagnostics/color.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diagnostics/context.h"
#include "diagnostics/text-sink.h"
#include "support/alloc.h"

namespace {

// The dictionary keeps pointers to these string literals instead of copying them, so an entry that
// still shows its default must never be passed to free.
struct default_color {
  const char *name;
  const char *start;
};

// Adjacent literals are joined: SGR("01;31") becomes ESC, "[01;31m", ESC, "[K". The trailing
// erase-to-end-of-line sequence follows each colour change, and parse_colors_env builds its texts
// in the same shape.
#define SGR(parameters) "\33[" parameters "m\33[K"
constexpr default_color default_colors[] = {
    {"error", SGR("01;31")},        {"warning", SGR("01;35")},     {"note", SGR("01;36")},
    {"range1", SGR("32")},          {"range2", SGR("34")},         {"locus", SGR("01")},
    {"quote", SGR("01")},           {"path", SGR("01;36")},        {"fnname", SGR("01;32")},
    {"targs", SGR("35")},           {"fixit-insert", SGR("32")},   {"fixit-delete", SGR("31")},
    {"diff-filename", SGR("01")},   {"diff-hunk", SGR("36")},      {"diff-delete", SGR("31")},
    {"diff-insert", SGR("32")},     {"type-diff", SGR("01;32")},   {"valid", SGR("01;32")},
    {"invalid", SGR("01;31")},      {"highlight-a", SGR("01;32")}, {"highlight-b", SGR("01;34")},
};
#undef SGR
// Adding or removing a colour means changing this number and the size that the unit test expects.
static_assert(sizeof default_colors / sizeof default_colors[0] == 21);

} // namespace

diagnostic_color_dict *diagnostic_color_dict::s_dict = nullptr;

// Until the first call here, get() returns null, color_start_code gives empty texts and
// parse_colors_env returns false. The dictionary then lives as long as the process.
diagnostic_color_dict &diagnostic_color_dict::get_or_create() {
  if (!s_dict) {
    auto *dict = new diagnostic_color_dict();
    dict->m_count = sizeof default_colors / sizeof default_colors[0];
    dict->m_entries = static_cast<entry *>(checked_malloc(dict->m_count * sizeof(entry)));
    for (size_t i = 0; i < dict->m_count; i++)
      dict->m_entries[i] = {default_colors[i].name, strlen(default_colors[i].name),
                            default_colors[i].start, false};
    s_dict = dict;
  }
  return *s_dict;
}

// The length is compared before the bytes, so "error" does not match a longer name that starts
// with it. The name needs no terminating NUL, which lets parse_colors_env look up slices of the
// environment value in place.
const diagnostic_color_dict::entry *diagnostic_color_dict::find_entry(const char *name,
                                                                      size_t length) const {
  for (size_t i = 0; i < m_count; i++)
    if (m_entries[i].m_name_length == length && memcmp(m_entries[i].m_name, name, length) == 0)
      return &m_entries[i];
  return nullptr;
}

diagnostic_color_dict::entry *diagnostic_color_dict::find_entry(const char *name, size_t length) {
  return const_cast<entry *>(static_cast<const diagnostic_color_dict *>(this)->find_entry(name, length));
}

const char *color_start_code(bool show_color, const char *name, size_t name_length) {
  if (!show_color)
    return "";
  const diagnostic_color_dict *dict = diagnostic_color_dict::get();
  if (!dict)
    return "";
  const diagnostic_color_dict::entry *e = dict->find_entry(name, name_length);
  return e ? e->m_start : "";
}

// Walks the value once, applying each name=parameters item when its ':' or the final NUL is
// reached. Malformed text still returns true: it stops the parsing but does not turn colour off.
// Only a missing dictionary or an empty value gives false.
bool parse_colors_env() {
  diagnostic_color_dict *dict = diagnostic_color_dict::get();
  if (!dict)
    return false;
  const char *value = getenv("VELK_COLORS");
  if (!value)
    return true;
  if (!*value)
    return false;

  const char *name = value;
  size_t name_length = 0;
  const char *parameters = nullptr;
  for (const char *p = value;; p++) {
    if (*p == ':' || *p == '\0') {
      // An item without '=' has no parameters and is skipped, as is one whose name is not in the
      // dictionary; parsing goes on with the next item.
      if (parameters) {
        if (diagnostic_color_dict::entry *e = dict->find_entry(name, name_length)) {
          size_t length = size_t(p - parameters);
          // Two bytes of prefix, the parameters, and five bytes of suffix including its NUL need
          // length + 7. For "warning=4" that is 8 bytes out of the 9 allocated.
          char *start = static_cast<char *>(checked_malloc(length + 8));
          memcpy(start, "\33[", 2);
          memcpy(start + 2, parameters, length);
          memcpy(start + 2 + length, "m\33[K", 5);
          // A text from an earlier call is heap memory and is released here; a default is a
          // literal. Pointers obtained earlier from color_start_code for this name are invalid
          // after the replacement.
          if (e->m_owned)
            free(const_cast<char *>(e->m_start));
          e->m_start = start;
          e->m_owned = true;
        }
      }
      if (*p == '\0')
        return true;
      name = p + 1;
      name_length = 0;
      parameters = nullptr;
    } else if (*p == '=') {
      // A second '=' in one item, or an item that starts with '=', ends the
      // parsing; what was applied before stays.
      if (parameters || p == name)
        return true;
      name_length = size_t(p - name);
      parameters = p + 1;
    } else if (parameters && !((*p >= '0' && *p <= '9') || *p == ';')) {
      // Parameters may hold only digits and semicolons. The item being read is dropped because it
      // is applied only at its end: "error=01;3x" leaves error unchanged.
      return true;
    }
  }
}

bool stderr_supports_color() {
  const char *term = getenv("TERM");
  return term && strcmp(term, "dumb") != 0 && isatty(STDERR_FILENO);
}

bool terminal_supports_urls() {
  if (!stderr_supports_color())
    return false;
  const char *colorterm = getenv("COLORTERM");
  if (colorterm && (strcmp(colorterm, "xfce4-terminal") == 0 ||
                    strcmp(colorterm, "gnome-terminal") == 0))
    return false;
  const char *term = getenv("TERM");
  // The terminal type decides only when neither URL variable nor COLORTERM is set; then plain
  // "xterm" and "linux" are refused, while "xterm-256color" is accepted.
  if (!getenv("VELK_URLS") && !getenv("TERM_URLS") && !colorterm && term)
    return strcmp(term, "xterm") != 0 && strcmp(term, "linux") != 0;
  return true;
}

url_format url_format_from_env() {
  // A VELK_URLS that is set but empty still hides TERM_URLS, since the fallback tests for null and
  // not for emptiness.
  const char *value = getenv("VELK_URLS");
  if (!value)
    value = getenv("TERM_URLS");
  if (!value)
    return url_format::bel;
  if (!*value || strcmp(value, "no") == 0)
    return url_format::none;
  if (strcmp(value, "st") == 0)
    return url_format::st;
  return url_format::bel;
}

void colorize_init(diagnostics::context &context, int rule) {
  velk_assert(rule >= DIAGNOSTICS_COLOR_DEFAULT && rule <= DIAGNOSTICS_COLOR_AUTO);
  // Must come before parse_colors_env, which returns false without a dictionary and would switch
  // colour off even for the YES rule.
  diagnostic_color_dict::get_or_create();
  if (rule == DIAGNOSTICS_COLOR_DEFAULT)
    rule = DIAGNOSTICS_COLOR_AUTO;
  bool show = false;
  switch (rule) {
  case DIAGNOSTICS_COLOR_AUTO:
    // The terminal test comes first, so VELK_COLORS is not even applied to the dictionary when
    // standard error cannot show colour.
    show = stderr_supports_color() && parse_colors_env();
    break;
  case DIAGNOSTICS_COLOR_YES:
    show = parse_colors_env();
    break;
  default:
    show = false;
    break;
  }
  if (pretty_printer *reference = context.get_reference_printer())
    reference->m_show_color = show;
  for (unsigned i = 0; i < context.num_sinks(); i++) {
    diagnostics::output_sink &sink = context.get_sink(i);
    // Sinks that do not follow the reference printer keep their own colour setting.
    if (sink.is_following_reference_printer())
      sink.get_printer()->m_show_color = show;
  }
}

void determine_url_format(diagnostics::context &context, int rule) {
  velk_assert(rule >= DIAGNOSTICS_URL_DEFAULT && rule <= DIAGNOSTICS_URL_AUTO);
  url_format format;
  switch (rule) {
  case DIAGNOSTICS_URL_YES:
    format = url_format_from_env();
    break;
  case DIAGNOSTICS_URL_NO:
    format = url_format::none;
    break;
  // Both the default and the automatic rule land here: the terminal must qualify before the
  // environment chooses the format. The YES rule skips the terminal test, but the environment can
  // still answer none.
  default:
    format = terminal_supports_urls() ? url_format_from_env() : url_format::none;
    break;
  }
  if (pretty_printer *reference = context.get_reference_printer())
    reference->m_url_format = format;
  for (unsigned i = 0; i < context.num_sinks(); i++) {
    diagnostics::output_sink &sink = context.get_sink(i);
    if (sink.is_following_reference_printer())
      sink.get_printer()->m_url_format = format;
  }
}
