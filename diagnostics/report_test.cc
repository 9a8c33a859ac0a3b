/*
 * Exercises the reporting helpers through their visible effects: text captured from stderr or a
 * memory stream, directory contents, and the death messages of failed assertions. The frame
 * printer is called directly with made-up frames, so the backtrace tests do not depend on the real
 * stack. File tests work in fresh temporary directories and compare the entries before and after a
 * file is completed or dropped. The notice test runs on the global context, which it initializes
 * and finishes itself.
 */
#include "diagnostics/report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "diagnostics/test-support.h"
#include "support/scratch.h"

extern const char *const context_module_path;

namespace {

std::string directory_of(const char *path) {
  std::string p = path;
  // Keeps the trailing slash: "/a/b/c.cc" gives "/a/b/". Without a slash, npos + 1 wraps to 0 and
  // the result is empty.
  return p.substr(0, p.rfind('/') + 1);
}

TEST(ReportTest, ShortenSourcePath) {
  std::string dir = directory_of(context_module_path);
  // The final slash is cut off first; otherwise the last slash found would be that one and the
  // same directory would come back.
  std::string root = directory_of(dir.substr(0, dir.size() - 1).c_str());
  // Files in the directory of context.cc lose the whole directory, files elsewhere under the root
  // keep their subdirectory, and leading "../" parts are dropped before any comparison.
  struct row {
    std::string path;
    const char *expected;
  } rows[] = {
      {dir + "context.h", "context.h"},
      {dir + "context.cc", "context.cc"},
      {dir + "format.cc", "format.cc"},
      {root + "text-art/style.cc", "text-art/style.cc"},
      {root + "tools/diag-emit.cc", "tools/diag-emit.cc"},
      {"../../elsewhere/x.cc", "elsewhere/x.cc"},
      {"plain.cc", "plain.cc"},
  };
  for (const row &r : rows)
    EXPECT_STREQ(shorten_source_path(r.path.c_str()), r.expected) << r.path;
}

// One made-up stack frame and the result the printer must give for it: 0 to go on, 1 to end the
// walk.
struct frame {
  const char *file;
  const char *function;
  int expected_result;
};

// Feeds FRAMES to the frame printer as a walk would, and returns what it
// printed.
std::string feed(const frame *frames, size_t count, int &counter) {
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < count; i++) {
    int result = print_backtrace_frame(&counter, 0x1000 + i, frames[i].file, int(i + 1),
                                       frames[i].function);
    EXPECT_EQ(result, frames[i].expected_result) << i;
  }
  return testing::internal::GetCapturedStderr();
}

TEST(ReportTest, FramePrinterSkipsAndStops) {
  const frame frames[] = {
      {nullptr, nullptr, 0},
      {"/src/diagnostics/context.cc", "report", 0},
      {"/src/a.cc", "first", 0},
      {"/src/diagnostics/context.cc", "again", 0},
      {nullptr, "nofile", 0},
      {"/src/b.cc", nullptr, 0},
      {"/src/c.cc", "main_loop", 0},
      {"/src/d.cc", "main(int, char**)", 1},
  };
  int counter = 0;
  std::string out = feed(frames, sizeof frames / sizeof frames[0], counter);
  EXPECT_EQ(out, "0x1002 first\n\t/src/a.cc:3\n"
                 "0x1003 again\n\t/src/diagnostics/context.cc:4\n"
                 "0x1004 nofile\n\t???:5\n"
                 "0x1005 ???\n\t/src/b.cc:6\n"
                 "0x1006 main_loop\n\t/src/c.cc:7\n");
  // Five frames are printed, and the stop frame main(int, char**) is counted as the sixth.
  EXPECT_EQ(counter, 6);
}

TEST(ReportTest, FramePrinterStopNames) {
  const char *stops[] = {"main", "toplev::main", "execute_one_pass", "compile_file",
                         "compile_file(int)"};
  for (const char *name : stops) {
    int counter = 0;
    EXPECT_EQ(print_backtrace_frame(&counter, 1, "/x.cc", 1, name), 1) << name;
    // The stop frame raises the count even though the walk ends there.
    EXPECT_EQ(counter, 1);
  }
  // A stop name must be followed by the end of the name or '('.
  const char *printed[] = {"mainly", "main_loop", "toplev::mainer", "compile_files",
                           "execute_one_pass2", "domain"};
  // "domain" contains a stop name but does not start with one; the others start with one and
  // continue with a character other than '('.
  for (const char *name : printed) {
    int counter = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_backtrace_frame(&counter, 1, "/x.cc", 1, name), 0) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("0x1 ") + name + "\n\t/x.cc:1\n");
    EXPECT_EQ(counter, 1);
  }
}

TEST(ReportTest, FramePrinterPrintsAtMostTwenty) {
  int counter = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(print_backtrace_frame(&counter, 1, "/x.cc", i, "f"), 0);
  EXPECT_EQ(print_backtrace_frame(&counter, 1, "/x.cc", 21, "f"), 1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find(":21\n"), std::string::npos);
  EXPECT_NE(out.find(":19\n"), std::string::npos);
  EXPECT_EQ(counter, 20);
}

