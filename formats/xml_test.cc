// The XML model as text.

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/pretty-print.h"
#include "formats/xml.h"
#include "support/capture-output.h"

using namespace xml;

namespace {

// Checks the XML model by building small trees, mostly through the printer, and comparing the
// exact text they are written as. The two helpers write into a fresh pretty-printer with no stream
// set and read its buffer back, so no output of one check reaches the next. Dumps to a file are
// captured and compared in the same way. Broken invariants are checked with death tests, which
// match the name of the failing function in the message.
std::string write(node &n, bool indent, int depth = 0) {
  pretty_printer pp;
  n.write_xml(&pp, depth, indent);
  return pp_current_text(&pp);
}

// Uses the overload that stops at a NUL, so NUL bytes need the separate test with explicit
// lengths.
std::string escaped(const char *text) {
  pretty_printer pp;
  write_escaped_text(&pp, text);
  return pp_current_text(&pp);
}

} // namespace

TEST(Xml, ElementsAttributesAndIndentation) {
  element table("table", false);
  table.set_attribute("class", "a");
  table.set_attribute("border", "0");
  // Replaces the value set first but keeps its place, so class still comes before border in the
  // output.
  table.set_attribute("class", "b&\"c\"");
  printer xp(table);
  xp.open_tag("tr");
  xp.open_tag_with_class("td", "cell", false);
  xp.add_text_node("x < y");
  xp.add_text_node(" & 'z'");
  xp.pop_tag("td");
  // Opened and closed with nothing inside, to get the empty-element form.
  xp.open_tag("td");
  xp.pop_tag("td");
  xp.pop_tag("tr");
  // The b element inside does not ask for preserved whitespace itself; it inherits the unindented
  // form from pre.
  xp.open_tag("pre", true);
  xp.open_tag("b");
  xp.add_text_node("kept");
  xp.pop_tag("b");
  xp.add_text_node(" as is");
  xp.pop_tag("pre");
  // Each opened tag was popped, which leaves the root.
  EXPECT_EQ(xp.depth(), 1u);
  EXPECT_EQ(write(table, true),
            "<table class=\"b&amp;&quot;c&quot;\" border=\"0\">\n"
            "  <tr>\n"
            "    <td class=\"cell\">\n"
            "      x &lt; y &amp; &apos;z&apos;\n"
            "    </td>\n"
            "    <td/>\n"
            "  </tr>\n"
            "  <pre><b>kept</b> as is</pre>\n"
            "</table>\n");
  EXPECT_EQ(write(table, false),
            "<table class=\"b&amp;&quot;c&quot;\" border=\"0\"><tr><td class=\"cell\">x &lt; y "
            "&amp; &apos;z&apos;</td><td/></tr><pre><b>kept</b> as is</pre></table>");
  // Two text nodes in a row became one.
  const element *td = table.children()[0]->as_element()->children()[0]->as_element();
  ASSERT_EQ(td->children().size(), 1u);
  EXPECT_EQ(td->children()[0]->as_text()->m_str, "x < y & 'z'");
  // Depth 2 gives four spaces; with the four characters of the tag and the newline that makes the
  // nine compared.
  EXPECT_EQ(write(*table.children()[0], true, 2).substr(0, 9), "    <tr>\n");
}

TEST(Xml, DocumentRawMarkupAndDump) {
  document doc;
  doc.m_doctypedecl = std::make_unique<doctype_declaration>();
  auto html = make_xml_element("html", false);
  html->set_attribute("xmlns", "http://www.w3.org/1999/xhtml");
  // The printer keeps a pointer to the element, which stays valid when ownership moves to the
  // document below, as the element itself does not move.
  printer xp(*html);
  xp.add_raw_markup("<svg>\n<g/></svg>");
  doc.add_child(std::move(html));
  std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE html\n"
                         "     PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
                         "     \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                         "<svg>\n<g/></svg></html>\n";
  // The picture starts at the left margin because raw markup takes no indentation; the newline
  // before it comes from the html element, and none follows it.
  EXPECT_EQ(write(doc, true), expected);
  EXPECT_EQ(capture_output([&](FILE *out) { node_dump_to_file(doc, out); }), expected);
}

