// The message format engine: the three phases, the tokens and their lists.

#include "diagnostics/format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <new>
#include <strings.h>

#include "diagnostics/color.h"
#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "diagnostics/locations/text-span.h"
#include "support/alloc.h"

// Turns a format text and its arguments into lists of tokens and prints them. The first phase cuts
// the format into alternating slots of plain text and directives, the second replaces each
// directive's text with its formatted output, and the third joins the slots, rewrites the tokens
// and prints them. Tokens, lists and text under construction share the chunk obstack of the
// buffer, which grows one object at a time, so pending text has to be flushed into a token before
// anything else is allocated there. Formatting pushes a record that the output step pops, so the
// two must be paired.
pp_token_text::pp_token_text(const char *text, bool owned)
    : pp_token(pp_token_kind::text), m_value(text), m_owned(owned) {
  velk_assert_named(text, "pp_token_text");
}
pp_token_text::~pp_token_text() {
  // Owned text is released with free(), so it must come from malloc; text on an obstack or in a
  // literal has to be passed as not owned.
  if (m_owned)
    free(const_cast<char *>(m_value));
}

pp_token_begin_color::pp_token_begin_color(const char *name, bool owned)
    : pp_token(pp_token_kind::begin_color), m_value(name), m_owned(owned) {
  velk_assert_named(name, "pp_token_begin_color");
}
pp_token_begin_color::~pp_token_begin_color() {
  if (m_owned)
    free(const_cast<char *>(m_value));
}

pp_token_begin_url::pp_token_begin_url(const char *url, bool owned)
    : pp_token(pp_token_kind::begin_url), m_value(url), m_owned(owned) {
  velk_assert_named(url, "pp_token_begin_url");
}
pp_token_begin_url::~pp_token_begin_url() {
  if (m_owned)
    free(const_cast<char *>(m_value));
}

pp_token_event_id::pp_token_event_id(int index)
    : pp_token(pp_token_kind::event_id), m_index(index) {
  // Event indexes count from 0, and -1 marks an unknown event, which must not get into a token.
  velk_assert_named(index != -1, "pp_token_event_id");
}

pp_token_custom::pp_token_custom(pp_custom_value *value)
    : pp_token(pp_token_kind::custom), m_value(value) {}
// The token owns its value whatever list it is in, so the value must have been created with new
// and must not be shared between tokens.
pp_token_custom::~pp_token_custom() { delete m_value; }

void pp_token::dump(FILE *out) const {
  switch (m_kind) {
  case pp_token_kind::text: {
    const char *value = static_cast<const pp_token_text *>(this)->m_value;
    velk_assert_named(value, "dump");
    fprintf(out, "TEXT(\"%s\")", value);
    return;
  }
  case pp_token_kind::begin_color: {
    const char *value = static_cast<const pp_token_begin_color *>(this)->m_value;
    velk_assert_named(value, "dump");
    fprintf(out, "BEGIN_COLOR(\"%s\")", value);
    return;
  }
  case pp_token_kind::end_color:
    fputs("END_COLOR", out);
    return;
  case pp_token_kind::begin_quote:
    fputs("BEGIN_QUOTE", out);
    return;
  case pp_token_kind::end_quote:
    fputs("END_QUOTE", out);
    return;
  case pp_token_kind::begin_url: {
    const char *value = static_cast<const pp_token_begin_url *>(this)->m_value;
    velk_assert_named(value, "dump");
    fprintf(out, "BEGIN_URL(\"%s\")", value);
    return;
  }
  case pp_token_kind::end_url:
    fputs("END_URL", out);
    return;
  case pp_token_kind::event_id: {
    int index = static_cast<const pp_token_event_id *>(this)->m_index;
    velk_assert_named(index != -1, "dump");
    // Shown counting from 1, as in the printed message: index 0 gives EVENT((1)).
    fprintf(out, "EVENT((%i))", index + 1);
    return;
  }
  case pp_token_kind::custom: {
    const pp_custom_value *value = static_cast<const pp_token_custom *>(this)->m_value;
    velk_assert_named(value, "dump");
    fputs("CUSTOM(", out);
    value->dump(out);
    fputc(')', out);
    return;
  }
  }
  // Every kind handled above returns, so control gets here only when the kind field holds no known
  // value.
  velk_assert_named(false, "dump");
}

