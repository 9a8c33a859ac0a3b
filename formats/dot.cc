// The dot text of a graph model and its rendering to SVG.

#include "formats/dot.h"

#include <cstring>
#include <strings.h>

#include "diagnostics/pretty-print.h"
#include "formats/xml.h"
#include "support/alloc.h"
#include "support/pex.h"

namespace dot {

void text_writer::write_indent() {
  for (int i = 0; i < m_indent * 4; i++)
    pp_put_char(&m_pp, ' ');
}

void text_writer::write_character(char c) { pp_put_char(&m_pp, c); }
void text_writer::write_string(const char *s) { pp_put_string(&m_pp, s); }
void text_writer::write_newline() { pp_put_newline(&m_pp); }

namespace {

bool ascii_letter_p(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool identifier_p(const char *text) {
  if (!*text || !(*text == '_' || ascii_letter_p(*text)))
    return false;
  for (const char *p = text; *p; p++)
    if (!(*p == '_' || ascii_letter_p(*p) || (*p >= '0' && *p <= '9')))
      return false;
  // The language's keywords (in any case) are no names.
  static const char *const keywords[] = {"node", "edge", "graph", "digraph", "subgraph", "strict"};
  for (const char *keyword : keywords)
    if (strcasecmp(text, keyword) == 0)
      return false;
  return true;
}

const char *compass_pt_text(compass_pt pt) {
  switch (pt) {
  case compass_pt::n:
    return "n";
  case compass_pt::ne:
    return "ne";
  case compass_pt::e:
    return "e";
  case compass_pt::se:
    return "se";
  case compass_pt::s:
    return "s";
  case compass_pt::sw:
    return "sw";
  case compass_pt::w:
    return "w";
  case compass_pt::nw:
    return "nw";
  case compass_pt::c:
    return "c";
  }
  support_assertion_failure(__FILE__, __LINE__, "print");
}

// The body of a quoted string.  dot reads a backslash pair as a unit, a
// backslash before a double quote as an escaped quote and one before a
// newline as a line continuation; every other backslash stays as it is
// (labels give "\l", "\n", "\\" ... their meaning later).  So a run of an odd
// number of backslashes before a double quote, a newline or the end of the
// text would swallow what follows: such a run gets one more backslash.
void write_quoted_body(text_writer &w, const std::string &text) {
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    char c = i < text.size() ? text[i] : '\0';
    if (i < text.size() && c == '\\') {
      run++;
      w.write_character(c);
      continue;
    }
    if (run % 2 == 1 && (c == '"' || c == '\n' || i == text.size()))
      w.write_character('\\');
    run = 0;
    if (i == text.size())
      break;
    if (c == '"')
      w.write_character('\\');
    w.write_character(c);
  }
}

// dot refuses a text-level element (font, b, i, ...) whose text is empty
// or only whitespace without a space: such an element gets a space, as its
// indented form once gave it.
void fill_empty_text_elements(xml::node &n) {
  xml::element *e = n.as_element();
  if (!e)
    return;
  bool empty = true;
  for (const std::unique_ptr<xml::node> &child : e->children()) {
    fill_empty_text_elements(*child);
    xml::text *t = child->as_text();
    if (!t || t->m_str.find_first_not_of("\t\n\r\f\v") != std::string::npos)
      empty = false;
  }
  static const char *const text_level[] = {"font", "b", "i", "u", "o", "s", "sub", "sup"};
  for (const char *kind : text_level)
    if (empty && e->get_kind() == kind) {
      e->add_child(std::make_unique<xml::text>(" "));
      return;
    }
}

} // namespace

id::id(const char *text) : m_str(text), m_kind(identifier_p(text) ? kind::identifier : kind::quoted) {}

id::id(xml::node &n) : m_kind(kind::html) {
  // Without indentation: dot takes the whitespace between the tags of an
  // HTML-like label for text and pads the table's cells with it.
  fill_empty_text_elements(n);
  pretty_printer pp;
  n.write_xml(&pp, 0, false);
  m_str = pp_current_text(&pp);
}

void id::print(text_writer &w) const {
  switch (m_kind) {
  case kind::identifier:
    w.write_string(m_str.c_str());
    return;
  case kind::quoted:
    w.write_character('"');
    write_quoted_body(w, m_str);
    w.write_character('"');
    return;
  case kind::html:
    w.write_character('<');
    w.write_string(m_str.c_str());
    w.write_character('>');
    return;
  }
  support_assertion_failure(__FILE__, __LINE__, "print");
}

void kv_pair::print(text_writer &w) const {
  m_key.print(w);
  w.write_character('=');
  m_value.print(w);
}

void attr_list::print(text_writer &w) const {
  if (m_kvs.empty())
    return;
  w.write_string(" [");
  for (size_t i = 0; i < m_kvs.size(); i++) {
    if (i)
      w.write_string("; ");
    m_kvs[i].print(w);
  }
  w.write_character(']');
}

void node_stmt::print(text_writer &w) const {
  m_id.print(w);
  m_attrs.print(w);
}

void attr_stmt::print(text_writer &w) const {
  switch (m_kind) {
  case kind::graph:
    w.write_string("graph");
    break;
  case kind::node:
    w.write_string("node");
    break;
  case kind::edge:
    w.write_string("edge");
    break;
  default:
    support_assertion_failure(__FILE__, __LINE__, "print");
  }
  m_attrs.print(w);
}

void port::print(text_writer &w) const {
  if (m_id) {
    w.write_character(':');
    m_id->print(w);
  }
  if (m_compass_pt) {
    w.write_character(':');
    w.write_string(compass_pt_text(*m_compass_pt));
  }
}

void node_id::print(text_writer &w) const {
  m_id.print(w);
  if (m_port)
    m_port->print(w);
}

void edge_stmt::print(text_writer &w) const {
  for (size_t i = 0; i < m_node_ids.size(); i++) {
    if (i)
      w.write_string(" -> ");
    m_node_ids[i].print(w);
  }
  m_attrs.print(w);
}

void assign_stmt::print(text_writer &w) const { m_kv.print(w); }

void stmt_list::print(text_writer &w) const {
  for (const auto &s : m_stmts) {
    w.write_indent();
    s->print(w);
    w.write_character(';');
    w.write_newline();
  }
}

void subgraph::print(text_writer &w) const {
  w.write_newline();
  w.write_indent();
  w.write_string("subgraph ");
  m_id.print(w);
  w.write_string(" {");
  w.write_newline();
  w.indent();
  m_stmt_list.print(w);
  w.outdent();
  w.write_newline();
  w.write_indent();
  w.write_character('}');
}

void graph::print(text_writer &w) const {
  w.write_indent();
  w.write_string("digraph ");
  if (m_id) {
    m_id->print(w);
    w.write_character(' ');
  }
  w.write_character('{');
  w.write_newline();
  w.indent();
  m_stmt_list.print(w);
  w.outdent();
  w.write_indent();
  w.write_character('}');
  w.write_newline();
}

std::unique_ptr<xml::node> make_svg_document_buffer_from_graph(const graph &g) {
  char dot_program[] = "dot";
  char svg_option[] = "-Tsvg";
  char *const argv[] = {dot_program, svg_option, nullptr};

  pex_pipeline *pipeline = pex_create(0, "dot", nullptr);
  FILE *input = pex_input_file(pipeline, 0, nullptr);
  if (!input) {
    // No file to hand to dot: no picture.
    pex_destroy(pipeline);
    return nullptr;
  }
  {
    pretty_printer pp;
    pp_set_stream(&pp, input);
    text_writer w(pp);
    g.print(w);
    pp_flush_to_stream(&pp);
  }

  int error = 0;
  const char *step = pex_run_command(pipeline, PEX_SEARCH, "dot", argv, nullptr, nullptr, &error);
  std::string svg;
  bool ok = false;
  if (!step && error == 0) {
    if (FILE *output = pex_read_output(pipeline, 1)) {
      if (byte_vector *bytes = read_all_of_file(output)) {
        svg.assign(bytes->bytes, bytes->length);
        free_byte_vector(bytes);
        ok = true;
      }
    }
  }
  pex_destroy(pipeline);
  if (!ok)
    return nullptr;

  static const char marker[] = "<!-- Generated by graphviz";
  size_t start = svg.find(marker);
  if (start == std::string::npos)
    return nullptr;
  return std::make_unique<xml::raw_markup>(svg.substr(start));
}

} // namespace dot
