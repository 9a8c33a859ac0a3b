// bench-sarif: the SARIF writer's memory and time for many results.
//
//   bench-sarif [RESULTS] [DIRECTORY] [KEEP]
//
// Writes a C source file of 1,000 lines into DIRECTORY (default $TMPDIR or
// /tmp), reports RESULTS warnings (default 100,000) at its lines through a
// SARIF file sink made from the output specification "sarif:file=...", as a
// compiler would, each with a range and every tenth with a fix-it hint, and
// finishes the context, which writes the log.  Prints one line:
//
//   results=N log_bytes=B peak_rss_kib=K start_rss_kib=S seconds=T us_per_result=U
//   cpu_us_per_result=C
//
// (on one line) where peak_rss_kib is the process's peak resident memory,
// start_rss_kib the resident memory before the first report, seconds the
// time from the first report until the log is written and C the processor
// time of the same span per result, which a busy machine disturbs less.  The files are removed afterwards;
// with KEEP the log is moved there instead, to be compared with another
// build's.
// tools/bench-sarif.py runs it against the same program built from another
// revision.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "diagnostics/context.h"
#include "diagnostics/locations/line-map-builder.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/outputs/output-spec.h"

namespace {

constexpr int source_lines = 1000;

double cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long resident_kib() {
  FILE *status = fopen("/proc/self/status", "r");
  if (!status)
    return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status))
    if (strncmp(line, "VmRSS:", 6) == 0)
      kib = strtol(line + 6, nullptr, 10);
  fclose(status);
  return kib;
}

// A warning at RICHLOC, as the compilers' rich-location entry points make it.
void warn(rich_loc &richloc, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  diagnostics::global_dc->diagnostic_impl(&richloc, nullptr, 0, format, &ap,
                                          diagnostics::message_kind::warning);
  va_end(ap);
}

[[noreturn]] void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "bench-sarif: %s %s\n", what, detail.c_str());
  exit(2);
}

} // namespace

int main(int argc, char **argv) {
  long results = argc > 1 ? strtol(argv[1], nullptr, 10) : 100000;
  const char *tmp = getenv("TMPDIR");
  std::string parent = argc > 2 ? argv[2] : tmp && *tmp ? tmp : "/tmp";
  std::string dir = parent + "/bench-sarif-XXXXXX";
  if (results <= 0 || !mkdtemp(dir.data()))
    fail("cannot make a directory under", parent);
  std::string source = dir + "/input.c";
  std::string log = dir + "/log";
  FILE *out = fopen(source.c_str(), "w");
  if (!out)
    fail("cannot write", source);
  for (int line = 1; line <= source_lines; line++)
    fprintf(out, "  int value_%d = compute(table[%d], \"entry\");\n", line, line % 17);
  fclose(out);

  line_map_builder builder;
  builder.add_file(source);
  diagnostics::context &dc = *diagnostics::global_dc;
  dc.initialize();
  namespace spec = diagnostics::output_spec;
  std::string text = "sarif:file=" + log + ".sarif";
  spec::option_spec_context ctxt(dc, "-fdiagnostics-set-output=", text.c_str(), builder.table(),
                                 UNKNOWN_LOCATION, nullptr);
  spec::shared_key_handler shared;
  std::unique_ptr<diagnostics::output_sink> sink =
      spec::make_sink_from_spec(ctxt, dc, text.c_str(), shared);
  if (!sink)
    fail("cannot make the SARIF output", text);
  dc.set_sink(sink.release());
  const line_map_table *table = builder.table();

  long start_rss = resident_kib();
  auto start = std::chrono::steady_clock::now();
  double start_cpu = cpu_seconds();
  for (long i = 0; i < results; i++) {
    int line = int(i % source_lines) + 1;
    int name_end = 13 + (line >= 10) + (line >= 100) + (line >= 1000);
    source_loc caret = builder.location(source, line, 7);
    source_loc finish = builder.location(source, line, name_end);
    rich_loc richloc(table, builder.range(caret, caret, finish));
    if (i % 10 == 0)
      richloc.add_fixit_replace(caret, builder.location(source, line, name_end + 1), "unused_");
    dc.begin_group();
    warn(richloc, "unused variable %<value_%d%>", line);
    dc.end_group();
  }
  dc.finish();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpu_seconds() - start_cpu;

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  struct stat info;
  std::string written = log + ".sarif";
  if (stat(written.c_str(), &info) != 0)
    fail("no log at", written);
  printf("results=%ld log_bytes=%lld peak_rss_kib=%ld start_rss_kib=%ld seconds=%.3f "
         "us_per_result=%.2f cpu_us_per_result=%.2f\n",
         results, static_cast<long long>(info.st_size), usage.ru_maxrss, start_rss, seconds,
         seconds * 1e6 / double(results), cpu * 1e6 / double(results));
  if (argc > 3 ? rename(written.c_str(), argv[3]) != 0 : unlink(written.c_str()) != 0)
    fail("cannot move or remove", written);
  unlink(source.c_str());
  rmdir(dir.c_str());
  return 0;
}
