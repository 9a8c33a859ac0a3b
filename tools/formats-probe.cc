// Test client of the XML, JSON and dot writers: writes documents for the
// independent checkers under tests/formats.
//   formats-probe xml-bytes            a document whose texts and attributes
//                                      hold every byte value 1 to 255
//   formats-probe xml-random SEED N D  N random documents D/0.xml ...
//   formats-probe xhtml [invalid]      a whole XHTML 1.0 Strict document (with
//                                      "invalid": one the DTD refuses)
//   formats-probe json-random SEED N D N random values, each as D/I.compact.json,
//                                      D/I.formatted.json and D/I.tree, the value
//                                      in a plain notation of its own (strings and
//                                      keys in hex); value 0 holds every byte value
//   formats-probe dot-random SEED N D  N random graphs D/I.dot
//   formats-probe dot-labels           a graph whose nodes n0, n1 ... carry the
//                                      labels of label_texts below
//   formats-probe state-graph          the dot text of a state graph with every
//                                      kind of node, pointers and buffer states
//   formats-probe dot-render [DIR]     renders a small graph with PATH set to DIR
//                                      (when given) and prints the start of the
//                                      SVG, or "no picture"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "diagnostics/pretty-print.h"
#include "diagnostics/graphs/state-graphs.h"
#include "formats/dot.h"
#include "formats/json.h"
#include "formats/xml.h"

namespace {

// Returns 2, so that main can pass it on as its exit status, apart from the 1 that means a file
// could not be written.
int usage() {
  fprintf(stderr, "usage: formats-probe xml-bytes | xml-random SEED N DIR | xhtml [invalid]\n");
  return 2;
}

// Writes PATH with WRITE, which says whether its own writing went well.
bool write_file(const std::string &path, const std::function<bool(FILE *)> &write) {
  // Only the file is created, not the directories of its path, so the output directory must exist
  // beforehand.
  FILE *out = fopen(path.c_str(), "w");
  if (!out) {
    perror(path.c_str());
    return false;
  }
  bool ok = write(out);
  // fclose stands first so that the stream is closed even when the writing failed. Its own result
  // counts too, because buffered bytes may reach the disk only here.
  if (fclose(out) != 0 || !ok) {
    perror(path.c_str());
    return false;
  }
  return true;
}

// The loops start at 1 because the printer is given C strings, which a zero byte would end. In the
// ascending run no lead byte is followed by a continuation byte, so no byte above 0x7f there
// belongs to a valid UTF-8 sequence; the "byte" elements then show each value alone.
int xml_bytes() {
  xml::document doc;
  auto root = xml::make_xml_element("doc", false);
  xml::printer xp(*root);
  std::string all;
  for (int b = 1; b < 256; b++)
    all += char(b);
  xp.set_attribute("all", all.c_str());
  xp.open_tag("all", true);
  xp.add_text_node(all.c_str());
  xp.pop_tag("all");
  for (int b = 1; b < 256; b++) {
    char one[2] = {char(b), 0};
    xp.open_tag("byte");
    xp.set_attribute("value", one);
    xp.add_text_node(one);
    xp.pop_tag("byte");
  }
  // The printer works on root by reference, so root is handed over only when the printing is done.
  doc.add_child(std::move(root));
  xml::node_dump_to_file(doc, stdout);
  return 0;
}

// One generator runs through all the documents, so a document depends on the seed and on those
// before it. A larger count keeps the earlier documents and adds more after them; a count of zero
// writes nothing and succeeds.
int xml_random(unsigned seed, int count, const char *dir) {
  std::mt19937 random(seed);
  static const char *const names[] = {"a", "b", "td", "tr", "x-y", "n.1", "_z"};
  // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  auto random_text = [&]() {
    std::string s;
    // Up to 11 bytes, possibly none. No branch yields a zero byte, since the callers pass the text
    // on with c_str().
    int length = pick(12);
    for (int i = 0; i < length; i++) {
      int kind = pick(4);
      if (kind == 0)
        s += char(1 + pick(255));
      else if (kind == 1)
        s += "<&>\"'"[pick(5)];
      else if (kind == 2)
        s += "\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80\xed\xa0\x80\xef\xbf\xbf"[pick(15)];
      else
        s += char('a' + pick(26));
    }
    return s;
  };
  for (int i = 0; i < count; i++) {
    xml::document doc;
    auto root = xml::make_xml_element("root", pick(2));
    xml::printer xp(*root);
    int steps = pick(40);
    for (int s = 0; s < steps; s++) {
      // Five equal chances: one each to open, close and set an attribute, and two (3 and 4) to add
      // text. An attribute may therefore come after text, or repeat a name already set on the same
      // element.
      switch (pick(5)) {
      case 0:
        xp.open_tag(names[pick(7)], pick(3) == 0);
        break;
      case 1:
        // Keeps the root open, so that later steps still have an element to work on. The name
        // popped is that of the current element, so tags match whatever the random order was.
        // Elements still open after the last step need no closing, because the file is written
        // from the finished tree.
        if (xp.depth() > 1)
          xp.pop_tag(xp.current_element()->get_kind().c_str());
        break;
      case 2:
        xp.set_attribute(names[pick(7)], random_text().c_str());
        break;
      default:
        xp.add_text_node(random_text().c_str());
        break;
      }
    }
    doc.add_child(std::move(root));
    std::string path = std::string(dir) + "/" + std::to_string(i) + ".xml";
    // The dump's outcome is read from the stream's error flag; write_file then adds the result of
    // closing.
    if (!write_file(path, [&](FILE *out) {
          xml::node_dump_to_file(doc, out);
          return ferror(out) == 0;
        }))
      return 1;
  }
  return 0;
}

