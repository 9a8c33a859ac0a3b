// Writing the XML document model, and the printer that builds it.

#include "formats/xml.h"

#include <cstring>

#include "diagnostics/locations/charset.h"
#include "diagnostics/pretty-print.h"
#include "support/alloc.h"

namespace xml {

// Builds a tree of nodes and turns it into XML text. Building goes through a stack of borrowed
// element pointers: a pushed element is first handed to the current top, which owns it, and then
// becomes the top itself, so attributes and text go to the innermost open element. Writing is a
// separate recursive walk in which depth and the indent flag pass from parent to child. Text and
// attribute values are stored as given and escaped during that walk. The element at the bottom of
// the stack must outlive the printer.
static void write_indent(pretty_printer *pp, int depth) {
  for (int i = 0; i < depth; i++)
    pp_put_string(pp, "  ");
}

// XML 1.0 forbids most C0 controls, the surrogates, U+FFFE, U+FFFF and
// everything past U+10FFFF.
static bool xml_char_p(unsigned c) {
  if (c < 0x20)
    return c == '\t' || c == '\n' || c == '\r';
  if (c >= 0xD800 && c <= 0xDFFF)
    return false;
  if (c == 0xFFFE || c == 0xFFFF)
    return false;
  // DEL (0x7f) and the controls just above it pass, as the first test stops at 0x20.
  return c <= 0x10FFFF;
}

void write_escaped_text(pretty_printer *pp, const char *str) {
  SUPPORT_ASSERT(str, "write_escaped_text");
  write_escaped_text(pp, str, strlen(str));
}

// Characters with a reference of their own take one byte and share the advance after the switch;
// the default case moves by a whole UTF-8 sequence and continues the loop itself.
void write_escaped_text(pretty_printer *pp, const char *str, size_t length) {
  SUPPORT_ASSERT(str, "write_escaped_text");
  const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
  size_t remaining = length;
  while (remaining) {
    switch (*p) {
    case '&':
      pp_put_string(pp, "&amp;");
      break;
    case '<':
      pp_put_string(pp, "&lt;");
      break;
    case '>':
      pp_put_string(pp, "&gt;");
      break;
    case '"':
      pp_put_string(pp, "&quot;");
      break;
    case '\'':
      pp_put_string(pp, "&apos;");
      break;
    case '\r':
      // A reader turns a carriage return written as itself into a newline
      // (or, in an attribute, a space); a reference keeps it a carriage
      // return, as in a patch quoted from a file with such line ends.
      pp_put_string(pp, "&#13;");
      break;
    default: {
      uint32_t c;
      const unsigned char *next = p;
      size_t left = remaining;
      // The decoder moves copies, so p stays at the start of the sequence and next - p gives its
      // length. A failure gives 0, which is tested before c because c may then be unset.
      size_t n = decode_utf8_char(&next, &left, &c) == CONV_OK ? size_t(next - p) : 0;
      if (n == 0 || !xml_char_p(c)) {
        // Shown as the source printer shows bytes it cannot print.
        size_t bytes = n ? n : 1;
        // An undecodable byte is escaped alone and decoding resumes at the next one: ff c3 28
        // gives ff and c3 in visible form, then a plain parenthesis. A character that decodes but
        // is forbidden has its n bytes escaped together.
        for (size_t i = 0; i < bytes; i++) {
          char escaped[16];
          snprintf(escaped, sizeof escaped, "&lt;%02x&gt;", p[i]);
          pp_put_string(pp, escaped);
        }
        p += bytes;
        remaining -= bytes;
        continue;
      }
      pp->m_buffer->append_bytes(reinterpret_cast<const char *>(p), n);
      p += n;
      remaining -= n;
      continue;
    }
    }
    p++;
    remaining--;
  }
}

void parent_node::add_child(std::unique_ptr<node> child) {
  SUPPORT_ASSERT(child, "add_child");
  m_children.push_back(std::move(child));
}

void parent_node::append_text(const char *str) {
  SUPPORT_ASSERT(str, "append_text");
  append_text(str, strlen(str));
}

void parent_node::append_text(const char *str, size_t length) {
  SUPPORT_ASSERT(str, "append_text");
  // Merging keeps adjacent pieces on one line when indented, since separate text nodes would each
  // get their own line. Even a zero-length text adds a node to an empty element, which is then
  // written with a closing tag instead of as an empty-element tag.
  if (!m_children.empty())
    if (text *last = m_children.back()->as_text()) {
      last->m_str.append(str, length);
      return;
    }
  add_child(std::make_unique<text>(str, length));
}

void doctype_declaration::write_xml(pretty_printer *pp, int depth, bool indent) {
  if (indent)
    write_indent(pp, depth);
  pp_put_string(pp, "<!DOCTYPE html\n"
                    "     PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
                    "     \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">");
  if (indent)
    pp_put_newline(pp);
}

// The newline after the XML declaration does not depend on indent. Children get the same depth as
// the document, so the root element is not shifted to the right.
void document::write_xml(pretty_printer *pp, int depth, bool indent) {
  pp_put_string(pp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  if (m_doctypedecl)
    m_doctypedecl->write_xml(pp, depth, indent);
  for (auto &child : m_children)
    child->write_xml(pp, depth, indent);
}

void element::set_attribute(const char *name, const char *value) {
  // The map sorts by name, so the order of first insertion is kept apart. Setting class, border
  // and class again leaves class first, with its new value.
  auto [it, inserted] = m_attributes.insert_or_assign(name, value);
  if (inserted)
    m_key_insertion_order.push_back(it->first);
}

// The pointer refers to the stored value and lasts until that attribute is set again or the
// element is destroyed. Null means absent, which differs from an empty value.
const char *element::get_attribute(const char *name) const {
  auto it = m_attributes.find(name);
  return it == m_attributes.end() ? nullptr : it->second.c_str();
}

void element::write_xml(pretty_printer *pp, int depth, bool indent) {
  if (indent)
    write_indent(pp, depth);
  pp_put_char(pp, '<');
  pp_put_string(pp, m_kind.c_str());
  for (const std::string &name : m_key_insertion_order) {
    auto it = m_attributes.find(name);
    if (it == m_attributes.end())
      continue;
    pp_put_char(pp, ' ');
    pp_put_string(pp, name.c_str());
    pp_put_string(pp, "=\"");
    write_escaped_text(pp, it->second.c_str());
    pp_put_char(pp, '"');
  }
  if (m_children.empty()) {
    pp_put_string(pp, "/>");
  } else {
    pp_put_char(pp, '>');
    // Once an element preserves whitespace, its whole subtree is written without indentation,
    // because the false flag is handed down. The element's own start and the newline after its end
    // still follow the caller's flag.
    bool indent_children = indent && !m_preserve_whitespace;
    if (indent_children)
      pp_put_newline(pp);
    for (auto &child : m_children)
      child->write_xml(pp, depth + 1, indent_children);
    if (indent_children)
      write_indent(pp, depth);
    pp_put_string(pp, "</");
    pp_put_string(pp, m_kind.c_str());
    pp_put_char(pp, '>');
  }
  if (indent)
    pp_put_newline(pp);
}

// Indentation adds whitespace around the text that a reader of the document will see; an ancestor
// that preserves whitespace prevents this.
void text::write_xml(pretty_printer *pp, int depth, bool indent) {
  if (indent)
    write_indent(pp, depth);
  write_escaped_text(pp, m_str.data(), m_str.size());
  if (indent)
    pp_put_newline(pp);
}

// Ignoring depth and indent means no newline follows, so the parent's closing tag can land on the
// same line.
void raw_markup::write_xml(pretty_printer *pp, int, bool) {
  pp->m_buffer->append_bytes(m_str.data(), m_str.size());
}

std::unique_ptr<element> make_xml_element(const char *name, bool preserve_whitespace) {
  return std::make_unique<element>(name, preserve_whitespace);
}

std::unique_ptr<raw_markup> make_raw_markup(const char *markup) {
  return std::make_unique<raw_markup>(markup);
}

void node_dump_to_file(node &n, FILE *out) {
  pretty_printer pp;
  pp_set_stream(&pp, out);
  n.write_xml(&pp, 0, true);
  pp_flush_to_stream(&pp);
}

// The root counts as open, so depth() starts at 1.
printer::printer(element &root, bool check_nesting) : m_check_nesting(check_nesting) {
  m_open_tags.push_back(&root);
}

element *printer::current_element() {
  SUPPORT_ASSERT(!m_open_tags.empty(), "current_element");
  return m_open_tags.back();
}

void printer::push_element(std::unique_ptr<element> new_element) {
  SUPPORT_ASSERT(new_element, "push_element");
  // The raw pointer is taken before the move empties new_element. It stays valid as the parent
  // gains children, since growing the vector moves the owning pointers and not the elements.
  element *raw = new_element.get();
  current_element()->add_child(std::move(new_element));
  m_open_tags.push_back(raw);
}

void printer::open_tag(const char *name, bool preserve_whitespace) {
  push_element(make_xml_element(name, preserve_whitespace));
}

void printer::open_tag_with_class(const char *name, const char *class_, bool preserve_whitespace) {
  auto e = make_xml_element(name, preserve_whitespace);
  e->set_attribute("class", class_);
  push_element(std::move(e));
}

// Without nesting checks the name is ignored and the top is popped whatever it is. The root can be
// popped too; after that current_element() fails its assertion.
void printer::pop_tag(const char *expected_name) {
  SUPPORT_ASSERT(!m_open_tags.empty(), "pop_tag");
  if (m_check_nesting)
    SUPPORT_ASSERT(m_open_tags.back()->get_kind() == expected_name, "pop_tag");
  m_open_tags.pop_back();
}

// Unlike push_element, this leaves the current element as it was, so later text goes beside the
// new node and not into it.
void printer::append(std::unique_ptr<node> new_node) {
  SUPPORT_ASSERT(new_node, "append");
  current_element()->add_child(std::move(new_node));
}

// Works even after the element has children, since nothing is written until the tree is walked.
void printer::set_attribute(const char *name, const char *value) {
  current_element()->set_attribute(name, value);
}

void printer::add_text_node(const char *str) { current_element()->append_text(str); }

void printer::add_text_node(const char *str, size_t length) {
  current_element()->append_text(str, length);
}

// The text is copied as plain text and escaped on writing, so an entity already in it is escaped
// again: &lt; comes out as &amp;lt;.
void printer::add_text_from_printer(pretty_printer *pp) {
  size_t length;
  const char *text = pp_current_text(pp, &length);
  current_element()->append_text(text, length);
}

void printer::add_raw_markup(const char *markup) { append(make_raw_markup(markup)); }

void printer::dump_state(FILE *out) const {
  pretty_printer pp;
  pp_set_stream(&pp, out);
  char buffer[32];
  snprintf(buffer, sizeof buffer, "open tags: %i:", int(m_open_tags.size()));
  pp_put_string(&pp, buffer);
  for (const element *e : m_open_tags) {
    pp_put_string(&pp, " <");
    pp_put_string(&pp, e->get_kind().c_str());
    pp_put_char(&pp, '>');
  }
  pp_put_newline(&pp);
  pp_put_string(&pp, "xml:");
  pp_put_newline(&pp);
  // The front is the root, so closed elements are shown as well. The stack may be empty here if
  // the root was popped.
  if (!m_open_tags.empty())
    m_open_tags.front()->write_xml(&pp, 1, true);
  pp_flush_to_stream(&pp);
}

auto_check_tag_nesting::~auto_check_tag_nesting() {
  // Compares identity, not names: a sibling with the same tag name does not pass.
  SUPPORT_ASSERT(m_printer.current_element() == m_element, "~auto_check_tag_nesting");
}

} // namespace xml
