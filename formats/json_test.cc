// JSON values and the writer.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/pretty-print.h"
#include "formats/json.h"
#include "support/capture-output.h"

using namespace json;

// Counts the blocks operator new hands out while a test asks for it, so that a
// test can see how many heap blocks building a value takes.
static long counted_new_calls = -1;

void *operator new(size_t size) {
  if (counted_new_calls >= 0)
    counted_new_calls++;
  if (void *block = malloc(size ? size : 1))
    return block;
  abort();
}
void operator delete(void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }

namespace {

std::string print(const value &v, bool formatted) {
  pretty_printer pp;
  v.print(&pp, formatted);
  return pp_current_text(&pp);
}

std::string quoted(const std::string &bytes) {
  pretty_printer pp;
  write_json_string(&pp, bytes.data(), bytes.size());
  return pp_current_text(&pp);
}

std::unique_ptr<object> a1_bb12() {
  auto obj = make_json_object();
  set_integer_member(*obj, "a", 1);
  auto bb = make_json_array();
  bb->append(std::make_unique<integer_number>(1));
  bb->append(std::make_unique<integer_number>(2));
  obj->set("bb", std::move(bb));
  return obj;
}

} // namespace

TEST(Json, CompactAndFormattedLayout) {
  auto obj = a1_bb12();
  EXPECT_EQ(print(*obj, false), "{\"a\": 1, \"bb\": [1, 2]}");
  EXPECT_EQ(print(*obj, true), "{\"a\": 1,\n \"bb\": [1,\n        2]}");
  EXPECT_EQ(print(*make_json_object(), false), "{}");
  EXPECT_EQ(print(*make_json_object(), true), "{}");
  EXPECT_EQ(print(*make_json_array(), false), "[]");
  EXPECT_EQ(print(*make_json_array(), true), "[]");

  auto nested = make_json_array();
  nested->append(a1_bb12());
  nested->append(std::make_unique<literal>(kind::null));
  nested->append_string("s");
  EXPECT_EQ(print(*nested, true),
            "[{\"a\": 1,\n  \"bb\": [1,\n         2]},\n null,\n \"s\"]");
}