// Builds the page in document order. The scoped elements close at the end of their blocks, while
// each open_tag needs its own pop_tag before the enclosing block ends.
int xhtml(bool invalid) {
  xml::document doc;
  doc.m_doctypedecl = std::make_unique<xml::doctype_declaration>();
  auto html = xml::make_xml_element("html", false);
  html->set_attribute("xmlns", "http://www.w3.org/1999/xhtml");
  xml::printer xp(*html);
  {
    xml::scoped_element head(xp, "head");
    xp.open_tag("meta");
    xp.set_attribute("http-equiv", "Content-Type");
    xp.set_attribute("content", "text/html; charset=utf-8");
    xp.pop_tag("meta");
    // Declared after head and therefore destroyed before it, which closes title inside head.
    xml::scoped_element title(xp, "title");
    // Mixes a control character and a byte that is never valid in UTF-8 with markup characters and
    // quotes, so the text cannot be copied to the output as it stands.
    xp.add_text_node("a.c: \x01 \xff <report> & \"more\"");
  }
  // The html element of XHTML 1.0 Strict takes just a head and a body. A p between them leaves the
  // document well-formed but invalid, so a checker must apply the DTD to notice it.
  if (invalid) {
    xml::scoped_element p(xp, "p");
    xp.add_text_node("a paragraph outside the body");
  }
  {
    xml::scoped_element body(xp, "body");
    xp.open_tag_with_class("div", "velk-diagnostic");
    xp.set_attribute("id", "d1");
    xp.open_tag("table");
    xp.set_attribute("class", "velk-source");
    xp.open_tag("tbody");
    xp.open_tag("tr");
    xp.open_tag_with_class("td", "linenum");
    xp.add_text_node("   12");
    xp.pop_tag("td");
    xp.open_tag_with_class("td", "source", true);
    // Holds leading spaces, a tab, an escape character, a valid two-byte character and an overlong
    // encoding of NUL, all in one source line.
    xp.add_text_node("  int x = y\x1b[1m;\t// caf\xc3\xa9 \xc0\x80");
    xp.pop_tag("td");
    xp.pop_tag("tr");
    xp.pop_tag("tbody");
    xp.pop_tag("table");
    xp.open_tag("pre", true);
    xp.add_text_node("  ^~~~\n  |\n");
    xp.pop_tag("pre");
    xp.pop_tag("div");
  }
  doc.add_child(std::move(html));
  xml::node_dump_to_file(doc, stdout);
  return 0;
}

