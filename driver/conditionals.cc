#include "driver/conditionals.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/spec-copies.h"
#include "driver/spec-functions.h"
#include "driver/spec-interp.h"
#include "driver/switches.h"
#include "support/alloc.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p) {
  while (is_blank(*p))
    p++;
  return p;
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters of a switch atom, besides backslash pairs.
bool is_atom_char(char c) { return is_alnum(c) || (c != '\0' && std::strchr("_+,-.=@", c)); }

bool starts_with(const char *text, const char *prefix, size_t length) {
  return std::strncmp(text, prefix, length) == 0;
}

bool name_matches(const char *name, const char *atom, size_t length, bool starred) {
  return starts_with(name, atom, length) && (starred || name[length] == '\0');
}

// "-" and the switch name as one word. The parts are written straight into
// the argument text so that they stay one word even inside a spec function,
// where every literal append ends its argument.
void write_switch_name(const char *name) {
  append_to_current_arg("-", 1);
  append_literal_to_arg(name);
}

// The switches marked for output by the terms of the ordered set being
// evaluated (its terms are atoms, so no other group runs in between).
std::vector<int32_t> marked_switches;

// Writes every switch marked for output, in table order, and clears the marks.
void output_marked_switches() {
  std::sort(marked_switches.begin(), marked_switches.end());
  for (int32_t i : marked_switches) {
    output_switch(i, false);
    switches.entries[i].pending_output = false;
  }
  marked_switches.clear();
}

// Marks for output every live switch that the atom names.
void mark_matching_switches(const char *atom, const char *end_atom, bool starred) {
  size_t length = end_atom - atom;
  std::vector<int32_t> named;
  find_switches(atom, length, starred, named);
  for (int32_t i : named)
    if (switch_is_live(i, starred ? static_cast<int>(length) : -1) &&
        !switches.entries[i].pending_output) {
      switches.entries[i].pending_output = true;
      marked_switches.push_back(i);
    }
}

[[noreturn]] void invalid_group(const char *orig, char c) {
  fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", orig, c);
}

[[noreturn]] void invalid_body(const char *orig) {
  fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", orig);
}

// Locates and, when MATCHED, expands the body that starts at P (after ':').
// Returns the position of the '}' or ';' that ends it, or null when an
// expansion failed.
const char *process_brace_body(const char *orig, const char *p, const char *atom,
                               const char *end_atom, bool starred, bool matched) {
  const char *body = p;
  bool have_subst = false;
  int nesting = 0;
  for (;; p++) {
    if (*p == '\0')
      invalid_body(orig);
    if (*p == '{') {
      if (const char *close = spec_copies::matching_close(p))
        p = close; // the nested group, skipped whole
      else
        nesting++;
    } else if (*p == '}') {
      if (nesting == 0)
        break;
      nesting--;
    } else if (*p == ';' && nesting == 0) {
      break;
    } else if (*p == '%' && p[1] == '*' && nesting == 0) {
      have_subst = true;
    }
  }
  const char *end_body = p;
  while (end_body > body && is_blank(end_body[-1]))
    end_body--;

  if (have_subst && !starred)
    invalid_body(orig);
  if (!matched)
    return p;

  bool ok = spec_copies::with_text(body, end_body, [&](const char *text) {
    if (!have_subst)
      return do_spec_1(text, nullptr) >= 0;
    // One expansion per live switch the starred atom names, with the rest of
    // its name as the text %* inserts, followed by its arguments.
    size_t length = end_atom - atom;
    std::vector<int32_t> named;
    find_switches(atom, length, true, named);
    for (int32_t i : named) {
      const char *name = switches.entries[i].option_text;
      if (switch_is_live(i, static_cast<int>(length))) {
        if (do_spec_1(text, name + length) < 0)
          return false;
        output_switch(i, true);
        spec_args.suffix_subst = nullptr;
      }
    }
    return true;
  });
  return ok ? p : nullptr;
}

// The position after the call at P (just after "%:") for the validation
// scan, which reports nothing: a malformed call ends the scan there and is
// reported when the group is evaluated.
const char *skip_call_leniently(const char *p) {
  while (*p && *p != '(')
    p++;
  if (*p != '(')
    return p;
  int nesting = 0;
  for (p++; *p; p++) {
    if (*p == '(') {
      nesting++;
    } else if (*p == ')') {
      if (nesting == 0)
        return p + 1;
      nesting--;
    }
  }
  return p;
}

} // namespace

