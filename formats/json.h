// JSON values (objects that keep their members' order, arrays, integers,
// strings and the three literals), their deep copies and comparison, and the
// writer in compact or formatted layout through a pretty-printer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class pretty_printer;

namespace json {

enum class kind : int {
  object = 0,
  array = 1,
  integer = 2,
  float_ = 3, // compared, never created here
  string = 4,
  true_ = 5,
  false_ = 6,
  null = 7
};

class value;
class object;
class array;
class integer_number;
class string;

// Where a value sits in its parent: a member key or an array index.  Made
// on demand from the two fields every value keeps.
struct token {
  enum class kind : int { none = 0, member = 1, index = 2 };
  const value *parent = nullptr;
  std::string_view member;
  size_t index = 0;
  kind m_kind = kind::none;
};

// The values of a log are many and mostly small, so each is kept compact: a
// value knows its parent and its place there (20 bytes with the virtual
// table pointer), member keys are shared texts (see object::set), short
// strings live inside their value, and an object looks its few members up
// by walking them, with a hash index only past small_object_members.
class value {
public:
  value() = default;
  value(const value &) = delete;
  value &operator=(const value &) = delete;
  virtual ~value() = default;
  virtual json::kind get_kind() const = 0;
  virtual void print(pretty_printer *pp, bool formatted) const = 0;
  virtual std::unique_ptr<value> clone() const = 0;
  virtual const object *as_object() const { return nullptr; }
  virtual const array *as_array() const { return nullptr; }
  virtual const integer_number *as_integer() const { return nullptr; }
  virtual const string *as_string() const { return nullptr; }
  object *as_object() { return const_cast<object *>(std::as_const(*this).as_object()); }
  array *as_array() { return const_cast<array *>(std::as_const(*this).as_array()); }

  // Negative, zero or positive, as A sorts before, with or after B.
  static int compare(const value &a, const value &b);
  token get_pointer_token() const;

private:
  friend class object;
  friend class array;
  const value *m_parent = nullptr;
  // The member's or the element's position in the parent.
  uint32_t m_position = 0;
};

class object : public value {
public:
  // Up to this many members an object has no index: a lookup walks them.
  static constexpr size_t small_object_members = 8;

  object() = default;
  ~object() override;
  json::kind get_kind() const override { return json::kind::object; }
  void print(pretty_printer *pp, bool formatted) const override;
  std::unique_ptr<value> clone() const override;
  const object *as_object() const override { return this; }

  // A key that is already there keeps its place; its old value is deleted.
  // Objects share one copy of each key text in use.
  void set(const char *key, std::unique_ptr<value> v);
  const value *get(const char *key) const;
  size_t get_num_keys() const { return m_count; }
  const char *get_key(size_t i) const { return m_members[i].key; }
  // Whether lookups go through a hash index (past small_object_members).
  bool has_index() const { return m_index != nullptr; }

private:
  friend class value;
  struct member {
    const char *key; // the shared copy
    value *v;
  };
  class index;
  // The position of KEY, or -1.
  long find(const char *key) const;

  // The room for members is the next power of two (see reserve_one_more).
  uint32_t m_count = 0;
  member *m_members = nullptr;
  index *m_index = nullptr;
};

class array : public value {
public:
  array() = default;
  ~array() override;
  json::kind get_kind() const override { return json::kind::array; }
  void print(pretty_printer *pp, bool formatted) const override;
  std::unique_ptr<value> clone() const override;
  const array *as_array() const override { return this; }

  void append(std::unique_ptr<value> v);
  void append_string(const char *utf8);
  size_t size() const { return m_count; }
  const value *operator[](size_t i) const { return m_elements[i]; }

private:
  uint32_t m_count = 0;
  value **m_elements = nullptr;
};

class integer_number : public value {
public:
  explicit integer_number(long v) : m_value(v) {}
  json::kind get_kind() const override { return json::kind::integer; }
  void print(pretty_printer *pp, bool formatted) const override;
  std::unique_ptr<value> clone() const override;
  const integer_number *as_integer() const override { return this; }
  long get() const { return m_value; }

private:
  long m_value;
};

class string : public value {
public:
  // Texts up to this many bytes are kept inside the value.
  static constexpr size_t inline_bytes = 15;

  explicit string(const char *utf8);
  string(const char *bytes, size_t length);
  ~string() override;
  json::kind get_kind() const override { return json::kind::string; }
  void print(pretty_printer *pp, bool formatted) const override;
  std::unique_ptr<value> clone() const override;
  const string *as_string() const override { return this; }
  const char *get_string() const {
    return m_length <= inline_bytes ? m_text.inline_bytes : m_text.heap->bytes;
  }
  size_t get_length() const { return m_length <= inline_bytes ? m_length : m_text.heap->length; }

private:
  // A longer text: its length, then the bytes and a NUL, in one block.
  struct heap_text {
    size_t length;
    char bytes[1];
  };
  void assign(const char *bytes, size_t length);
  // The length of an inline text, or inline_bytes + 1 for a heap text.
  uint32_t m_length;
  union {
    heap_text *heap;
    char inline_bytes[inline_bytes + 1];
  } m_text;
};

class literal : public value {
public:
  explicit literal(json::kind k);
  explicit literal(bool flag) : literal(flag ? json::kind::true_ : json::kind::false_) {}
  json::kind get_kind() const override { return m_kind; }
  void print(pretty_printer *pp, bool formatted) const override;
  std::unique_ptr<value> clone() const override;

private:
  json::kind m_kind;
};

std::unique_ptr<object> make_json_object();
std::unique_ptr<array> make_json_array();
void set_integer_member(object &obj, const char *key, long v);
void set_bool_member(object &obj, const char *key, bool flag);
void set_string_member(object &obj, const char *key, const char *utf8);

// LENGTH bytes as a JSON string: quotes, backslashes and control bytes
// escaped (\b \t \n \f \r, else \u00XX), valid UTF-8 as it is, and each
// maximal piece that is no UTF-8 as U+FFFD, so that the text is valid JSON.
void write_json_string(pretty_printer *pp, const char *bytes, size_t length);

// Prints V to OUT and flushes; false (errno set) when the stream took an
// error, so that the caller can report the file.
bool json_dump_to_file(const value &v, FILE *out, bool formatted);
void json_dump_to_stderr(const value &v);

} // namespace json
