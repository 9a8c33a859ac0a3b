// JSON values and their writer.

#include "formats/json.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/locations/charset.h"
#include "diagnostics/pretty-print.h"
#include "support/alloc.h"

namespace json {

namespace {

void put_indent_newline(pretty_printer *pp) {
  pp_put_newline(pp);
  for (int i = 0; i < pp->m_indent_skip; i++)
    pp_put_char(pp, ' ');
}

void set_token(value &v, const value *parent, const char *key) {
  v.m_pointer_token.parent = parent;
  v.m_pointer_token.member = key;
  v.m_pointer_token.m_kind = token::kind::member;
}

// The two-character escape of a byte, or null.
const char *short_escape(unsigned char c) {
  switch (c) {
  case '"':
    return "\\\"";
  case '\\':
    return "\\\\";
  case '\b':
    return "\\b";
  case '\t':
    return "\\t";
  case '\n':
    return "\\n";
  case '\f':
    return "\\f";
  case '\r':
    return "\\r";
  default:
    return nullptr;
  }
}

// Between two members or elements: a comma, then a blank or a new line at
// the current indentation.
void put_separator(pretty_printer *pp, bool formatted) {
  pp_put_char(pp, ',');
  if (formatted)
    put_indent_newline(pp);
  else
    pp_put_char(pp, ' ');
}

} // namespace

void write_json_string(pretty_printer *pp, const char *bytes, size_t length) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  const unsigned char *end = p + length;
  pp_put_char(pp, '"');
  while (p < end) {
    unsigned char c = *p;
    if (const char *escape = short_escape(c)) {
      pp_put_string(pp, escape);
      p++;
      continue;
    }
    if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      pp_put_string(pp, escaped);
      p++;
      continue;
    }
    if (c < 0x80) {
      pp_put_char(pp, c);
      p++;
      continue;
    }
    uint32_t code_point;
    bool well_formed;
    size_t n = strict_utf8_char_length(p, size_t(end - p), &code_point, &well_formed);
    if (!well_formed) {
      pp_put_string(pp, "\xEF\xBF\xBD");
    } else {
      for (size_t i = 0; i < n; i++)
        pp_put_char(pp, p[i]);
    }
    p += n;
  }
  pp_put_char(pp, '"');
}

// object

object::~object() {
  for (auto &entry : m_map)
    delete entry.value;
  for (const char *key : m_keys)
    free(const_cast<char *>(key));
  m_map.release();
}

void object::set(const char *key, std::unique_ptr<value> v) {
  SUPPORT_ASSERT(key, "set");
  SUPPORT_ASSERT(v, "set");
  set_token(*v, this, key);
  if (value **slot = m_map.get(key)) {
    delete *slot;
    *slot = v.release();
    return;
  }
  char *copy = checked_strdup(key);
  m_map.put(copy, v.release());
  m_keys.push_back(copy);
}

const value *object::get(const char *key) const {
  SUPPORT_ASSERT(key, "get");
  value **slot = m_map.get(key);
  return slot ? *slot : nullptr;
}

void object::print(pretty_printer *pp, bool formatted) const {
  pp_put_char(pp, '{');
  if (formatted)
    pp->m_indent_skip++;
  bool first = true;
  for (const char *key : m_keys) {
    if (!first)
      put_separator(pp, formatted);
    first = false;
    write_json_string(pp, key, strlen(key));
    pp_put_string(pp, ": ");
    int indent = int(strlen(key)) + 4;
    if (formatted)
      pp->m_indent_skip += indent;
    (*m_map.get(key))->print(pp, formatted);
    if (formatted)
      pp->m_indent_skip -= indent;
  }
  if (formatted)
    pp->m_indent_skip--;
  pp_put_char(pp, '}');
}

std::unique_ptr<value> object::clone() const {
  auto copy = make_json_object();
  for (const char *key : m_keys)
    copy->set(key, (*m_map.get(key))->clone());
  return copy;
}

// array

array::~array() {
  for (value *v : m_elements)
    delete v;
}

void array::append(std::unique_ptr<value> v) {
  SUPPORT_ASSERT(v, "append");
  v->m_pointer_token.parent = this;
  v->m_pointer_token.index = m_elements.size();
  v->m_pointer_token.m_kind = token::kind::index;
  m_elements.push_back(v.release());
}

void array::append_string(const char *utf8) {
  SUPPORT_ASSERT(utf8, "append_string");
  append(std::make_unique<string>(utf8));
}

