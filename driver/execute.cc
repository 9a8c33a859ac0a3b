// Command execution.
#include "driver/execute.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/exit.h"
#include "driver/report-bug.h"
#include "driver/search-paths.h"
#include "driver/spec-interp.h"
#include "driver/switches.h"
#include "driver/temp-queues.h"
#include "support/alloc.h"
#include "options/options.h"
#include "support/pex.h"

int32_t execution_count;
const char *last_temp_file_name;

namespace {

// -v, also set by -###.
bool verbose() { return verbose_requested() || echo_only_level > 0; }

struct command {
  const char *prog;     // the program as the spec named it
  char **argv;          // into the shared vector; argv[0] may be a full name
  bool replaced = false;
};

bool plain_echo_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/';
}

// Appends WORD to TEXT in double quotes, with a backslash before '"', '\\'
// and '$'.
void append_quoted(std::string &text, const char *word) {
  text += '"';
  for (const char *p = word; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\' || *p == '$')
      text += '\\';
    text += *p;
  }
  text += '"';
}

// The commands are built as one text and written with one call: standard
// error is unbuffered, and a write per word (or per character of a quoted
// one) made -### cost a system call for every few bytes. Whatever was
// written to standard error before stays before them.
void echo_commands(const std::vector<command> &commands) {
  std::string text;
  if (help_requested)
    text += '\n';
  for (size_t i = 0; i < commands.size(); ++i) {
    for (char **arg = commands[i].argv; *arg != nullptr; ++arg) {
      const char *word = *arg;
      text += ' ';
      if (*word == '\0') {
        text += "\"\"";
        continue;
      }
      bool plain = true;
      if ((echo_only_level > 0))
        for (const char *p = word; *p != '\0' && plain; ++p)
          plain = plain_echo_char(*p);
      if (plain)
        text += word;
      else
        append_quoted(text, word);
    }
    if (i + 1 < commands.size())
      text += " |";
    text += '\n';
  }
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

bool needs_time_quotes(const char *text) {
  for (const char *p = text; *p != '\0'; ++p)
    if (*p == '"' || *p == '\\' || *p == '$' || isspace(static_cast<unsigned char>(*p)))
      return true;
  return false;
}

void report_time(const command &cmd, const pex_time &time) {
  double user = double(time.user_seconds) + double(time.user_microseconds) / 1e6;
  double system = double(time.system_seconds) + double(time.system_microseconds) / 1e6;
  if (user + system == 0)
    return;
  if (report_times_file != nullptr) {
    FILE *stream = report_times_file;
    fprintf(stream, "%g %g", user, system);
    fprintf(stream, " %s", cmd.prog);
    for (char **arg = cmd.argv + 1; *arg != nullptr; ++arg) {
      fputc(' ', stream);
      if (needs_time_quotes(*arg)) {
        std::string quoted;
        append_quoted(quoted, *arg);
        fputs(quoted.c_str(), stream);
      } else
        fputs(*arg, stream);
    }
    fputc('\n', stream);
  } else {
    fprintf(stderr, "# %s %.2f %.2f\n", cmd.prog, user, system);
  }
}

bool is_crash_reproducible(const command &cmd) {
  const char *slash = strrchr(cmd.argv[0], '/');
  if (slash == nullptr)
    return false;
  const char *base = slash + 1;
  for (const char *name : {"trelc", "trelobjc", "trelobjcxx", "trelm2"})
    if (strncmp(base, name, strlen(name)) == 0)
      return true;
  return false;
}

// The words of the last wrapper inserted; the vector points into them until
// the next command is built.
char *wrapper_words;
// The text of the last LINKWRAP_VELK_OPTIONS export, which the environment
// holds until the next export replaces it.
char *exported_options;

}  // namespace

const char *run_recorded_command(pex_pipeline *pipeline, int flags, const char *program,
                                 char *const *argv, const char *out_name, const char *err_name,
                                 int *error) {
  termination_signals_held held;
  int started = pipeline->child_count;
  const char *step = pex_run_command(pipeline, flags, program, argv, out_name, err_name, error);
  if (step == nullptr && pipeline->child_count > started)
    note_running_child(pipeline->children[started]);
  return step;
}

void insert_wrapper(const char *wrapper) {
  // Count the words: leading commas are skipped, a run of commas separates
  // like one, a comma at the end gives an empty last word.
  const char *p = wrapper;
  while (*p == ',')
    ++p;
  int count = 1;
  for (const char *q = p; *q != '\0'; ++q)
    if (*q == ',' && q[1] != ',')
      ++count;

  std::vector<const char *> words;
  free(wrapper_words);
  char *copy = wrapper_words = checked_strdup(p);
  char *start = copy;
  for (char *q = copy;; ++q) {
    if (*q == ',' || *q == '\0') {
      bool end = *q == '\0';
      *q = '\0';
      words.push_back(start);
      if (end)
        break;
      while (q[1] == ',')
        ++q;
      start = q + 1;
    }
  }
  velk_assert(int(words.size()) == count);
  spec_args.argv.insert(spec_args.argv.begin(), words.begin(), words.end());
}

