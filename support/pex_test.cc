/*
 * Runs real shell commands through the pipeline layer and checks their statuses, output, files and
 * descriptors. The fixture gives each test a scratch directory and compares the number of open
 * descriptors before and after, so a leak on a success or failure path fails the test that caused
 * it. Most tests follow one order: create the pipeline, run the commands, collect statuses or
 * output, destroy it, then look at the files left behind. Several scripts inspect /proc from
 * inside the child, which ties these tests to Linux, because only the child can show what it
 * inherited.
 */
#include "support/pex.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "support/scratch.h"

namespace {

// A file that cannot be opened yields a marker text, so a comparison tells it from an empty file.
std::string read_file(const std::string &name) {
  std::string text;
  FILE *file = fopen(name.c_str(), "r");
  if (file == nullptr)
    return "(missing)";
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, got);
  fclose(file);
  return text;
}

// Each open descriptor is one entry in /proc/self/fd. Names starting with a dot are the
// directory's own entries and are skipped.
int open_descriptor_count() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

class Pex : public ::testing::Test {
protected:
  // mkdtemp replaces the X characters inside templ, so dir is taken from it afterwards. The
  // descriptors are counted last, so that those opened during setup and still open are not taken
  // for leaks.
  void SetUp() override {
    std::string templ = scratch::pattern("velk-pex");
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    // A pipe whose other end is left open would make a reader wait forever.
    alarm(30);
    descriptors = open_descriptor_count();
  }
  // The alarm is cancelled first, since its default action would end the whole test program during
  // a later test.
  void TearDown() override {
    alarm(0);
    EXPECT_EQ(open_descriptor_count(), descriptors) << "a descriptor was left open";
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string path(const char *name) { return dir + "/" + name; }

  // Runs one shell command as the last one of a fresh pipeline; the status.
  int run_shell(const char *script, const char *out = nullptr, const char *err = nullptr,
                int flags = 0) {
    // A fresh pipeline per call keeps the runs independent. What is returned is the raw wait
    // status, so comparing it with 0 means a normal exit with code 0, and other values need the
    // WIFEXITED or WIFSIGNALED macros.
    pex_pipeline *pipeline = pex_create(0, "pex_test", nullptr);
    const char *argv[] = {"sh", "-c", script, nullptr};
    int error;
    const char *step = pex_run_command(pipeline, PEX_LAST | PEX_SEARCH | flags, "sh",
                                       const_cast<char *const *>(argv), out, err, &error);
    EXPECT_EQ(step, nullptr) << step;
    int status = -1;
    EXPECT_EQ(pex_get_status(pipeline, 1, &status), 1);
    pex_destroy(pipeline);
    return status;
  }

  std::string dir;
  int descriptors;
};

TEST_F(Pex, ExitStatusesAndSignals) {
  // In the kill cases $$ is the shell itself, so the signal ends the very process being waited
  // for. 255 is the highest exit code that fits in the status.
  struct {
    const char *script;
    bool signalled;
    int value;
  } cases[] = {
      {"exit 0", false, 0},        {"exit 1", false, 1},
      {"exit 3", false, 3},        {"exit 255", false, 255},
      {"kill -TERM $$", true, SIGTERM}, {"kill -PIPE $$", true, SIGPIPE},
      {"kill -KILL $$", true, SIGKILL},
  };
  for (const auto &c : cases) {
    int status = run_shell(c.script);
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.script;
      EXPECT_EQ(WTERMSIG(status), c.value) << c.script;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.script;
      EXPECT_EQ(WEXITSTATUS(status), c.value) << c.script;
    }
  }
}

