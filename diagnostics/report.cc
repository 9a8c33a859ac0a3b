// The reporting entry points, the assertion routine, the call log and the
// frame and error printers of internal-error backtraces.

#include "diagnostics/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backtrace/state.h"
#include "diagnostics/intl.h"
#include "diagnostics/outputs/file-beside.h"
#include "diagnostics/text-sink.h"
#include "support/alloc.h"
#include "support/demangle/demangle.h"

using diagnostics::auto_inc_log_depth;
using diagnostics::global_dc;
using diagnostics::log_param_list;
using diagnostics::message_kind;

// Turns reporting calls into diagnostics of the global context and supplies the log and backtrace
// printing around them. Each variadic entry point saves errno before anything else. Most of them
// then pass their arguments to report_one, which logs the call, opens a group, restores errno for
// %m and calls diagnostic_impl. Log text goes through log_writer to an output_file, whose named
// file stays under a temporary name until close() succeeds. A failed assertion takes the
// internal_error route when the context has a reference printer. Otherwise it prints to stderr,
// walks the stack and aborts.
extern const char *const context_module_path;

namespace diagnostics {

// A name is required even when it is borrowed. A null stream is allowed if it is not owned, which
// is how a failed open is represented.
output_file::output_file(FILE *stream, bool owns_stream, char *name, bool owns_name)
    : m_stream(stream), m_owns_stream(owns_stream), m_name(name), m_owns_name(owns_name) {
  velk_assert_named(m_name, "output_file");
  velk_assert_named(!m_owns_stream || m_stream, "output_file");
}

output_file::output_file(output_file &&other)
    : m_stream(other.m_stream), m_owns_stream(other.m_owns_stream), m_name(other.m_name),
      m_owns_name(other.m_owns_name), m_temp_name(other.m_temp_name),
      m_final_path(other.m_final_path), m_final_mode(other.m_final_mode) {
  // With its flags and pointers cleared, the source's destructor closes, unlinks and frees
  // nothing, so each resource keeps a single owner.
  other.m_stream = nullptr;
  other.m_owns_stream = false;
  other.m_name = nullptr;
  other.m_owns_name = false;
  other.m_temp_name = other.m_final_path = nullptr;
}

output_file &output_file::operator=(output_file &&other) {
  // The target is destroyed first, which also drops any unfinished temporary file it held, and is
  // then rebuilt in place by the move constructor. On self-assignment that would free the very
  // data about to be moved, hence the check.
  if (this != &other) {
    this->~output_file();
    new (this) output_file(static_cast<output_file &&>(other));
  }
  return *this;
}

output_file output_file::open_replacing(char *name) {
  // An existing file is opened without truncating it, to learn what it is
  // and whether it may be written at all.
  int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  mode_t mode;
  char *final_path = nullptr;
  if (fd >= 0) {
    // Terminals, pipes and devices must not be replaced by a rename, so the descriptor just opened
    // becomes the stream. If fdopen fails, no stream owns the descriptor; it is closed here, and
    // errno still tells why fdopen failed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (FILE *stream = fdopen(fd, "w"))
        return output_file(stream, true, name, true);
      int saved = errno;
      ::close(fd);
      errno = saved;
      return output_file(nullptr, false, name, true);
    }
    ::close(fd);
    // Keeps the permission bits and drops the file type: 0100644 becomes 0644. The replacement
    // thus gets the mode of the file it replaces.
    mode = st.st_mode & 07777;
    // Renaming onto a symbolic link would replace the link itself. Resolving it puts the temporary
    // file beside the target, and the rename then replaces the target while the link stays.
    struct stat link;
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode))
      final_path = realpath(name, nullptr);
  } else if (errno == ENOENT) {
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the new file gets 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    return output_file(nullptr, false, name, true);
  }
  char *temp_name = nullptr;
  int temp_fd = create_file_beside(final_path ? final_path : name, &temp_name);
  if (temp_fd < 0) {
    // The descriptor is already closed by now; fd >= 0 below merely records that the name was an
    // existing, writable regular file. The saved errno is that of the failed creation, and it is
    // what the caller sees if writing in place is impossible too.
    int saved = errno;
    free(final_path);
    // A directory closed to new files but holding a writable file: that
    // file is written in place, as before.
    if (fd >= 0 && (saved == EACCES || saved == EPERM))
      if (FILE *stream = fopen(name, "w"))
        return output_file(stream, true, name, true);
    errno = saved;
    return output_file(nullptr, false, name, true);
  }
  FILE *stream = fdopen(temp_fd, "w");
  // Ownership is claimed only for a real stream, because the constructor asserts that an owned
  // stream is not null.
  output_file result(stream, stream != nullptr, name, true);
  result.m_temp_name = temp_name;
  result.m_final_path = final_path;
  result.m_final_mode = mode;
  // Without a stream the temporary file is useless: its descriptor is closed and the file removed,
  // and the result carries just the name, with errno from fdopen.
  if (!stream) {
    int saved = errno;
    ::close(temp_fd);
    result.forget_temp_file(true);
    errno = saved;
  }
  return result;
}