int execute() {
  velk_assert(spec_function_depth == 0);

  if (current_options.opt_wrapper != nullptr) {
    if (char *full = find_in_search_path(&exec_search_path, spec_args.argv[0], X_OK, false))
      spec_args.argv[0] = full;
    insert_wrapper(current_options.opt_wrapper);
  }

  // One vector, cut into commands at every "|".
  std::vector<char *> args(spec_args.argv.size() + 1);
  for (size_t i = 0; i < spec_args.argv.size(); ++i)
    args[i] = const_cast<char *>(spec_args.argv[i]);
  args.back() = nullptr;
  std::vector<command> commands;
  commands.push_back({args[0], args.data()});
  for (size_t i = 0; args[i] != nullptr; ++i) {
    if (strcmp(args[i], "|") == 0) {
      args[i] = nullptr;
      commands.push_back({args[i + 1], &args[i + 1]});
    }
  }

  // A "|" first, last (with -pipe) or next to another leaves a command with
  // no program; only a user's spec can say that.
  for (const command &cmd : commands)
    if (cmd.argv[0] == nullptr)
      fatal_error(UNKNOWN_LOCATION, "spec produced an empty command in a pipeline");

  char *first_full_name = nullptr;
  for (size_t i = current_options.opt_wrapper != nullptr ? 1 : 0; i < commands.size(); ++i) {
    if (commands[i].prog == nullptr)
      continue;
    if (char *full = find_in_search_path(&exec_search_path, commands[i].prog, X_OK, false)) {
      commands[i].argv[0] = full;
      commands[i].replaced = true;
      if (i == 0)
        first_full_name = full;
    }
  }

  if (verbose()) {
    echo_commands(commands);
    if ((echo_only_level > 0)) {
      ++execution_count;
      free(first_full_name);
      return 0;
    }
  }

  bool timing = (current_options.opt_time != 0) || report_times_file != nullptr;
  pex_pipeline *pipeline =
      pex_create(((current_options.opt_pipe != 0) ? PEX_USE_PIPES : 0) | (timing ? PEX_RECORD_TIMES : 0),
                 program_name, last_temp_file_name);
  // The termination handler passes a signal on to these children.
  std::vector<pid_t> running(commands.size());
  track_running_children(running.data());
  // Without pipes, each command but the last writes a file that the next one
  // reads.  It is made here and queued for deletion before a signal can
  // come, so that the handler removes it as it does every temporary file.
  std::vector<char *> intermediates;
  bool use_pipes = (pipeline->flags & PEX_USE_PIPES) != 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const command &cmd = commands[i];
    bool last = i + 1 == commands.size();
    char *intermediate = nullptr;
    if (!last && !use_pipes) {
      termination_signals_held held;
      intermediate = pex_temp_file_name(pipeline, 0, nullptr);
      if (intermediate != nullptr) {
        queue_temp_file(intermediate, true, false);
        intermediates.push_back(intermediate);
      }
    }
    int error_number;
    const char *step =
        run_recorded_command(pipeline, (last ? PEX_LAST : 0) | (cmd.replaced ? 0 : PEX_SEARCH),
                             cmd.argv[0], cmd.argv, intermediate, nullptr, &error_number);
    if (step != nullptr) {
      forget_running_children();
      pex_destroy(pipeline);
      if (error_number != 0) {
        errno = error_number;
        fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", cmd.argv[0], step);
      }
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", cmd.argv[0], step);
    }
  }
  ++execution_count;

  std::vector<int> statuses(commands.size());
  bool have_statuses = pex_get_status(pipeline, int(commands.size()), statuses.data());
  forget_running_children();
  if (!have_statuses)
    fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  std::vector<pex_time> times;
  if (timing) {
    times.resize(commands.size());
    if (!pex_get_times(pipeline, int(commands.size()), times.data()))
      fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
  }
  pex_destroy(pipeline);
  for (char *name : intermediates)
    free(name);

  int result = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const command &cmd = commands[i];
    int status = statuses[i];
    if (WIFSIGNALED(status)) {
      int signal_number = WTERMSIG(status);
      switch (signal_number) {
      case SIGINT:
      case SIGQUIT:
      case SIGKILL:
      case SIGTERM:
        fatal_error(UNKNOWN_LOCATION, "%s signal terminated program %s",
                    strsignal(signal_number), cmd.prog);
      case SIGPIPE:
        // The reader went away: the child that failed first reports it.
        if (signal_count > 0 || greatest_child_status > 0) {
          ++signal_count;
          result = -1;
        }
        break;
      default:
        internal_error_no_backtrace("%s signal terminated program %s", strsignal(signal_number),
                                    cmd.prog);
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      int exit_status = WEXITSTATUS(status);
      if ((current_options.flag_report_bug != 0) && exit_status == 4 && i == 0 && is_crash_reproducible(cmd))
        reproduce_crash(cmd.argv);
      if (exit_status > greatest_child_status)
        greatest_child_status = exit_status;
      result = -1;
    }
    if (timing)
      report_time(cmd, times[i]);
  }

  free(first_full_name);
  return result;
}

void export_option_list() {
  std::string text = "LINKWRAP_VELK_OPTIONS=";
  auto append_quoted = [&text](const char *word) {
    for (const char *p = word; *p != '\0'; ++p) {
      if (*p == '\'')
        text += "'\\''";
      else
        text += *p;
    }
  };
  for (int32_t i = 0; i < switches.count; ++i) {
    const switch_entry &sw = switches.entries[i];
    if (i != 0)
      text += ' ';
    if ((sw.live_flags & SWITCH_IGNORE) != 0 && (sw.live_flags & SWITCH_KEEP_FOR_EXPORT) == 0)
      continue;
    text += "'-";
    append_quoted(sw.option_text);
    text += '\'';
    if (sw.switch_args != nullptr)
      for (const char **arg = sw.switch_args; *arg != nullptr; ++arg) {
        text += " '";
        append_quoted(*arg);
        text += '\'';
      }
  }
  if (const char *dump_dir = dump_directory) {
    if (text.size() > strlen("LINKWRAP_VELK_OPTIONS="))
      text += ' ';
    text += "'-dumpdir' '";
    append_quoted(dump_dir);
    text += '\'';
  }
  char *previous = exported_options;
  exported_options = checked_strdup(text.c_str());
  env.xput(exported_options);
  free(previous);
}