std::string hex(const std::string &bytes) {
  std::string out;
  char buffer[4];
  // The unsigned type matters: a negative char would be widened with its sign and print as
  // ffffffc3 instead of c3. Two digits and the terminator fit the buffer.
  for (unsigned char c : bytes) {
    snprintf(buffer, sizeof buffer, "%02x", c);
    out += buffer;
  }
  return out;
}

// Builds a random value and its plain notation side by side.
class json_generator {
public:
  explicit json_generator(unsigned seed) : m_random(seed) {}

  // Appends the notation to tree instead of replacing it, each item led by a space. Containers
  // give their count first, so no closing mark is needed: an array of true and 5 is " A2 T I5".
  // The strings are in hex and thus hold no spaces that could be taken for separators.
  std::unique_ptr<json::value> make(int depth, std::string &tree) {
    // Below depth 4 any kind may come up; from there on only the five scalar kinds do, which ends
    // the recursion after at most four nested containers.
    int choice = pick(depth > 3 ? 5 : 8);
    switch (choice) {
    case 0: {
      // The generator yields 32 bits at a time, so two draws fill the 64.
      uint64_t bits = uint64_t(m_random()) << 32 | m_random();
      // The smallest long is written as a subtraction because its magnitude does not fit in a long
      // literal.
      static const long extremes[] = {0, -1, 9223372036854775807L, -9223372036854775807L - 1};
      int form = pick(4);
      // Covers the full range, the signed 32-bit range, small numbers from -500 to 499, and the
      // extremes. With bits = 1234 the third form gives 234 - 500 = -266 and the fourth picks
      // index 2, the largest long.
      long v = form == 0   ? long(bits)
               : form == 1 ? long(int32_t(uint32_t(bits)))
               : form == 2 ? long(bits % 1000) - 500
                           : extremes[bits % 4];
      tree += " I" + std::to_string(v);
      return std::make_unique<json::integer_number>(v);
    }
    case 1: {
      std::string bytes = random_bytes(false);
      tree += " S:" + hex(bytes);
      // The length is passed along because the bytes may include NUL, which would cut a C string
      // short.
      return std::make_unique<json::string>(bytes.data(), bytes.size());
    }
    case 2:
      tree += " T";
      return std::make_unique<json::literal>(true);
    case 3:
      tree += " F";
      return std::make_unique<json::literal>(false);
    case 4:
      tree += " N";
      return std::make_unique<json::literal>(json::kind::null);
    case 5:
    case 6: {
      auto obj = json::make_json_object();
      int n = pick(5);
      std::vector<std::string> keys;
      for (int i = 0; i < n; i++)
        keys.push_back(random_bytes(true));
      // Members set twice keep their first place and their last value.
      if (n > 1 && pick(2))
        keys.push_back(keys[0]);
      std::vector<std::string> order;
      std::vector<std::string> trees;
      for (const std::string &key : keys) {
        // Each member gets a notation of its own, so that a later value for the same key can
        // replace it whole.
        std::string member_tree;
        auto v = make(depth + 1, member_tree);
        obj->set(key.c_str(), std::move(v));
        // Searches for every key, not just the deliberate repeat, because random keys can also
        // coincide, the empty key above all. Keys a, b, a with the values true, false, null end as
        // " O2 K:61 N K:62 F".
        size_t i = 0;
        while (i < order.size() && order[i] != key)
          i++;
        if (i == order.size()) {
          order.push_back(key);
          trees.push_back(member_tree);
        } else {
          trees[i] = member_tree;
        }
      }
      // Counts the distinct keys, not the calls of set, and so can be written only after the loop.
      tree += " O" + std::to_string(order.size());
      for (size_t i = 0; i < order.size(); i++)
        tree += " K:" + hex(order[i]) + trees[i];
      return obj;
    }
    default: {
      auto arr = json::make_json_array();
      int n = pick(5);
      // The count goes in before the elements because the recursive calls append straight to the
      // same tree.
      tree += " A" + std::to_string(n);
      for (int i = 0; i < n; i++)
        arr->append(make(depth + 1, tree));
      return arr;
    }
    }
  }

private:
  int pick(int n) { return int(m_random() % unsigned(n)); }
  // Keys hold no NUL (they are C strings) and stay UTF-8, so that two keys
  // never turn into the same text; values may hold any byte.
  std::string random_bytes(bool key) {
    // All valid UTF-8: characters of two, three and four bytes, then ones that bear on JSON
    // escaping, and DEL.
    static const char *const pieces[] = {"\xc3\xa9", "\xe2\x86\x92", "\xf0\x9f\x98\x80",
                                         "\"", "\\", "/", "\x7f"};
    // In order: a byte never used in UTF-8, an overlong NUL, a surrogate, a cut-off sequence, a
    // code point above U+10FFFF, a five-byte form and a lone continuation byte. Neighbours can
    // still combine: the cut-off piece followed by the last one makes a valid character.
    static const char *const broken[] = {"\xff", "\xc0\x80", "\xed\xa0\x80", "\xe2\x82",
                                         "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\x80"};
    std::string s;
    int length = pick(10);
    for (int i = 0; i < length; i++) {
      // For a key, kinds 2 and 3 fall through to the letters, so three fifths of its steps add a
      // plain letter.
      int kind = pick(5);
      if (kind == 0)
        s += char(1 + pick(31));
      else if (kind == 1)
        s += pieces[pick(7)];
      else if (kind == 2 && !key)
        s += broken[pick(7)];
      else if (kind == 3 && !key)
        s += char(pick(256));
      else
        s += char('a' + pick(26));
    }
    return s;
  }
  // Shared by all the values one generator makes, so each value depends on the ones made before
  // it.
  std::mt19937 m_random;
};

