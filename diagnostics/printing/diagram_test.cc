// The text sink prints a diagram's canvas.

#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/printing/diagram.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/test-support.h"
#include "support/alloc.h"

TEST(Diagram, TextSinkPrintsTheCanvasIndented) {
  captured_context c;
  text_art::style_table table;
  text_art::char_grid grid(4, 3, table);
  text_art::styled_string top(table, "ab");
  text_art::styled_string bottom(table, "\033[31mx\033[0m");
  grid.set(0, 0, top[0]);
  grid.set(1, 0, top[1]);
  grid.set(3, 2, bottom[0]);
  diagnostics::output_sink &sink = c.m_dc.get_sink(0);
  // The prefix stays off the diagram's lines and comes back afterwards.
  pp_replace_prefix(sink.get_printer(), checked_strdup("prefix: "));
  sink.emit_diagram(diagnostics::diagram(grid, "a drawing"));
  // The line prefix is printed on an empty row too.
  EXPECT_EQ(c.text(), "\n  ab\n  \n     x\n\n");
  ASSERT_NE(sink.get_printer()->m_prefix, nullptr);
  EXPECT_STREQ(sink.get_printer()->m_prefix, "prefix: ");

  sink.get_printer()->m_show_color = true;
  sink.emit_diagram(diagnostics::diagram(grid, "a drawing"));
  EXPECT_EQ(c.text(), "\n  ab\n  \n     x\n\n\n  ab\n  \n     \033[31m\033[Kx\033[m\033[K\n\n");
}