pp_token_chain::~pp_token_chain() { destroy_tokens(); }

void *pp_token_chain::allocate_object(size_t size) {
  // Bytes still growing on the obstack would be mixed up with the new object, so callers flush
  // their text first.
  velk_assert(velk::obstack_object_size(m_obstack) == 0);
  return velk::obstack_alloc(m_obstack, size);
}

void pp_token_chain::push_back(pp_token *token) {
  // A token can be in one list at a time; linking one that still has neighbours would corrupt both
  // lists.
  velk_assert_named(token->m_prev == nullptr && token->m_next == nullptr, "push_back");
  velk_assert_named((m_first == nullptr) == (m_last == nullptr), "push_back");
  if (m_last) {
    m_last->m_next = token;
    token->m_prev = m_last;
  } else {
    m_first = token;
  }
  m_last = token;
}

// Unlinks the first token and hands it to the caller, who must put it in another list or run its
// destructor. An empty list gives null, which ends the draining loops.
pp_token *pp_token_chain::pop_front() {
  pp_token *token = m_first;
  if (!token)
    return nullptr;
  velk_assert_named(token->m_prev == nullptr, "pop_front");
  m_first = token->m_next;
  if (m_first) {
    m_first->m_prev = nullptr;
  } else {
    velk_assert_named(m_last == token, "pop_front");
    m_last = nullptr;
  }
  token->m_next = nullptr;
  return token;
}

// Unlinks a token without destroying it. The walk from the front proves that the token belongs to
// this list before any link is changed, so the cost grows with the length of the list.
void pp_token_chain::remove_token(pp_token *token) {
  bool found = false;
  for (pp_token *iter = m_first; iter; iter = iter->m_next)
    if (iter == token) {
      found = true;
      break;
    }
  velk_assert_named(found, "remove_token");
  velk_assert_named(token->m_prev ? token->m_prev->m_next == token : m_first == token,
                    "remove_token");
  velk_assert_named(token->m_next ? token->m_next->m_prev == token : m_last == token,
                    "remove_token");
  if (token->m_prev)
    token->m_prev->m_next = token->m_next;
  else
    m_first = token->m_next;
  if (token->m_next)
    token->m_next->m_prev = token->m_prev;
  else
    m_last = token->m_prev;
  token->m_prev = token->m_next = nullptr;
}

// Links a free token behind an anchor that must be non-null and already in this list; when the
// anchor is the last token, the list's end moves to the new one.
void pp_token_chain::insert_after(pp_token *token, pp_token *anchor) {
  velk_assert_named(token->m_prev == nullptr && token->m_next == nullptr, "insert_after");
  velk_assert_named((anchor == m_last) == (anchor->m_next == nullptr), "insert_after");
  token->m_prev = anchor;
  token->m_next = anchor->m_next;
  if (anchor->m_next)
    anchor->m_next->m_prev = token;
  else
    m_last = token;
  anchor->m_next = token;
}

void pp_token_chain::push_back_text(const char *text, bool owned) {
  push_back(make<pp_token_text>(text, owned));
}

// Closes the text growing on the obstack and appends it as a token. The size is taken before
// finishing, because finishing resets it, and leaves out the NUL. Empty text is finished too but
// adds no token, so calling this with nothing pending is harmless.
void pp_token_chain::flush_text_to_token() {
  velk::obstack_1grow(m_obstack, '\0');
  size_t length = velk::obstack_object_size(m_obstack) - 1;
  char *text = static_cast<char *>(velk::obstack_finish(m_obstack));
  if (length)
    push_back_text(text);
}

void pp_token_chain::destroy_tokens() {
  // Tokens live on the obstack, so only their destructors run here; the memory goes when the
  // obstack is freed.
  while (pp_token *token = pop_front())
    token->~pp_token();
}

void pp_token_chain::dump(FILE *out) const {
  fputc('[', out);
  for (const pp_token *iter = m_first; iter; iter = iter->m_next) {
    if (iter != m_first)
      fputs(", ", out);
    iter->dump(out);
  }
  fputs("]\n", out);
}

void pp_token_chain::dump() const { dump(stderr); }

void pp_formatted_chunks::dump(FILE *out, int indent) const {
  // The slot array ends at its first null entry.
  for (int i = 0; m_args[i]; i++) {
    fprintf(out, "%*s%i: ", indent, "", i);
    m_args[i]->dump(out);
  }
}

