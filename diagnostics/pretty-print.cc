// The pretty-printer and its output buffer.

#include "diagnostics/pretty-print.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics/diagnostic.h"
#include "support/dump.h"
#include "diagnostics/format.h"
#include "diagnostics/intl.h"
#include "support/alloc.h"
#include "support/block-pool.h"


// Text goes to whichever obstack m_obstack points at, at first the one for formatted text; the
// other is for chunks. Both take their memory from the block pool.
pp_text_buffer::pp_text_buffer() : m_obstack(&m_formatted_obstack) {
  velk::_obstack_begin(&m_formatted_obstack, velk::obstack_default_chunk_size,
                       velk::obstack_default_alignment, block_pool_chunk_alloc,
                       block_pool_chunk_free);
  velk::_obstack_begin(&m_chunk_obstack, velk::obstack_default_chunk_size,
                       velk::obstack_default_alignment, block_pool_chunk_alloc,
                       block_pool_chunk_free);
  memset(m_digit_buffer, 0, sizeof m_digit_buffer);
}

// Freeing with a null object releases everything in the obstack, so pointers got from
// current_text() end here.
pp_text_buffer::~pp_text_buffer() {
  velk::_obstack_free(&m_chunk_obstack, nullptr);
  velk::_obstack_free(&m_formatted_obstack, nullptr);
}

// Keeps m_line_length at the number of bytes, not columns, since the last newline: appending
// "ab\ncd" leaves 2.
void pp_text_buffer::append_bytes(const char *bytes, size_t n) {
  velk::obstack_grow(m_obstack, bytes, n);
  for (size_t i = 0; i < n; i++) {
    if (bytes[i] == '\n')
      m_line_length = 0;
    else
      m_line_length++;
  }
}

// The terminating NUL becomes part of the growing text, so a caller discards the text before
// appending more, or the NUL stays in the middle. The pointer holds only until the text grows, as
// growing may move it.
const char *pp_text_buffer::current_text() {
  velk::obstack_1grow(m_obstack, '\0');
  return velk::obstack_base(m_obstack);
}

void pp_text_buffer::dump(FILE *out, int indent) const {
  size_t len = velk::obstack_object_size(&m_formatted_obstack);
  fprintf(out, "%*sm_formatted_obstack current object: length %li:\n", indent, "", long(len));
  dump_hex_lines(out, indent + 2, velk::obstack_base(&m_formatted_obstack), len);
  len = velk::obstack_object_size(&m_chunk_obstack);
  fprintf(out, "%*sm_chunk_obstack current object: length %li:\n", indent, "", long(len));
  dump_hex_lines(out, indent + 2, velk::obstack_base(&m_chunk_obstack), len);
  int depth = 0;
  // Goes from the innermost set of chunks outwards, so depth 0 is the current one.
  for (const pp_formatted_chunks *iter = m_cur_formatted_chunks; iter; iter = iter->m_prev) {
    fprintf(out, "%*spp_formatted_chunks: depth %i\n", indent, "", depth++);
    iter->dump(out, indent + 2);
  }
}

void pp_text_buffer::dump() const { dump(stderr, 0); }

// Writes 16 bytes to a line. For 18 bytes the second line starts with 00000010, shows two bytes
// and pads the other fourteen places, so that the bars line up. A length of zero prints nothing.
void dump_hex_lines(FILE *out, int indent, const char *bytes, size_t length) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  for (size_t offset = 0; offset < length; offset += 16) {
    fprintf(out, "%*s%08lx: ", indent, "", static_cast<unsigned long>(offset));
    for (size_t i = 0; i < 16; i++) {
      if (offset + i < length)
        fprintf(out, "%02x ", p[offset + i]);
      else
        fprintf(out, "   ");
    }
    fprintf(out, "| ");
    for (size_t i = 0; i < 16 && offset + i < length; i++) {
      unsigned char c = p[offset + i];
      // Bytes outside printable ASCII become dots, so the dump itself holds no control characters.
      fputc(c >= 0x20 && c < 0x7f ? c : '.', out);
    }
    fputc('\n', out);
  }
}

