// The message format engine.  Phase 1 splits a format into plain chunks and
// one chunk per argument directive; phase 2 turns every argument directive
// into its own token list; phase 3 joins the tokens, merges adjacent text,
// attaches documentation URLs to quoted text and prints the tokens.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>

#include "diagnostics/message-text.h"
#include "diagnostics/pretty-print.h"

class urlifier;

enum class pp_token_kind : int {
  text = 0,
  begin_color = 1,
  end_color = 2,
  begin_quote = 3,
  end_quote = 4,
  begin_url = 5,
  end_url = 6,
  event_id = 7,
  custom = 8,
};

class pp_token_chain;

// Tokens live on the printer buffer's chunk obstack: their destructors run,
// but their storage goes back with the chunk array that holds them.
class pp_token {
public:
  virtual ~pp_token() = default;
  void dump(FILE *out) const;
  pp_token_kind m_kind;
  pp_token *m_prev = nullptr;
  pp_token *m_next = nullptr;

protected:
  explicit pp_token(pp_token_kind kind) : m_kind(kind) {}
};

class pp_token_text : public pp_token {
public:
  pp_token_text(const char *text, bool owned);
  ~pp_token_text() override;
  const char *m_value;
  bool m_owned;
};

class pp_token_begin_color : public pp_token {
public:
  pp_token_begin_color(const char *name, bool owned);
  ~pp_token_begin_color() override;
  const char *m_value;
  bool m_owned;
};

class pp_token_end_color : public pp_token {
public:
  pp_token_end_color() : pp_token(pp_token_kind::end_color) {}
};

class pp_token_begin_quote : public pp_token {
public:
  pp_token_begin_quote() : pp_token(pp_token_kind::begin_quote) {}
};

class pp_token_end_quote : public pp_token {
public:
  pp_token_end_quote() : pp_token(pp_token_kind::end_quote) {}
};

class pp_token_begin_url : public pp_token {
public:
  pp_token_begin_url(const char *url, bool owned);
  ~pp_token_begin_url() override;
  const char *m_value;
  bool m_owned;
};

class pp_token_end_url : public pp_token {
public:
  pp_token_end_url() : pp_token(pp_token_kind::end_url) {}
};

class pp_token_event_id : public pp_token {
public:
  explicit pp_token_event_id(int index);
  int m_index;
};

// A value that can turn itself into standard tokens.
class pp_custom_value {
public:
  virtual ~pp_custom_value() = default;
  virtual void dump(FILE *out) const = 0;
  // Append standard tokens to OUT and return true, or return false.
  virtual bool as_standard_tokens(pp_token_chain &out) = 0;
};

class pp_token_custom : public pp_token {
public:
  explicit pp_token_custom(pp_custom_value *value);
  ~pp_token_custom() override;
  pp_custom_value *m_value;
};

// A doubly linked token list whose tokens live on an obstack.
class pp_token_chain {
public:
  explicit pp_token_chain(velk::obstack &obstack) : m_obstack(&obstack) {}
  pp_token_chain(const pp_token_chain &) = delete;
  pp_token_chain &operator=(const pp_token_chain &) = delete;
  ~pp_token_chain();

  void *allocate_object(size_t size);
  template <typename T, typename... Args> T *make(Args... args) {
    return new (allocate_object(sizeof(T))) T(args...);
  }
  void push_back(pp_token *token);
  pp_token *pop_front();
  void remove_token(pp_token *token);
  void insert_after(pp_token *token, pp_token *anchor);
  void push_back_text(const char *text, bool owned = false);
  // Ends the text grown on the obstack and pushes it when not empty.
  void flush_text_to_token();
  void push_begin_quote() { push_back(make<pp_token_begin_quote>()); }
  void push_end_quote() { push_back(make<pp_token_end_quote>()); }
  void destroy_tokens();
  void dump(FILE *out) const;
  void dump() const;

  velk::obstack *m_obstack;
  pp_token *m_first = nullptr;
  pp_token *m_last = nullptr;
};

// One message being formatted: even slots hold plain text, odd slots one
// argument directive each; an empty slot ends the array.
class pp_formatted_chunks {
public:
  static constexpr int max_slots = 60;
  void dump(FILE *out, int indent) const;
  void dump() const;
  pp_formatted_chunks *m_prev = nullptr;
  pp_token_chain *m_args[max_slots + 1] = {};
};

// Lets a %e argument add its own output.
class format_markup_context {
public:
  format_markup_context(pretty_printer *pp, pp_text_buffer *buf, bool &quoted,
                        pp_token_chain *formatted_tokens)
      : m_pp(pp), m_buf(buf), m_quoted(quoted), m_formatted_token_list(formatted_tokens) {}
  void begin_quote();
  void end_quote();
  pretty_printer *m_pp;
  pp_text_buffer *m_buf;
  bool &m_quoted;
  pp_token_chain *m_formatted_token_list;
};

class format_element {
public:
  virtual ~format_element() = default;
  virtual void add_to_output(format_markup_context &context) = 0;
};

// Texts written as quoted spans separated by ", ".
class quoted_list_element : public format_element {
public:
  quoted_list_element(const char *const *texts, unsigned count) : m_texts(texts), m_count(count) {}
  void add_to_output(format_markup_context &context) override;

private:
  const char *const *m_texts;
  unsigned m_count;
};

constexpr int pp_max_arguments = 30;

// Phases 1 and 2 of TEXT on PP.
void pp_format_message(pretty_printer *pp, message_text *text);
// Phase 3: print the most recently formatted message.
void pp_output_formatted_text(pretty_printer *pp, const urlifier *urlifier);
// The opening quote text, then the "quote" colour when SHOW_COLOR.
void pp_open_quote(pretty_printer *pp, bool show_color);
void pp_close_quote(pretty_printer *pp, bool show_color);
