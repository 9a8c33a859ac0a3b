// Colours, styles, the style table, and the escape codes that switch a
// terminal from one style to another.

#include <cstdio>

#include "diagnostics/pretty-print.h"
#include "text-art/types.h"

namespace text_art {

// Compares just the fields that belong to the shared kind; what the others hold does not matter.
bool style_color::operator==(const style_color &other) const {
  if (m_kind != other.m_kind)
    return false;
  switch (m_kind) {
  case kind::named:
    return m_name == other.m_name && m_bright == other.m_bright;
  case kind::bits_8:
    return m_index == other.m_index;
  case kind::bits_24:
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue;
  }
  // Reached only when m_kind holds none of the enumerators.
  support_assertion_failure(__FILE__, __LINE__, "operator==");
}

bool style::operator==(const style &other) const {
  return m_bold == other.m_bold && m_underscore == other.m_underscore &&
         m_blink == other.m_blink && m_reverse == other.m_reverse &&
         m_fg_color == other.m_fg_color && m_bg_color == other.m_bg_color &&
         m_url == other.m_url;
}

// Id 0 is the default style from the start; callers use 0 to mean "no style".
style_table::style_table() { m_styles.push_back(style()); }

// Returns the id of an equal style if there is one, so two different ids stand for two different
// styles. print_any_style_changes asserts this.
style_id_t style_table::intern(const style &s) {
  for (unsigned i = 0; i < m_styles.size(); i++)
    if (m_styles[i] == s)
      return i;
  // A full table falls back to the default style. The check comes after the search, so styles
  // already interned are still found.
  if (m_styles.size() >= max_styles)
    return 0;
  m_styles.push_back(s);
  return style_id_t(m_styles.size() - 1);
}

// Writes the parameters for one colour, without the leading escape or the final "m".
// need_separator says whether a parameter precedes this one, and is set once something is written.
void print_sgr(const style_color &color, pretty_printer &pp, bool foreground,
               bool &need_separator) {
  char buffer[32];
  switch (color.m_kind) {
  case style_color::kind::bits_8:
    if (need_separator)
      pp_put_char(&pp, ';');
    need_separator = true;
    pp_put_string(&pp, foreground ? "38" : "48");
    snprintf(buffer, sizeof buffer, ";5;%i", color.m_index);
    pp_put_string(&pp, buffer);
    return;
  case style_color::kind::bits_24:
    if (need_separator)
      pp_put_char(&pp, ';');
    need_separator = true;
    pp_put_string(&pp, foreground ? "38" : "48");
    snprintf(buffer, sizeof buffer, ";2;%i;%i;%i", color.m_red, color.m_green, color.m_blue);
    pp_put_string(&pp, buffer);
    return;
  case style_color::kind::named: {
    static const char *const fg_normal[9] = {"", "30", "31", "32", "33", "34", "35", "36", "37"};
    static const char *const fg_bright[9] = {"", "90", "91", "92", "93", "94", "95", "96", "97"};
    static const char *const bg_normal[9] = {"", "40", "41", "42", "43", "44", "45", "46", "47"};
    static const char *const bg_bright[9] = {"",    "100", "101", "102", "103",
                                             "104", "105", "106", "107"};
    // The name is the index into the tables: value 1 as a normal foreground gives "30", as a
    // bright background "100".
    unsigned id = unsigned(color.m_name);
    SUPPORT_ASSERT(id < 9, "print_sgr");
    const char *text = foreground ? (color.m_bright ? fg_bright[id] : fg_normal[id])
                                  : (color.m_bright ? bg_bright[id] : bg_normal[id]);
    // Value 0, the default colour, has no code: nothing is written and need_separator keeps its
    // value.
    if (!*text)
      return;
    if (need_separator)
      pp_put_char(&pp, ';');
    need_separator = true;
    pp_put_string(&pp, text);
    return;
  }
  }
  support_assertion_failure(__FILE__, __LINE__, "print_sgr");
}

// Writes what takes a terminal from old_id to new_id: first the colours and flags, if colour is
// on, then the hyperlink, which depends on m_url_format instead.
void print_any_style_changes(const style_table &table, pretty_printer &pp, style_id_t old_id,
                             style_id_t new_id) {
  if (old_id == new_id)
    return;
  const style &old_style = table.get(old_id);
  const style &new_style = table.get(new_id);
  SUPPORT_ASSERT(old_style != new_style, "print_any_style_changes");

  if (pp.m_show_color &&
      (old_style.m_bold != new_style.m_bold || old_style.m_underscore != new_style.m_underscore ||
       old_style.m_blink != new_style.m_blink || old_style.m_fg_color != new_style.m_fg_color ||
       old_style.m_bg_color != new_style.m_bg_color)) {
    pp_put_string(&pp, "\033[");
    bool need_separator = false;
    bool reset = false;
    // A flag that goes off can only be turned off by a reset, after which the
    // flags still wanted are set again.
    if (old_style.m_bold || old_style.m_underscore || old_style.m_blink ||
        new_style.m_bold || new_style.m_underscore || new_style.m_blink) {
      // Also written when a flag only goes on: from the default style to bold red gives
      // "00;01;31".
      pp_put_string(&pp, "00");
      need_separator = reset = true;
    }
    const struct {
      bool on;
      const char *code;
    } flags[3] = {{new_style.m_bold, "01"}, {new_style.m_underscore, "04"},
                  {new_style.m_blink, "05"}};
    for (const auto &flag : flags) {
      if (!flag.on)
        continue;
      // A flag that is on in new_style has made the condition above true, so the reset was
      // written.
      SUPPORT_ASSERT(reset, "print_any_style_changes");
      if (need_separator)
        pp_put_char(&pp, ';');
      pp_put_string(&pp, flag.code);
    }
    // Both colours are written even if unchanged, since a reset clears them: bold red to plain red
    // gives "00;31".
    print_sgr(new_style.m_fg_color, pp, true, need_separator);
    print_sgr(new_style.m_bg_color, pp, false, need_separator);
    // If nothing was written since the bracket, as from plain red to the default style, this
    // leaves "\033[m", which terminals take as a reset. "\033[K" then erases to the end of the
    // line.
    pp_put_string(&pp, "m\033[K");
  }

  if (old_style.m_url != new_style.m_url) {
    // An open link is closed before another is opened, so going from one URL to another writes
    // both sequences.
    if (!old_style.m_url.empty())
      pp_put_string(&pp, get_end_url_string(&pp));
    if (pp.m_url_format != url_format::none && !new_style.m_url.empty()) {
      pp_put_string(&pp, "\033]8;;");
      // The URL is kept as code points and turned back into UTF-8 here.
      for (cppchar_t c : new_style.m_url)
        pp_put_unicode(&pp, c);
      switch (pp.m_url_format) {
      case url_format::st:
        pp_put_string(&pp, "\033\\");
        break;
      case url_format::bel:
        pp_put_char(&pp, '\a');
        break;
      default:
        // url_format::none was excluded above, so only an unknown format gets here.
        support_assertion_failure(__FILE__, __LINE__, "print_any_style_changes");
      }
    }
  }
}

} // namespace text_art