pretty_printer::pretty_printer()
    : m_buffer(new (checked_calloc(sizeof(pp_text_buffer))) pp_text_buffer()) {}

pretty_printer::~pretty_printer() {
  // The buffer was built by placement new in calloc'ed memory, so it is destroyed by hand and then
  // freed; delete would not match.
  m_buffer->~pp_text_buffer();
  free(m_buffer);
  free(m_prefix);
  delete m_format_postprocessor;
}

// Copies the settings only: pending text and the prefix stay with the original, and the copy
// starts as if nothing had been printed. The caller owns the result.
pretty_printer *pretty_printer::make_copy() const {
  pretty_printer *copy = new pretty_printer();
  copy->m_padding = m_padding;
  copy->m_maximum_length = m_maximum_length;
  copy->m_indent_skip = m_indent_skip;
  copy->m_prefixing_rule = m_prefixing_rule;
  copy->m_line_cutoff = m_maximum_length;
  copy->m_format_decoder = m_format_decoder;
  copy->m_token_printer = m_token_printer;
  copy->m_need_newline = m_need_newline;
  copy->m_translate_identifiers = m_translate_identifiers;
  copy->m_show_color = m_show_color;
  copy->m_show_highlight_colors = m_show_highlight_colors;
  copy->m_url_format = m_url_format;
  copy->m_skipping_null_url = false;
  // Derives m_maximum_length afresh for the copy, replacing the value copied above.
  pp_update_line_limit(copy);
  copy->m_indent_skip = 0;
  copy->m_emitted_prefix = false;
  // Cloned rather than shared, because each printer deletes its own postprocessor.
  if (m_format_postprocessor)
    copy->m_format_postprocessor = m_format_postprocessor->clone();
  return copy;
}

// Takes ownership of PREFIX, which must come from malloc or be null, and must not be the prefix
// already set, as that is freed first. The reset state makes the new prefix appear at the next
// line start, even under the once rule.
void pp_replace_prefix(pretty_printer *pp, char *prefix) {
  free(pp->m_prefix);
  pp->m_prefix = prefix;
  pp_update_line_limit(pp);
  pp->m_indent_skip = 0;
  pp->m_emitted_prefix = false;
}

// Has to run after a change of cutoff, prefix or rule. A prefix on every line that leaves fewer
// than 32 columns widens the line: cutoff 80 with a prefix of 20 stays 80, but cutoff 40 with a
// prefix of 10 leaves 30 and becomes 72.
void pp_update_line_limit(pretty_printer *pp) {
  int cutoff = pp->m_line_cutoff;
  if (cutoff > 0 && pp->m_prefixing_rule == prefixing_rule::every_line) {
    int prefix_length = pp->m_prefix ? int(strlen(pp->m_prefix)) : 0;
    pp->m_maximum_length = cutoff - prefix_length < 32 ? cutoff + 32 : cutoff;
  } else {
    pp->m_maximum_length = cutoff;
  }
}

void pp_emit_prefix_if_needed(pretty_printer *pp) {
  if (!pp->m_prefix)
    return;
  switch (pp->m_prefixing_rule) {
  case prefixing_rule::once:
    // The prefix is already out, so later lines are indented by m_indent_skip blanks instead.
    if (pp->m_emitted_prefix) {
      for (int i = 0; i < pp->m_indent_skip; i++)
        pp_put_char(pp, ' ');
      return;
    }
    // Sets the indent for the lines after this one, then falls through to write the prefix.
    pp->m_indent_skip += 3;
    [[fallthrough]];
  case prefixing_rule::every_line:
    pp->m_buffer->append_bytes(pp->m_prefix, strlen(pp->m_prefix));
    pp->m_emitted_prefix = true;
    return;
  case prefixing_rule::never:
    return;
  }
}

