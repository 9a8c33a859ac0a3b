// JSON values and their writer.

#include "formats/json.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "diagnostics/locations/charset.h"
#include "diagnostics/pretty-print.h"
#include "support/alloc.h"
#include "support/hash-table.h"

namespace json {

namespace {

// Builds, copies, compares and prints trees of JSON values. Objects and arrays own their children
// through raw pointers, which set and append take over from a unique_ptr while recording the
// parent and position in the child. Printing recurses through the virtual print methods, which
// raise m_indent_skip around nested parts so that put_indent_newline can align the next line. Two
// pieces of state are shared between values: the table of key texts, which set fills and the
// object destructor drains, and streaming_printer, which json_dump_to_file sets for one print so
// that containers pass their text on as they go.
void put_indent_newline(pretty_printer *pp) {
  pp_put_newline(pp);
  for (int i = 0; i < pp->m_indent_skip; i++)
    pp_put_char(pp, ' ');
}

// Every member key in use, copied once: objects point at these copies, so
// that a member costs two pointers and equal keys are equal pointers.  Each
// copy counts the members that use it and goes when the last one does.
struct shared_key {
  size_t users;
  // The text runs on past this one-element array into the rest of the block, which share_key sizes
  // to fit.
  char text[1];
};

// Steps back from the text to the head of its block, so TEXT must be a pointer that share_key
// returned, not merely an equal string.
shared_key *block_of(const char *text) {
  return reinterpret_cast<shared_key *>(const_cast<char *>(text) - offsetof(shared_key, text));
}

// Made at first use and never destroyed, so that objects destroyed during program exit can still
// release their keys.
hash_set<string_key_traits> &shared_keys() {
  static auto *keys = new hash_set<string_key_traits>(61);
  return *keys;
}

// The copy of KEY in use, or null.
const char *find_shared_key(const char *key) {
  const char **slot = shared_keys().find(key);
  return slot ? *slot : nullptr;
}

// The copy of KEY, made when there is none, with one more user.
const char *share_key(const char *key) {
  hash_set<string_key_traits> &keys = shared_keys();
  size_t before = keys.elements();
  const char **slot = keys.find_slot(key, INSERT);
  // The lookup gives a slot whether or not the text was present, so a grown element count is what
  // tells a new slot. It must then be pointed at a copy, since KEY belongs to the caller.
  if (keys.elements() != before) {
    size_t length = strlen(key);
    // With an 8-byte size_t, the key "index" takes 8 + 5 + 1 = 14 bytes.
    auto *block = static_cast<shared_key *>(checked_malloc(offsetof(shared_key, text) + length + 1));
    block->users = 0;
    memcpy(block->text, key, length + 1);
    *slot = block->text;
  }
  block_of(*slot)->users++;
  return *slot;
}

void release_key(const char *shared) {
  shared_key *block = block_of(shared);
  if (--block->users > 0)
    return;
  // The entry must go before the block is freed, because the table finds it by reading the text.
  shared_keys().remove(shared);
  free(block);
}

// The printer of json_dump_to_file while it prints: its text goes to the
// stream in pieces, so that a large log is never held whole in memory.
pretty_printer *streaming_printer = nullptr;
// A threshold, not a limit: the size is tested only after a member or element has been printed, so
// a piece can be longer by what was just added.
constexpr size_t streaming_piece = 64 * 1024;

// After a member or an element: the pending text goes out once it is large.
void maybe_write_piece(pretty_printer *pp) {
  if (pp == streaming_printer &&
      velk::obstack_object_size(pp->m_buffer->m_obstack) >= streaming_piece)
    pp_write_pending_text(pp);
}

// Room for COUNT + 1 entries of SIZE bytes in *BLOCK.  The room doubles
// whenever COUNT reaches a power of two, so that it need not be kept.
void reserve_one_more(void **block, uint32_t count, size_t size) {
  // At a count of 4 the room grows to 8 entries, counts 5 to 7 return here, and 8 grows it to 16.
  // Zero passes the test too and gets room for one entry. This holds only if callers ask before
  // every single addition.
  if (count & (count - 1))
    return;
  // The doubling below is done in 32 bits, so the count must be small enough not to wrap there.
  SUPPORT_ASSERT(count < UINT32_MAX / 2, "reserve");
  *block = checked_realloc(*block, size_t(count ? count * 2 : 1) * size);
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
    // 0x7f also goes out as it is, since JSON requires escapes only below 0x20 and for the quote
    // and the backslash.
    if (c < 0x80) {
      pp_put_char(pp, c);
      p++;
      continue;
    }
    uint32_t code_point;
    bool well_formed;
    // N covers the whole ill-formed piece as well as a good character. For the bytes E2 82 28 the
    // piece is E2 82, so one U+FFFD is written and the loop goes on at 28, an ordinary
    // parenthesis.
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

// values

token value::get_pointer_token() const {
  token t;
  t.parent = m_parent;
  if (!m_parent)
    return t;
  // Only objects and arrays set m_parent, so a parent that is no object is an array.
  if (const object *parent = m_parent->as_object()) {
    t.member = parent->get_key(m_position);
    t.m_kind = token::kind::member;
  } else {
    t.index = m_position;
    t.m_kind = token::kind::index;
  }
  return t;
}

// object

// From shared key to position, for objects past small_object_members.
class object::index {
public:
  // Keys are compared as pointers here, so a lookup must first turn its text into the shared copy,
  // as find does.
  hash_table_map<const char *, uint32_t, pointer_key_traits<const char>> m_positions{31};
};

object::~object() {
  // Each member counts as one user of its key text, taken when set added it, and gives that up
  // here.
  for (uint32_t i = 0; i < m_count; i++) {
    delete m_members[i].v;
    release_key(m_members[i].key);
  }
  free(m_members);
  delete m_index;
}

long object::find(const char *key) const {
  if (!m_index) {
    // Comparing pointers first spares the strcmp when the caller passes a shared copy, as compare
    // does with another object's keys.
    for (uint32_t i = 0; i < m_count; i++)
      if (m_members[i].key == key || strcmp(m_members[i].key, key) == 0)
        return i;
    return -1;
  }
  // A key with no copy in use is the key of no member.
  const char *shared = find_shared_key(key);
  uint32_t *position = shared ? m_index->m_positions.get(shared) : nullptr;
  return position ? long(*position) : -1;
}

void object::set(const char *key, std::unique_ptr<value> v) {
  SUPPORT_ASSERT(key, "set");
  SUPPORT_ASSERT(v, "set");
  v->m_parent = this;
  long found = find(key);
  // The member stays in place and already counts as a user of its key, so neither share_key nor
  // the index is touched.
  if (found >= 0) {
    v->m_position = uint32_t(found);
    delete m_members[found].v;
    m_members[found].v = v.release();
    return;
  }
  void *block = m_members;
  reserve_one_more(&block, m_count, sizeof(member));
  m_members = static_cast<member *>(block);
  const char *shared = share_key(key);
  v->m_position = m_count;
  m_members[m_count] = {shared, v.release()};
  m_count++;
  if (m_index) {
    m_index->m_positions.put(shared, m_count - 1);
  } else if (m_count > small_object_members) {
    m_index = new index;
    for (uint32_t i = 0; i < m_count; i++)
      m_index->m_positions.put(m_members[i].key, i);
  }
}

const value *object::get(const char *key) const {
  SUPPORT_ASSERT(key, "get");
  long found = find(key);
  return found >= 0 ? m_members[found].v : nullptr;
}

void object::print(pretty_printer *pp, bool formatted) const {
  pp_put_char(pp, '{');
  if (formatted)
    pp->m_indent_skip++;
  for (uint32_t i = 0; i < m_count; i++) {
    if (i)
      put_separator(pp, formatted);
    const char *key = m_members[i].key;
    size_t length = strlen(key);
    write_json_string(pp, key, length);
    pp_put_string(pp, ": ");
    // Four stands for the two quotes, the colon and the blank. For the key "bb" in an outermost
    // object that is 6, and with one each for the brace and the bracket, the second element of its
    // array follows 8 blanks.
    int indent = int(length) + 4;
    if (formatted)
      pp->m_indent_skip += indent;
    m_members[i].v->print(pp, formatted);
    if (formatted)
      pp->m_indent_skip -= indent;
    maybe_write_piece(pp);
  }
  if (formatted)
    pp->m_indent_skip--;
  pp_put_char(pp, '}');
}

std::unique_ptr<value> object::clone() const {
  auto copy = make_json_object();
  // Setting the members in order gives them the same positions, and the copy uses the same key
  // texts with one more user each.
  for (uint32_t i = 0; i < m_count; i++)
    copy->set(m_members[i].key, m_members[i].v->clone());
  return copy;
}

// array

array::~array() {
  for (uint32_t i = 0; i < m_count; i++)
    delete m_elements[i];
  free(m_elements);
}

void array::append(std::unique_ptr<value> v) {
  SUPPORT_ASSERT(v, "append");
  void *block = m_elements;
  reserve_one_more(&block, m_count, sizeof(value *));
  m_elements = static_cast<value **>(block);
  v->m_parent = this;
  v->m_position = m_count;
  m_elements[m_count++] = v.release();
}

void array::append_string(const char *utf8) {
  SUPPORT_ASSERT(utf8, "append_string");
  append(std::make_unique<string>(utf8));
}

void array::print(pretty_printer *pp, bool formatted) const {
  pp_put_char(pp, '[');
  if (formatted)
    pp->m_indent_skip++;
  for (uint32_t i = 0; i < m_count; i++) {
    if (i)
      put_separator(pp, formatted);
    m_elements[i]->print(pp, formatted);
    maybe_write_piece(pp);
  }
  if (formatted)
    pp->m_indent_skip--;
  pp_put_char(pp, ']');
}

std::unique_ptr<value> array::clone() const {
  auto copy = make_json_array();
  for (uint32_t i = 0; i < m_count; i++)
    copy->append(m_elements[i]->clone());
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
  assign(utf8, strlen(utf8));
}

// The length is kept beside the NUL because the text may hold zero bytes: "a\0b" with length 3
// prints all three.
string::string(const char *bytes, size_t length) {
  SUPPORT_ASSERT(bytes, "string");
  assign(bytes, length);
}

void string::assign(const char *bytes, size_t length) {
  char *text;
  // 15 bytes fit inline with the NUL in the sixteenth; a text of 16 goes to the heap. There
  // m_length is only a mark, and the true length lies in the block.
  if (length <= inline_bytes) {
    m_length = uint32_t(length);
    text = m_text.inline_bytes;
  } else {
    m_length = inline_bytes + 1;
    m_text.heap = static_cast<heap_text *>(checked_malloc(offsetof(heap_text, bytes) + length + 1));
    m_text.heap->length = length;
    text = m_text.heap->bytes;
  }
  memcpy(text, bytes, length);
  text[length] = '\0';
}

string::~string() {
  if (m_length > inline_bytes)
    free(m_text.heap);
}

void string::print(pretty_printer *pp, bool) const {
  write_json_string(pp, get_string(), get_length());
}

std::unique_ptr<value> string::clone() const {
  return std::make_unique<string>(get_string(), get_length());
}

// Keeps out every kind that print could not write.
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
  // Different kinds are told apart by their enum values alone: true against null gives 5 - 7 = -2.
  if (ka != kb)
    return int(ka) - int(kb);
  switch (ka) {
  case json::kind::object: {
    const object &oa = *a.as_object(), &ob = *b.as_object();
    if (oa.get_num_keys() != ob.get_num_keys())
      return int(oa.get_num_keys()) - int(ob.get_num_keys());
    // Members are matched by key, so their order does not matter. Keys are unique within an object
    // and the counts are equal here, so finding each key of A in B shows that the key sets are the
    // same.
    for (uint32_t i = 0; i < oa.m_count; i++) {
      const value *mine = oa.m_members[i].v;
      SUPPORT_ASSERT(mine, "compare");
      long other = ob.find(oa.m_members[i].key);
      if (other < 0)
        return 1;
      if (int result = compare(*mine, *ob.m_members[other].v))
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
  // The kind is all a literal holds, and the kinds are already known to be equal.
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
  // Kept so that a dump started while another is printing gives the outer one its streaming back.
  pretty_printer *outer = streaming_printer;
  streaming_printer = &pp;
  v.print(&pp, formatted);
  // The pointer must be reset before this function returns, since pp is a local.
  streaming_printer = outer;
  // The last text has to reach the stream before ferror is asked, or an error in writing it would
  // be missed.
  pp_flush_to_stream(&pp);
  if (ferror(out)) {
    // The caller is promised a set errno along with false, so a zero is replaced by a general I/O
    // error.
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