void array::print(pretty_printer *pp, bool formatted) const {
  pp_put_char(pp, '[');
  if (formatted)
    pp->m_indent_skip++;
  for (size_t i = 0; i < m_elements.size(); i++) {
    if (i)
      put_separator(pp, formatted);
    m_elements[i]->print(pp, formatted);
  }
  if (formatted)
    pp->m_indent_skip--;
  pp_put_char(pp, ']');
}

std::unique_ptr<value> array::clone() const {
  auto copy = make_json_array();
  for (const value *v : m_elements)
    copy->append(v->clone());
  return copy;
}

// integers, strings, literals

void integer_number::print(pretty_printer *pp, bool) const {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, "%ld", m_value);
  pp_put_string(pp, buffer);
}

std::unique_ptr<value> integer_number::clone() const {
  return std::make_unique<integer_number>(m_value);
}

string::string(const char *utf8) {
  SUPPORT_ASSERT(utf8, "string");
  m_bytes = utf8;
}

string::string(const char *bytes, size_t length) {
  SUPPORT_ASSERT(bytes, "string");
  m_bytes.assign(bytes, length);
}

void string::print(pretty_printer *pp, bool) const {
  write_json_string(pp, m_bytes.data(), m_bytes.size());
}

std::unique_ptr<value> string::clone() const {
  return std::make_unique<string>(m_bytes.data(), m_bytes.size());
}

literal::literal(json::kind k) : m_kind(k) {
  SUPPORT_ASSERT(k == json::kind::true_ || k == json::kind::false_ || k == json::kind::null,
                 "literal");
}

void literal::print(pretty_printer *pp, bool) const {
  switch (m_kind) {
  case json::kind::true_:
    pp_put_string(pp, "true");
    return;
  case json::kind::false_:
    pp_put_string(pp, "false");
    return;
  case json::kind::null:
    pp_put_string(pp, "null");
    return;
  default:
    break;
  }
  support_assertion_failure(__FILE__, __LINE__, "print");
}

std::unique_ptr<value> literal::clone() const { return std::make_unique<literal>(m_kind); }

// comparison

int value::compare(const value &a, const value &b) {
  json::kind ka = a.get_kind(), kb = b.get_kind();
  if (ka != kb)
    return int(ka) - int(kb);
  switch (ka) {
  case json::kind::object: {
    const object &oa = *a.as_object(), &ob = *b.as_object();
    if (oa.get_num_keys() != ob.get_num_keys())
      return int(oa.get_num_keys()) - int(ob.get_num_keys());
    for (auto &entry : oa.m_map) {
      SUPPORT_ASSERT(entry.value, "compare");
      const value *other = ob.get(entry.key);
      if (!other)
        return 1;
      if (int result = compare(*entry.value, *other))
        return result;
    }
    return 0;
  }
  case json::kind::array: {
    const array &aa = *a.as_array(), &ab = *b.as_array();
    if (aa.size() != ab.size())
      return int(aa.size()) - int(ab.size());
    for (size_t i = 0; i < aa.size(); i++)
      if (int result = compare(*aa[i], *ab[i]))
        return result;
    return 0;
  }
  case json::kind::integer:
    return int(uint32_t(a.as_integer()->get() - b.as_integer()->get()));
  case json::kind::string:
    return strcmp(a.as_string()->get_string(), b.as_string()->get_string());
  case json::kind::true_:
  case json::kind::false_:
  case json::kind::null:
    return 0;
  default:
    break;
  }
  support_assertion_failure(__FILE__, __LINE__, "compare");
}

// construction helpers and dumps

std::unique_ptr<object> make_json_object() { return std::make_unique<object>(); }
std::unique_ptr<array> make_json_array() { return std::make_unique<array>(); }

void set_integer_member(object &obj, const char *key, long v) {
  obj.set(key, std::make_unique<integer_number>(v));
}

void set_bool_member(object &obj, const char *key, bool flag) {
  obj.set(key, std::make_unique<literal>(flag));
}

void set_string_member(object &obj, const char *key, const char *utf8) {
  obj.set(key, std::make_unique<string>(utf8));
}

bool json_dump_to_file(const value &v, FILE *out, bool formatted) {
  pretty_printer pp;
  pp_set_stream(&pp, out);
  v.print(&pp, formatted);
  pp_flush_to_stream(&pp);
  if (ferror(out)) {
    if (errno == 0)
      errno = EIO;
    return false;
  }
  return true;
}

void json_dump_to_stderr(const value &v) {
  json_dump_to_file(v, stderr, true);
  fputc('\n', stderr);
}

} // namespace json
