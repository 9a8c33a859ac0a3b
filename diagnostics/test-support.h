// Helpers of the diagnostics unit tests: a context whose text sink writes
// into memory.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diagnostics/context.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/report.h"
#include "support/scratch.h"

class captured_context {
public:
  // Internal errors walk no frames here, so that what they print does not
  // depend on the test program's own stack.
  static void walk_no_frames(int, backtrace_frame_fn, backtrace_error_fn, void *) {}

  explicit captured_context(bool capture = true) {
    program_name = "prog";
    m_saved_walker = internal_error_backtrace_walker;
    internal_error_backtrace_walker = walk_no_frames;
    m_dc.initialize();
    if (capture) {
      m_out = open_memstream(&m_data, &m_size);
      pp_set_stream(m_dc.get_sink(0).get_printer(), m_out);
    }
  }
  ~captured_context() {
    internal_error_backtrace_walker = m_saved_walker;
    m_dc.finish();
    if (m_out)
      fclose(m_out);
    free(m_data);
  }
  bool report(diagnostics::message_kind kind, int option_id, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    m_dc.begin_group();
    bool result;
    {
      rich_loc richloc(nullptr, m_location);
      result = m_dc.diagnostic_impl(&richloc, nullptr, option_id, format, &ap, kind);
    }
    m_dc.end_group();
    va_end(ap);
    return result;
  }
  std::string text() {
    fflush(m_out);
    return std::string(m_data, m_size);
  }
  diagnostics::context m_dc;
  source_loc m_location = UNKNOWN_LOCATION;

private:
  char *m_data = nullptr;
  size_t m_size = 0;
  FILE *m_out = nullptr;
  backtrace_walker_fn m_saved_walker = nullptr;
};

// A file with CONTENT under /tmp, removed with the object.
class temp_source_file {
public:
  explicit temp_source_file(const std::string &content) {
    std::string pattern = scratch::pattern("diagnostics-source");
    int fd = mkstemp(pattern.data());
    if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size()))
      abort();
    close(fd);
    m_path = pattern;
  }
  ~temp_source_file() { unlink(m_path.c_str()); }
  temp_source_file(const temp_source_file &) = delete;
  temp_source_file &operator=(const temp_source_file &) = delete;
  const std::string &path() const { return m_path; }

private:
  std::string m_path;
};