bool switch_is_live(int index, int prefix_length) {
  switch_entry &sw = switches.entries[index];
  if (sw.live_flags != 0)
    return (sw.live_flags & (SWITCH_LIVE | SWITCH_FALSE | SWITCH_REMOVED_FOREVER)) == SWITCH_LIVE;
  if (prefix_length == 0 || prefix_length == 1)
    return true;

  const char *name = sw.option_text;
  switch (name[0]) {
  case 'O': {
    // Any later -O switch wins.
    std::vector<int32_t> later;
    find_switches("O", 1, true, later);
    if (!later.empty() && later.back() > index) {
      sw.live_flags = SWITCH_FALSE;
      sw.is_validated = true;
      return false;
    }
    break;
  }
  case 'W':
  case 'f':
  case 'g':
  case 'm': {
    // X "no-" Y is killed by a later XY, and XY by a later X "no-" Y.
    std::string killer(1, name[0]);
    if (starts_with(name + 1, "no-", 3))
      killer += name + 4;
    else
      killer.append("no-").append(name + 1);
    if (later_switch_named(index, killer.data(), killer.size())) {
      sw.live_flags = SWITCH_FALSE;
      if (sw.is_known)
        sw.is_validated = true;
      return false;
    }
    break;
  }
  default:
    break;
  }
  sw.live_flags = SWITCH_LIVE;
  return true;
}

bool spec_switch_matches(const char *atom, const char *end_atom, bool starred) {
  size_t length = end_atom - atom;
  int prefix_length = starred ? static_cast<int>(length) : -1;
  // The candidates, in table order: the switches the atom names, and the
  // -D or -U switches whose separate argument it may name.
  std::vector<int32_t> candidates;
  find_switches(atom, length, starred, candidates);
  if (length > 0 && (atom[0] == 'D' || atom[0] == 'U')) {
    std::vector<int32_t> bare;
    find_switches(atom, 1, false, bare);
    if (!bare.empty()) {
      std::vector<int32_t> merged;
      std::set_union(candidates.begin(), candidates.end(), bare.begin(), bare.end(),
                     std::back_inserter(merged));
      candidates.swap(merged);
    }
  }
  for (int32_t i : candidates) {
    const switch_entry &sw = switches.entries[i];
    const char *name = sw.option_text;
    if (name_matches(name, atom, length, starred) && switch_is_live(i, prefix_length))
      return true;
    // -D and -U with a separate argument: the atom DFOO names -D FOO.
    if (sw.switch_args && (name[0] == 'D' || name[0] == 'U') && name[1] == '\0' && length > 0 &&
        atom[0] == name[0]) {
      const char *arg = sw.switch_args[0];
      if (starred ? starts_with(arg, atom + 1, length - 1) && switch_is_live(i, 1)
                  : name_matches(arg, atom + 1, length - 1, false) && switch_is_live(i, -1))
        return true;
    }
  }
  return false;
}

void output_switch(int index, bool omit_first_word) {
  switch_entry &sw = switches.entries[index];
  if (sw.live_flags & SWITCH_IGNORE)
    return;
  if (!omit_first_word)
    write_switch_name(sw.option_text);
  if (sw.switch_args) {
    for (const char *const *arg = sw.switch_args; *arg; arg++) {
      do_spec_1(" ", nullptr);
      const char *text = *arg;
      if (spec_args.suffix_subst) {
        // Only a dot after the last '/' starts a suffix.
        size_t length = std::strlen(text);
        size_t stem = length;
        for (size_t i = length; i-- > 0 && text[i] != '/';)
          if (text[i] == '.') {
            stem = i;
            break;
          }
        append_to_current_arg(text, stem);
        append_literal_to_arg(spec_args.suffix_subst);
      } else {
        append_literal_to_arg(text);
      }
    }
  }
  do_spec_1(" ", nullptr);
  sw.is_validated = true;
}