bool write_json_file(const std::string &path, const json::value &v, bool formatted) {
  return write_file(path, [&](FILE *out) { return json::json_dump_to_file(v, out, formatted); });
}

int json_random(unsigned seed, int count, const char *dir) {
  json_generator generator(seed);
  for (int i = 0; i < count; i++) {
    std::string tree;
    std::unique_ptr<json::value> v;
    // Value 0 is fixed and draws nothing from the generator, so the seed's first random value is
    // number 1.
    if (i == 0) {
      std::string all;
      for (int b = 0; b < 256; b++)
        all += char(b);
      auto arr = json::make_json_array();
      arr->append(std::make_unique<json::string>(all.data(), all.size()));
      // Written by hand in the notation of json_generator::make and must change along with it.
      tree = " A1 S:" + hex(all);
      v = std::move(arr);
    } else {
      v = generator.make(0, tree);
    }
    std::string base = std::string(dir) + "/" + std::to_string(i);
    // Both layouts are dumped from the same value, so the one tree file describes them both.
    if (!write_json_file(base + ".compact.json", *v, false) ||
        !write_json_file(base + ".formatted.json", *v, true))
      return 1;
    // The newline is printed in any case, so a successful call returns more than zero.
    if (!write_file(base + ".tree", [&](FILE *out) { return fprintf(out, "%s\n", tree.c_str()) > 0; }))
      return 1;
  }
  return 0;
}

bool write_dot_file(const std::string &path, const dot::graph &g) {
  return write_file(path, [&](FILE *out) {
    pretty_printer pp;
    pp_set_stream(&pp, out);
    dot::text_writer w(pp);
    g.print(w);
    // The printer holds text back, so it must be flushed before the error flag is read and before
    // write_file closes the stream.
    pp_flush_to_stream(&pp);
    return ferror(out) == 0;
  });
}

