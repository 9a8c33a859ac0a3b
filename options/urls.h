// Documentation links of options and pragmas: the pages of the manuals
// where an option or a pragma is described, and the urlifier that turns a
// quoted option or pragma of a diagnostic into a link to its page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/context.h"
#include "options/option-table.h"

// The manuals, in the order of option_url_entry::suffix.
enum url_manual : unsigned {
  URL_MANUAL_MAIN = 0,
  URL_MANUAL_D = 1,
  URL_MANUAL_FORTRAN = 2,
  URL_MANUAL_ALGOL68 = 3,
};

// Suffixes "DIR/PAGE.html#ANCHOR" of one option, as offsets into
// option_url_pool (0: the option has no page in that manual).
struct option_url_entry {
  uint32_t suffix[4];
};
extern const char option_url_pool[];
// Generated from urls.def; one entry per row of option_table.
extern const option_url_entry option_url_table[option_table_size];

// One documented pragma; the rows are sorted by text.
struct pragma_url_entry {
  const char *text;
  const char *suffix; // or none
};
constexpr size_t pragma_url_table_size = 17;
extern const pragma_url_entry pragma_url_table[pragma_url_table_size];

// The suffix of the option manual M for option row INDEX, or none.
inline const char *option_url_suffix(size_t index, url_manual m) {
  uint32_t offset = option_url_table[index].suffix[m];
  return offset ? option_url_pool + offset : nullptr;
}

// TEXT[0..LENGTH) in the manuals' node-name encoding: every byte other than
// an ASCII letter, digit or '-' becomes '_' and four lowercase hexadecimal
// digits.  A new text the caller frees.
char *encode_node_name(const char *text, size_t length);

// The documentation suffix of the option quoted as TEXT[0..LENGTH) under
// LANG_MASK (language bits of language_names), or none.  A suffix built for
// this call is also stored in *BUILT for the caller to free; otherwise
// *BUILT is null.
const char *get_url_suffix_for_option(const char *text, size_t length, uint32_t lang_mask,
                                      char **built);
// The suffix of the pragma quoted as TEXT[0..LENGTH), or none.
const char *get_url_suffix_for_quoted_text(const char *text, size_t length);

// The option subsystem's urlifier: documentation links of quoted options
// (for the languages of its mask) and pragmas.
class option_urlifier : public urlifier {
public:
  explicit option_urlifier(uint32_t lang_mask) : m_lang_mask(lang_mask) {}
  char *url_for_quoted_text(const char *text, size_t length) const override;

private:
  uint32_t m_lang_mask;
};