// The last command with no file names reads and writes what the caller does.
// A parent that holds the termination signals back while it starts and
// records a child still gives the child a deliverable SIGTERM, while a signal
// it holds for other reasons (SIGUSR1 here) stays held in the child.
TEST_F(Pex, ChildrenStartWithTheTerminationSignalsDeliverable) {
  // The two signals tell the cases apart. SIGTERM is unblocked in the child and ends the shell
  // before it can exit. SIGUSR1 would also kill by default, but it stays pending, so the shell
  // reaches exit 7.
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &held, &previous), 0);
  int term = run_shell("kill -TERM $$; exit 7");
  int usr1 = run_shell("kill -USR1 $$; exit 7");
  // The old mask is restored before the assertions, because a failing ASSERT returns at once and
  // would leave both signals blocked for later tests.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(WIFSIGNALED(term));
  EXPECT_EQ(WTERMSIG(term), SIGTERM);
  ASSERT_TRUE(WIFEXITED(usr1));
  EXPECT_EQ(WEXITSTATUS(usr1), 7);
}

TEST_F(Pex, SingleCommandInheritsTheStandardStreams) {
  std::string mine[3];
  for (int fd = 0; fd < 3; ++fd) {
    char link[PATH_MAX] = "";
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the text is built from the returned length.
    ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    mine[fd] = n > 0 ? std::string(link, static_cast<size_t>(n)) : "(closed)";
  }
  pex_pipeline *pipeline = pex_create(0, "pex_test", nullptr);
  // A descriptor the caller has closed is not compared (the shell may open one there).
  const char *script = "for fd in 0 1 2; do l=$(readlink /proc/$$/fd/$fd); eval want=\\$$((fd + 1)); "
                       "[ \"$want\" = '(closed)' ] || [ \"$l\" = \"$want\" ] || exit $((fd + 10)); "
                       "done";
  // After -c and the script, the next argument is $0, so the caller's three links become $1 to $3.
  // This is why the script looks up fd + 1.
  const char *argv[] = {"sh", "-c", script, "sh", mine[0].c_str(), mine[1].c_str(),
                        mine[2].c_str(), nullptr};
  int error;
  ASSERT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "sh",
                            const_cast<char *const *>(argv), nullptr, nullptr, &error),
            nullptr);
  int status = -1;
  ASSERT_EQ(pex_get_status(pipeline, 1, &status), 1);
  pex_destroy(pipeline);
  ASSERT_TRUE(WIFEXITED(status));
  // The script exits with fd + 10 on a mismatch, so code 11 stands for descriptor 1, and a plain
  // shell failure such as 1 is not mistaken for descriptor 0.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "descriptor " << WEXITSTATUS(status) - 10
                                    << " differs from the caller's";
}

TEST_F(Pex, OutputAndErrorFiles) {
  std::string out = path("out"), err = path("err");
  // Standard output and standard error go to separate files here, so a mix-up of the two
  // descriptors would show in the contents.
  EXPECT_EQ(run_shell("echo one; echo e1 >&2", out.c_str(), err.c_str()), 0);
  EXPECT_EQ(run_shell("echo two; echo e2 >&2", out.c_str(), err.c_str(),
                      PEX_STDOUT_APPEND | PEX_STDERR_APPEND),
            0);
  // The second line of each file proves that the append flags kept the first run's text.
  EXPECT_EQ(read_file(out), "one\ntwo\n");
  EXPECT_EQ(read_file(err), "e1\ne2\n");
  // Without the append flags the files start again.
  EXPECT_EQ(run_shell("echo three; echo e3 >&2", out.c_str(), err.c_str()), 0);
  EXPECT_EQ(read_file(out), "three\n");
  EXPECT_EQ(read_file(err), "e3\n");
  // Standard error joined to standard output.
  EXPECT_EQ(run_shell("echo a; echo b >&2", out.c_str(), nullptr, PEX_STDERR_TO_STDOUT), 0);
  // The order a, b holds because both descriptors share one file offset. Two separate opens of the
  // file would each start at 0 and overwrite one another.
  EXPECT_EQ(read_file(out), "a\nb\n");
}