int dot_random(unsigned seed, int count, const char *dir) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // Pieces that test quoting in DOT: keywords, operators, comment openers, quotes and backslashes.
  // A real newline and the two characters backslash and n are separate entries, since DOT reads
  // the latter as an escape in labels.
  static const char *const pieces[] = {
      "a", "Z", "_", "9", "-", " ", "\\", "\"", "\n", "\t", "\x01", "\\l", "\\n",
      "node", "edge", "graph", "strict", "\xc3\xa9", "\xe2\x86\x92", "<", ">", "&", "{",
      "}", ";", "=", "[", "]", ":", "#", "'", "->", "/*", "//"};
  auto random_text = [&]() {
    std::string s;
    int n = pick(6);
    for (int i = 0; i < n; i++)
      s += pieces[pick(int(sizeof pieces / sizeof pieces[0]))];
    return s;
  };
  auto random_node_id = [&]() {
    dot::id name(random_text());
    // A quarter of the ids get a compass point alone, a quarter a named port with a compass point,
    // and half no port.
    switch (pick(4)) {
    case 0:
      return dot::node_id(name, dot::port(dot::compass_pt(pick(9))));
    case 1:
      return dot::node_id(name, dot::port(dot::id(random_text()), dot::compass_pt(pick(9))));
    default:
      return dot::node_id(name);
    }
  };
  // A std::function rather than auto, because the lambda has to call itself by name for subgraphs.
  std::function<void(dot::stmt_list &, int)> fill = [&](dot::stmt_list &list, int depth) {
    int n = pick(8);
    for (int i = 0; i < n; i++) {
      // The fifth choice, a subgraph, is dropped from depth 3 on, so subgraphs nest at most three
      // deep. A list may also stay empty.
      switch (pick(depth > 2 ? 4 : 5)) {
      case 0: {
        auto node = std::make_unique<dot::node_stmt>(dot::id(random_text()));
        if (pick(2)) {
          node->set_label(random_text());
        } else {
          // The other half of the nodes carry an HTML-like label built as an XML tree, so the
          // random text passes through the XML writer's escaping as well as the DOT output.
          auto table = xml::make_xml_element("table", false);
          xml::printer xp(*table);
          xp.set_attribute("border", "0");
          xp.open_tag("tr");
          xp.open_tag("td");
          xp.set_attribute("bgcolor", "#0088ce");
          xp.open_tag("font");
          xp.set_attribute("color", "white");
          xp.add_text_node(random_text().c_str());
          xp.pop_tag("font");
          xp.pop_tag("td");
          xp.pop_tag("tr");
          // Graphviz draws no outline for this shape, so the table is all that shows.
          node->m_attrs.add("shape", "plaintext");
          node->set_label(dot::id(*table));
        }
        list.add_stmt(std::move(node));
        break;
      }
      case 1: {
        auto edge = std::make_unique<dot::edge_stmt>(random_node_id(), random_node_id());
        if (pick(2))
          edge->m_attrs.add("label", random_text());
        list.add_stmt(std::move(edge));
        break;
      }
      case 2: {
        auto attrs = std::make_unique<dot::attr_stmt>(dot::attr_stmt::kind(pick(3)));
        attrs->m_attrs.add("label", random_text());
        list.add_stmt(std::move(attrs));
        break;
      }
      case 3:
        list.add_attr("label", random_text());
        break;
      default: {
        // Graphviz draws a subgraph as a box of its own when its name starts with "cluster". With
        // only 100 numbers, names can recur within one file.
        auto sub = std::make_unique<dot::subgraph>(
            dot::id((pick(2) ? "cluster_" : "") + std::to_string(pick(100))));
        fill(sub->m_stmt_list, depth + 1);
        list.add_stmt(std::move(sub));
        break;
      }
      }
    }
  };
  for (int i = 0; i < count; i++) {
    dot::graph g;
    // Half of the graphs have no id set; a drawn id may still be the empty text.
    if (pick(2))
      g.m_id = dot::id(random_text());
    fill(g.m_stmt_list, 0);
    if (!write_dot_file(std::string(dir) + "/" + std::to_string(i) + ".dot", g))
      return 1;
  }
  return 0;
}

// Labels whose rendering tests/formats/dot-labels.py knows.
const char *const label_texts[] = {
    "plain", "ends\\", "a\\\"b", "say \"hi\"", "x\\\ny", "left\\l", "two\\\\\\",
    "\\\\", "caf\xc3\xa9 & <b>",
};