void pp_append_range_nowrap(pretty_printer *pp, const char *start, const char *end) {
  // Even an empty range writes the prefix at the start of a line, which is how blank lines get
  // theirs. When wrapping, leading blanks are dropped so that a continued line does not begin with
  // the gap between two words.
  if (pp->m_buffer->m_line_length == 0) {
    pp_emit_prefix_if_needed(pp);
    if (pp->m_line_cutoff > 0)
      while (start != end && *start == ' ')
        ++start;
  }
  pp->m_buffer->append_bytes(start, size_t(end - start));
}

// Takes one word at a time and breaks the line before a word that would fill or pass the maximum:
// with a maximum of 40 and 35 bytes on the line, a word of 5 moves down and one of 4 stays. Words
// are not split, so a very long one overruns the line.
void pp_append_range_wrapped(pretty_printer *pp, const char *start, const char *end) {
  while (start != end) {
    const char *p = start;
    while (p != end && *p != ' ' && *p != '\t' && *p != '\n')
      ++p;
    if (pp->m_line_cutoff > 0 &&
        p - start >= pp->m_maximum_length - pp->m_buffer->m_line_length)
      pp_put_newline(pp);
    pp_append_range_nowrap(pp, start, p);
    if (p != end && (*p == ' ' || *p == '\t')) {
      // A tab is written as a single blank, since its width would upset the line count.
      pp_put_char(pp, ' ');
      ++p;
    }
    if (p != end && *p == '\n') {
      pp_put_newline(pp);
      ++p;
    }
    start = p;
  }
}

// The cutoff decides, not m_maximum_length: zero or less means no wrapping. Unwrapped text goes
// out in one piece, so newlines inside it are not followed by a prefix.
void pp_append_range(pretty_printer *pp, const char *start, const char *end) {
  if (pp->m_line_cutoff > 0)
    pp_append_range_wrapped(pp, start, end);
  else
    pp_append_range_nowrap(pp, start, end);
}

void pp_put_string(pretty_printer *pp, const char *text) {
  pp_append_range(pp, text, text + strlen(text));
}

