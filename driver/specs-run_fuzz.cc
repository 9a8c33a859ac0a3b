// Fuzzes the spec interpreter with whole user specs files: each input is a
// specs file that a driver run reads with -specs= and expands under -###, so
// that every spec the run reaches is interpreted but no command is started.
// A run must end in an orderly way (any exit status, never a sanitizer report,
// a signal or a hang) and must leave no temporary file behind.
//
// A run ends its process, and the driver keeps its tables until then, so each
// input runs in a child process. The child hands its coverage counters back
// through shared memory when it exits, so that the fuzzer still steers by
// what the driver did.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "driver/lang-hook.h"
#include "driver/main.h"
#include "support/scratch.h"

namespace {

// The coverage counters of the instrumented code (one region: the program
// is linked statically), as the instrumentation registers them with the
// fuzzer; the link wraps the registration to learn where they are.
uint8_t *counters_start;
uint8_t *counters_stop;

} // namespace

extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop) {
  if (!counters_start || start < counters_start)
    counters_start = start;
  if (stop > counters_stop)
    counters_stop = stop;
  __real___sanitizer_cov_8bit_counters_init(start, stop);
}

namespace {

std::string work_dir;  // the working directory of the runs
std::string temp_dir;          // their TMPDIR, empty after every run
uint8_t *shared_counters;      // where a child leaves its counters
size_t counter_bytes;

// The command lines a run may have, chosen by the input's first byte.
const char *const variants[][6] = {
    {"-c", "x.c", nullptr},
    {"x.c", "-o", "a.out", nullptr},
    {"-S", "x.c", "y.cc", nullptr},
    {"-E", "x.c", nullptr},
    {"-pipe", "-c", "x.c", nullptr},
    {"-save-temps", "-c", "x.c", nullptr},
    {"-c", "x.c", "y.cc", nullptr},
    {"x.c", "z.o", "-lm", nullptr},
};
constexpr size_t variant_count = sizeof variants / sizeof *variants;

void write_file(const std::string &name, const void *data, size_t size) {
  FILE *file = fopen(name.c_str(), "wb");
  if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
    abort();
}

// The working directory goes when the fuzzer ends (the runs leave nothing
// in its temporary directory, or the fuzzer has already stopped).
void remove_scratch() {
  for (const char *name : {"x.c", "y.cc", "z.o", "fuzz.specs", "run.log"})
    unlink((work_dir + "/" + name).c_str());
  rmdir(temp_dir.c_str());
  rmdir(work_dir.c_str());
}

void set_up() {
  std::string templ = scratch::pattern("fuzz-specs-run");
  if (!mkdtemp(templ.data()))
    abort();
  work_dir = templ;
  temp_dir = work_dir + "/tmp";
  if (mkdir(temp_dir.c_str(), 0700) != 0)
    abort();
  write_file(work_dir + "/x.c", "int x;\n", 7);
  write_file(work_dir + "/y.cc", "int y;\n", 7);
  write_file(work_dir + "/z.o", "", 0);
  atexit(remove_scratch);
  if (counters_start && counters_stop > counters_start)
    counter_bytes = counters_stop - counters_start;
  if (counter_bytes) {
    void *map = mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                     -1, 0);
    if (map == MAP_FAILED)
      abort();
    shared_counters = static_cast<uint8_t *>(map);
  }
}

// The last exit handler of a child (registered before the driver's own):
// hands the counters back and ends without the fuzzer's handlers, which
// would report the exit as a failure of the target.
void child_exit() {
  if (counter_bytes)
    memcpy(shared_counters, counters_start, counter_bytes);
  _exit(0);
}

// A sanitizer report in the child: a status the parent cannot mistake.
void child_died() { _exit(99); }

[[noreturn]] void run_child(const std::string &specs, size_t variant) {
  if (chdir(work_dir.c_str()) != 0)
    _exit(98);
  int null_in = open("/dev/null", O_RDONLY);
  int null_out = open("/dev/null", O_WRONLY);
  int log = open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (null_in < 0 || null_out < 0 || log < 0)
    _exit(98);
  dup2(null_in, 0);
  dup2(null_out, 1);
  dup2(log, 2);
  setenv("TMPDIR", temp_dir.c_str(), 1);
  unsetenv("COMPILER_PATH");
  unsetenv("LIBRARY_PATH");
  unsetenv("VELK_EXEC_PREFIX");
  __sanitizer_set_death_callback(child_died);
  atexit(child_exit);
  // No run of specs may take this long; SIGALRM ends the child as a hang.
  alarm(20);

  std::string specs_option = "-specs=" + specs;
  const char *argv[12] = {"velk", specs_option.c_str(), "-###"};
  int argc = 3;
  for (const char *const *word = variants[variant]; *word; word++)
    argv[argc++] = *word;
  argv[argc] = nullptr;
  language_hook = {lang_specific_driver, lang_specific_before_link, &added_libraries};
  exit(run_driver(argc, const_cast<char **>(argv)));
}

// The child's messages, for the report of a failed run.
void show_log() {
  std::string name = work_dir + "/run.log";
  if (FILE *file = fopen(name.c_str(), "r")) {
    int c;
    while ((c = fgetc(file)) != EOF)
      fputc(c, stderr);
    fclose(file);
  }
}

// The names left in the temporary directory, removing them.
std::string leftover_files() {
  std::string left;
  DIR *dir = opendir(temp_dir.c_str());
  if (!dir)
    abort();
  while (struct dirent *entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    left += ' ';
    left += entry->d_name;
    unlink((temp_dir + "/" + entry->d_name).c_str());
  }
  closedir(dir);
  return left;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  if (work_dir.empty())
    set_up();
  size_t variant = data[0] % variant_count;
  std::string specs = work_dir + "/fuzz.specs";
  write_file(specs, data + 1, size - 1);

  pid_t pid = fork();
  if (pid < 0)
    abort();
  if (pid == 0)
    run_child(specs, variant);
  int status;
  pid_t waited;
  do
    waited = waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (waited != pid)
    abort();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    show_log();
    if (WIFSIGNALED(status))
      fprintf(stderr, "driver run killed by signal %d\n", WTERMSIG(status));
    else
      fprintf(stderr, "driver run failed with status %d\n", WEXITSTATUS(status));
    abort();
  }
  if (counter_bytes)
    memcpy(counters_start, shared_counters, counter_bytes);
  std::string left = leftover_files();
  if (!left.empty()) {
    show_log();
    fprintf(stderr, "temporary files left behind:%s\n", left.c_str());
    abort();
  }
  return 0;
}