const char *eval_braced_spec(const char *p) {
  const char *orig = p;
  // Group state: an ordered set (a&b or a single atom) or a disjunction
  // (a|b:body), possibly an n-way choice (a:x;b:y;:z).
  bool ordered_set = false, disjunct_set = false;
  bool disj_matched = false, disj_starred = true;
  bool n_way_choice = false, n_way_matched = false;
  bool must_be_last = false;
  const char *d_atom = nullptr, *d_end_atom = nullptr;

  do {
    if (must_be_last)
      invalid_group(orig, *p);

    // One term: [!] then %:function(...) or [.|,]atom[*].
    bool negated = false, suffix_test = false, row_test = false, starred = false;
    const char *function_call = nullptr;
    const char *atom = nullptr, *end_atom = nullptr;
    p = skip_blanks(p);
    if (*p == '!') {
      negated = true;
      p = skip_blanks(p + 1);
    }
    if (p[0] == '%' && p[1] == ':') {
      function_call = p + 2;
      p = skip_spec_function_call(function_call);
    } else {
      if (*p == '.') {
        suffix_test = true;
        p++;
      } else if (*p == ',') {
        row_test = true;
        p++;
      }
      atom = p;
      bool escaped = false;
      while (is_atom_char(*p) || *p == '\\') {
        if (*p == '\\') {
          p++;
          if (*p == '\0')
            fatal_error(UNKNOWN_LOCATION, "braced spec %qs ends in escape", orig);
          escaped = true;
        }
        p++;
      }
      end_atom = p;
      if (escaped) {
        // The atom in its unescaped form.
        char *plain = static_cast<char *>(checked_malloc(end_atom - atom + 1));
        char *out = plain;
        for (const char *q = atom; q < end_atom; q++) {
          if (*q == '\\')
            q++;
          *out++ = *q;
        }
        *out = '\0';
        atom = plain;
        end_atom = out;
      }
      if (*p == '*') {
        starred = true;
        p++;
      }
    }
    p = skip_blanks(p);

    switch (*p) {
    case '&':
    case '}':
      // Ordered set: only plain, positive, non-empty switch atoms.
      if (disjunct_set || n_way_choice || negated || suffix_test || row_test || function_call ||
          atom == end_atom)
        invalid_group(orig, *p);
      mark_matching_switches(atom, end_atom, starred);
      if (*p == '}')
        output_marked_switches();
      ordered_set = true;
      break;

    case '|':
    case ':':
      if (ordered_set)
        invalid_group(orig, *p);
      disjunct_set = true;
      if (!function_call && atom == end_atom) {
        // The otherwise choice ";:": only after another choice, and last.
        if (!n_way_choice || disj_matched || *p == '|' || negated || suffix_test || row_test ||
            starred)
          invalid_group(orig, *p);
        must_be_last = true;
        disj_matched = !n_way_matched;
        disj_starred = false;
      } else {
        if ((suffix_test || row_test) && starred)
          invalid_group(orig, *p);
        if (!starred)
          disj_starred = false;
        // Terms after a match, or after an earlier choice was taken, are not
        // tested (so their spec functions are not called).
        if (!disj_matched && !n_way_matched) {
          bool result;
          if (function_call) {
            if (!call_spec_function(function_call, &result, nullptr))
              return nullptr;
          } else if (suffix_test) {
            result = input_suffix && std::strlen(input_suffix) == size_t(end_atom - atom) &&
                     starts_with(input_suffix, atom, end_atom - atom);
          } else if (row_test) {
            const char *row = current_input_compiler ? current_input_compiler->suffix : nullptr;
            result = row && row[0] != '\0' && std::strlen(row + 1) == size_t(end_atom - atom) &&
                     starts_with(row + 1, atom, end_atom - atom);
          } else {
            result = spec_switch_matches(atom, end_atom, starred);
          }
          if (result != negated) {
            disj_matched = true;
            d_atom = atom;
            d_end_atom = end_atom;
          }
        }
      }
      if (*p == ':') {
        p = process_brace_body(orig, p + 1, d_atom, d_end_atom, disj_starred,
                               disj_matched && !n_way_matched);
        if (!p)
          return nullptr;
        if (*p == ';') {
          // Another choice follows.
          n_way_choice = true;
          n_way_matched |= disj_matched;
          disj_matched = false;
          disj_starred = true;
          d_atom = d_end_atom = nullptr;
        }
      }
      break;

    default:
      invalid_group(orig, *p);
    }
  } while (*p++ != '}');
  return p;
}

const char *validate_braced_switches(const char *p, bool from_user, bool braced) {
  for (;;) {
    p = skip_blanks(p);
    if (*p == '!')
      p = skip_blanks(p + 1);
    if (braced && p[0] == '%' && p[1] == ':') {
      // A function term names no switch.
      p = skip_call_leniently(p + 2);
    } else {
      bool suffix_test = false;
      if (*p == '.' || *p == ',') {
        suffix_test = true;
        p++;
      }
      const char *atom = p;
      while (is_atom_char(*p))
        p++;
      size_t length = p - atom;
      bool starred = false;
      if (*p == '*') {
        starred = true;
        p++;
      }
      if (!suffix_test) {
        std::vector<int32_t> named;
        find_switches(atom, length, starred, named);
        for (int32_t i : named) {
          switch_entry &sw = switches.entries[i];
          if (sw.is_known || from_user)
            sw.is_validated = true;
        }
      }
    }
    if (!braced)
      return p;
    p = skip_blanks(p);
    if (*p == '|' || *p == '&') {
      p++;
      continue;
    }
    if (*p != ':')
      return p;
    // The body: nested groups and removals are validated too.
    p++;
    while (*p && *p != ';' && *p != '}') {
      if (p[0] == '%') {
        if (p[1] == '{' || p[1] == '<') {
          p = validate_braced_switches(p + 2, from_user, p[1] == '{');
          continue;
        }
        if ((p[1] == 'W' || p[1] == '@') && p[2] == '{') {
          p = validate_braced_switches(p + 3, from_user, true);
          continue;
        }
        if (p[1] == 'x' && p[2] == '{') {
          // A linker option names no switch; its '}' does not end the body.
          p += 3;
          while (*p && *p != '}')
            p++;
          if (*p)
            p++;
          continue;
        }
        if (p[1] != '\0')
          p++;
      }
      p++;
    }
    if (*p == ';') {
      p++;
      continue;
    }
    if (*p == '}')
      p++;
    return p;
  }
}

void validate_spec_switches(const char *spec, bool from_user) {
  const char *p = spec;
  while (*p) {
    if (p[0] != '%') {
      p++;
      continue;
    }
    if (p[1] == '{' || p[1] == '<')
      p = validate_braced_switches(p + 2, from_user, p[1] == '{');
    else if ((p[1] == 'W' || p[1] == '@') && p[2] == '{')
      p = validate_braced_switches(p + 3, from_user, true);
    else
      p += p[1] ? 2 : 1;
  }
}
