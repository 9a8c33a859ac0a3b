// Fuzzes the layout and printing of quoted source lines: random ranges,
// labels and fix-it hints over a fixed source file (tabs, wide, combining and
// undecodable characters, a long line, blank lines), under random settings,
// printed as text and as HTML.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diagnostics/context.h"
#include "diagnostics/line-map-builder.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/source-printing.h"
#include "formats/xml.h"

namespace {

const char source_text[] =
    "int main(void)\n"
    "{\n"
    "\tint x = \"\xe6\x97\xa5\xe6\x9c\xac\" + y;\n"
    "  e\xcc\x81 = a\x80" "b\x01;\n"
    "\n"
    "  return foo(bar, baz) + qux(1, 2, 3) + aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;\n"
    "}\n"
    "   \t  \n"
    "// end\n";
constexpr int source_lines = 9;

// The file is written once, on the first call, and its path is reused by every later run in the
// process. mkstemp fills in the pattern in place, so the string is built only after it returns.
const std::string &source_path() {
  static std::string path = [] {
    char pattern[] = "/tmp/velk-fuzz-source-XXXXXX";
    int fd = mkstemp(pattern);
    // The array's closing NUL is not part of the file, hence the minus 1; a short write aborts
    // like a failed one.
    if (fd < 0 || write(fd, source_text, sizeof source_text - 1) != ssize_t(sizeof source_text - 1))
      abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

class reader {
public:
  reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  // Past the end this gives 0 instead of failing, so even an empty input yields a full set of
  // settings and a primary location.
  unsigned next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  bool more() const { return m_pos < m_size; }

private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_pos = 0;
};

const char *const texts[] = {"", "x", "\t", "wide \xe6\x97\xa5", "e\xcc\x81", "\x80", "\x1b[31mred\x1b[m", "long text here"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One context serves all runs, so the settings below are assigned anew each time and none
  // carries over from the previous input.
  static diagnostics::context *dc = [] {
    auto *c = new diagnostics::context();
    program_name = "fuzz";
    c->initialize();
    return c;
  }();
  reader in(data, size);
  line_map_builder builder;
  const std::string &path = source_path();
  builder.add_file(path);

  unsigned flags = in.next();
  source_printing_options &opts = dc->m_source_printing;
  opts.enabled = true;
  opts.show_line_numbers = flags & 1;
  opts.show_labels = flags & 2;
  opts.colorize_source = flags & 4;
  opts.show_ruler = flags & 8;
  // The width byte is consumed only when its flag is set, which shifts the meaning of all later
  // bytes. The width is then 1 to 120.
  opts.max_width = (flags & 16) ? int(in.next() % 120) + 1 : 0;
  opts.min_margin_width = int(in.next() % 8);
  dc->m_escape_format = (flags >> 5) & 1;
  dc->m_tabstop = int(in.next() % 9) + 1;
  dc->m_last_location = 0;
  diagnostics::set_text_art_charset(*dc, int(in.next() % 4));

  auto loc = [&](int line, int column) {
    return builder.location(path, line < 1 ? 1 : line, column);
  };
  int line = int(in.next() % (source_lines + 2));
  rich_loc richloc(builder.table(), loc(line, int(in.next() % 200)));
  richloc.escape_on_output = flags & 64;
  text_range_label label("label");
  text_range_label other("other label");
  // Each round takes at least five bytes; a round cut short by the end of the input finishes on
  // zeros.
  while (in.more()) {
    unsigned op = in.next();
    int l1 = int(in.next() % (source_lines + 2)), c1 = int(in.next() % 200);
    int c2 = c1 + int(in.next() % 40);
    const char *text = texts[in.next() % (sizeof texts / sizeof texts[0])];
    // One byte carries several choices: 73 gives case 1 (73 % 6), display kind 0 (73 / 6 % 3) and,
    // as bit 64 is set, a label.
    switch (op % 6) {
    case 0:
      richloc.add_range(loc(l1, c1), range_display_kind(op / 6 % 3), (op & 64) ? &label : nullptr);
      break;
    case 1: {
      int l2 = l1 + int(in.next() % 3);
      // The wrap at 200 can put the finish before the start: column 190 plus 20 becomes 10 on the
      // same line.
      source_loc start = loc(l1, c1), finish = loc(l2, c2 % 200);
      richloc.add_range(builder.range(start, start, finish), range_display_kind(op / 6 % 3),
                        (op & 64) ? &other : nullptr);
      break;
    }
    case 2:
      richloc.add_fixit_insert_before(loc(l1, c1), text);
      break;
    case 3:
      // Here c2 is not wrapped, so the end never precedes the start; equal columns give an empty
      // stretch.
      richloc.add_fixit_replace(loc(l1, c1), loc(l1, c2), text);
      break;
    case 4:
      richloc.add_fixit_remove(loc(l1, c1), loc(l1, c2));
      break;
    case 5:
      // A new line is only ever inserted.
      richloc.add_fixit_insert_before(loc(l1, 1), "// added\n");
      break;
    }
  }
  pretty_printer pp;
  pp.m_show_color = flags & 128;
  source_printing_policy policy(*dc);
  print_source_layout_text(policy, &pp, richloc, diagnostics::message_kind::error, nullptr);
  xml::element root("div", false);
  xml::printer xp(root);
  print_source_layout_html(policy, xp, richloc, diagnostics::message_kind::warning, nullptr);
  pretty_printer out;
  root.write_xml(&out, 0, true);
  return 0;
}