void output_file::forget_temp_file(bool remove) {
  // A null temporary name means there is nothing to clean up, and m_final_path is null as well.
  // This makes a second call, such as the destructor's after close(), do nothing.
  if (!m_temp_name)
    return;
  if (remove)
    unlink(m_temp_name);
  forget_file_beside(m_temp_name);
  free(m_temp_name);
  free(m_final_path);
  m_temp_name = m_final_path = nullptr;
}

bool output_file::close() {
  // Also taken on a second call and after a failed open, since neither owns a stream; the result
  // is then true although nothing was closed.
  if (!m_owns_stream)
    return true;
  // Ownership is given up before the stream is closed, so that the destructor's discard() cannot
  // close it again.
  m_owns_stream = false;
  FILE *stream = m_stream;
  m_stream = nullptr;
  // The error flag must be read before fclose destroys the stream, and fchmod below needs the
  // descriptor while it is still open. fclose flushes the remaining buffer, so its result covers
  // late write errors.
  bool written = !ferror(stream);
  // Readable by others only once complete.
  if (m_temp_name)
    fchmod(fileno(stream), mode_t(m_final_mode));
  bool ok = fclose(stream) == 0 && written;
  // The flag of an earlier failed write does not bring its errno along. EIO stands in when errno
  // is 0, so that this failure has a reason to show.
  if (!written && errno == 0)
    errno = EIO;
  // The rename comes last and only after a successful close, so a reader of the final name finds
  // either the old content or the complete new one.
  if (ok && m_temp_name && rename(m_temp_name, m_final_path ? m_final_path : m_name) != 0)
    ok = false;
  // Unlinking and freeing may change errno, which has to reach the caller as the reason for the
  // failure.
  int saved = errno;
  forget_temp_file(!ok);
  errno = saved;
  return ok;
}

void output_file::discard() {
  // A borrowed stream is left open and in place; an owned one is closed before its temporary file
  // is removed.
  if (m_owns_stream) {
    m_owns_stream = false;
    fclose(m_stream);
    m_stream = nullptr;
  }
  forget_temp_file(true);
}

output_file::~output_file() {
  if (m_owns_stream)
    velk_assert_named(m_stream, "~output_file");
  // A file still under its temporary name was never completed.
  discard();
  if (m_owns_name)
    free(m_name);
  m_stream = nullptr;
  m_name = nullptr;
  m_owns_stream = m_owns_name = false;
}

// Pads an empty string to twice the depth: depth 2 gives four spaces, depth 0 gives none.
void log_writer::emit_indent() { fprintf(get_stream(), "%*s", m_depth * 2, ""); }

void log_writer::end_line() { fputc('\n', get_stream()); }

void log_writer::log_line(const char *format, ...) {
  emit_indent();
  va_list ap;
  va_start(ap, format);
  vfprintf(get_stream(), format, ap);
  va_end(ap);
  end_line();
}

void log_writer::log_bool_result(bool result, const char *function) {
  log_line("%s <- %s", result ? "true" : "false", function);
}

// Writes the indent and "NAME (" and leaves the line open. The add_ methods append to it and
// finish_call() ends it, so nothing else may write to the log in between. With a null log all of
// them do nothing.
log_param_list::log_param_list(log_writer *log, const char *function) : m_log(log) {
  if (!m_log)
    return;
  m_log->emit_indent();
  fprintf(m_log->get_stream(), "%s (", function);
}

void log_param_list::add_any_comma() {
  velk_assert(m_log);
  if (!m_first)
    fputs(", ", m_log->get_stream());
  m_first = false;
}

void log_param_list::add_gmsgid(const char *gmsgid) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "gmsgid: \"%s\"", gmsgid);
}

void log_param_list::add_location(const char *name, source_loc loc) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "%s: %#lx", name, static_cast<unsigned long>(loc));
}

void log_param_list::add_address(const char *name, const void *value) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "%s: %#lx", name, reinterpret_cast<unsigned long>(value));
}

void log_param_list::add_option_id(const char *name, int option_id) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "%s: %i", name, option_id);
}

void log_param_list::add_kind(const char *name, message_kind kind) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "%s: %s", name, kind_log_name(kind));
}

void log_param_list::add_rich_location(const char *name, const rich_loc *richloc) {
  if (!m_log)
    return;
  add_any_comma();
  fprintf(m_log->get_stream(), "%s: %p", name, static_cast<const void *>(richloc));
}