// Unlike isspace, this does not depend on the locale and is defined for any int.
static bool whitespace_byte_p(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void pp_put_char(pretty_printer *pp, int c) {
  // A UTF-8 continuation byte (10xxxxxx) never starts a new line, which would split its character.
  // Whitespace that would open the new line is dropped, as the break replaces it.
  if (pp->m_line_cutoff > 0 && (c & 0xC0) != 0x80 &&
      pp->m_buffer->m_line_length >= pp->m_maximum_length) {
    pp_put_newline(pp);
    if (whitespace_byte_p(c))
      return;
  }
  velk::obstack_1grow(pp->m_buffer->m_obstack, char(c));
  // Counts any byte as one column, so line ends go through pp_put_newline, which resets the count.
  pp->m_buffer->m_line_length++;
}

void pp_put_unicode(pretty_printer *pp, unsigned code_point) {
  if (code_point < 0x80) {
    char c = char(code_point);
    pp->m_buffer->append_bytes(&c, 1);
    return;
  }
  // Indexed by the number of continuation bytes that follow the lead byte.
  static const unsigned char lead_masks[6] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  unsigned char bytes[6];
  int n = 0;
  unsigned value = code_point;
  // Continuation bytes while the rest no longer fits beside the lead byte's
  // marker bits.
  do {
    // Fills the array from its end, lowest six bits first. For U+20AC the first round stores AC
    // and leaves 0x82, too big for a lead byte; the second stores 82 and leaves 2, which fits, so
    // the lead byte is E0 | 2 and E2 82 AC is appended.
    bytes[5 - n] = 0x80 | (value & 0x3F);
    value >>= 6;
    n++;
  } while (value > (0x3Fu >> n) && n < 5);
  bytes[5 - n] = lead_masks[n] | value;
  n++;
  pp->m_buffer->append_bytes(reinterpret_cast<const char *>(bytes + 6 - n), size_t(n));
}

// Writes no prefix; that waits for the next appended range, which finds the line length at zero.
void pp_put_newline(pretty_printer *pp) {
  velk::obstack_1grow(pp->m_buffer->m_obstack, '\n');
  pp->m_need_newline = false;
  pp->m_buffer->m_line_length = 0;
}

void pp_write_pending_text(pretty_printer *pp) {
  // Written by length: quoted source lines and diffs may hold NUL bytes.
  size_t length;
  const char *text = pp_current_text(pp, &length);
  fwrite(text, 1, length, pp->m_buffer->m_stream);
  pp_discard_text(pp);
}

// The prefix state is reset even when m_flush_p is off, so the next message starts with its
// prefix; the text then stays in the buffer.
void pp_flush_to_stream(pretty_printer *pp) {
  pp->m_emitted_prefix = false;
  pp->m_indent_skip = 0;
  if (pp->m_buffer->m_flush_p) {
    pp_write_pending_text(pp);
    fflush(pp->m_buffer->m_stream);
  }
}

void pp_put_newline_and_flush(pretty_printer *pp) {
  pp_put_newline(pp);
  pp_flush_to_stream(pp);
  pp->m_need_newline = false;
}

void pp_discard_text(pretty_printer *pp) {
  velk::obstack *h = pp->m_buffer->m_obstack;
  // Growing by a negative amount shrinks the current text to nothing and keeps the memory for
  // reuse. The cast is needed because the size is unsigned.
  velk::obstack_blank_fast(h, -static_cast<ptrdiff_t>(velk::obstack_object_size(h)));
  pp->m_buffer->m_line_length = 0;
}

const char *pp_current_text(pretty_printer *pp) { return pp->m_buffer->current_text(); }

// The length is taken before the text is fetched, because fetching adds a NUL that would be
// counted.
const char *pp_current_text(pretty_printer *pp, size_t *length) {
  *length = velk::obstack_object_size(pp->m_buffer->m_obstack);
  return pp->m_buffer->current_text();
}

// Length of the valid UTF-8 sequence at P (at most REMAINING bytes), or 0.
static size_t valid_utf8_length(const unsigned char *p, size_t remaining) {
  // Reads a byte at once, so REMAINING must be at least 1. The lead byte gives the length, and its
  // remaining bits start the value.
  unsigned char lead = p[0];
  size_t n;
  unsigned value;
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    value = lead & 0x07;
  } else if ((lead & 0xFC) == 0xF8) {
    n = 5;
    value = lead & 0x03;
  } else if ((lead & 0xFE) == 0xFC) {
    n = 6;
    value = lead & 0x01;
  } else {
    // A continuation byte, FE or FF cannot begin a sequence.
    return 0;
  }
  if (n > remaining)
    return 0;
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // The smallest value that needs each length. C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  static const unsigned minimum[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  if (value < minimum[n])
    return 0;
  // Surrogate halves are not characters of their own, so UTF-8 does not allow them.
  if (value >= 0xD800 && value <= 0xDFFF)
    return 0;
  return n;
}

// A negative LENGTH means that TEXT ends with a NUL. Not only invalid bytes are escaped but
// control characters too: a tab comes out as \x09.
void pp_append_escaping_invalid_utf8(pretty_printer *pp, const char *text, long length) {
  size_t n = length < 0 ? strlen(text) : size_t(length);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + n;
  // Start of the bytes accepted but not yet appended; they go out in one piece before an escape or
  // at the end.
  const unsigned char *run = p;
  while (p < end) {
    if (*p >= 0x20 && *p <= 0x7E) {
      p++;
      continue;
    }
    if (*p & 0x80) {
      size_t len = valid_utf8_length(p, size_t(end - p));
      if (len) {
        p += len;
        continue;
      }
    }
    pp_append_range(pp, reinterpret_cast<const char *>(run), reinterpret_cast<const char *>(p));
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\x%02x", *p);
    // An escape is four characters long: FF gives a backslash, an x and two digits.
    pp_append_range(pp, escaped, escaped + 4);
    p++;
    run = p;
  }
  pp_append_range(pp, reinterpret_cast<const char *>(run), reinterpret_cast<const char *>(end));
}