void pp_formatted_chunks::dump() const { dump(stderr, 0); }

void format_markup_context::begin_quote() {
  velk_assert_named(!m_quoted && m_formatted_token_list, "begin_quote");
  // Text written so far belongs before the quote, so it has to become a token first; otherwise it
  // would come out inside the quotes.
  m_formatted_token_list->flush_text_to_token();
  m_formatted_token_list->push_begin_quote();
  m_quoted = true;
}

void format_markup_context::end_quote() {
  velk_assert_named(m_formatted_token_list, "end_quote");
  m_formatted_token_list->flush_text_to_token();
  m_formatted_token_list->push_end_quote();
  m_quoted = false;
}

void quoted_list_element::add_to_output(format_markup_context &context) {
  // Quotes each text separately and leaves the separators outside: the texts a and b give two
  // quoted words with a plain comma and blank between them. A count of 0 writes nothing.
  for (unsigned i = 0; i < m_count; i++) {
    if (i > 0)
      pp_put_string(context.m_pp, ", ");
    context.begin_quote();
    pp_put_string(context.m_pp, m_texts[i]);
    if (context.m_quoted)
      context.end_quote();
  }
}

// The list object sits on the obstack and its destructor is not run, so its tokens must be taken
// out or destroyed before the obstack is freed.
static pp_token_chain *new_chain(velk::obstack &obstack) {
  velk_assert_named(velk::obstack_object_size(&obstack) == 0, "allocate_object");
  return new (velk::obstack_alloc(&obstack, sizeof(pp_token_chain))) pp_token_chain(obstack);
}

static bool digit_p(char c) { return c >= '0' && c <= '9'; }

