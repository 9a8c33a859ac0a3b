// velk-ar, velk-ranlib and velk-nm: the archive tools run with the LTO linker
// plugin, so that archives of LTO objects get their symbol index.
#include "artools/tool-wrapper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/alloc.h"
#include "support/argv.h"
#include "support/paths.h"
#include "support/pex.h"
#include "support/temp-file.h"

namespace {

constexpr const char *standard_exec_prefix = "/usr/lib/velk/";
constexpr const char *standard_bindir_prefix = "/usr/bin/";
constexpr const char *target_machine = "aarch64-brelt-linux-yorn";
constexpr const char *target_version = "16";
// Four levels up from PREFIX/MACHINE/VERSION/: with the standard prefix that leads from
// /usr/lib/velk/aarch64-brelt-linux-yorn/16/ to /usr/, so the tool directory built below resolves
// to /usr/aarch64-brelt-linux-yorn/bin/.
constexpr const char *tool_base_relative = "../../../../";
constexpr const char *plugin_name = "vadideduvo.so";

// The response file made for the tool; removed on every way out.
char *response_file;

// Clearing the pointer makes a second call do nothing. That is needed because tool_wrapper_main
// calls this at its end and the exit handler calls it again.
void remove_response_file() {
  if (response_file != nullptr) {
    unlink(response_file);
    free(response_file);
    response_file = nullptr;
  }
}

// exit() runs the atexit handlers, so the response file goes away on this path too. TEXT may be
// response_file itself, which the handler frees, so it is printed first.
[[noreturn]] void fail_with(const char *format, const char *text) {
  fprintf(stderr, format, text);
  exit(1);
}

// Writes the tool's arguments from "--plugin" on into the response file; each
// failure names the file and ends the program.
void write_response_file(char **arguments) {
  FILE *stream = fopen(response_file, "w");
  if (stream == nullptr)
    fail_with("Cannot open temporary file %s\n", response_file);
  if (write_argv_file(arguments, stream) != 0) {
    fclose(stream);
    fail_with("Cannot write to temporary file %s\n", response_file);
  }
  // The stream is buffered, so a full disk may show up first when fclose flushes; going on would
  // hand the tool a cut-off argument list.
  if (fclose(stream) != 0)
    fail_with("Cannot close temporary file %s\n", response_file);
}

}  // namespace

void search_dirs_add(search_dir_list *list, const char *prefix, bool at_head) {
  // A zero-initialised list is a valid empty one: the first add makes room for 8 pointers, the
  // ninth for 16.
  if (list->count == list->capacity) {
    list->capacity = list->capacity == 0 ? 8 : list->capacity * 2;
    list->dirs = static_cast<char **>(checked_realloc(list->dirs, list->capacity * sizeof(char *)));
  }
  // The list owns this copy, so callers may free PREFIX after the call, as the ones below do.
  char *copy = checked_strdup(prefix);
  if (at_head) {
    memmove(list->dirs + 1, list->dirs, list->count * sizeof(char *));
    list->dirs[0] = copy;
  } else {
    list->dirs[list->count] = copy;
  }
  ++list->count;
  size_t length = strlen(prefix);
  if (length > list->longest)
    list->longest = length;
}

void search_dirs_from_path(const char *text, search_dir_list *list) {
  // The loop ends after the element with no colon behind it: "/bin::/usr/bin/" gives "/bin/", "./"
  // and "/usr/bin/", and an empty TEXT still gives one "./".
  for (const char *element = text;;) {
    const char *end = strchr(element, ':');
    size_t length = end != nullptr ? size_t(end - element) : strlen(element);
    char *prefix;
    if (length == 0)
      prefix = checked_strdup("./");
    else if (element[length - 1] == '/')
      prefix = copy_counted_string(element, length);
    else {
      prefix = static_cast<char *>(checked_malloc(length + 2));
      memcpy(prefix, element, length);
      prefix[length] = '/';
      prefix[length + 1] = '\0';
    }
    search_dirs_add(list, prefix, false);
    free(prefix);
    if (end == nullptr)
      break;
    element = end + 1;
  }
}

