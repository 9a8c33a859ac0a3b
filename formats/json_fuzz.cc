// Fuzzes the JSON writer with values built from the input: every text must
// be UTF-8 with no bare control byte (the compact form on one line), a deep
// copy must compare equal and print the same, the text written to a stream
// must be the printed one, and objects must keep their members in order with
// the last value set under each key, indexed or not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/pretty-print.h"
#include "formats/json.h"

namespace {

class reader {
public:
  reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_pos >= m_size; }
  uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
  std::string bytes() {
    size_t n = byte() % 24;
    std::string s;
    while (n-- && !empty())
      s += char(byte());
    return s;
  }

private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_pos = 0;
};

std::unique_ptr<json::value> make(reader &in, int depth) {
  uint8_t choice = in.byte();
  if (depth > 8)
    choice %= 5;
  switch (choice % 7) {
  case 0: {
    long v = 0;
    for (int i = 0; i < 8; i++)
      v = long((unsigned long)v << 8 | in.byte());
    return std::make_unique<json::integer_number>(v);
  }
  case 1: {
    std::string s = in.bytes();
    return std::make_unique<json::string>(s.data(), s.size());
  }
  case 2:
    return std::make_unique<json::literal>(true);
  case 3:
    return std::make_unique<json::literal>(json::kind::null);
  case 4:
    return std::make_unique<json::literal>(false);
  case 5: {
    // Enough members to pass the point where an object indexes them, with
    // repeated keys; a plain list says where each key must be and what it
    // must hold.
    auto obj = json::make_json_object();
    std::vector<std::pair<std::string, const json::value *>> expected;
    int n = in.byte() % 20;
    for (int i = 0; i < n && !in.empty(); i++) {
      std::string key = in.bytes();
      key.resize(strlen(key.c_str()));
      if (in.byte() & 1 && !expected.empty())
        key = expected[in.byte() % expected.size()].first;
      std::unique_ptr<json::value> member = make(in, depth + 1);
      const json::value *raw = member.get();
      obj->set(key.c_str(), std::move(member));
      auto found = std::find_if(expected.begin(), expected.end(),
                                [&](const auto &entry) { return entry.first == key; });
      if (found != expected.end())
        found->second = raw;
      else
        expected.emplace_back(key, raw);
    }
    if (obj->get_num_keys() != expected.size())
      abort();
    for (size_t i = 0; i < expected.size(); i++)
      if (obj->get_key(i) != expected[i].first ||
          obj->get(expected[i].first.c_str()) != expected[i].second ||
          expected[i].second->get_pointer_token().member != expected[i].first)
        abort();
    return obj;
  }
  default: {
    auto arr = json::make_json_array();
    int n = in.byte() % 6;
    for (int i = 0; i < n && !in.empty(); i++)
      arr->append(make(in, depth + 1));
    return arr;
  }
  }
}

// Well-formed UTF-8 (RFC 3629) with no byte below 0x20 except the newlines
// of the formatted layout.
void check_text(const std::string &text, bool allow_newline) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = p + text.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x20 && !(allow_newline && c == '\n'))
      abort();
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4                 ? 4
                                                        : 0;
    if (n == 0 || size_t(end - p) < n)
      abort();
    unsigned value = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
      if ((p[i] & 0xC0) != 0x80)
        abort();
      value = value << 6 | (p[i] & 0x3F);
    }
    static const unsigned minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[n] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
      abort();
    p += n;
  }
}

std::string print(const json::value &v, bool formatted) {
  pretty_printer pp;
  v.print(&pp, formatted);
  return pp_current_text(&pp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in(data, size);
  std::unique_ptr<json::value> v = make(in, 0);
  std::string compact = print(*v, false);
  std::string formatted = print(*v, true);
  check_text(compact, false);
  check_text(formatted, true);
  std::unique_ptr<json::value> copy = v->clone();
  if (json::value::compare(*v, *copy) != 0 || print(*copy, false) != compact)
    abort();
  char *written = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&written, &length);
  if (!out || !json::json_dump_to_file(*v, out, true) || fclose(out) != 0 ||
      std::string(written, length) != formatted)
    abort();
  free(written);
  return 0;
}
