// JSON values and the writer.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "diagnostics/pretty-print.h"
#include "formats/json.h"
#include "support/capture-output.h"

using namespace json;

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