// Splits the format into plain chunks and argument directives; FORMATTERS[N]
// receives the token list of argument N.
static void format_phase_1(pretty_printer *pp, message_text *text, pp_token_chain **formatters) {
  pp_text_buffer *buf = pp->m_buffer;
  velk::obstack &ob = buf->m_chunk_obstack;
  velk_assert_named(velk::obstack_object_size(&ob) == 0, "allocate_object");
  auto *chunks = new (velk::obstack_alloc(&ob, sizeof(pp_formatted_chunks))) pp_formatted_chunks();
  // Records form a stack, so a message can be formatted while an outer one is still waiting to be
  // printed.
  chunks->m_prev = buf->m_cur_formatted_chunks;
  buf->m_cur_formatted_chunks = chunks;

  // Even slots hold plain text and odd slots hold directives. For "%qs is %d" the slots are:
  // nothing, "qs", " is ", "d", nothing; argument 0 points at slot 1 and argument 1 at slot 3.
  int slot = 0;
  pp_token_chain *current = new_chain(ob);
  chunks->m_args[slot] = current;
  bool any_numbered = false, any_unnumbered = false;
  int next_unnumbered = 0;

  const char *p = text->format;
  for (;;) {
    const char *q = p;
    while (*q && *q != '%')
      q++;
    velk::obstack_grow(&ob, p, size_t(q - p));
    p = q;
    if (!*p)
      break;
    p++;
    switch (*p) {
    case '\0':
      velk_assert_named(false, "format_phase_1");
      break;
    case '%':
      velk::obstack_1grow(&ob, '%');
      p++;
      continue;
    case '<':
      current->flush_text_to_token();
      current->push_begin_quote();
      p++;
      continue;
    case '>':
    case '\'':
      current->flush_text_to_token();
      current->push_end_quote();
      p++;
      continue;
    case 'R':
      current->flush_text_to_token();
      current->push_back(current->make<pp_token_end_color>());
      p++;
      continue;
    case '}':
      current->flush_text_to_token();
      current->push_back(current->make<pp_token_end_url>());
      p++;
      continue;
    case 'm': {
      // Uses the errno value saved with the message, since calls made in the meantime may have
      // changed errno. It takes no argument and joins the surrounding plain text.
      const char *error = error_text(text->saved_errno);
      velk::obstack_grow(&ob, error, strlen(error));
      p++;
      continue;
    }
    default:
      break;
    }

    // An argument directive gets a token list of its own.
    current->flush_text_to_token();
    slot++;
    velk_assert_named(slot < pp_formatted_chunks::max_slots, "format_phase_1");
    pp_token_chain *directive = new_chain(ob);
    chunks->m_args[slot] = directive;

    int argno;
    // A number before the directive counts from 1: "%2$s" is argument 1 here. Numbered and
    // unnumbered directives cannot be mixed in one format.
    if (digit_p(*p)) {
      char *end;
      argno = int(strtoul(p, &end, 10)) - 1;
      p = end;
      velk_assert_named(*p == '$', "format_phase_1");
      p++;
      any_numbered = true;
      velk_assert_named(!any_unnumbered, "format_phase_1");
    } else {
      argno = next_unnumbered++;
      any_unnumbered = true;
      velk_assert_named(!any_numbered, "format_phase_1");
    }
    velk_assert_named(argno >= 0 && argno < pp_max_arguments, "format_phase_1");
    // Each argument is read once from the argument list, so two directives cannot share one.
    velk_assert_named(!formatters[argno], "format_phase_1");
    formatters[argno] = directive;

    // The test for the end of the format is needed because strchr() also finds the terminating
    // NUL, and the loop would then run past the text.
    while (*p && strchr("qwlzt+#", *p)) {
      velk::obstack_1grow(&ob, *p);
      p++;
    }
    velk_assert_named(*p, "format_phase_1");
    char conversion = *p++;
    velk::obstack_1grow(&ob, conversion);
    // A precision is accepted for strings only, as digits or as a star that takes an int argument.
    if (conversion == '.') {
      if (digit_p(*p)) {
        while (digit_p(*p))
          velk::obstack_1grow(&ob, *p++);
      } else {
        velk_assert_named(*p == '*', "format_phase_1");
        velk::obstack_1grow(&ob, *p++);
        if (digit_p(*p)) {
          char *end;
          int argno2 = int(strtoul(p, &end, 10)) - 1;
          p = end;
          velk_assert_named(*p == '$', "format_phase_1");
          p++;
          // The precision is read immediately before the string, so its number must be one lower:
          // "%2$.*1$s" is valid and points arguments 0 and 1 at the same directive.
          velk_assert_named(argno2 == argno - 1, "format_phase_1");
          velk_assert_named(!any_unnumbered, "format_phase_1");
          velk_assert_named(!formatters[argno2], "format_phase_1");
          formatters[argno2] = directive;
        } else {
          velk_assert_named(!any_numbered, "format_phase_1");
          velk_assert_named(argno + 1 < pp_max_arguments, "format_phase_1");
          formatters[argno + 1] = directive;
          // The star used up a second argument, so the next unnumbered directive must start after
          // it: in "%.*s %d" the %d is argument 2.
          next_unnumbered++;
        }
      }
      velk_assert_named(*p == 's', "format_phase_1");
      velk::obstack_1grow(&ob, *p++);
    }
    // The stored text keeps the flags and the conversion but drops the argument number, so "%2$qs"
    // is kept as "qs".
    directive->flush_text_to_token();

    slot++;
    velk_assert_named(slot < pp_formatted_chunks::max_slots, "format_phase_1");
    current = new_chain(ob);
    chunks->m_args[slot] = current;
  }
  current->flush_text_to_token();

  // Argument numbers must be used without gaps: the arguments are read in
  // number order.
  int argno = 0;
  // With "%1$s %3$s" the scan stops at the missing argument 1, and the loop below then fails on
  // argument 2. The type of a skipped argument is unknown, so the ones behind it could not be
  // read.
  while (argno < pp_max_arguments && formatters[argno])
    argno++;
  for (; argno < pp_max_arguments; argno++)
    velk_assert_named(!formatters[argno], "format_phase_1");
}

// Formats into the buffer's shared digit area, which the next call overwrites, so the result is
// put out at once.
static void put_number(pretty_printer *pp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(pp->m_buffer->m_digit_buffer, sizeof pp->m_buffer->m_digit_buffer, format, ap);
  va_end(ap);
  pp_put_string(pp, pp->m_buffer->m_digit_buffer);
}

