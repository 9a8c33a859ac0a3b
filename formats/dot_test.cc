// The dot model as text, and rendering through dot.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/pretty-print.h"
#include "formats/dot.h"
#include "formats/xml.h"
#include "support/scratch.h"

using namespace dot;

namespace {

// Gives the text of any model part that has a print method. The writer fills the local printer's
// buffer, and the returned string is a copy, so it outlives the printer.
template <typename T>
std::string print(const T &thing) {
  pretty_printer pp;
  text_writer w(pp);
  thing.print(w);
  return pp_current_text(&pp);
}

std::string raw_text(const xml::node &n) {
  pretty_printer pp;
  // The cast lets a const reference reach write_xml; the nodes passed in by these tests are not
  // const objects. The arguments ask for no indentation, as the id constructor does for labels.
  const_cast<xml::node &>(n).write_xml(&pp, 0, false);
  return pp_current_text(&pp);
}

// PATH starts with a directory holding a "dot" that runs SCRIPT, while alive.
class fake_dot {
public:
  explicit fake_dot(const char *script) {
    // mkdtemp writes the final name into the buffer it is given, so the pattern has to be a
    // writable string.
    std::string templ = scratch::pattern("fake-dot");
    m_dir = mkdtemp(templ.data());
    std::string path = m_dir + "/dot";
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, "#!/bin/sh\n%s\n", script);
    // Closed before anything runs it, so that the script is complete on disk.
    fclose(f);
    chmod(path.c_str(), 0755);
    // Copied into a string at once, since the setenv below may invalidate what getenv returned.
    m_saved_path = getenv("PATH");
    // The new directory goes in front, so the search for "dot" meets the script first, while cat
    // and grep are still found in the old directories.
    setenv("PATH", (m_dir + ":" + m_saved_path).c_str(), 1);
  }
  ~fake_dot() {
    setenv("PATH", m_saved_path.c_str(), 1);
    // The script goes first, because rmdir removes only an empty directory.
    unlink((m_dir + "/dot").c_str());
    rmdir(m_dir.c_str());
  }

private:
  std::string m_dir;
  std::string m_saved_path;
};

} // namespace