TEST_F(Pex, PipesJoinCommandsAndNoEndStaysOpen) {
  std::string out = path("out");
  pex_pipeline *pipeline = pex_create(PEX_USE_PIPES, "pex_test", nullptr);
  // Each side counts its descriptors on the pipe it uses: only the one it was
  // given.  The reader then reads to the end, which comes only when no process
  // holds the write end any more.
  const char *count =
      "me=$(readlink /proc/$$/fd/$0); n=0; for f in /proc/$$/fd/*; do "
      "if [ \"$(readlink $f)\" = \"$me\" ]; then n=$((n+1)); fi; done; ";
  // $n is how many of the shell's descriptors lead to the same pipe as descriptor $0. A leftover
  // read end in the writer, or an unclosed original after the move to 0 or 1, would make it 2.
  std::string writer = std::string(count) + "echo writer $n";
  std::string reader = std::string(count) + "echo reader $n; tr a-z A-Z";
  // The argument after the script becomes $0, the descriptor to examine: 1 for the writer, 0 for
  // the reader.
  const char *first[] = {"sh", "-c", writer.c_str(), "1", nullptr};
  const char *second[] = {"sh", "-c", reader.c_str(), "0", nullptr};
  int error;
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "sh", const_cast<char *const *>(first), nullptr,
                            nullptr, &error),
            nullptr);
  EXPECT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "sh",
                            const_cast<char *const *>(second), out.c_str(), nullptr, &error),
            nullptr);
  // Three slots for two commands show that the spare one is set to 0 and does not keep its -1.
  int statuses[3] = {-1, -1, -1};
  ASSERT_EQ(pex_get_status(pipeline, 3, statuses), 1);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  EXPECT_EQ(statuses[2], 0) << "a command that never started has status 0";
  pex_destroy(pipeline);
  // The reader's own line bypasses tr and stays in lower case, while the writer's line passes
  // through tr and comes out as WRITER 1.
  EXPECT_EQ(read_file(out), "reader 1\nWRITER 1\n");
}

TEST_F(Pex, TemporaryFilesChainCommandsWithoutPipes) {
  std::string out = path("out");
  std::string base = path("base");
  pex_pipeline *pipeline = pex_create(0, "pex_test", base.c_str());
  const char *first[] = {"sh", "-c", "echo chained", nullptr};
  // The ls counts the files whose names begin with the base while the second command runs. The
  // expected 1 is the intermediate file alone, as the output file is called "out".
  const char *second[] = {"sh", "-c", "ls \"$0\"* | wc -l; tr a-z A-Z", base.c_str(),
                          nullptr};
  int error;
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "sh", const_cast<char *const *>(first), nullptr,
                            nullptr, &error),
            nullptr);
  // The intermediate file is the base with six unique characters.
  ASSERT_NE(pipeline->next_input_name, nullptr);
  // A copy is needed because the next pex_run_command frees the name and clears the field.
  std::string intermediate = pipeline->next_input_name;
  EXPECT_EQ(intermediate.size(), base.size() + 6);
  EXPECT_EQ(intermediate.compare(0, base.size(), base), 0);
  EXPECT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "sh",
                            const_cast<char *const *>(second), out.c_str(), nullptr, &error),
            nullptr);
  int statuses[2];
  ASSERT_EQ(pex_get_status(pipeline, 2, statuses), 1);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  pex_destroy(pipeline);
  EXPECT_EQ(read_file(out), "1\nCHAINED\n");
  EXPECT_EQ(access(intermediate.c_str(), F_OK), -1) << "the intermediate file is removed";
}

TEST_F(Pex, KeptTemporaryFilesWithTheCallersName) {
  std::string kept = path("kept.i");
  // Keeping the files is a flag of the pipeline, not of a command. No base is given, since the
  // first command names its intermediate file itself.
  pex_pipeline *pipeline = pex_create(PEX_SAVE_TEMPS, "pex_test", nullptr);
  const char *first[] = {"sh", "-c", "echo kept", nullptr};
  const char *second[] = {"cat", nullptr};
  int error;
  // For a command that is not the last, the output name is the name of the intermediate file,
  // which the second command then reads as its input.
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "sh", const_cast<char *const *>(first),
                            kept.c_str(), nullptr, &error),
            nullptr);
  EXPECT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "cat",
                            const_cast<char *const *>(second), path("out").c_str(), nullptr,
                            &error),
            nullptr);
  int statuses[2];
  ASSERT_EQ(pex_get_status(pipeline, 2, statuses), 1);
  pex_destroy(pipeline);
  // Without PEX_SAVE_TEMPS pex_destroy would have unlinked this file although the caller chose its
  // name.
  EXPECT_EQ(read_file(kept), "kept\n");
  EXPECT_EQ(read_file(path("out")), "kept\n");
}