// PRECISION is the length modifier counted in the second phase: 0 for none, 1 for l, 2 for ll, 3
// for z and 4 for t. Each branch must read exactly the type the caller passed, because a wrong
// size would also spoil the reading of later arguments. The shared pointer to the list carries the
// position on to the next directive.
static void format_integer(pretty_printer *pp, va_list *args, char conversion, int precision,
                           bool wide) {
  switch (conversion) {
  case 'd':
  case 'i':
    if (wide || precision == 1 || precision == 3 || precision == 4)
      put_number(pp, "%ld", va_arg(*args, long));
    else if (precision == 2)
      put_number(pp, "%lld", va_arg(*args, long long));
    else
      put_number(pp, "%d", va_arg(*args, int));
    return;
  case 'u':
  case 'o': {
    bool octal = conversion == 'o';
    if (wide || precision == 1 || precision == 3)
      put_number(pp, octal ? "%lo" : "%lu", va_arg(*args, unsigned long));
    else if (precision == 2 || precision == 4)
      put_number(pp, octal ? "%llo" : "%llu", va_arg(*args, unsigned long long));
    else
      put_number(pp, octal ? "%o" : "%u", va_arg(*args, unsigned));
    return;
  }
  case 'x':
    if (wide)
      put_number(pp, "%#lx", va_arg(*args, unsigned long));
    else if (precision == 1 || precision == 3)
      put_number(pp, "%lx", va_arg(*args, unsigned long));
    else if (precision == 2 || precision == 4)
      put_number(pp, "%llx", va_arg(*args, unsigned long long));
    else
      put_number(pp, "%x", va_arg(*args, unsigned));
    return;
  }
}

// Appends at most N bytes of TEXT (stopping at its NUL) without wrapping.
static void append_limited(pretty_printer *pp, const char *text, int n) {
  // A negative limit means the whole string. With a limit, strnlen() reads no further than N
  // bytes, so the text needs no NUL within them.
  size_t length = n < 0 ? strlen(text) : strnlen(text, size_t(n));
  pp->m_buffer->append_bytes(text, length);
}

