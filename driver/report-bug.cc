// Reproducing a compiler proper's internal error for a bug report.
#include "driver/report-bug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/compilers.h"
#include "driver/execute.h"
#include "driver/exit.h"
#include "driver/info.h"
#include "driver/temp-queues.h"
#include "support/pex.h"

namespace {

constexpr int attempts = 3;
// What is kept of each stream of a rerun, however much the compiler proper
// writes (in whole lines, counted without their leading addresses).  The
// crash texts are compared and quoted from their head: a message with its
// backtrace takes a few KiB, and 1 MiB leaves room for the start of the
// assembly output as well, while the three reruns keep about 6 MiB in the
// temporary directory at most.
constexpr size_t crash_text_limit = size_t(1) << 20;
// The preprocessed source is the input the user attaches, and large C++
// units preprocess to several MiB: it is kept far longer, but not without
// bound.
constexpr size_t preprocessed_limit = size_t(32) << 20;
// Lines are compared, and commented out, in pieces of at most this many bytes.
constexpr size_t piece_limit = 255;

// Worth retrying: a named input, a run that compiles (not -E, whose output is
// what the report needs, and not -ftime-report, whose output changes from run
// to run), one output option to point at standard output, and -quiet so that
// the output holds nothing but what the crash printed.
bool worth_reproducing(char *const *argv) {
  if (input_filename == nullptr || strcmp(input_filename, "-") == 0)
    return false;
  int outputs = 0;
  bool quiet = false;
  for (char *const *arg = argv + 1; *arg != nullptr; ++arg) {
    if (strcmp(*arg, "-E") == 0 || strcmp(*arg, "-ftime-report") == 0)
      return false;
    if (strncmp(*arg, "-o", 2) == 0)
      ++outputs;
    if (strcmp(*arg, "-quiet") == 0)
      quiet = true;
  }
  return outputs == 1 && quiet;
}

// The crashed command with a fixed seed, without addresses in dumps, and
// writing to standard output.  The vector points into ARGV and literals.
std::vector<char *> reproduction_command(char *const *argv) {
  static char joined_to_stdout[] = "-o-";
  static char to_stdout[] = "-";
  static char fixed_seed[] = "-frandom-seed=0";
  static char no_addresses[] = "-fdump-noaddr";
  std::vector<char *> command;
  bool output_name_follows = false;
  for (char *const *arg = argv; *arg != nullptr; ++arg) {
    if (output_name_follows) {
      command.push_back(to_stdout);
      output_name_follows = false;
    } else if (arg != argv && strcmp(*arg, "-o") == 0) {
      command.push_back(*arg);
      output_name_follows = true;
    } else if (arg != argv && strncmp(*arg, "-o", 2) == 0) {
      command.push_back(joined_to_stdout);
    } else {
      command.push_back(*arg);
    }
  }
  if (output_name_follows)
    command.push_back(to_stdout);
  command.push_back(fixed_seed);
  command.push_back(no_addresses);
  return command;
}

// The next piece of a line from FILE into BUFFER: up to piece_limit bytes,
// ending after a newline.  Its length; 0 at the end of the file.
size_t read_piece(FILE *file, char *buffer) {
  size_t length = 0;
  int c;
  while (length < piece_limit && (c = getc(file)) != EOF) {
    buffer[length++] = char(c);
    if (c == '\n')
      break;
  }
  return length;
}

// The length of a leading "0x" with 1 to 16 lower-case hex digits and a
// blank, or 0.
constexpr size_t max_address_length = 2 + 16 + 1;
size_t address_length(const char *piece, size_t length) {
  if (length < 4 || piece[0] != '0' || piece[1] != 'x')
    return 0;
  size_t i = 2;
  while (i < length && i < 2 + 16 &&
         ((piece[i] >= '0' && piece[i] <= '9') || (piece[i] >= 'a' && piece[i] <= 'f')))
    ++i;
  if (i == 2 || i >= length || piece[i] != ' ')
    return 0;
  return i + 1;
}

// Rewrites REPORT as ERRORS with "// " before every line, then appends the
// command as a comment line and a blank line.  False when REPORT cannot be
// written.
bool write_report_head(const char *report, const char *errors, const std::vector<char *> &command) {
  FILE *out = fopen(report, "w");
  if (out == nullptr)
    return false;
  if (FILE *in = fopen(errors, "r")) {
    char piece[piece_limit];
    bool line_start = true;
    while (size_t length = read_piece(in, piece)) {
      if (line_start)
        fputs("// ", out);
      fwrite(piece, 1, length, out);
      line_start = piece[length - 1] == '\n';
    }
    fclose(in);
  }
  if (fclose(out) != 0)
    return false;
  out = fopen(report, "a");
  if (out == nullptr)
    return false;
  fputs("\n//", out);
  for (char *word : command)
    fprintf(out, " %s", word);
  fputs("\n\n", out);
  return fclose(out) == 0;
}

// One stream of a rerun on its way to its file: whole lines are kept while
// they fit in the room left, each counted without its leading address, so
// that two runs whose texts differ only in the widths of their addresses
// keep the same lines and still compare equal.  The first line that does not
// fit ends what is kept; the rest of the stream is read and dropped.
struct bounded_stream {
  int from;
  FILE *to;
  size_t room;
  std::string line;  // the start of a line not yet ended
  bool full = false;

