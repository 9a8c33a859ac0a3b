// Documentation links of options and pragmas.
#include "options/urls.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/decode.h"
#include "support/alloc.h"

// Language bits of language_names.
constexpr uint32_t LANG_ALGOL68 = 0x8;
constexpr uint32_t LANG_C = 0x10;
constexpr uint32_t LANG_CXX = 0x20;
constexpr uint32_t LANG_D = 0x80;
constexpr uint32_t LANG_FORTRAN = 0x100;

// The page of the Fortran options that have no page of their own.
static const char fortran_fallback_page[] = "velkf/Error-and-Warning-Options.html#index";

char *encode_node_name(const char *text, size_t length) {
  static const char hex[] = "0123456789abcdef";
  char *out = static_cast<char *>(checked_malloc(length * 5 + 1));
  char *p = out;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      *p++ = char(c);
    } else {
      *p++ = '_';
      *p++ = '0';
      *p++ = '0';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 0xf];
    }
  }
  *p = '\0';
  return out;
}

// The spelling under which a quoted option is looked up: the first rule of
// option_prefix_map that begins the text gives its replacement followed by
// the rest of the text.
static char *rewrite_option_prefix(const char *text, size_t length) {
  for (const option_prefix_rule &rule : option_prefix_map) {
    velk_assert(rule.prefix[0] == '-' && rule.replacement && rule.replacement[0] == '-');
    size_t prefix_length = std::strlen(rule.prefix);
    if (prefix_length <= length && std::memcmp(text, rule.prefix, prefix_length) == 0) {
      size_t replacement_length = std::strlen(rule.replacement);
      size_t rest = length - prefix_length;
      char *spelling = static_cast<char *>(checked_malloc(replacement_length + rest + 1));
      std::memcpy(spelling, rule.replacement, replacement_length);
      std::memcpy(spelling + replacement_length, text + prefix_length, rest);
      spelling[replacement_length + rest] = '\0';
      return spelling;
    }
  }
  return checked_strndup(text, length);
}

const char *get_url_suffix_for_option(const char *text, size_t length, uint32_t lang_mask,
                                      char **built) {
  *built = nullptr;
  // A quoted text with a NUL byte inside is no option.
  if (length == 0 || std::memchr(text, '\0', length))
    return nullptr;
  char *spelling = rewrite_option_prefix(text, length);
  size_t index = lookup_option(spelling + 1, lang_mask);
  std::free(spelling);
  if (index >= option_table_size)
    return nullptr;

  const char *suffix = nullptr;
  if ((lang_mask & LANG_ALGOL68) && (suffix = option_url_suffix(index, URL_MANUAL_ALGOL68)))
    return suffix;
  if ((lang_mask & LANG_D) && (suffix = option_url_suffix(index, URL_MANUAL_D)))
    return suffix;
  if ((lang_mask & LANG_FORTRAN) && (suffix = option_url_suffix(index, URL_MANUAL_FORTRAN)))
    return suffix;
  if ((suffix = option_url_suffix(index, URL_MANUAL_MAIN)))
    return suffix;

  // A Fortran-only option without a page links to the anchor of its own
  // table text on the page of the Fortran warning options.  The link is made
  // from the table, never from the quoted bytes, so nothing of the user's
  // text reaches the hyperlink.
  const option_descriptor &option = option_table[index];
  if ((option.flags & LANG_FORTRAN) && !(option.flags & (LANG_C | LANG_CXX))) {
    char *anchor = encode_node_name(option.text(), std::strlen(option.text()));
    *built = concat_strings(fortran_fallback_page, anchor, nullptr);
    std::free(anchor);
    return *built;
  }
  return nullptr;
}

// Compares TEXT[0..LENGTH) with the NUL-terminated ROW as unsigned bytes.
static int compare_quoted(const char *text, size_t length, const char *row) {
  size_t row_length = std::strlen(row);
  size_t common = length < row_length ? length : row_length;
  int c = std::memcmp(text, row, common);
  if (c != 0)
    return c;
  return length < row_length ? -1 : length > row_length ? 1 : 0;
}

const char *get_url_suffix_for_quoted_text(const char *text, size_t length) {
  size_t low = 0, high = pragma_url_table_size;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int c = compare_quoted(text, length, pragma_url_table[middle].text);
    if (c == 0)
      return pragma_url_table[middle].suffix;
    if (c < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

char *option_urlifier::url_for_quoted_text(const char *text, size_t length) const {
  if (length == 0)
    return nullptr;
  if (text[0] == '-') {
    char *built;
    if (const char *suffix = get_url_suffix_for_option(text, length, m_lang_mask, &built)) {
      char *url = concat_strings(documentation_base_url, suffix, nullptr);
      std::free(built);
      return url;
    }
  }
  if (const char *suffix = get_url_suffix_for_quoted_text(text, length))
    return concat_strings(documentation_base_url, suffix, nullptr);
  return nullptr;
}