void log_param_list::finish_call() {
  if (!m_log)
    return;
  fputs(")", m_log->get_stream());
  m_log->end_line();
}

output_file open_output_file_for_writing(context &reporter, const char *name) {
  velk_assert_named(name, "output_file");
  // open_replacing takes over a heap string, so it gets a copy, which the returned object frees.
  output_file file = output_file::open_replacing(checked_strdup(name));
  if (!file.get_open_file()) {
    rich_loc richloc(nullptr, UNKNOWN_LOCATION);
    report_in_nested_group(reporter, richloc, 0, "unable to open %qs: %m", name);
  }
  return file;
}

// Format 0 needs no setup. Any other value fails an assertion; 1 and 2 report the name of the
// format's own initializer instead of this function.
void output_format_init(context &, const char *, int format) {
  switch (format) {
  case 0:
    return;
  case 1:
    // SARIF on standard error needs a line-map table; there is none.
    velk_assert_named(false, "init_sarif_stderr");
    return;
  case 2:
    velk_assert_named(false, "init_sarif_file");
    return;
  default:
    velk_assert(false);
  }
}

} // namespace diagnostics

// One reporting call: the log line of the call, one group level and a rich
// location on LOC around diagnostic_impl. Warnings and notes log their
// location under the name "location", the other kinds under "loc".
static bool report_one(const char *name, bool log_location, source_loc loc, bool log_option,
                       int option_id, const char *gmsgid, va_list *args, message_kind kind,
                       int saved_errno) {
  diagnostics::context &dc = *global_dc;
  diagnostics::log_writer *log = dc.get_logger();
  if (log) {
    log_param_list params(log, name);
    if (log_location)
      params.add_location(
          kind == message_kind::warning || kind == message_kind::note ? "location" : "loc", loc);
    if (log_option)
      params.add_option_id("option_id", option_id);
    params.add_gmsgid(gmsgid);
    params.finish_call();
  }
  // Whatever is logged while the diagnostic is handled, including the result line of a warning, is
  // indented one level below the line of the call.
  auto_inc_log_depth depth(log);
  dc.begin_group();
  bool result;
  {
    rich_loc richloc(nullptr, loc);
    // Logging and opening the group may have changed errno, and a %m in the message must show the
    // value from the time of the call.
    errno = saved_errno;
    result = dc.diagnostic_impl(&richloc, nullptr, kind == message_kind::warning ? option_id : -1,
                                gmsgid, args, kind);
    if (kind == message_kind::warning && dc.get_logger())
      dc.get_logger()->log_bool_result(result, name);
  }
  dc.end_group();
  return result;
}

void error(const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("error", false, UNKNOWN_LOCATION, false, -1, gmsgid, &ap, message_kind::error,
             saved_errno);
  va_end(ap);
}

void error_at(source_loc loc, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("error_at", true, loc, false, -1, gmsgid, &ap, message_kind::error, saved_errno);
  va_end(ap);
}

bool warning(int option_id, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  bool result = report_one("warning", false, UNKNOWN_LOCATION, true, option_id, gmsgid, &ap,
                           message_kind::warning, saved_errno);
  va_end(ap);
  return result;
}

bool warning_at(source_loc loc, int option_id, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  bool result = report_one("warning_at", true, loc, true, option_id, gmsgid, &ap,
                           message_kind::warning, saved_errno);
  va_end(ap);
  return result;
}

void inform(source_loc loc, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("inform", true, loc, false, -1, gmsgid, &ap, message_kind::note, saved_errno);
  va_end(ap);
}

void inform(rich_loc &richloc, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  diagnostics::context &dc = *global_dc;
  diagnostics::log_writer *log = dc.get_logger();
  if (log) {
    log_param_list params(log, "inform");
    params.add_rich_location("richloc", &richloc);
    params.add_gmsgid(gmsgid);
    params.finish_call();
  }
  auto_inc_log_depth depth(log);
  dc.begin_group();
  errno = saved_errno;
  dc.diagnostic_impl(&richloc, nullptr, -1, gmsgid, &ap, message_kind::note);
  dc.end_group();
  va_end(ap);
}

void fatal_error(source_loc loc, const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("fatal_error", true, loc, false, -1, gmsgid, &ap, message_kind::fatal, saved_errno);
  va_end(ap);
  velk_unreachable();
}

void internal_error(const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("internal_error", false, UNKNOWN_LOCATION, false, -1, gmsgid, &ap,
             message_kind::ice, saved_errno);
  va_end(ap);
  velk_unreachable();
}

void internal_error_no_backtrace(const char *gmsgid, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, gmsgid);
  report_one("internal_error_no_backtrace", false, UNKNOWN_LOCATION, false, -1, gmsgid, &ap,
             message_kind::ice_nobt, saved_errno);
  va_end(ap);
  velk_unreachable();
}