TEST(ReportTest, ErrorPrinter) {
  // A negative number prints nothing, 0 prints the bare message, and a real errno value adds a
  // colon and its text.
  struct row {
    int number;
    std::string expected;
  } rows[] = {
      {-1, ""},
      {0, "no debug info\n"},
      {ENOENT, std::string("no debug info: ") + strerror(ENOENT) + "\n"},
  };
  for (const row &r : rows) {
    testing::internal::CaptureStderr();
    print_backtrace_error(nullptr, "no debug info", r.number);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.expected);
  }
}

// The stream and the heap name pass through three objects, and all three are destroyed at the end.
// Had a moved-from object kept its pointers, the stream would be closed and the name freed twice.
TEST(ReportTest, OutputFileMoveLeavesTheSourceEmpty) {
  FILE *stream = tmpfile();
  diagnostics::output_file first(stream, true, strdup("name"), true);
  diagnostics::output_file second(static_cast<diagnostics::output_file &&>(first));
  EXPECT_EQ(first.get_open_file(), nullptr);
  EXPECT_EQ(first.get_filename(), nullptr);
  EXPECT_EQ(second.get_open_file(), stream);
  EXPECT_STREQ(second.get_filename(), "name");
  diagnostics::output_file third;
  third = static_cast<diagnostics::output_file &&>(second);
  EXPECT_EQ(third.get_open_file(), stream);
  EXPECT_EQ(second.get_open_file(), nullptr);
}

TEST(ReportTest, OutputFileInvariants) {
  // A missing name is refused even when nothing is owned, and so is a null stream that is claimed
  // as owned.
  EXPECT_DEATH(diagnostics::output_file(stderr, false, nullptr, false), "in output_file");
  EXPECT_DEATH(diagnostics::output_file(nullptr, true, const_cast<char *>("x"), false),
               "in output_file");
}

TEST(ReportTest, LogLinesAndParameters) {
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  {
    // The stream is borrowed, so the end of this block leaves it open. The fclose after the block
    // brings data and size up to date, and the buffer is then freed by the test.
    diagnostics::log_writer log(diagnostics::output_file(out, false, const_cast<char *>("mem"), false));
    log.log_line("top");
    log.inc_depth();
    diagnostics::log_param_list params(&log, "f");
    params.add_gmsgid("text %s");
    params.add_location("loc", 1);
    params.add_option_id("option_id", -1);
    params.add_kind("kind", diagnostics::message_kind::ice_nobt);
    params.add_address("where", reinterpret_cast<void *>(0x20));
    params.finish_call();
    // The depth is now 2, so the result line and the call without parameters start with four
    // spaces, while the call to f above had two.
    log.inc_depth();
    log.log_bool_result(false, "g");
    diagnostics::log_param_list empty(&log, "h");
    empty.finish_call();
  }
  fclose(out);
  EXPECT_EQ(std::string(data, size),
            "top\n  f (gmsgid: \"text %s\", loc: 0x1, option_id: -1, kind: ice_nobt, where: 0x20)\n"
            "    false <- g\n    h ()\n");
  free(data);
  // A value outside the named kinds must still give a printable text.
  EXPECT_STREQ(diagnostics::kind_log_name(static_cast<diagnostics::message_kind>(15)),
               "must-not-happen");
}

// A sink that discards what it is given. For print_notice all that matters is that
// writes_to_stderr() returns true.
class stderr_sink : public diagnostics::output_sink {
public:
  explicit stderr_sink(diagnostics::context &dc)
      : output_sink(dc, dc.get_reference_printer()->make_copy()) {}
  void print_kind(FILE *out) const override { fputs("stderr_sink", out); }
  diagnostics::per_sink_buffer *make_buffer() override { return nullptr; }
  void set_buffer(diagnostics::per_sink_buffer *) override {}
  void on_report_diagnostic(const diagnostics::diagnostic_record &,
                            diagnostics::message_kind) override {}
  void emit_diagram(const diagnostics::diagram &) override {}
  void finish_report(const diagnostics::diagnostic_record &) override {}
  bool writes_to_stderr() const override { return true; }
  bool is_following_reference_printer() const override { return false; }
  void refresh_printer() override {}
};

TEST(ReportTest, PrintNoticeYieldsToMachineReadableStderr) {
  diagnostics::context &dc = *diagnostics::global_dc;
  dc.initialize();
  testing::internal::CaptureStderr();
  print_notice(stderr, "shown %d\n", 1);
  dc.add_sink(new stderr_sink(dc));
  print_notice(stderr, "hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown 1\n");
  char *data = nullptr;
  size_t size = 0;
  // The stderr sink is still installed here, which shows that it silences notices to stderr but
  // not those to another stream.
  FILE *out = open_memstream(&data, &size);
  print_notice(out, "elsewhere %s\n", "ok");
  fclose(out);
  EXPECT_EQ(std::string(data, size), "elsewhere ok\n");
  free(data);
  dc.finish();
}