TEST_F(Pex, FailingSteps) {
  int error = -1;
  const char *argv[] = {"velk-no-such-program", nullptr};
  pex_pipeline *pipeline = pex_create(0, "pex_test", nullptr);
  // PEX_SEARCH selects posix_spawnp, so the step text shows which of the two spawn calls was made.
  EXPECT_STREQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, argv[0],
                               const_cast<char *const *>(argv), nullptr, nullptr, &error),
               "posix_spawnp");
  EXPECT_EQ(error, ENOENT);
  pex_destroy(pipeline);

  pipeline = pex_create(0, "pex_test", nullptr);
  // Without PEX_SEARCH the program is taken as a path and posix_spawn reports the failure.
  EXPECT_STREQ(pex_run_command(pipeline, PEX_LAST, "/no/such/program",
                               const_cast<char *const *>(argv), nullptr, nullptr, &error),
               "posix_spawn");
  EXPECT_EQ(error, ENOENT);
  pex_destroy(pipeline);

  // Files that cannot be opened; the output file is opened before the error file.
  std::string missing_dir = path("missing/file");
  const char *true_argv[] = {"true", nullptr};
  pipeline = pex_create(0, "pex_test", nullptr);
  // With no output name out is the caller's descriptor 1, and the cleanup after the failed error
  // file must leave it open.
  EXPECT_STREQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                               const_cast<char *const *>(true_argv), nullptr,
                               missing_dir.c_str(), &error),
               "open error file");
  EXPECT_EQ(error, ENOENT);
  pex_destroy(pipeline);
  pipeline = pex_create(0, "pex_test", nullptr);
  // This time an output file is already open when the error file fails. TearDown's descriptor
  // count would show if it were not closed.
  EXPECT_STREQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                               const_cast<char *const *>(true_argv), path("out").c_str(),
                               missing_dir.c_str(), &error),
               "open error file");
  pex_destroy(pipeline);

  // Nothing may follow the last command.
  pipeline = pex_create(0, "pex_test", nullptr);
  EXPECT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                            const_cast<char *const *>(true_argv), nullptr, nullptr, &error),
            nullptr);
  // A value other than 0 goes in first, so that the 0 checked below must have been written by the
  // call.
  error = -1;
  EXPECT_STREQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                               const_cast<char *const *>(true_argv), nullptr, nullptr, &error),
               "pipeline already complete");
  EXPECT_EQ(error, 0);
  pex_destroy(pipeline);

  // A spawn failure in the middle of a pipe chain leaves nothing open.
  pipeline = pex_create(PEX_USE_PIPES, "pex_test", nullptr);
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "true", const_cast<char *const *>(true_argv),
                            nullptr, nullptr, &error),
            nullptr);
  // This command holds the first pipe's read end and the write end of a new pipe when the spawn
  // fails. Both are closed on the way out, and pex_destroy closes the new read end left in
  // next_input.
  EXPECT_STREQ(pex_run_command(pipeline, PEX_SEARCH, argv[0], const_cast<char *const *>(argv),
                               nullptr, nullptr, &error),
               "posix_spawnp");
  pex_destroy(pipeline);
}