int dot_labels() {
  dot::graph g;
  int i = 0;
  for (const char *text : label_texts) {
    // The number in the node name is the index into label_texts, so n1 carries "ends\". Reordering
    // or inserting texts changes which label a node name stands for.
    auto node = std::make_unique<dot::node_stmt>(dot::id("n" + std::to_string(i++)));
    node->set_label(text);
    g.add_stmt(std::move(node));
  }
  pretty_printer pp;
  pp_set_stream(&pp, stdout);
  dot::text_writer w(pp);
  g.print(w);
  pp_flush_to_stream(&pp);
  return 0;
}

// The key is itself the name: a pointer to a C string, cast back on request. The class thus needs
// no table, but the string must outlive the key. Every key counts as a function without a parent,
// scoped name or internal name.
class frame_names : public diagnostics::logical_locations::manager {
public:
  const char *get_short_name(diagnostics::logical_locations::key k) const override {
    return static_cast<const char *>(k);
  }
  const char *get_name_with_scope(diagnostics::logical_locations::key) const override {
    return nullptr;
  }
  const char *get_internal_name(diagnostics::logical_locations::key) const override {
    return nullptr;
  }
  diagnostics::logical_locations::kind get_kind(diagnostics::logical_locations::key) const override {
    return diagnostics::logical_locations::kind::function;
  }
  diagnostics::logical_locations::key get_parent(diagnostics::logical_locations::key) const override {
    return nullptr;
  }
};

// Builds the tree of memory regions first, then the pointer edges between them, and converts the
// result to a dot graph. Later steps use the references returned by earlier ones, so a node must
// keep its address once it is added.
int state_graph() {
  using namespace diagnostics;
  namespace pk = property_keys;
  digraphs::digraph g;
  auto add = [&](digraphs::node *parent, const char *id, state_node_kind kind, const char *name,
                 const char *type, const char *value) -> digraphs::node & {
    auto n = std::make_unique<digraphs::node>(id);
    json::object &bag = n->ensure_property_bag();
    set_property(bag, pk::state_node_kind_key, kind);
    // An array element is labelled by its index, so its name goes under a different property. A
    // null name, type or value leaves the property out altogether.
    if (name)
      set_property(bag, kind == state_node_kind::element ? pk::state_node_index : pk::state_node_name,
                   name);
    if (type)
      set_property(bag, pk::state_node_type, type);
    if (value)
      set_property(bag, pk::state_node_value_str, value);
    digraphs::node &added = parent ? parent->add_child(std::move(n)) : g.add_node(std::move(n));
    // The move has emptied n, so the node is indexed through the reference to its place in the
    // graph.
    g.index_node(added);
    return added;
  };
  digraphs::node &globals = add(nullptr, "globals", state_node_kind::globals, nullptr, nullptr, nullptr);
  digraphs::node &gp = add(&globals, "gp", state_node_kind::variable, "gp", "int *", "&heap_buf");
  add(nullptr, "code", state_node_kind::code, nullptr, nullptr, nullptr);
  digraphs::node &stack = add(nullptr, "stack", state_node_kind::stack, nullptr, nullptr, nullptr);
  digraphs::node &frame = add(&stack, "frame-1", state_node_kind::stack_frame, nullptr, nullptr, nullptr);
  // The key that frame_names turns back into the function's name; a string literal, so it stays
  // valid.
  frame.m_logical_loc = "main";
  digraphs::node &s = add(&frame, "s", state_node_kind::variable, "s", "struct s", nullptr);
  digraphs::node &field = add(&s, "s.p", state_node_kind::field, "p", "char *", "0x10");
  digraphs::node &arr = add(&s, "s.arr", state_node_kind::field, "arr", "int[2]", nullptr);
  // The value holds quotes, a backslash and markup characters, which have to survive both the XML
  // and the DOT escaping.
  add(&arr, "s.arr[0]", state_node_kind::element, "0", "int", "\"quoted\" \\ <&>");
  add(&s, "s.pad", state_node_kind::padding, nullptr, nullptr, nullptr);
  digraphs::node &heap = add(nullptr, "heap", state_node_kind::heap, nullptr, nullptr, nullptr);
  // The two buffers differ on purpose: this one has an element type and is freed, while buf-2 has
  // no type, is unchecked and contains an element.
  digraphs::node &buf = add(&heap, "heap_buf", state_node_kind::dynalloc_buffer, nullptr, "int", nullptr);
  set_property(buf.ensure_property_bag(), pk::state_node_dynamic_extents, "4");
  set_property(buf.ensure_property_bag(), pk::state_node_dynalloc_state_key,
               state_node_dynalloc_state::freed);
  digraphs::node &buf2 = add(&heap, "buf-2", state_node_kind::dynalloc_buffer, nullptr, nullptr, nullptr);
  set_property(buf2.ensure_property_bag(), pk::state_node_dynamic_extents, "16");
  set_property(buf2.ensure_property_bag(), pk::state_node_dynalloc_state_key,
               state_node_dynalloc_state::unchecked);
  add(&buf2, "buf-2[0]", state_node_kind::element, "0", "char", "'x'");
  auto edge = [&](const digraphs::node &a, const digraphs::node &b) {
    // The id comes from the number of edges before this one is added, which gives e0, e1 and e2.
    g.add_edge(std::make_unique<digraphs::edge>("e" + std::to_string(g.get_num_edges()), a, b));
  };
  edge(gp, buf);
  edge(field, buf2);
  // Gives one field two outgoing edges, the second to a sibling within the same variable.
  edge(field, arr);
  frame_names names;
  auto dot_graph = state_graphs::make_state_dot_graph(g, names);
  pretty_printer pp;
  pp_set_stream(&pp, stdout);
  dot::text_writer w(pp);
  dot_graph->print(w);
  pp_flush_to_stream(&pp);
  return 0;
}