TEST(Json, MembersKeepTheirOrder) {
  auto obj = make_json_object();
  set_string_member(*obj, "z", "first");
  set_bool_member(*obj, "a", true);
  set_integer_member(*obj, "m", -9223372036854775807L - 1);
  set_string_member(*obj, "z", "replaced");
  EXPECT_EQ(print(*obj, false),
            "{\"z\": \"replaced\", \"a\": true, \"m\": -9223372036854775808}");
  EXPECT_EQ(obj->get_num_keys(), 3u);
  const value *z = obj->get("z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->get_pointer_token().parent, obj.get());
  EXPECT_EQ(z->get_pointer_token().member, "z");
  EXPECT_EQ(obj->get("missing"), nullptr);
}

TEST(Json, Strings) {
  struct row {
    std::string bytes;
    const char *expected;
  } rows[] = {
      {std::string("\0\x01", 2), "\"\\u0000\\u0001\""},
      {"\b\t\n\f\r\x0b\x1f", "\"\\b\\t\\n\\f\\r\\u000b\\u001f\""},
      {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\""},
      // Not UTF-8: each maximal piece becomes one U+FFFD.
      {"\xff", "\"\xef\xbf\xbd\""},
      {"\xe2\x82(", "\"\xef\xbf\xbd(\""},
      {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},
      {"\xf8\x88\x80\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const row &r : rows)
    EXPECT_EQ(quoted(r.bytes), r.expected) << r.bytes;
  EXPECT_EQ(print(string("a\0b", 3), false), "\"a\\u0000b\"");
}

TEST(Json, CloneAndCompare) {
  auto obj = a1_bb12();
  auto copy = obj->clone();
  EXPECT_EQ(value::compare(*obj, *copy), 0);
  EXPECT_EQ(print(*copy, false), print(*obj, false));
  EXPECT_EQ(copy->get_pointer_token().parent, nullptr);

  integer_number one(1), two(2);
  EXPECT_EQ(value::compare(one, two), -1);
  EXPECT_EQ(value::compare(literal(true), literal(kind::null)), -2);
  auto x = make_json_object(), y = make_json_object();
  set_integer_member(*x, "x", 1);
  set_integer_member(*y, "y", 1);
  EXPECT_EQ(value::compare(*x, *y), 1);
  set_integer_member(*y, "x", 1);
  EXPECT_EQ(value::compare(*x, *y), -1);
  EXPECT_LT(value::compare(string("a"), string("b")), 0);
  auto long_array = make_json_array();
  long_array->append(std::make_unique<literal>(false));
  EXPECT_EQ(value::compare(*long_array, *make_json_array()), 1);
}

TEST(Json, DumpReportsAFailedWrite) {
  auto obj = a1_bb12();
  EXPECT_EQ(capture_output([&](FILE *out) { EXPECT_TRUE(json_dump_to_file(*obj, out, false)); }),
            "{\"a\": 1, \"bb\": [1, 2]}");
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  errno = 0;
  EXPECT_FALSE(json_dump_to_file(*obj, full, true));
  EXPECT_EQ(errno, ENOSPC);
  fclose(full);
}

TEST(JsonDeathTest, NoneWhereAValueIsRequired) {
  EXPECT_DEATH(make_json_object()->set("k", nullptr), "in set, at .*json.cc");
  EXPECT_DEATH(make_json_object()->set(nullptr, std::make_unique<literal>(true)), "in set");
  EXPECT_DEATH(make_json_array()->append(nullptr), "in append");
  EXPECT_DEATH(make_json_array()->append_string(nullptr), "in append_string");
  EXPECT_DEATH(string(nullptr), "in string");
}

// A value keeps to one block where it can: the sizes of the nodes and the
// heap blocks a small object takes are pinned, since a log holds millions.
TEST(Json, ValuesAreCompact) {
  EXPECT_LE(sizeof(literal), 24u);
  EXPECT_LE(sizeof(integer_number), 32u);
  EXPECT_LE(sizeof(string), 40u);
  EXPECT_LE(sizeof(array), 32u);
  EXPECT_LE(sizeof(object), 40u);

  counted_new_calls = 0;
  {
    // {"startLine": 3, "text": "short", "snippet": {"text": "..."}}: one node
    // per value (and one more for the replaced member), nothing for the keys,
    // the short text or the member lookup.
    auto region = make_json_object();
    set_integer_member(*region, "startLine", 3);
    set_string_member(*region, "text", "short");
    auto snippet = make_json_object();
    set_string_member(*snippet, "text", "a text longer than fits inline");
    region->set("snippet", std::move(snippet));
    set_integer_member(*region, "startLine", 4);
    EXPECT_EQ(counted_new_calls, 6);
  }
  counted_new_calls = -1;
}

// Past small_object_members an object looks its members up through an index;
// on both sides of that point the members print in the order their keys were
// first set, and setting a key again replaces its value in place.
TEST(Json, MembersAcrossTheIndexThreshold) {
  const size_t n = object::small_object_members;
  // The expected printed form, kept by a plain list of key and value.
  std::vector<std::pair<std::string, long>> expected;
  auto obj = make_json_object();
  auto set = [&](const std::string &key, long v) {
    set_integer_member(*obj, key.c_str(), v);
    for (auto &member : expected)
      if (member.first == key) {
        member.second = v;
        return;
      }
    expected.emplace_back(key, v);
  };
  auto printed = [&] {
    std::string text = "{";
    for (const auto &member : expected)
      text += (text.size() > 1 ? ", \"" : "\"") + member.first + "\": " + std::to_string(member.second);
    return text + "}";
  };
  for (size_t i = 0; i < n; i++)
    set("k" + std::to_string(i), long(i));
  set("k0", 100); // a duplicate below the threshold
  EXPECT_FALSE(obj->has_index());
  EXPECT_EQ(print(*obj, false), printed());
  set("k" + std::to_string(n), long(n));
  EXPECT_TRUE(obj->has_index());
  set("k1", 101); // duplicates once indexed: first, last and a new one
  set("k" + std::to_string(n), 102);
  for (size_t i = n + 1; i < 3 * n; i++)
    set("k" + std::to_string(i), long(i));
  set("k3", 103);
  EXPECT_EQ(obj->get_num_keys(), 3 * n);
  EXPECT_EQ(print(*obj, false), printed());
  for (const auto &member : expected) {
    const value *v = obj->get(member.first.c_str());
    ASSERT_NE(v, nullptr) << member.first;
    EXPECT_EQ(v->as_integer()->get(), member.second);
    EXPECT_EQ(v->get_pointer_token().parent, obj.get());
    EXPECT_EQ(v->get_pointer_token().member, member.first);
  }
  EXPECT_EQ(obj->get("k"), nullptr);
  EXPECT_EQ(obj->get("never a key of any object"), nullptr);

  // The same members set in reverse: indexed or not, equal objects compare 0.
  auto reversed = make_json_object();
  for (size_t i = expected.size(); i-- > 0;)
    set_integer_member(*reversed, expected[i].first.c_str(), expected[i].second);
  EXPECT_EQ(value::compare(*obj, *reversed), 0);
  EXPECT_EQ(print(*obj->clone(), false), printed());
  set_integer_member(*reversed, "k5", -1);
  EXPECT_NE(value::compare(*obj, *reversed), 0);

  auto elements = make_json_array();
  for (int i = 0; i < 3; i++)
    elements->append(std::make_unique<integer_number>(i));
  EXPECT_EQ((*elements)[2]->get_pointer_token().index, 2u);
  EXPECT_EQ((*elements)[2]->get_pointer_token().m_kind, token::kind::index);
}

namespace {

// Records the size of every write reaching an unbuffered stream.
struct write_log {
  std::string text;
  std::vector<size_t> writes;
};

ssize_t record_write(void *cookie, const char *bytes, size_t size) {
  auto *log = static_cast<write_log *>(cookie);
  log->text.append(bytes, size);
  log->writes.push_back(size);
  return ssize_t(size);
}

} // namespace

// A large value goes to its stream in pieces as it prints, not as one text
// held whole, and the pieces make up the same text.
TEST(Json, DumpWritesLargeValuesInPieces) {
  auto results = make_json_array();
  for (int i = 0; i < 20000; i++) {
    auto result = make_json_object();
    set_string_member(*result, "ruleId", "-Wunused-variable");
    set_integer_member(*result, "index", i);
    results->append(std::move(result));
  }
  std::string whole = print(*results, true);
  ASSERT_GT(whole.size(), 500000u);
  write_log log;
  cookie_io_functions_t functions{nullptr, record_write, nullptr, nullptr};
  FILE *out = fopencookie(&log, "w", functions);
  ASSERT_NE(out, nullptr);
  setvbuf(out, nullptr, _IONBF, 0);
  EXPECT_TRUE(json_dump_to_file(*results, out, true));
  fclose(out);
  EXPECT_EQ(log.text, whole);
  EXPECT_GT(log.writes.size(), 4u);
  for (size_t size : log.writes)
    EXPECT_LT(size, 128u * 1024);
}