// Reads the arguments in number order, whatever their order in the text, and leaves each result in
// the slot of its directive. For "%2$s %1$d" the int is read first, yet its output stays in the
// later slot.
static void format_phase_2(pretty_printer *pp, message_text *text, pp_token_chain **formatters) {
  pp_text_buffer *buf = pp->m_buffer;
  // From here on the printer's put functions write to the chunk obstack, where the text can be
  // flushed into tokens. Prefixes and line wrapping are switched off meanwhile, since they belong
  // to the final output, and the column is put back at the end.
  buf->m_obstack = &buf->m_chunk_obstack;
  int saved_column = buf->m_line_length;
  prefixing_rule saved_rule = pp->m_prefixing_rule;
  int saved_cutoff = pp->m_line_cutoff;
  pp->m_prefixing_rule = prefixing_rule::never;
  pp->m_line_cutoff = 0;
  va_list *args = text->args;

  for (int argno = 0; argno < pp_max_arguments && formatters[argno]; argno++) {
    pp_token_chain *list = formatters[argno];
    // The first phase left exactly one text token in the list, holding the directive.
    velk_assert_named(list->m_first && list->m_first == list->m_last &&
                          list->m_first->m_kind == pp_token_kind::text,
                      "format_phase_2");
    const char *p = static_cast<pp_token_text *>(list->m_first)->m_value;

    bool quote = false, wide = false, plus = false, hash = false;
    int precision = 0;
    // Each "continue" steps to the next flag through the loop's p++, while the default case leaves
    // the switch and then the loop, with p on the conversion character.
    for (;; p++) {
      switch (*p) {
      case 'q':
        velk_assert_named(!quote, "format_phase_2");
        quote = true;
        continue;
      case '+':
        velk_assert_named(!plus, "format_phase_2");
        plus = true;
        continue;
      case '#':
        velk_assert_named(!hash, "format_phase_2");
        hash = true;
        continue;
      case 'w':
        velk_assert_named(!wide, "format_phase_2");
        wide = true;
        continue;
      case 'l':
        velk_assert_named(precision < 2, "format_phase_2");
        precision++;
        continue;
      case 'z':
        // Length modifiers exclude each other: z and t need no l before them, and a later l fails
        // because the value is then already above 1.
        velk_assert_named(precision == 0, "format_phase_2");
        precision = 3;
        continue;
      case 't':
        velk_assert_named(precision == 0, "format_phase_2");
        precision = 4;
        continue;
      default:
        break;
      }
      break;
    }
    velk_assert_named(!wide || precision == 0, "format_phase_2");

    // Output is collected in a separate list, because the directive text that p points to is still
    // being read.
    pp_token_chain formatted(buf->m_chunk_obstack);
    if (quote) {
      formatted.flush_text_to_token();
      formatted.push_begin_quote();
    }

    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
      format_integer(pp, args, *p, precision, wide);
      break;
    case 'p':
      put_number(pp, "%p", va_arg(*args, void *));
      break;
    case 'f':
      put_number(pp, "%f", va_arg(*args, double));
      break;
    case 'c': {
      int c = va_arg(*args, int);
      // Inside quotes, a character outside printable ASCII goes through the escaping routine
      // instead of being written raw.
      if (quote && !(c >= 0x20 && c <= 0x7E)) {
        char byte = char(c);
        pp_append_escaping_invalid_utf8(pp, &byte, 1);
      } else {
        pp_put_char(pp, c);
      }
      break;
    }
    case 's': {
      const char *s = va_arg(*args, const char *);
      if (quote)
        pp_append_escaping_invalid_utf8(pp, s, -1);
      else
        pp_put_string(pp, s);
      break;
    }
    case '.': {
      p++;
      int n;
      if (digit_p(*p)) {
        // strtol() stops at the s, so ".5s" gives 5.
        n = int(strtol(p, nullptr, 10));
      } else {
        velk_assert_named(*p == '*', "format_phase_2");
        n = va_arg(*args, int);
        // The precision took an argument number of its own.
        velk_assert_named(argno + 1 < pp_max_arguments && formatters[argno + 1] == list,
                          "format_phase_2");
        // The loop's own step passes the precision and this one passes the string; without it the
        // same directive would be formatted twice.
        argno++;
      }
      const char *s = va_arg(*args, const char *);
      append_limited(pp, s, n);
      break;
    }
    case 'B': {
      const text_span *span = va_arg(*args, const text_span *);
      if (quote)
        pp_append_escaping_invalid_utf8(pp, span->bytes, span->length);
      else
        pp_append_range(pp, span->bytes, span->bytes + span->length);
      break;
    }
    case 'Z': {
      const int *values = va_arg(*args, const int *);
      unsigned count = va_arg(*args, unsigned);
      for (unsigned i = 0; i < count; i++) {
        if (i > 0) {
          pp_put_char(pp, ',');
          pp_put_char(pp, ' ');
        }
        put_number(pp, "%i", values[i]);
      }
      break;
    }
    case '@': {
      const int *event = va_arg(*args, const int *);
      velk_assert_named(*event != -1, "format_phase_2");
      // Text pending at this point comes before the event in the output, so it is flushed ahead of
      // the token.
      formatted.flush_text_to_token();
      formatted.push_back(formatted.make<pp_token_event_id>(*event));
      break;
    }
    case 'e': {
      format_element *element = va_arg(*args, format_element *);
      format_markup_context context(pp, buf, quote, &formatted);
      element->add_to_output(context);
      break;
    }
    case 'r': {
      const char *color = va_arg(*args, const char *);
      formatted.flush_text_to_token();
      // The token borrows the caller's string, which must stay valid until the message has been
      // printed; the same holds for the URL below.
      formatted.push_back(formatted.make<pp_token_begin_color>(color, false));
      break;
    }
    case '{': {
      const char *url = va_arg(*args, const char *);
      formatted.flush_text_to_token();
      formatted.push_back(formatted.make<pp_token_begin_url>(url, false));
      break;
    }
    default: {
      // Conversions unknown here go to the decoder of the printer's client. It gets the address of
      // the quote flag, so it can clear it to stop the closing quote below. Without a decoder the
      // check fails.
      bool ok = pp->m_format_decoder &&
                pp->m_format_decoder(pp, text, p, precision, wide, plus, hash, &quote, formatted);
      velk_assert_named(ok, "format_phase_2");
      break;
    }
    }

    if (quote) {
      formatted.flush_text_to_token();
      formatted.push_end_quote();
    }
    formatted.flush_text_to_token();

    // The directive's list now holds its output.
    list->destroy_tokens();
    list->m_first = formatted.m_first;
    list->m_last = formatted.m_last;
    // The tokens now belong to the slot's list; without this the destructor of the local list
    // would destroy them at the end of the round.
    formatted.m_first = formatted.m_last = nullptr;
  }

  // Runs while the buffer still writes to the chunk obstack, so the handler can still add to the
  // token lists.
  if (pp->m_format_postprocessor)
    pp->m_format_postprocessor->handle(pp);
  buf->m_obstack = &buf->m_formatted_obstack;
  buf->m_line_length = saved_column;
  pp->m_prefixing_rule = saved_rule;
  pp->m_line_cutoff = saved_cutoff;
  pp->m_emitted_prefix = false;
  pp->m_indent_skip = 0;
}