TEST_F(Pex, DestroyStopsAndReapsChildrenNobodyWaitedFor) {
  pex_pipeline *pipeline = pex_create(0, "pex_test", nullptr);
  const char *argv[] = {"sleep", "100", nullptr};
  int error;
  ASSERT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "sleep",
                            const_cast<char *const *>(argv), nullptr, nullptr, &error),
            nullptr);
  // The process id is copied now because pex_destroy frees the array.
  pid_t child = pipeline->children[0];
  time_t start = time(nullptr);
  pex_destroy(pipeline);
  // The child would sleep for 100 seconds, so finishing in under 10 shows that it was stopped and
  // not waited out.
  EXPECT_LT(time(nullptr) - start, 10);
  errno = 0;
  // ECHILD means this process no longer has such a child. Had it not been reaped, waitpid would
  // return its id, or 0 if it were still running.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "the child was reaped";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Pex, Times) {
  pex_pipeline *pipeline = pex_create(PEX_RECORD_TIMES | PEX_USE_PIPES, "pex_test", nullptr);
  // The loop runs in the shell itself, so its CPU time is charged to the child that the pipeline
  // waits for.
  const char *busy[] = {"sh", "-c", "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done", nullptr};
  const char *idle[] = {"true", nullptr};
  int error;
  ASSERT_EQ(pex_run_command(pipeline, PEX_SEARCH, "sh", const_cast<char *const *>(busy), nullptr,
                            nullptr, &error),
            nullptr);
  ASSERT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                            const_cast<char *const *>(idle), nullptr, nullptr, &error),
            nullptr);
  int statuses[2];
  // This wait also records the times, since both come from the same wait_child call. pex_get_times
  // below then has no child left to wait for.
  ASSERT_EQ(pex_get_status(pipeline, 2, statuses), 1);
  pex_time times[3];
  // All bits are set so that the zeros expected in times[2], which has no child, can only come
  // from pex_get_times.
  memset(times, 0xff, sizeof times);
  ASSERT_EQ(pex_get_times(pipeline, 3, times), 1);
  double busy_time = times[0].user_seconds + times[0].user_microseconds / 1e6 +
                     times[0].system_seconds + times[0].system_microseconds / 1e6;
  EXPECT_GT(busy_time, 0.01);
  // Whole seconds are counted in the other field, so the microseconds stay below one million.
  EXPECT_LT(times[0].user_microseconds, 1000000u);
  EXPECT_EQ(times[2].user_seconds, 0u);
  EXPECT_EQ(times[2].user_microseconds, 0u);
  EXPECT_EQ(times[2].system_seconds, 0u);
  EXPECT_EQ(times[2].system_microseconds, 0u);
  pex_destroy(pipeline);

  // Without the flag there are no times.
  pipeline = pex_create(0, "pex_test", nullptr);
  ASSERT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH, "true",
                            const_cast<char *const *>(idle), nullptr, nullptr, &error),
            nullptr);
  ASSERT_EQ(pex_get_status(pipeline, 1, statuses), 1);
  // The flag is tested before anything else, so the call fails although the child was waited for
  // without trouble.
  EXPECT_EQ(pex_get_times(pipeline, 1, times), 0);
  pex_destroy(pipeline);
}

TEST_F(Pex, TempFileNames) {
  pex_pipeline *pipeline = pex_create(0, "pex_test", nullptr);
  const char *given = "given.o";
  // This compares addresses: the caller's own pointer has to come back, not a copy, because
  // pex_run_command decides by it whether to free the name.
  EXPECT_EQ(pex_temp_file_name(pipeline, 0, given), given);
  pex_destroy(pipeline);

  // A base that already ends in the six X characters gets no more.
  std::string base = path("tXXXXXX");
  pipeline = pex_create(0, "pex_test", base.c_str());
  char *name = pex_temp_file_name(pipeline, 0, nullptr);
  ASSERT_NE(name, nullptr);
  // The X characters are replaced in place, so the length does not change. A base without them
  // would grow by six.
  EXPECT_EQ(strlen(name), base.size());
  EXPECT_EQ(access(name, F_OK), 0) << "the file is created";
  free(name);
  pex_destroy(pipeline);

  std::string impossible = path("missing/t");
  // The directory does not exist, so mkstemps cannot create the file and no name is returned.
  pipeline = pex_create(0, "pex_test", impossible.c_str());
  EXPECT_EQ(pex_temp_file_name(pipeline, 0, nullptr), nullptr);
  // And a command that needs an intermediate file says so.
  const char *argv[] = {"true", nullptr};
  int error = -1;
  EXPECT_STREQ(pex_run_command(pipeline, PEX_SEARCH, "true", const_cast<char *const *>(argv),
                               nullptr, nullptr, &error),
               "could not create temporary file");
  // This step reports its text without an error number, so the 0 stored at the start of
  // pex_run_command remains.
  EXPECT_EQ(error, 0);
  pex_destroy(pipeline);
}

