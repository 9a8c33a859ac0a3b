// The pretty-printer: the text formatter that every sink and writer of the
// diagnostics library writes through.  It accumulates text in an output
// buffer, tracks the column, prefixes lines by a rule, optionally wraps words
// at a line cutoff, writes OSC 8 hyperlinks, and writes the pending text to
// its stream on flush.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "support/obstack.h"

struct message_text;
class pretty_printer;
class pp_token_chain;
class pp_formatted_chunks;

// The output buffer of a printer.
class pp_text_buffer {
public:
  pp_text_buffer();
  ~pp_text_buffer();
  pp_text_buffer(const pp_text_buffer &) = delete;
  pp_text_buffer &operator=(const pp_text_buffer &) = delete;

  // Append N bytes to the current obstack; the column follows them (0 after
  // a newline).
  void append_bytes(const char *bytes, size_t n);
  // The pending text, NUL-terminated (the NUL stays part of it).
  const char *current_text();
  bool empty_p() const { return velk::obstack_object_size(m_obstack) == 0; }
  void dump(FILE *out, int indent) const;
  void dump() const;

  velk::obstack m_formatted_obstack;
  velk::obstack m_chunk_obstack;
  velk::obstack *m_obstack;
  pp_formatted_chunks *m_cur_formatted_chunks = nullptr;
  FILE *m_stream = stderr;
  int m_line_length = 0;
  char m_digit_buffer[128];
  bool m_flush_p = true;
};

enum class prefixing_rule : int { once = 0, never = 1, every_line = 2 };

enum class url_format : int { none = 0, st = 1, bel = 2 };

// Handles a directive the format engine does not know; returns true when it
// did.
using printer_fn = bool (*)(pretty_printer *pp, message_text *text, const char *spec,
                            int precision, bool wide, bool set_locus, bool hash, bool *quoted,
                            pp_token_chain &formatted_tokens);

// Runs after phase 2 of formatting.
class format_postprocessor {
public:
  virtual ~format_postprocessor() = default;
  virtual format_postprocessor *clone() const = 0;
  virtual void handle(pretty_printer *pp) = 0;
};

// Prints a token list in place of the default token printer.
class token_printer {
public:
  virtual ~token_printer() = default;
  virtual void print_tokens(pretty_printer *pp, const pp_token_chain &tokens) = 0;
};

class pretty_printer {
public:
  pretty_printer();
  virtual ~pretty_printer();
  pretty_printer(const pretty_printer &) = delete;
  pretty_printer &operator=(const pretty_printer &) = delete;
  // A new printer with a fresh buffer and this printer's settings.
  virtual pretty_printer *make_copy() const;

  void begin_url(const char *url);
  void close_url();
  void dump(FILE *out, int indent) const;
  void dump() const;

  pp_text_buffer *m_buffer;
  char *m_prefix = nullptr;
  int m_padding = 0;
  int m_maximum_length = 0;
  int m_indent_skip = 0;
  prefixing_rule m_prefixing_rule = prefixing_rule::once;
  int m_line_cutoff = 0;
  printer_fn m_format_decoder = nullptr;
  format_postprocessor *m_format_postprocessor = nullptr;
  token_printer *m_token_printer = nullptr;
  bool m_emitted_prefix = false;
  bool m_need_newline = false;
  bool m_translate_identifiers = true;
  bool m_show_color = false;
  bool m_show_highlight_colors = false;
  url_format m_url_format = url_format::none;
  bool m_skipping_null_url = false;
};

// The text that ends a hyperlink in the printer's URL format (empty for none).
const char *get_end_url_string(const pretty_printer *pp);

// Frees the old prefix, takes ownership of PREFIX (or none).
void pp_replace_prefix(pretty_printer *pp, char *prefix);
void pp_update_line_limit(pretty_printer *pp);
void pp_emit_prefix_if_needed(pretty_printer *pp);
void pp_append_range_nowrap(pretty_printer *pp, const char *start, const char *end);
void pp_append_range_wrapped(pretty_printer *pp, const char *start, const char *end);
void pp_append_range(pretty_printer *pp, const char *start, const char *end);
void pp_put_string(pretty_printer *pp, const char *text);
void pp_put_char(pretty_printer *pp, int c);
void pp_put_unicode(pretty_printer *pp, unsigned code_point);
void pp_put_newline(pretty_printer *pp);
void pp_flush_to_stream(pretty_printer *pp);
void pp_write_pending_text(pretty_printer *pp);
void pp_put_newline_and_flush(pretty_printer *pp);
void pp_discard_text(pretty_printer *pp);
const char *pp_current_text(pretty_printer *pp);
// The same, with the length of the text (not counting the terminator), for
// text that may hold NUL bytes of its own.
const char *pp_current_text(pretty_printer *pp, size_t *length);
// Printable ASCII and valid UTF-8 are kept; every other byte becomes "\xNN".
// LENGTH -1 means NUL-terminated.
void pp_append_escaping_invalid_utf8(pretty_printer *pp, const char *text, long length);

// All three formatting phases with no urlifier.
void pp_print_formatted(pretty_printer *pp, const char *format, ...);
void pp_print_verbatim(pretty_printer *pp, const char *format, ...);
void pp_print_plural(pretty_printer *pp, unsigned long count, const char *singular,
                     const char *plural, ...);

// Set the stream the pending text goes to.
inline void pp_set_stream(pretty_printer *pp, FILE *stream) { pp->m_buffer->m_stream = stream; }

// The hex dump of the debug dumps: per 16 bytes the offset, the bytes in hex
// and their printable forms.
void dump_hex_lines(FILE *out, int indent, const char *bytes, size_t length);