TEST(Dot, Ids) {
  // An odd run of backslashes before a quote, a newline or the end gains one: three at the end
  // become four, while two stay two. In a\"b the single backslash is doubled and the quote then
  // gets its own, giving a\\\"b.
  struct row {
    const char *text;
    const char *printed;
  } rows[] = {
      {"cluster_1", "cluster_1"},
      {"_x9", "_x9"},
      {"1a", "\"1a\""},
      {"a-b", "\"a-b\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // Keywords of the language cannot be bare names.
      {"node", "\"node\""},
      {"Graph", "\"Graph\""},
      {"subgraph", "\"subgraph\""},
      // Backslashes: escapes meant for labels stay; a backslash that would
      // swallow the closing quote, an escaped quote or a newline is doubled.
      {"line\\l", "\"line\\l\""},
      {"a\\\\b", "\"a\\\\b\""},
      {"ends\\", "\"ends\\\\\""},
      {"ends\\\\", "\"ends\\\\\""},
      {"ends\\\\\\", "\"ends\\\\\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\nb", "\"a\\\\\nb\""},
  };
  for (const row &r : rows)
    EXPECT_EQ(print(id(r.text)), r.printed) << r.text;
}

TEST(Dot, Statements) {
  node_stmt n(id("n1"));
  n.m_attrs.add("shape", "box");
  n.set_label("x");
  EXPECT_EQ(print(n), "n1 [shape=box; label=x]");

  // A port may have a compass point, an id or both; each present part brings its own colon.
  edge_stmt e(node_id("a", port(compass_pt::s)), node_id("b", port(compass_pt::n)));
  EXPECT_EQ(print(e), "a:s -> b:n");
  edge_stmt e2(node_id("a", port(id("p1"), compass_pt::ne)), node_id("2", port(id("q"))));
  e2.m_attrs.add("color", "#cc0000");
  // "2" starts with a digit and "#cc0000" with '#', so both are quoted, while the compass point is
  // written bare.
  EXPECT_EQ(print(e2), "a:p1:ne -> \"2\":q [color=\"#cc0000\"]");

  attr_stmt a(attr_stmt::kind::node);
  a.m_attrs.add("shape", "plaintext");
  EXPECT_EQ(print(a), "node [shape=plaintext]");
  // An empty attribute list prints nothing, not even the brackets.
  EXPECT_EQ(print(attr_stmt(attr_stmt::kind::edge)), "edge");

  const compass_pt points[] = {compass_pt::n,  compass_pt::ne, compass_pt::e,
                               compass_pt::se, compass_pt::s,  compass_pt::sw,
                               compass_pt::w,  compass_pt::nw, compass_pt::c};
  std::string all;
  for (compass_pt pt : points)
    all += print(port(pt));
  EXPECT_EQ(all, ":n:ne:e:se:s:sw:w:nw:c");
}

TEST(Dot, GraphsAndSubgraphs) {
  EXPECT_EQ(print(graph()), "digraph {\n}\n");
  graph g(id("g"));
  g.add_stmt(std::make_unique<node_stmt>(id("a")));
  auto sub = std::make_unique<subgraph>(id("cluster_memory_regions"));
  // Becomes a statement of the subgraph's own list, which is why it prints as a line and not in
  // brackets.
  sub->add_attr("label", "Globals");
  sub->add_stmt(std::make_unique<node_stmt>(id("b")));
  g.add_stmt(std::move(sub));
  g.m_stmt_list.add_edge(node_id("a"), node_id("b"));
  // The line of four spaces arises because the statement list indents before the subgraph starts
  // with its own newline. The empty line comes from the newline written ahead of the closing
  // brace, and the ';' after that brace from the outer list.
  EXPECT_EQ(print(g), "digraph g {\n"
                      "    a;\n"
                      "    \n"
                      "    subgraph cluster_memory_regions {\n"
                      "        label=Globals;\n"
                      "        b;\n"
                      "\n"
                      "    };\n"
                      "    a -> b;\n"
                      "}\n");
}

TEST(Dot, HtmlLikeLabel) {
  auto table = xml::make_xml_element("table", false);
  table->set_attribute("border", "0");
  xml::printer xp(*table);
  xp.open_tag("tr");
  xp.open_tag("td");
  // The '<' must come out as an entity, or dot would read it as the start of a tag.
  xp.add_text_node("a < b");
  xp.pop_tag("td");
  xp.pop_tag("tr");
  // No whitespace between the tags: dot would draw it as text in the cells.
  EXPECT_EQ(print(id(*table)), "<<table border=\"0\"><tr><td>a &lt; b</td></tr></table>>");
}

TEST(Dot, HtmlLikeLabelTextElementsNeverEmpty) {
  // dot refuses these three fonts as they are; a space makes them text.
  struct row {
    const char *text, *written;
  } rows[] = {{"", "<font> </font>"}, {"\t", "<font>\t </font>"}, {"\n", "<font>\n </font>"},
              {" ", "<font> </font>"}, {"x", "<font>x</font>"}};
  for (const row &r : rows) {
    // Made anew for each row, because building an id from an element adds the missing space to the
    // element itself.
    auto font = xml::make_xml_element("font", false);
    xml::printer xp(*font);
    xp.add_text_node(r.text);
    // The space is appended after existing whitespace, so a tab stays in front of it. A text that
    // is already a space does not count as empty and gets no second one.
    EXPECT_EQ(print(id(*font)), std::string("<") + r.written + ">") << r.text;
  }
}

TEST(DotRender, RealDotGivesSvg) {
  graph g;
  auto n = std::make_unique<node_stmt>(id("a"));
  // The trailing backslash is doubled in the dot text; left single, it would escape the closing
  // quote and spoil the statement.
  n->set_label("ends\\");
  g.add_stmt(std::move(n));
  g.m_stmt_list.add_edge(node_id("a"), node_id("b"));
  std::unique_ptr<xml::node> svg = make_svg_document_buffer_from_graph(g);
  ASSERT_NE(svg, nullptr) << "dot -Tsvg must be on PATH (Debian package graphviz)";
  std::string text = raw_text(*svg);
  // A reverse search limited to position 0 tests that the text starts with the marker: whatever
  // dot wrote before it is cut off.
  EXPECT_EQ(text.rfind("<!-- Generated by graphviz", 0), 0u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find(">ends\\</text>"), std::string::npos);
}

TEST(DotRender, OutputOfDot) {
  graph g;
  {
    fake_dot dot("cat >/dev/null; printf 'junk before<!-- Generated by graphviz x -->\\n<svg/>'");
    std::unique_ptr<xml::node> svg = make_svg_document_buffer_from_graph(g);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(raw_text(*svg), "<!-- Generated by graphviz x -->\n<svg/>");
  }
  {
    fake_dot dot("cat >/dev/null; echo '<svg/>'");
    // Without the marker there is no picture, even though the command ran and wrote something.
    EXPECT_EQ(make_svg_document_buffer_from_graph(g), nullptr);
  }
  {
    // The exit status is not looked at, only the text.
    fake_dot dot("cat >/dev/null; echo '<!-- Generated by graphviz -->'; exit 3");
    EXPECT_NE(make_svg_document_buffer_from_graph(g), nullptr);
  }
  {
    // dot reads the graph text from its input file.
    fake_dot dot("if grep -q '^digraph {$'; then "
                 "echo '<!-- Generated by graphviz -->'; fi");
    // The marker is echoed only if some input line is exactly "digraph {", the first line of a
    // graph without an id; otherwise the output is empty and the result null.
    EXPECT_NE(make_svg_document_buffer_from_graph(g), nullptr);
  }
}
