// The call log of VELK_DIAGNOSTICS_LOG, the owned-or-borrowed output file it
// writes to, and the frame and error printers of internal-error backtraces.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/context.h"

namespace diagnostics {

// A stream with its file name; owns the stream and the name or borrows them.
class output_file {
public:
  output_file() = default;
  output_file(FILE *stream, bool owns_stream, char *name, bool owns_name);
  output_file(output_file &&other);
  output_file &operator=(output_file &&other);
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  ~output_file();

  // Opens NAME (taken over; heap) for a log that must never be seen
  // half-written.  A regular file, or a name with no file yet, is written
  // under a temporary name beside it (see outputs/file-beside.h) that
  // close() moves into place: until then an existing file keeps its
  // content.  Other files (a terminal, a pipe, a device) are written
  // directly.  Without a stream (errno set) when the file cannot be opened.
  static output_file open_replacing(char *name);

  FILE *get_open_file() const { return m_stream; }
  // Closes an owned stream now; false (errno set) when the close failed.  A
  // file written under a temporary name takes its final name only when no
  // write failed and the close and the rename succeeded; otherwise it is
  // removed.
  bool close();
  // Closes an owned stream without keeping what was written under a
  // temporary name.
  void discard();
  const char *get_filename() const { return m_name; }

private:
  void forget_temp_file(bool remove);

  FILE *m_stream = nullptr;
  bool m_owns_stream = false;
  char *m_name = nullptr;
  bool m_owns_name = false;
  // The temporary file being written (heap), and the path it replaces when
  // that is not the name (the target of a symbolic link; heap or null).
  char *m_temp_name = nullptr;
  char *m_final_path = nullptr;
  // The permissions the file gets when it takes its final name.
  unsigned m_final_mode = 0;
};

// The call log: every line starts with two spaces per depth level.
class log_writer {
public:
  explicit log_writer(output_file out) : m_out(static_cast<output_file &&>(out)) {}
  void log_line(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void log_bool_result(bool result, const char *function);
  void emit_indent();
  void end_line();
  void inc_depth() { m_depth++; }
  void dec_depth() { m_depth--; }
  int depth() const { return m_depth; }
  FILE *get_stream() const { return m_out.get_open_file(); }

private:
  output_file m_out;
  int m_depth = 0;
};

// Raises the log depth for its lifetime (nothing when there is no log).
class auto_inc_log_depth {
public:
  explicit auto_inc_log_depth(log_writer *log) : m_log(log) {
    if (m_log)
      m_log->inc_depth();
  }
  ~auto_inc_log_depth() {
    if (m_log)
      m_log->dec_depth();
  }

private:
  log_writer *m_log;
};

// Logs one call and its parameters: "NAME (p1: v1, p2: v2)".
class log_param_list {
public:
  log_param_list(log_writer *log, const char *function);
  void add_gmsgid(const char *gmsgid);
  void add_location(const char *name, source_loc loc);
  void add_address(const char *name, const void *value);
  void add_option_id(const char *name, int option_id);
  void add_kind(const char *name, message_kind kind);
  void add_rich_location(const char *name, const rich_loc *richloc);
  void finish_call();

private:
  void add_any_comma();
  log_writer *m_log;
  bool m_first = true;
};

// Opens NAME for writing.  On failure reports "unable to open %qs: %m"
// through REPORTER and returns an output file with the name but no stream.
output_file open_output_file_for_writing(context &reporter, const char *name);

// The legacy output-format choice: only 0 (text) is possible without a
// line-map table.
void output_format_init(context &context, const char *base_file_name, int format);

} // namespace diagnostics

// The frame and error callbacks of internal-error backtraces; DATA points at
// the int count of frames printed.
// True for the (demangled) functions at which a backtrace ends: the program's
// entry points, whose callers are of no interest.
bool is_backtrace_stop_function(const char *function);
int print_backtrace_frame(void *data, uintptr_t pc, const char *filename, int lineno,
                          const char *function);
void print_backtrace_error(void *data, const char *message, int error_number);

// Walks the program's own stack, skipping the innermost SKIP frames, calling
// FRAME for every frame and ERROR for every problem.
using backtrace_frame_fn = int (*)(void *data, uintptr_t pc, const char *filename, int lineno,
                                   const char *function);
using backtrace_error_fn = void (*)(void *data, const char *message, int error_number);
using backtrace_walker_fn = void (*)(int skip, backtrace_frame_fn frame, backtrace_error_fn error,
                                     void *data);
// The walker internal errors use.  Tests may install one that feeds frames.
extern backtrace_walker_fn internal_error_backtrace_walker;
// The stack walk of the program itself.
void walk_own_stack(int skip, backtrace_frame_fn frame, backtrace_error_fn error, void *data);