TEST_F(Pex, ReadAllOfFile) {
  FILE *empty = tmpfile();
  // The first read returns 0 bytes with the end mark set, which gives a vector of length 0 and not
  // a null pointer.
  byte_vector *vector = read_all_of_file(empty);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->length, 0u);
  free_byte_vector(vector);
  fclose(empty);

  FILE *large = tmpfile();
  std::string contents;
  // The text has 20 + 270 + 3600 + 10000 = 13890 bytes for numbers of one to four digits with
  // their commas. Reading it takes three full blocks of 4096 and one of 1602, with the buffer
  // growing to 16384.
  for (int i = 0; i < 3000; ++i)
    contents += std::to_string(i) + ",";
  fwrite(contents.data(), 1, contents.size(), large);
  rewind(large);
  vector = read_all_of_file(large);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(std::string(vector->bytes, vector->length), contents);
  free_byte_vector(vector);
  fclose(large);

  // A stream that cannot be read is an error, not an empty result.
  FILE *unreadable = fopen(path("w").c_str(), "w");
  // Reading a stream opened only for writing sets its error mark, which read_all_of_file tests
  // before the end mark.
  EXPECT_EQ(read_all_of_file(unreadable), nullptr);
  fclose(unreadable);
}

}  // namespace

// A first command that reads a file the caller writes, and a caller that
// reads what the commands wrote, with no pipes: both files go with the
// pipeline.
TEST_F(Pex, InputFileAndOutputStream) {
  // The input file and the output file are both made from this base and differ in the six
  // characters added to it.
  std::string base = path("in");
  pex_pipeline *pipeline = pex_create(0, "pex_test", base.c_str());
  FILE *input = pex_input_file(pipeline, 0, nullptr);
  ASSERT_NE(input, nullptr);
  std::string input_name = pipeline->next_input_name;
  // The text may still sit in the stream's buffer here. It is sure to be in the file once
  // pex_run_command has closed the stream.
  fputs("to upper\n", input);
  // Only one input, and only before the first command.
  errno = 0;
  EXPECT_EQ(pex_input_file(pipeline, 0, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  const char *argv[] = {"tr", "a-z", "A-Z", nullptr};
  int error;
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "tr", const_cast<char *const *>(argv), nullptr,
                            nullptr, &error),
            nullptr);
  // The field now names the file tr writes. The input file's name was dropped once it had been
  // opened, so each name is copied while it is current.
  std::string output_name = pipeline->next_input_name;
  // This waits for tr before opening the file, so the stream sees the complete output.
  FILE *output = pex_read_output(pipeline, 1);
  ASSERT_NE(output, nullptr);
  byte_vector *bytes = read_all_of_file(output);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes->bytes, bytes->length), "TO UPPER\n");
  free_byte_vector(bytes);
  errno = 0;
  // Taking the output cleared next_input_name, and next_input is 0 when no pipes are used, so
  // nothing is left to open.
  EXPECT_EQ(pex_read_output(pipeline, 1), nullptr) << "the output was already taken";
  EXPECT_EQ(errno, EINVAL);
  pex_destroy(pipeline);
  EXPECT_EQ(access(input_name.c_str(), F_OK), -1) << "the input file is removed";
  EXPECT_EQ(access(output_name.c_str(), F_OK), -1) << "the output file is removed";
}