// A null path leaves PATH alone. Otherwise the replacement happens before the rendering and lasts
// for the rest of the process.
int dot_render(const char *path) {
  if (path)
    setenv("PATH", path, 1);
  dot::graph g;
  // Neither node is declared; DOT creates nodes on their first mention in an edge.
  g.m_stmt_list.add_edge(dot::node_id("a"), dot::node_id("b"));
  std::unique_ptr<xml::node> svg = dot::make_svg_document_buffer_from_graph(g);
  // Having no picture is an expected outcome here, reported on standard output with status 0.
  if (!svg) {
    printf("no picture\n");
    return 0;
  }
  pretty_printer pp;
  pp_set_stream(&pp, stdout);
  svg->write_xml(&pp, 0, false);
  pp_flush_to_stream(&pp);
  return 0;
}

} // namespace

// Each mode checks its argument count, and a mismatch falls through to the usage message. Numbers
// are not validated: text that is not a number reads as 0, so such a count writes no files at all,
// except that the mode still returns 0.
int main(int argc, char **argv) {
  if (argc < 2)
    return usage();
  if (strcmp(argv[1], "xml-bytes") == 0 && argc == 2)
    return xml_bytes();
  if (strcmp(argv[1], "xml-random") == 0 && argc == 5)
    return xml_random(unsigned(strtoul(argv[2], nullptr, 10)), atoi(argv[3]), argv[4]);
  // A second word other than "invalid" is accepted and gives the valid document.
  if (strcmp(argv[1], "xhtml") == 0 && argc <= 3)
    return xhtml(argc == 3 && strcmp(argv[2], "invalid") == 0);
  if (strcmp(argv[1], "json-random") == 0 && argc == 5)
    return json_random(unsigned(strtoul(argv[2], nullptr, 10)), atoi(argv[3]), argv[4]);
  if (strcmp(argv[1], "dot-random") == 0 && argc == 5)
    return dot_random(unsigned(strtoul(argv[2], nullptr, 10)), atoi(argv[3]), argv[4]);
  if (strcmp(argv[1], "dot-labels") == 0 && argc == 2)
    return dot_labels();
  if (strcmp(argv[1], "state-graph") == 0 && argc == 2)
    return state_graph();
  if (strcmp(argv[1], "dot-render") == 0 && argc <= 3)
    return dot_render(argc == 3 ? argv[2] : nullptr);
  return usage();
}