void pp_format_message(pretty_printer *pp, message_text *text) {
  // The array must start out null: the first phase uses null to detect an argument used twice, and
  // the second to find the end.
  pp_token_chain *formatters[pp_max_arguments] = {};
  format_phase_1(pp, text, formatters);
  format_phase_2(pp, text, formatters);
}

// Swaps each custom token for the standard tokens its value supplies, in their order. A value that
// declines stays in the list for a token printer that knows it; the default printer fails on it.
static void replace_custom_tokens(pp_token_chain &tokens) {
  pp_token *iter = tokens.m_first;
  while (iter) {
    // Saved first because the token may be destroyed below. It also steps over the inserted
    // tokens, which may not be custom themselves.
    pp_token *next = iter->m_next;
    if (iter->m_kind == pp_token_kind::custom) {
      pp_token_chain replacement(*tokens.m_obstack);
      auto *custom = static_cast<pp_token_custom *>(iter);
      if (custom->m_value->as_standard_tokens(replacement)) {
        pp_token *anchor = iter;
        while (pp_token *token = replacement.pop_front()) {
          velk_assert_named(token->m_kind != pp_token_kind::custom, "replace_custom_tokens");
          tokens.insert_after(token, anchor);
          anchor = token;
        }
        tokens.remove_token(iter);
        iter->~pp_token();
      }
    }
    iter = next;
  }
}

// Joins each run of text tokens into the first one: "a", "b", "c" become one token "abc". The
// parts are copied before their tokens are destroyed, since an owned text is freed with its token.
static void merge_adjacent_text(pp_token_chain &tokens) {
  velk::obstack *ob = tokens.m_obstack;
  pp_token *iter = tokens.m_first;
  while (iter) {
    if (iter->m_kind == pp_token_kind::text && iter->m_next &&
        iter->m_next->m_kind == pp_token_kind::text) {
      auto *first = static_cast<pp_token_text *>(iter);
      velk::obstack_grow(ob, first->m_value, strlen(first->m_value));
      while (iter->m_next && iter->m_next->m_kind == pp_token_kind::text) {
        auto *next = static_cast<pp_token_text *>(iter->m_next);
        velk::obstack_grow(ob, next->m_value, strlen(next->m_value));
        tokens.remove_token(next);
        next->~pp_token_text();
      }
      velk::obstack_1grow(ob, '\0');
      const char *merged = static_cast<const char *>(velk::obstack_finish(ob));
      if (first->m_owned)
        free(const_cast<char *>(first->m_value));
      first->m_value = merged;
      first->m_owned = false;
    }
    iter = iter->m_next;
  }
}

// Only a quote holding exactly one text token can get a link. The link goes inside the quote
// marks: begin quote, begin URL, text, end URL, end quote. The returned URL is owned by its token
// and freed with it; null leaves the quote as it was.
static void add_urls(pp_token_chain &tokens, const urlifier *urlifier) {
  for (pp_token *iter = tokens.m_first; iter;) {
    pp_token *text = iter->m_next;
    pp_token *end = text ? text->m_next : nullptr;
    if (iter->m_kind == pp_token_kind::begin_quote && text &&
        text->m_kind == pp_token_kind::text && end && end->m_kind == pp_token_kind::end_quote) {
      const char *value = static_cast<pp_token_text *>(text)->m_value;
      if (char *url = urlifier->url_for_quoted_text(value, strlen(value))) {
        tokens.insert_after(tokens.make<pp_token_begin_url>(url, true), iter);
        tokens.insert_after(tokens.make<pp_token_end_url>(), text);
      }
      iter = end->m_next;
      continue;
    }
    iter = iter->m_next;
  }
}

// The colour starts after the opening mark and ends before the closing one, so the marks
// themselves stay uncoloured.
void pp_open_quote(pretty_printer *pp, bool show_color) {
  pp_put_string(pp, open_quote);
  if (show_color)
    pp_put_string(pp, color_start_code(true, "quote", 5));
}