TEST(Xml, EscapedText) {
  struct row {
    const char *text;
    const char *expected;
  } rows[] = {
      {"<&>'\"", "&lt;&amp;&gt;&apos;&quot;"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr&#13;"},
      {"\x01\x1b[0m\x7f", "&lt;01&gt;&lt;1b&gt;[0m\x7f"},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80"},
      {"\xff\xc3(", "&lt;ff&gt;&lt;c3&gt;("},                  // undecodable bytes
      {"\xc0\x80", "&lt;c0&gt;&lt;80&gt;"},                    // overlong NUL
      {"\xed\xa0\x80", "&lt;ed&gt;&lt;a0&gt;&lt;80&gt;"},      // a surrogate
      {"\xef\xbf\xbe", "&lt;ef&gt;&lt;bf&gt;&lt;be&gt;"},      // U+FFFE
      {"\xef\xbf\xbf", "&lt;ef&gt;&lt;bf&gt;&lt;bf&gt;"},      // U+FFFF
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},                          // U+FFFD is a character
      {"\xf4\x90\x80\x80", "&lt;f4&gt;&lt;90&gt;&lt;80&gt;&lt;80&gt;"},  // past U+10FFFF
      {"", ""},
  };
  // The expected strings show the visible form in its escaped spelling, and DEL and U+FFFD pass
  // unchanged as allowed characters.
  for (const row &r : rows) {
    EXPECT_EQ(escaped(r.text), r.expected) << r.text;
    // An attribute value is escaped the same way.
    element e("p", false);
    e.set_attribute("a", r.text);
    pretty_printer pp;
    e.write_xml(&pp, 0, false);
    EXPECT_EQ(pp_current_text(&pp), std::string("<p a=\"") + r.expected + "\"/>") << r.text;
  }
}

// Text given by length keeps what follows a NUL byte, in a text node of
// its own and appended to one.
TEST(Xml, TextWithNulBytes) {
  // The array has five bytes with its terminator, so sizeof bytes - 1 passes the four that count.
  static const char bytes[] = "a\0b<";
  element pre("pre", true);
  printer xp(pre);
  xp.add_text_node(bytes, sizeof bytes - 1);
  // Goes through the append branch, while the call before it created the node.
  xp.add_text_node(bytes, sizeof bytes - 1);
  EXPECT_EQ(write(pre, false), "<pre>a&lt;00&gt;b&lt;a&lt;00&gt;b&lt;</pre>");
}

TEST(Xml, PrinterStateDump) {
  element root("div", false);
  printer xp(root);
  xp.open_tag("span");
  // The span is still open, so the attribute goes to it and not to the div.
  xp.set_attribute("id", "s");
  EXPECT_EQ(capture_output([&](FILE *out) { xp.dump_state(out); }),
            "open tags: 2: <div> <span>\nxml:\n  <div>\n    <span id=\"s\"/>\n  </div>\n");
}

// A death test runs its statement in a child process, so the elements opened there do not reach
// the root used by the rest of the test.
TEST(XmlDeathTest, BrokenInvariants) {
  element root("tr", false);
  EXPECT_DEATH(
      {
        printer xp(root);
        xp.open_tag("tr");
        xp.pop_tag("td");
      },
      "in pop_tag, at .*xml.cc");
  {
    // With checks off, the wrong name still closes the tr. This block runs in the test process
    // itself, so the root really gains that child.
    printer lax(root, false);
    lax.open_tag("tr");
    lax.pop_tag("td");
    EXPECT_EQ(lax.depth(), 1u);
  }
  // The first pop removes the root, whose name matches; the second finds an empty stack.
  EXPECT_DEATH(
      {
        printer xp(root);
        xp.pop_tag("tr");
        xp.pop_tag("tr");
      },
      "in pop_tag");
  EXPECT_DEATH(root.add_child(nullptr), "in add_child");
  EXPECT_DEATH(
      {
        printer xp(root);
        xp.push_element(nullptr);
      },
      "in push_element");
  EXPECT_DEATH(
      {
        printer xp(root);
        xp.append(nullptr);
      },
      "in append");
  // The guard is destroyed at the end of the block while td is still the current element.
  EXPECT_DEATH(
      {
        printer xp(root);
        auto_check_tag_nesting check(xp);
        xp.open_tag("td");
      },
      "in ~auto_check_tag_nesting");
  EXPECT_DEATH(
      {
        pretty_printer pp;
        write_escaped_text(&pp, nullptr);
      },
      "in write_escaped_text");
}

TEST(Xml, ScopedElementAndNestingCheck) {
  element root("tr", false);
  printer xp(root);
  {
    // Declared before the scoped element so that it is destroyed after it: td is popped first, and
    // the check then finds the root again. In the other order the check would run with td still
    // open and fail.
    auto_check_tag_nesting check(xp);
    scoped_element td(xp, "td");
    xp.add_text_node("1");
  }
  EXPECT_EQ(xp.current_element(), &root);
  EXPECT_EQ(write(root, false), "<tr><td>1</td></tr>");
}