  void take(const char *bytes, size_t length) {
    while (length > 0 && !full) {
      const char *newline = static_cast<const char *>(memchr(bytes, '\n', length));
      size_t part = newline != nullptr ? size_t(newline - bytes) + 1 : length;
      line.append(bytes, part);
      bytes += part;
      length -= part;
      if (newline != nullptr)
        end_line();
      else if (line.size() > room + max_address_length)
        full = true;
    }
  }
  void end_line() {
    size_t cost = line.size() - address_length(line.data(), line.size());
    if (cost > room) {
      full = true;
      return;
    }
    fwrite(line.data(), 1, line.size(), to);
    room -= cost;
    line.clear();
  }
};

// Copies what the child of PIPELINE writes to its two pipes into OUT and
// ERR, as bounded_stream keeps them with OUT_LIMIT and ERR_LIMIT bytes of
// room, so that the child never waits on a full pipe.  Returns at the end of
// both.
void keep_bounded_output(pex_pipeline *pipeline, FILE *out, size_t out_limit, FILE *err,
                         size_t err_limit) {
  bounded_stream streams[2] = {{pipeline->stdout_pipe, out, out_limit, {}},
                               {pipeline->stderr_pipe, err, err_limit, {}}};
  static char buffer[1 << 16];
  for (;;) {
    pollfd polled[2];
    bounded_stream *polled_stream[2];
    nfds_t count = 0;
    for (bounded_stream &s : streams)
      if (s.from >= 0) {
        polled[count] = {s.from, POLLIN, 0};
        polled_stream[count++] = &s;
      }
    if (count == 0)
      return;
    if (poll(polled, count, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0)
        continue;
      bounded_stream &s = *polled_stream[i];
      ssize_t got = read(s.from, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      if (got > 0) {
        s.take(buffer, size_t(got));
        continue;
      }
      // The end: a last line without a newline is kept when it fits.
      if (!s.full && !s.line.empty())
        s.end_line();
      s.from = -1;
    }
  }
}

// The temporary files of one reproduction, all on the always-delete list so
// that an interrupted driver removes them too.
struct attempt_files {
  std::vector<char *> names;

  char *make(const char *suffix) {
    char *name = create_queued_temp_file(suffix, true, false);
    names.push_back(name);
    return name;
  }
  // Deletes every file whose name is still held.
  ~attempt_files() {
    for (char *name : names) {
      if (name != nullptr)
        unlink(name);
      free(name);
    }
  }
};

}  // namespace

crash_attempt_result run_crash_attempt(char *const *argv, const char *out_name,
                                       const char *err_name, bool emit_configuration,
                                       bool append, size_t output_limit) {
  FILE *out = fopen(out_name, append ? "a" : "w");
  if (out == nullptr)
    fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", argv[0],
                "open temporary output file");
  FILE *err = fopen(err_name, append || emit_configuration ? "a" : "w");
  if (err == nullptr)
    fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", argv[0], "open error file");
  if (emit_configuration) {
    print_configuration(err);
    fputc('\n', err);
  }