void pp_close_quote(pretty_printer *pp, bool show_color) {
  if (show_color)
    pp_put_string(pp, color_end_code);
  pp_put_string(pp, close_quote);
}

static void default_token_printer(pretty_printer *pp, const pp_token_chain &tokens) {
  for (const pp_token *iter = tokens.m_first; iter; iter = iter->m_next) {
    switch (iter->m_kind) {
    case pp_token_kind::text:
      pp_put_string(pp, static_cast<const pp_token_text *>(iter)->m_value);
      break;
    case pp_token_kind::begin_color: {
      const char *name = static_cast<const pp_token_begin_color *>(iter)->m_value;
      if (pp->m_show_color)
        pp_put_string(pp, color_start_code(true, name, strlen(name)));
      break;
    }
    case pp_token_kind::end_color:
      if (pp->m_show_color)
        pp_put_string(pp, color_end_code);
      break;
    case pp_token_kind::begin_quote:
      pp_open_quote(pp, pp->m_show_color);
      break;
    case pp_token_kind::end_quote:
      pp_close_quote(pp, pp->m_show_color);
      break;
    case pp_token_kind::begin_url:
      pp->begin_url(static_cast<const pp_token_begin_url *>(iter)->m_value);
      break;
    case pp_token_kind::end_url:
      pp->close_url();
      break;
    case pp_token_kind::event_id: {
      int index = static_cast<const pp_token_event_id *>(iter)->m_index;
      velk_assert_named(index != -1, "one_based");
      pp_put_string(pp, color_start_code(pp->m_show_color, "path", 4));
      pp_put_char(pp, '(');
      put_number(pp, "%d", index + 1);
      pp_put_char(pp, ')');
      if (pp->m_show_color)
        pp_put_string(pp, color_end_code);
      break;
    }
    default:
      velk_assert_named(false, "default_token_printer");
    }
  }
}

void pp_output_formatted_text(pretty_printer *pp, const urlifier *urlifier) {
  pp_text_buffer *buf = pp->m_buffer;
  // Fails if the second phase has not finished, because only its end points the buffer back at the
  // output obstack.
  velk_assert_named(buf->m_obstack == &buf->m_formatted_obstack, "pp_output_formatted_text");
  pp_formatted_chunks *chunks = buf->m_cur_formatted_chunks;
  velk_assert_named(chunks, "pop_formatted_chunks");

  pp_token_chain tokens(buf->m_chunk_obstack);
  // Taking the slots in order restores the order of the text, although the arguments were
  // formatted in number order.
  for (int i = 0; chunks->m_args[i]; i++)
    while (pp_token *token = chunks->m_args[i]->pop_front())
      tokens.push_back(token);
  // The order matters: replacing custom tokens can put texts side by side, and links are found
  // only where a quote holds a single, merged text.
  replace_custom_tokens(tokens);
  merge_adjacent_text(tokens);
  if (urlifier)
    add_urls(tokens, urlifier);
  if (pp->m_token_printer)
    pp->m_token_printer->print_tokens(pp, tokens);
  else
    default_token_printer(pp, tokens);

  // Destructors must run while the obstack still holds the tokens. Freeing the record then
  // releases everything allocated after it, including the slots and their texts, and leaves an
  // outer message's data in place.
  tokens.destroy_tokens();
  buf->m_cur_formatted_chunks = chunks->m_prev;
  velk::obstack_free(&buf->m_chunk_obstack, chunks);
}

// Plain quotes serve until the start-up code below has run.
const char *open_quote = "'";
const char *close_quote = "'";

// A catalogue that translates either mark decides both. Otherwise the character set of the locale
// chooses between UTF-8 quotes and plain ones, so setlocale() has to be called first for
// nl_langinfo() to report the user's setting.
void init_quote_characters() {
  open_quote = translate("`");
  close_quote = translate("'");
  if (strcmp(open_quote, "`") == 0 && strcmp(close_quote, "'") == 0) {
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && (strcasecmp(codeset, "utf-8") == 0 || strcasecmp(codeset, "utf8") == 0)) {
      open_quote = "\xe2\x80\x98";
      close_quote = "\xe2\x80\x99";
    } else {
      open_quote = close_quote = "'";
    }
  }
}