TEST(ReportTest, OpenOutputFileForWriting) {
  captured_context c;
  std::string path = scratch::pattern("velk-diag");
  ASSERT_NE(mkdtemp(path.data()), nullptr);
  std::string good = std::string(path) + "/out.sarif";
  {
    // The file goes out of scope without close(), so its temporary file is removed and nothing
    // appears under the final name.
    diagnostics::output_file file = diagnostics::open_output_file_for_writing(c.m_dc, good.c_str());
    ASSERT_NE(file.get_open_file(), nullptr);
    EXPECT_EQ(std::string(file.get_filename()), good);
  }
  // With the parent directory missing, the first open fails with ENOENT as for a new file.
  // Creating the temporary file then fails too, and that is the error the message must show.
  std::string bad = std::string(path) + "/no-such-dir/out.sarif";
  diagnostics::output_file file = diagnostics::open_output_file_for_writing(c.m_dc, bad.c_str());
  EXPECT_EQ(file.get_open_file(), nullptr);
  EXPECT_EQ(std::string(file.get_filename()), bad);
  EXPECT_EQ(c.text(), "prog: error: unable to open '" + bad + "': No such file or directory\n");
  EXPECT_EQ(c.m_dc.diagnostic_count(diagnostics::message_kind::error), 1);
  unlink(good.c_str());
  rmdir(path.c_str());
}

// The names in DIR, sorted.
std::vector<std::string> directory_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    // readdir returns entries in no fixed order, hence the sort below, which lets tests compare
    // whole lists.
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportTest, OpenReplacingWritesBesideTheFinalName) {
  const char *tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
  // so it needs the string's writable buffer.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-replacing-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string name = dir + "/out.sarif";
  // Both are opened for the same final name before either is complete, so each must get a
  // temporary file of its own.
  diagnostics::output_file first = diagnostics::output_file::open_replacing(strdup(name.c_str()));
  diagnostics::output_file second = diagnostics::output_file::open_replacing(strdup(name.c_str()));
  ASSERT_NE(first.get_open_file(), nullptr);
  ASSERT_NE(second.get_open_file(), nullptr);
  EXPECT_EQ(std::string(first.get_filename()), name);
  // Two temporary files of distinct unpredictable names, owner-only while
  // being written, and nothing yet under the final name.
  std::vector<std::string> names = directory_entries(dir);
  ASSERT_EQ(names.size(), 2u);
  for (const std::string &n : names) {
    EXPECT_EQ(n.rfind(".out.sarif.", 0), 0u) << n;
    // The prefix has 11 characters and the random part 12, which makes 23 in all.
    EXPECT_EQ(n.size(), strlen(".out.sarif.") + 12) << n;
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  fputs("log", first.get_open_file());
  ASSERT_TRUE(first.close());
  // Discarding the second file must remove its own temporary file and leave the finished one
  // alone.
  second.discard();
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"out.sarif"});
  // Complete, it has the permissions a new file of the process gets.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  FILE *in = fopen(name.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // Zero-filled, so the three bytes read are already terminated for the string comparison. Asking
  // for eight and getting three also shows that nothing follows them.
  char text[8] = {};
  EXPECT_EQ(fread(text, 1, sizeof text, in), 3u);
  fclose(in);
  EXPECT_STREQ(text, "log");
  // A file left unclosed was never complete: nothing of it stays.
  {
    diagnostics::output_file dropped =
        diagnostics::output_file::open_replacing(strdup(name.c_str()));
    fputs("partial", dropped.get_open_file());
  }
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"out.sarif"});
  unlink(name.c_str());
  rmdir(dir.c_str());
}

TEST(ReportTest, OutputFormatChoice) {
  captured_context c;
  diagnostics::output_format_init(c.m_dc, "base", 0);
  EXPECT_DEATH(diagnostics::output_format_init(c.m_dc, "base", 1), "in init_sarif_stderr");
  EXPECT_DEATH(diagnostics::output_format_init(c.m_dc, "base", 2), "in init_sarif_file");
  // An unknown format reaches the plain assertion, which names the enclosing function.
  EXPECT_DEATH(diagnostics::output_format_init(c.m_dc, "base", 3), "in output_format_init");
}

} // namespace

// Mangled C++ names print in their readable form; a demangled name that is a
// stop name ends the walk too; a name the demangler refuses prints as it is.
TEST(ReportTest, FramePrinterDemanglesNames) {
  int counter = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(print_backtrace_frame(&counter, 0x10, "/src/a.cc", 3, "_ZN6driver7executeEPKci"), 0);
  EXPECT_EQ(print_backtrace_frame(&counter, 0x11, "/src/b.cc", 4, "_Zbogus"), 0);
  // Demangles to toplev::main(int, char**). The stop name matches its first 12 characters and '('
  // follows, so the walk ends and the frame is not printed.
  EXPECT_EQ(print_backtrace_frame(&counter, 0x12, "/src/c.cc", 5, "_ZN6toplev4mainEiPPc"), 1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "0x10 driver::execute(char const*, int)\n\t/src/a.cc:3\n"
                 "0x11 _Zbogus\n\t/src/b.cc:4\n");
}