void print_notice(FILE *file, const char *gmsgid, ...) {
  // A sink that writes to stderr silences notices there, so that plain text does not mix with its
  // output. Other files get the notice regardless. Formatting is done by vfprintf, so %qs and the
  // like are not available.
  if (file == stderr)
    for (unsigned i = 0; i < global_dc->num_sinks(); i++)
      if (global_dc->get_sink(i).writes_to_stderr())
        return;
  va_list ap;
  va_start(ap, gmsgid);
  vfprintf(file, translate(gmsgid), ap);
  va_end(ap);
}

const char *shorten_source_path(const char *path) {
  while (strncmp(path, "../", 3) == 0)
    path += 3;
  // Finds the prefix shared with this program's own path, then backs up to just after a slash so
  // that no name is cut. Against /w/diagnostics/context.cc, /w/diagnostics/context.h first matches
  // up to "context." and ends as context.h, while /w/text-art/style.cc becomes text-art/style.cc.
  size_t i = 0;
  while (path[i] && path[i] == context_module_path[i])
    i++;
  while (i > 0 && path[i - 1] != '/')
    i--;
  return path + i;
}

void assertion_failure(const char *file, int line, const char *function) {
  // internal_error does not return, so the lines below run only without a reference printer.
  if (global_dc->get_reference_printer())
    internal_error("in %s, at %s:%d", function, shorten_source_path(file), line);
  print_notice(stderr, "internal compiler error: ");
  print_notice(stderr, "in %s, at %s:%d", function, shorten_source_path(file), line);
  fputc('\n', stderr);
  int frames = 0;
  internal_error_backtrace_walker(2, print_backtrace_frame, print_backtrace_error, &frames);
  // abort() need not flush streams, so the text is pushed out first.
  fflush(stderr);
  abort();
}

// The readable form of a mangled function name, or null when the name is not
// one the demangler accepts (it is then shown as it is).
static char *demangle_frame_function(const char *name) { return demangle_cxx_symbol(name); }

bool is_backtrace_stop_function(const char *function) {
  static const char *const stop_names[] = {"main", "toplev::main", "execute_one_pass",
                                           "compile_file"};
  for (const char *name : stop_names) {
    size_t length = strlen(name);
    // The character after the match decides: "main(int, char**)" has '(' at index 4 and stops the
    // walk, "main_loop" has '_' and does not.
    if (strncmp(function, name, length) == 0 &&
        (function[length] == '\0' || function[length] == '('))
      return true;
  }
  return false;
}

int print_backtrace_frame(void *data, uintptr_t pc, const char *filename, int lineno,
                          const char *function) {
  int *count = static_cast<int *>(data);
  if (!filename && !function)
    return 0;
  // Frames of context.cc are reporting machinery while nothing has been counted yet; further out
  // they are printed like others.
  if (*count == 0 && filename) {
    const char *base = strrchr(filename, '/');
    base = base ? base + 1 : filename;
    if (strcmp(base, "context.cc") == 0)
      return 0;
  }
  if (*count >= 20)
    return 1;
  // Counted before the stop check, so the frame that ends the walk is included in the count
  // although it is not printed.
  ++*count;
  char *demangled = nullptr;
  if (function) {
    // Stop names are compared in readable form, so demangling comes first. The heap string must
    // live until the print and is freed on both ways out.
    demangled = demangle_frame_function(function);
    if (demangled)
      function = demangled;
    if (is_backtrace_stop_function(function)) {
      free(demangled);
      return 1;
    }
  }
  fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc),
          function ? function : "???", filename ? filename : "???", lineno);
  free(demangled);
  return 0;
}

void print_backtrace_error(void *, const char *message, int error_number) {
  // A negative number suppresses the message, 0 prints it alone, and a positive one appends the
  // text of that error.
  if (error_number < 0)
    return;
  fprintf(stderr, "%s%s%s\n", message, error_number ? ": " : "",
          error_number ? error_text(error_number) : "");
}

// The stack walk of an internal error: a fresh backtrace state (creating it
// reports "mmap" through ERROR when no memory can be had), then the walk,
// which also skips this function's own frame.
__attribute__((noinline)) void walk_own_stack(int skip, backtrace_frame_fn frame,
                                              backtrace_error_fn error, void *data) {
  trace_state *state = trace_create_state(error);
  if (state != nullptr)
    trace_walk_full(state, skip + 1, frame, error, data);
  // Keeps the walk from becoming a tail call. That would remove this function's frame, and skip +
  // 1 would then drop one of the caller's frames.
  asm volatile("" ::: "memory");
}

backtrace_walker_fn internal_error_backtrace_walker = walk_own_stack;
