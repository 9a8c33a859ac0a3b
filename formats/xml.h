// A small XML document model (documents, elements with ordered attributes,
// text, raw markup, the XHTML 1.0 Strict document type) written as text
// through a pretty-printer, and xml::printer, which builds a tree with a
// stack of open elements.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class pretty_printer;

namespace xml {

class text;
class element;

class node {
public:
  virtual ~node() = default;
  virtual void write_xml(pretty_printer *pp, int depth, bool indent) = 0;
  virtual text *as_text() { return nullptr; }
  virtual element *as_element() { return nullptr; }
};

class parent_node : public node {
public:
  // Takes ownership; a null node is a broken invariant.
  void add_child(std::unique_ptr<node> child);
  // Appends to the last child when that is a text node, else adds one.
  void append_text(const char *str);
  // LENGTH bytes of STR, which may hold NUL bytes.
  void append_text(const char *str, size_t length);
  const std::vector<std::unique_ptr<node>> &children() const { return m_children; }

protected:
  std::vector<std::unique_ptr<node>> m_children;
};

class doctype_declaration : public node {
public:
  void write_xml(pretty_printer *pp, int depth, bool indent) override;
};

class document : public parent_node {
public:
  void write_xml(pretty_printer *pp, int depth, bool indent) override;
  std::unique_ptr<doctype_declaration> m_doctypedecl;
};

class element : public parent_node {
public:
  element(const char *kind, bool preserve_whitespace)
      : m_kind(kind), m_preserve_whitespace(preserve_whitespace) {}
  void write_xml(pretty_printer *pp, int depth, bool indent) override;
  element *as_element() override { return this; }
  // A new name goes after the others; an old one keeps its place.
  void set_attribute(const char *name, const char *value);
  const char *get_attribute(const char *name) const;
  const std::string &get_kind() const { return m_kind; }

private:
  std::string m_kind;
  bool m_preserve_whitespace;
  std::map<std::string, std::string> m_attributes;
  std::vector<std::string> m_key_insertion_order;
};

class text : public node {
public:
  explicit text(const char *str) : m_str(str) {}
  text(const char *str, size_t length) : m_str(str, length) {}
  void write_xml(pretty_printer *pp, int depth, bool indent) override;
  text *as_text() override { return this; }
  std::string m_str;
};

// Markup written exactly as it is (an SVG picture, a script).
class raw_markup : public node {
public:
  explicit raw_markup(std::string str) : m_str(std::move(str)) {}
  void write_xml(pretty_printer *pp, int depth, bool indent) override;
  std::string m_str;
};

std::unique_ptr<element> make_xml_element(const char *name, bool preserve_whitespace);
std::unique_ptr<raw_markup> make_raw_markup(const char *markup);

// STR with the five markup characters as entities.  Control characters
// other than tab, newline and carriage return, bytes that are no UTF-8 and
// code points that XML forbids come out visibly as "<xx>" per byte (written
// "&lt;xx&gt;"), so that the document stays well-formed.
void write_escaped_text(pretty_printer *pp, const char *str);
// LENGTH bytes of STR; a NUL byte among them comes out as "<00>".
void write_escaped_text(pretty_printer *pp, const char *str, size_t length);

// Writes NODE at depth 0 with indentation to OUT and flushes.
void node_dump_to_file(node &n, FILE *out);

class printer {
public:
  // ROOT stays the caller's; it is the bottom of the stack of open elements.
  explicit printer(element &root, bool check_nesting = true);

  element *current_element();
  void push_element(std::unique_ptr<element> new_element);
  void open_tag(const char *name, bool preserve_whitespace = false);
  void open_tag_with_class(const char *name, const char *class_, bool preserve_whitespace = false);
  void pop_tag(const char *expected_name);
  void append(std::unique_ptr<node> new_node);
  void set_attribute(const char *name, const char *value);
  void add_text_node(const char *str);
  void add_text_node(const char *str, size_t length);
  void add_text_from_printer(pretty_printer *pp);
  void add_raw_markup(const char *markup);
  size_t depth() const { return m_open_tags.size(); }
  void dump_state(FILE *out = stderr) const;

private:
  std::vector<element *> m_open_tags;
  bool m_check_nesting;
};

// Checks on leaving a scope that the printer is back at the element it was
// at when the scope began.
class auto_check_tag_nesting {
public:
  explicit auto_check_tag_nesting(printer &xp) : m_printer(xp), m_element(xp.current_element()) {}
  ~auto_check_tag_nesting();

private:
  printer &m_printer;
  element *m_element;
};

// Opens an element for the lifetime of the guard.
class scoped_element {
public:
  scoped_element(printer &xp, const char *name, bool preserve_whitespace = false)
      : m_printer(xp), m_name(name) {
    xp.open_tag(name, preserve_whitespace);
  }
  ~scoped_element() { m_printer.pop_tag(m_name.c_str()); }

private:
  printer &m_printer;
  std::string m_name;
};

} // namespace xml