static void print_all_phases(pretty_printer *pp, const char *format, va_list *args) {
  message_text text;
  text.format = format;
  text.args = args;
  // Callers put errno back just before calling, so that formatting sees the value their own caller
  // had.
  text.saved_errno = errno;
  pp_format_message(pp, &text);
  pp_output_formatted_text(pp, nullptr);
}

void pp_print_formatted(pretty_printer *pp, const char *format, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, format);
  errno = saved_errno;
  print_all_phases(pp, format, &ap);
  va_end(ap);
}

void pp_print_verbatim(pretty_printer *pp, const char *format, ...) {
  int saved_errno = errno;
  prefixing_rule saved_rule = pp->m_prefixing_rule;
  int saved_cutoff = pp->m_line_cutoff;
  // No prefix and no wrapping, for this text alone. m_maximum_length needs no update, since
  // wrapping is tested by the cutoff, and it fits again once both settings are restored.
  pp->m_prefixing_rule = prefixing_rule::never;
  pp->m_line_cutoff = 0;
  va_list ap;
  va_start(ap, format);
  errno = saved_errno;
  print_all_phases(pp, format, &ap);
  va_end(ap);
  pp->m_prefixing_rule = saved_rule;
  pp->m_line_cutoff = saved_cutoff;
}

// COUNT only selects the format; to be printed it must also be passed among the arguments. Both
// formats get the same arguments, so they must use them alike.
void pp_print_plural(pretty_printer *pp, unsigned long count, const char *singular,
                     const char *plural, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, plural);
  errno = saved_errno;
  print_all_phases(pp, translate_plural(singular, plural, count), &ap);
  va_end(ap);
}

void pretty_printer::begin_url(const char *url) {
  if (!url) {
    // Remembered so that the matching close_url() writes no end either. There is one flag, so
    // links must be closed before the next one begins.
    m_skipping_null_url = true;
    return;
  }
  switch (m_url_format) {
  case url_format::none:
    return;
  case url_format::st:
    pp_put_string(this, "\33]8;;");
    pp_put_string(this, url);
    pp_put_string(this, "\33\\");
    return;
  case url_format::bel:
    pp_put_string(this, "\33]8;;");
    pp_put_string(this, url);
    pp_put_string(this, "\a");
    return;
  }
  velk_unreachable();
}

const char *get_end_url_string(const pretty_printer *pp) {
  switch (pp->m_url_format) {
  case url_format::none:
    return "";
  case url_format::st:
    return "\33]8;;\33\\";
  // A link ends with the same sequence as it began, but with an empty URL.
  case url_format::bel:
    return "\33]8;;\a";
  }
  velk_unreachable();
}

void pretty_printer::close_url() {
  if (m_skipping_null_url) {
    m_skipping_null_url = false;
    return;
  }
  // An empty end is not put at all, because even an empty string can write the prefix at the start
  // of a line.
  const char *end = get_end_url_string(this);
  if (*end)
    pp_put_string(this, end);
}

static const char *get_url_format_as_string(url_format format) {
  switch (format) {
  case url_format::none:
    return "none";
  case url_format::st:
    return "st";
  case url_format::bel:
    return "bel";
  }
  velk_unreachable();
}

void pretty_printer::dump(FILE *out, int indent) const {
  dump_bool_field(out, indent, "m_show_color", m_show_color);
  dump_string_field(out, indent, "m_url_format", get_url_format_as_string(m_url_format));
  dump_heading(out, indent, "m_buffer");
  if (m_buffer)
    m_buffer->dump(out, indent + 2);
  else
    dump_none_line(out, indent + 2);
}

void pretty_printer::dump() const { dump(stderr, 0); }