bool is_usable_file(const char *path, int mode) {
  struct stat st;
  // stat follows symbolic links, so a link to a tool counts as its target and a dangling link
  // fails.
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && access(path, mode) == 0;
}

char *find_in_search_dirs(const search_dir_list *list, const char *name, int mode) {
  if (name[0] == '/')
    return is_usable_file(name, mode) ? checked_strdup(name) : nullptr;
  // The first match wins, so the order of the list is the precedence. The accepted candidate
  // passes to the caller; rejected ones are freed here.
  for (int i = 0; i < list->count; ++i) {
    char *candidate = concat_strings(list->dirs[i], name, nullptr);
    if (is_usable_file(candidate, mode))
      return candidate;
    free(candidate);
  }
  return nullptr;
}

char *signal_message(const char *tool, int status) {
  int signal_number = WTERMSIG(status);
  const char *description = strsignal(signal_number);
  const char *core = WCOREDUMP(status) ? ", core dumped" : "";
  // With a size of 0 snprintf just returns the length without the terminator, hence the extra byte
  // below. Both calls must keep the same format and arguments.
  int length = snprintf(nullptr, 0, "%s terminated with signal %d [%s]%s\n", tool, signal_number,
                        description, core);
  char *text = static_cast<char *>(checked_malloc(size_t(length) + 1));
  snprintf(text, size_t(length) + 1, "%s terminated with signal %d [%s]%s\n", tool, signal_number,
           description, core);
  return text;
}