TEST_F(Pex, OutputStreamOfAPipe) {
  // With pipes on and no PEX_LAST, the command's output stays in a pipe whose read end is in
  // next_input.
  pex_pipeline *pipeline = pex_create(PEX_USE_PIPES, "pex_test", nullptr);
  const char *argv[] = {"sh", "-c", "echo piped", nullptr};
  int error;
  EXPECT_EQ(pex_run_command(pipeline, PEX_SEARCH, "sh", const_cast<char *const *>(argv), nullptr,
                            nullptr, &error),
            nullptr);
  errno = 0;
  EXPECT_EQ(pex_input_file(pipeline, 0, nullptr), nullptr) << "a command already started";
  EXPECT_EQ(errno, EINVAL);
  // Unlike the file case this does not wait for the child. Reading to the end is enough, because
  // the parent's copy of the write end was closed when the child started.
  FILE *output = pex_read_output(pipeline, 0);
  ASSERT_NE(output, nullptr);
  byte_vector *bytes = read_all_of_file(output);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes->bytes, bytes->length), "piped\n");
  free_byte_vector(bytes);
  pex_destroy(pipeline);
}

namespace {

// Everything up to the end of descriptor FD.
std::string read_descriptor(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  // read returns 0 once the last write end is closed. A negative result also ends the loop, so an
  // error yields the text read up to then.
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, size_t(got));
  return text;
}

}  // namespace

// The last command's two streams can go into pipes that the caller reads;
// the child holds no read end of them (it would never see its reader go),
// and pex_destroy closes them.
TEST_F(Pex, OutputAndErrorIntoPipes) {
  // The child writes the link of each of its descriptors to this file, so the list does not mix
  // with the output under test.
  std::string links = path("links");
  std::string script = "printf out; printf err >&2; for fd in /proc/$$/fd/*; do readlink $fd; "
                       "done > '" + links + "'; exit 0";
  const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
  pex_pipeline *pipeline = pex_create(0, "test", nullptr);
  int error;
  ASSERT_EQ(pex_run_command(pipeline, PEX_LAST | PEX_SEARCH | PEX_STDOUT_TO_PIPE |
                                          PEX_STDERR_TO_PIPE,
                            "sh", const_cast<char *const *>(argv), nullptr, nullptr, &error),
            nullptr);
  // Above 2 means a real pipe end was stored, not the initial -1 or one of the standard
  // descriptors.
  ASSERT_GT(pipeline->stdout_pipe, 2);
  ASSERT_GT(pipeline->stderr_pipe, 2);
  std::string pipes[2];
  for (int i = 0; i < 2; ++i) {
    char link[64] = {};
    std::string fd = "/proc/self/fd/" +
                     std::to_string(i == 0 ? pipeline->stdout_pipe : pipeline->stderr_pipe);
    // Both ends of a pipe show the same link text, so the name read from the parent's end can be
    // looked up in the child's list.
    ASSERT_GT(readlink(fd.c_str(), link, sizeof link - 1), 0);
    pipes[i] = link;
  }
  // Small enough to sit in the pipes while the other is read.
  std::string out = read_descriptor(pipeline->stdout_pipe);
  // Both pipes are read before the wait. A child with more output than a pipe holds could not end
  // until someone read it.
  std::string err = read_descriptor(pipeline->stderr_pipe);
  int status;
  ASSERT_EQ(pex_get_status(pipeline, 1, &status), 1);
  pex_destroy(pipeline);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
  // Each pipe once in the child: its write end as standard output (error).
  std::string held = read_file(links);
  for (const std::string &pipe : pipes) {
    // The child printed one link per line. The search for a second match starts just past the
    // first, and a hit would mean that the child also held the read end or an unclosed original of
    // the write end.
    size_t first = held.find(pipe + "\n");
    EXPECT_NE(first, std::string::npos) << held;
    EXPECT_EQ(held.find(pipe + "\n", first + 1), std::string::npos) << held;
  }
}