  pex_pipeline *pipeline = pex_create(PEX_USE_PIPES, argv[0], nullptr);
  int flags = PEX_LAST | PEX_SEARCH | PEX_STDOUT_TO_PIPE | PEX_STDERR_TO_PIPE;
  int error_number = 0;
  // The rerun is a child like any other: a termination signal reaches it
  // and the driver waits for it before it deletes the files.
  pid_t running[1];
  track_running_children(running);
  // The child gets the whole command, its own name first, so that every
  // rerun is the command that crashed.
  const char *step =
      run_recorded_command(pipeline, flags, argv[0], argv, nullptr, nullptr, &error_number);
  if (step != nullptr) {
    forget_running_children();
    pex_destroy(pipeline);
    if (error_number != 0) {
      errno = error_number;
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", argv[0], step);
    }
    fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", argv[0], step);
  }
  keep_bounded_output(pipeline, out, output_limit, err, crash_text_limit);
  fclose(out);
  fclose(err);
  int status = 0;
  crash_attempt_result result = crash_attempt_other;
  bool have_status = pex_get_status(pipeline, 1, &status);
  forget_running_children();
  if (have_status && WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0)
      result = crash_attempt_success;
    else if (WEXITSTATUS(status) == 4)
      result = crash_attempt_internal_error;
  }
  pex_destroy(pipeline);
  return result;
}

bool crash_outputs_match(const char *first, const char *second) {
  FILE *a = fopen(first, "r");
  FILE *b = fopen(second, "r");
  bool match = a != nullptr && b != nullptr;
  char piece_a[piece_limit], piece_b[piece_limit];
  bool line_start = true;
  while (match) {
    size_t length_a = read_piece(a, piece_a);
    size_t length_b = read_piece(b, piece_b);
    if (length_a == 0 || length_b == 0) {
      match = length_a == length_b;
      break;
    }
    size_t skip_a = 0, skip_b = 0;
    if (line_start) {
      skip_a = address_length(piece_a, length_a);
      skip_b = address_length(piece_b, length_b);
      if (skip_a == 0 || skip_b == 0)
        skip_a = skip_b = 0;
    }
    match = length_a - skip_a == length_b - skip_b &&
            memcmp(piece_a + skip_a, piece_b + skip_b, length_a - skip_a) == 0;
    line_start = piece_a[length_a - 1] == '\n';
  }
  if (a != nullptr)
    fclose(a);
  if (b != nullptr)
    fclose(b);
  return match;
}

void reproduce_crash(char *const *argv) {
  if (!worth_reproducing(argv))
    return;
  std::vector<char *> command = reproduction_command(argv);
  std::vector<char *> child = command;
  child.push_back(nullptr);

  // Addresses that change from run to run would make every run differ.
  int persona = personality(0xffffffff);
  if (persona != -1)
    personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);

  attempt_files files;
  char *out[attempts], *err[attempts];
  for (int i = 0; i < attempts; ++i) {
    out[i] = files.make(".out");
    err[i] = files.make(".err");
    bool last = i == attempts - 1;
    if (run_crash_attempt(child.data(), out[i], err[i], last, last, crash_text_limit) !=
            crash_attempt_internal_error ||
        (i == 1 && (!crash_outputs_match(out[0], out[1]) || !crash_outputs_match(err[0], err[1])))) {
      fputs(translate("The bug is not reproducible, so it is likely a hardware or OS problem.\n"),
            stderr);
      return;
    }
  }

  char *report = out[attempts - 1];
  if (!write_report_head(report, err[attempts - 1], command))
    return;
  static char preprocess[] = "-E";
  child.back() = preprocess;
  child.push_back(nullptr);
  if (run_crash_attempt(child.data(), report, err[attempts - 1], false, true,
                        preprocessed_limit) !=
      crash_attempt_success)
    return;
  fprintf(stderr,
          translate("Preprocessed source stored into %s file, please attach this to your "
                    "bugreport.\n"),
          report);
  unqueue_temp_file(report);
  for (char *&name : files.names)
    if (name == report) {
      free(name);
      name = nullptr;
    }
}