int tool_wrapper_main(int argc, char **argv, const char *tool_word) {
  char *program_word = concat_strings("velk-", tool_word, nullptr);

  // Where the installation is: relative to this program when it was moved.
  const char *self = argv[0];
  // The variable is joined to the program word with no separator, so it has to end in '/' to name
  // a directory: "/opt/bin/" gives "/opt/bin/velk-ar".
  if (const char *exec_prefix_env = getenv("VELK_EXEC_PREFIX"))
    self = concat_strings(exec_prefix_env, program_word, nullptr);
  char *exec_prefix = relocate_prefix(self, standard_bindir_prefix, standard_exec_prefix);
  if (exec_prefix == nullptr)
    exec_prefix = checked_strdup(standard_exec_prefix);
  char *libexec_prefix = relocate_prefix(self, standard_bindir_prefix, standard_exec_prefix);
  if (libexec_prefix == nullptr)
    libexec_prefix = checked_strdup(standard_exec_prefix);

  search_dir_list target_tool_dirs{};
  search_dir_list search_path_dirs{};
  char *tool_dir = concat_strings(exec_prefix, target_machine, "/", target_version, "/",
                                  tool_base_relative, target_machine, "/", "bin", "/", nullptr);
  search_dirs_add(&target_tool_dirs, tool_dir, false);
  char *libexec_dir =
      concat_strings(libexec_prefix, target_machine, "/", target_version, "/", nullptr);
  search_dirs_add(&target_tool_dirs, libexec_dir, false);
  if (const char *path = getenv("PATH"))
    search_dirs_from_path(path, &search_path_dirs);

  // Our own arguments: argv[0] and the rest, with a leading -B taken out.  A
  // -B further on belongs to the tool (nm has one of its own).
  char **args = static_cast<char **>(checked_malloc((argc + 1) * sizeof(char *)));
  int nargs = 0;
  args[nargs++] = argv[0];
  int first_tool_arg = 1;
  // The directory may be attached or be the next argument: "-B/opt" and "-B /opt" both end up as
  // the prefix "/opt/", and first_tool_arg skips one or two words accordingly.
  if (argc > 1 && strncmp(argv[1], "-B", 2) == 0) {
    const char *dir = argv[1] + 2;
    first_tool_arg = 2;
    if (*dir == '\0') {
      if (argc < 3) {
        fputs("Usage: velk-ar [-B prefix] ar arguments ...\n", stderr);
        return 1;
      }
      dir = argv[2];
      first_tool_arg = 3;
    }
    // An empty directory stays empty instead of turning into "/", so names are then looked up in
    // the current directory.
    size_t length = strlen(dir);
    char *prefix = length > 0 && dir[length - 1] != '/' ? concat_strings(dir, "/", nullptr)
                                                        : checked_strdup(dir);
    search_dirs_add(&search_path_dirs, prefix, true);
    search_dirs_add(&target_tool_dirs, prefix, true);
    free(prefix);
  }
  for (int i = first_tool_arg; i < argc; ++i)
    args[nargs++] = argv[i];
  args[nargs] = nullptr;

  // The plugin is loaded rather than executed, so read permission is what counts, and PATH is not
  // searched for it. The tool below does fall back to PATH.
  char *plugin = find_in_search_dirs(&target_tool_dirs, plugin_name, R_OK);
  if (plugin == nullptr) {
    fprintf(stderr, "%s: Cannot find plugin '%s'\n", argv[0], plugin_name);
    return 1;
  }
  char *tool = find_in_search_dirs(&target_tool_dirs, tool_word, X_OK);
  if (tool == nullptr)
    tool = find_in_search_dirs(&search_path_dirs, tool_word, X_OK);
  if (tool == nullptr) {
    fprintf(stderr, "%s: Cannot find binary '%s'\n", argv[0], tool_word);
    return 1;
  }

  // Kept to tell by the pointer whether expansion replaced the vector. If it did, the tool gets
  // its arguments through a response file too, as the expanded list may exceed what a command line
  // can hold.
  char **given = args;
  expand_response_files(&nargs, &args);
  if (args != given) {
    // Registered before the file is made, so that every later exit() removes it; until then the
    // handler finds a null pointer.
    atexit(remove_response_file);
    response_file = create_temp_file(nullptr);
  }

  // The operation letters of ar may come without their dash.
  if (strcmp(tool_word, "ar") == 0 && nargs > 1 && args[1][0] != '-')
    args[1] = concat_strings("-", args[1], nullptr);

  // The nargs - 1 arguments after argv[0], plus the tool, "--plugin", the plugin and the final
  // null. With nargs 3 that is 2 + 4 = 6 slots.
  char **command = static_cast<char **>(checked_malloc((nargs + 3) * sizeof(char *)));
  int ncommand = 0;
  command[ncommand++] = tool;
  command[ncommand++] = const_cast<char *>("--plugin");
  command[ncommand++] = plugin;
  for (int i = 1; i < nargs; ++i)
    command[ncommand++] = args[i];
  command[ncommand] = nullptr;

  if (response_file != nullptr) {
    // The file must be written before the next two lines overwrite "--plugin" and the plugin path.
    // The tool's own path stays out of it, and the command shrinks to TOOL @FILE.
    write_response_file(command + 1);
    command[1] = concat_strings("@", response_file, nullptr);
    command[2] = nullptr;
  }

  char *pipeline_name = concat_strings("velk-", tool, nullptr);
  pex_pipeline *pipeline = pex_create(0, pipeline_name, nullptr);
  int flags = PEX_LAST | (strchr(tool, '/') == nullptr ? PEX_SEARCH : 0);
  int error;
  int status = 0;
  int result;
  // A null step means the tool was started. A failed start and a failed wait share one report;
  // STATUS is decoded just when both succeeded.
  const char *step = pex_run_command(pipeline, flags, tool, command, nullptr, nullptr, &error);
  if (step == nullptr && !pex_get_status(pipeline, 1, &status))
    step = "pex_get_status failed";
  if (step != nullptr) {
    fprintf(stderr, "Error running %s: %s\n", tool, step);
    result = 1;
  } else if (WIFSIGNALED(status)) {
    char *message = signal_message(tool, status);
    fputs(message, stderr);
    free(message);
    result = 1;
  } else if (WIFEXITED(status)) {
    result = WEXITSTATUS(status);
  } else {
    result = 1;
  }
  pex_destroy(pipeline);

  remove_response_file();
  return result;
}
