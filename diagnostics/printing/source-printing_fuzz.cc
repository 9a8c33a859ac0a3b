// Fuzzes the layout and printing of quoted source lines: random ranges,
// labels and fix-it hints of any shape over a fixed source file (tabs, wide,
// combining, zero-width and undecodable characters, a long line, blank
// lines), under random settings, printed as text and as HTML.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/printing/paths.h"
#include "diagnostics/text-sink.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/printing/source-printing.h"
#include "formats/xml.h"
#include "support/scratch.h"

namespace {

// The literal on the fourth line is split after \x80 because a hex escape takes in every hex digit
// that follows, and the "b" would become part of it.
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
    "// end\n"
    "\xe2\x80\x8b\xcc\x81int z;\n";
// Must match the number of newlines in source_text. Line draws are taken modulo this plus 2, so 0
// to 11 come up and both ends fall outside the file.
constexpr int source_lines = 10;

// Writes the source to a temporary file on the first call and returns the same path from then on.
// The terminating NUL is left out of the write, and a short write aborts.
const std::string &source_path() {
  static std::string path = [] {
    std::string pattern = scratch::pattern("velk-fuzz-source");
    int fd = mkstemp(pattern.data());
    if (fd < 0 || write(fd, source_text, sizeof source_text - 1) != ssize_t(sizeof source_text - 1))
      abort();
    close(fd);
    return std::string(pattern);
  }();
  // Registered after path is constructed, so at exit the handler runs before the string is
  // destroyed and can still read it.
  static bool removal_registered = [] { return atexit([] { unlink(path.c_str()); }) == 0; }();
  (void)removal_registered;
  return path;
}

class reader {
public:
  reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  // Gives 0 once the input is used up, so an input of any length, even empty, yields a complete
  // set of choices.
  unsigned next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  bool more() const { return m_pos < m_size; }

private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// A path of random events: their places, depths, functions, threads and
// links come from the input.
class fuzz_event : public diagnostics::path_event {
public:
  source_loc m_loc = 0;
  int m_depth = 0, m_fn = 0, m_thread = 0;
  bool m_link = false;
  source_loc location() const override { return m_loc; }
  int stack_depth() const override { return m_depth; }
  void print_description(pretty_printer *pp) const override { pp_put_string(pp, "event"); }
  diagnostics::logical_locations::key logical_location() const override { return nullptr; }
  diagnostics::event_meaning meaning() const override { return {}; }
  bool links_to_next_event() const override { return m_link; }
  int thread_id() const override { return m_thread; }
};

class fuzz_thread : public diagnostics::path_thread {
public:
  char *name(pretty_printer *) const override { return strdup("thread"); }
};

class fuzz_path : public diagnostics::execution_path {
public:
  std::vector<fuzz_event> m_events;
  fuzz_thread m_thread;
  unsigned event_count() const override { return unsigned(m_events.size()); }
  // The reference points into the vector and a later push_back may invalidate it, so the path is
  // attached only after the last event is added.
  const diagnostics::path_event &event_at(unsigned i) const override { return m_events[i]; }
  const diagnostics::path_thread &thread_at(int) const override { return m_thread; }
  bool same_function(unsigned a, unsigned b) const override {
    return m_events[a].m_fn == m_events[b].m_fn;
  }
  const diagnostics::logical_locations::manager *logical_location_manager() const override {
    return nullptr;
  }
};

const char *const texts[] = {"",     "x",          "\t",  "wide \xe6\x97\xa5",
                             "e\xcc\x81", "\x80", "\x1b[31mred\x1b[m", "long text here",
                             "a\nb",  "x\n",        "\n"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built once and kept for the whole process, so settings carry over from one input to the next
  // unless they are assigned again below.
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

  // Bits 0 to 4 pick the source options, bit 5 the escape format, bit 6 escaping and bit 7 colour.
  // Bits 0 and 1 are used again for the path.
  unsigned flags = in.next();
  source_printing_options &opts = dc->m_source_printing;
  opts.enabled = true;
  opts.show_line_numbers = flags & 1;
  opts.show_labels = flags & 2;
  opts.colorize_source = flags & 4;
  opts.show_ruler = flags & 8;
  // The width, 1 to 120, takes a byte only when bit 4 is set; otherwise that byte goes to the next
  // setting.
  opts.max_width = (flags & 16) ? int(in.next() % 120) + 1 : 0;
  opts.min_margin_width = int(in.next() % 8);
  dc->m_escape_format = (flags >> 5) & 1;
  // Ranges from 1 to 9, never 0.
  dc->m_tabstop = int(in.next() % 9) + 1;
  dc->m_last_location = 0;
  diagnostics::set_text_art_charset(*dc, int(in.next() % 4));

  auto loc = [&](int line, int column) {
    return builder.location(path, line < 1 ? 1 : line, column);
  };
  int line = int(in.next() % (source_lines + 2));
  rich_loc richloc(builder.table(), loc(line, int(in.next() % 200)));
  richloc.escape_on_output = flags & 64;
  fuzz_path events;
  text_range_label label("label");
  text_range_label other("other label");
  // Each turn takes five bytes, and cases 1 and 6 take one and two more. An operation cut short by
  // the end of the input is filled up with zeros.
  while (in.more()) {
    unsigned op = in.next();
    int l1 = int(in.next() % (source_lines + 2)), c1 = int(in.next() % 200);
    int c2 = c1 + int(in.next() % 40);
    const char *text = texts[in.next() % (sizeof texts / sizeof texts[0])];
    // The top 16 values make events, with the fields taken from op itself: 247 gives depth 1,
    // function 0 and thread 1.
    if (op >= 240) {
      // An event of the path.
      fuzz_event event;
      event.m_loc = loc(l1, c1 % 40);
      event.m_depth = int(op % 3);
      event.m_fn = int(op / 3 % 2);
      event.m_thread = int(op / 6 % 2);
      event.m_link = c2 & 1;
      events.m_events.push_back(event);
      continue;
    }
    // The remainder picks the operation, and other parts of op its details: 70 is case 0 with
    // display kind 2 and the label.
    switch (op % 7) {
    case 0:
      richloc.add_range(loc(l1, c1), range_display_kind(op / 6 % 3), (op & 64) ? &label : nullptr);
      break;
    case 1: {
      int l2 = l1 + int(in.next() % 3);
      // The wrap can put the finish before the start: column 190 plus 15 becomes column 5.
      source_loc start = loc(l1, c1), finish = loc(l2, c2 % 200);
      richloc.add_range(builder.range(start, start, finish), range_display_kind(op / 6 % 3),
                        (op & 64) ? &other : nullptr);
      break;
    }
    case 2:
      richloc.add_fixit_insert_before(loc(l1, c1), text);
      break;
    case 3:
      // c2 is never less than c1, so this hint and the removal below do not run backwards; case 6
      // covers that.
      richloc.add_fixit_replace(loc(l1, c1), loc(l1, c2), text);
      break;
    case 4:
      richloc.add_fixit_remove(loc(l1, c1), loc(l1, c2));
      break;
    case 5:
      richloc.add_fixit_insert_before(loc(l1, 1), "// added\n");
      break;
    case 6: {
      // Any shape at all, over lines or backwards: the rich location
      // refuses what cannot be shown.
      int l2 = l1 + int(in.next() % 3) - 1;
      richloc.add_fixit(loc(l1, c1), loc(l2, int(in.next() % 200)), text, strlen(text));
      break;
    }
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

  if (!events.m_events.empty()) {
    // Opened once and shared by later runs, so the text sink's output is discarded.
    static FILE *null_stream = fopen("/dev/null", "w");
    diagnostics::text_sink *sink = dc->get_sink(0).as_text_sink();
    pp_set_stream(sink->get_printer(), null_stream);
    dc->m_path_format = 2;
    dc->m_show_path_depths = flags & 1;
    opts.show_event_links = flags & 2;
    richloc.set_path(&events);
    diagnostics::diagnostic_record record;
    record.richloc = &richloc;
    diagnostics::print_path_as_text(*sink, record);
    xml::element path_root("div", false);
    xml::printer path_xp(path_root);
    diagnostics::print_path_as_html(path_xp, *dc, events, builder.table());
    // The context outlives this run, so the option is cleared here to keep it off for the next
    // input's plain layouts.
    opts.show_event_links = false;
    // events is declared after richloc and destroyed before it, so the pointer is dropped first.
    richloc.set_path(nullptr);
  }
  return 0;
}
