// run_driver: start-up, the environment for the children, the informational
// answers, the combine pass, the input loop, linking and clean-up.
#include "driver/main.h"

#include <fcntl.h>
#include <libintl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/command-line.h"
#include "driver/compilers.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/exit.h"
#include "driver/info.h"
#include "driver/link.h"
#include "driver/multilib.h"
#include "driver/search-paths.h"
#include "driver/spec-functions.h"
#include "driver/spec-interp.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "driver/temp-queues.h"
#include "support/alloc.h"
#include "options/decode.h"
#include "options/options.h"
#include "options/suggest.h"
#include "options/urls.h"
#include "support/argv.h"

bool response_files_expanded;
compilation_state compilation;
const char **&output_files = compilation.output_files;
char *&explicit_link_inputs = compilation.explicit_link_inputs;
bool &inputs_combinable = compilation.inputs_combinable;
int32_t &current_input_index = compilation.current_input_index;

namespace {

constexpr rlim_t wanted_stack_limit = 64 * 1024 * 1024;

// Ignores SIGNAL and installs the termination handler, unless the signal was
// already ignored when the driver started (a background job keeps ignoring
// it).
void install_termination_handler(int signal_number) {
  if (signal(signal_number, SIG_IGN) != SIG_IGN)
    signal(signal_number, handle_termination_signal);
}

void raise_stack_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur >= wanted_stack_limit)
    return;
  if (limit.rlim_max == RLIM_INFINITY)
    limit.rlim_cur = wanted_stack_limit;
  else if (limit.rlim_max > limit.rlim_cur)
    limit.rlim_cur = limit.rlim_max < wanted_stack_limit ? limit.rlim_max : wanted_stack_limit;
  else
    return;
  setrlimit(RLIMIT_STACK, &limit);
}

// NAME=VALUE for the environment; the text is handed to the environment for
// the rest of the process and never freed.
void export_variable(const char *name, const char *value) {
  env.xput(concat_strings(name, "=", value, nullptr));
}

// Each text in single quotes, separated by one blank; a single quote inside
// a text is written as '\'' so that the text reaches the tool intact.
void export_assembler_options() {
  if (assembler_option_list.empty())
    return;
  std::string value;
  for (size_t i = 0; i < assembler_option_list.size(); i++) {
    if (i)
      value += ' ';
    value += '\'';
    for (const char *p = assembler_option_list[i]; *p; p++) {
      if (*p == '\'')
        value += "'\\''";
      else
        value += *p;
    }
    value += '\'';
  }
  export_variable("LINKWRAP_AS_OPTIONS", value.c_str());
}

void export_lto_run() {
  if (compile_only_given)
    return;
  char *found = find_in_search_path(&exec_search_path, "lto-run", X_OK, false);
  if (!found)
    return;
  std::string escaped;
  for (const char *p = found; *p; p++) {
    if (*p == ' ' || *p == '\t')
      escaped += '\\';
    escaped += *p;
  }
  free(found);
  char *text = copy_counted_string(escaped.data(), escaped.size());
  set_static_spec(&lto_run_spec, text, true);
  export_variable("LINKWRAP_LTO_RUN", text);
}

void export_offload_targets() {
  if (offload_target_list && *offload_target_list)
    export_variable("OFFLOAD_TARGET_NAMES", offload_target_list);
  free(offload_target_list);
  offload_target_list = nullptr;
}

// Built on the first unknown switch.
option_suggester *suggester;

void report_unvalidated_switches() {
  for (int32_t i = 0; i < switches.count; i++) {
    const switch_entry &entry = switches.entries[i];
    if (entry.is_validated)
      continue;
    if (!suggester)
      suggester = new option_suggester();
    if (const char *hint = suggest_option(suggester, entry.option_text))
      error("unrecognized command-line option %<-%s%>; did you mean %<-%s%>?",
            entry.option_text, hint);
    else
      error("unrecognized command-line option %<-%s%>", entry.option_text);
  }
}

informational_request informational_request_from_options() {
  const options_struct &o = current_options;
  return {o.opt_print_search_dirs != 0,      o.opt_print_autofdo_velkcov_version != 0,
          o.opt_print_file_name,             o.opt_print_prog_name,
          o.opt_print_multi_lib != 0,        o.opt_print_multi_directory != 0,
          o.opt_print_multiarch != 0,        o.opt_print_sysroot != 0,
          o.opt_print_multi_os_directory != 0, o.opt_print_sysroot_headers_suffix != 0};
}

bool is_language_input(const input_file &input) {
  return input.language_name && input.language_name[0] != '*';
}

} // namespace

bool compare_debug_dump_files(const char *input_name, const char *first, const char *second) {
  const char *names[2] = {first, second};
  struct stat status[2];
  for (int i = 0; i < 2; i++) {
    if (stat(names[i], &status[i]) != 0 || !S_ISREG(status[i].st_mode)) {
      error("%s: could not determine length of compare-debug file %s", input_name, names[i]);
      return false;
    }
  }
  if (status[0].st_size != status[1].st_size) {
    error("%s: %<-fcompare-debug%> failure (length)", input_name);
    return false;
  }
  size_t length = static_cast<size_t>(status[0].st_size);
  int fds[2] = {-1, -1};
  void *maps[2] = {MAP_FAILED, MAP_FAILED};
  bool equal = true, opened = true;
  for (int i = 0; i < 2 && opened; i++) {
    fds[i] = open(names[i], O_RDONLY);
    if (fds[i] < 0) {
      error("%s: could not open compare-debug file %s", input_name, names[i]);
      opened = false;
      equal = false;
    } else if (length > 0) {
      maps[i] = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fds[i], 0);
    }
  }
  if (opened && maps[0] != MAP_FAILED && maps[1] != MAP_FAILED) {
    if (memcmp(maps[0], maps[1], length) != 0) {
      error("%s: %<-fcompare-debug%> failure", input_name);
      equal = false;
    }
  } else if (opened) {
    // An empty file cannot be mapped: compare through buffered streams.
    FILE *streams[2] = {nullptr, nullptr};
    for (int i = 0; i < 2 && equal; i++) {
      streams[i] = fopen(names[i], "r");
      if (!streams[i]) {
        error("%s: could not open compare-debug file %s", input_name, names[i]);
        equal = false;
      }
    }
    if (equal) {
      for (;;) {
        int a = getc(streams[0]), b = getc(streams[1]);
        if (a != b) {
          error("%s: %<-fcompare-debug%> failure", input_name);
          equal = false;
          break;
        }
        if (a == EOF)
          break;
      }
    }
    for (FILE *stream : streams)
      if (stream)
        fclose(stream);
  }
  for (int i = 0; i < 2; i++) {
    if (maps[i] != MAP_FAILED)
      munmap(maps[i], length);
    if (fds[i] >= 0)
      close(fds[i]);
  }
  return equal;
}

namespace {

void free_compare_debug_dump_names() {
  for (char *&name : compare_debug_dump_names) {
    free(name);
    name = nullptr;
  }
}

// Runs the spec of one input, and under -fcompare-debug its second
// compilation and the comparison of the two dumps. True on success.
bool run_input_spec(const input_file &input, const compiler_entry &row) {
  if (compare_debug_mode)
    free_compare_debug_dump_names();
  bool failed = run_spec(row.spec) < 0;
  if (!failed && compare_debug_mode && compare_debug_dump_names[0]) {
    if (verbose_requested())
      inform(UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");
    compare_debug_mode = -compare_debug_mode;
    switch_table first = switches;
    switches = compare_debug_second_switches;
    int second_result = run_spec(row.spec);
    switches = first;
    compare_debug_mode = -compare_debug_mode;
    if (second_result < 0) {
      error("during %<-fcompare-debug%> recompilation");
      failed = true;
    } else {
      velk_assert_named(compare_debug_dump_names[1] &&
                            strcmp(compare_debug_dump_names[0], compare_debug_dump_names[1]) != 0,
                        "do_spec_on_infiles");
      if (verbose_requested())
        inform(UNKNOWN_LOCATION, "comparing final insns dumps");
      if (!compare_debug_dump_files(input.file_name, compare_debug_dump_names[0],
                              compare_debug_dump_names[1]))
        failed = true;
    }
    free_compare_debug_dump_names();
  }
  return !failed;
}

} // namespace

namespace {

// Start-up, in order: the program name, response files, the decoded command
// line, the standard streams, locale and quotes, diagnostics, the exit-time
// deletion, the termination handlers, the stack limit, the argument vectors,
// the multilib strings, and the specs (with process_command).
void start_up(int &argc, char **&argv, decoded_option **decoded_options,
              unsigned int *decoded_options_count) {
  env.remember_old_values = false;
  env.trace_calls = false;

  const char *base = argv[0] + strlen(argv[0]);
  while (base != argv[0] && base[-1] != '/')
    base--;
  program_name = base;
  set_alloc_program_name(program_name);

  char **original_argv = argv;
  expand_response_files(&argc, &argv);
  if (argv != original_argv)
    response_files_expanded = true;

  velk::obstack_begin(&options_obstack, 65536);
  init_options_struct();
  decode_cmdline_options(static_cast<unsigned>(argc), const_cast<const char **>(argv),
                         decoded_options, decoded_options_count);

  __fsetlocking(stdin, FSETLOCKING_BYCALLER);
  __fsetlocking(stdout, FSETLOCKING_BYCALLER);
  __fsetlocking(stderr, FSETLOCKING_BYCALLER);

  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  bindtextdomain("velk-16", "/usr/share/locale");
  textdomain("velk-16");
  init_quote_characters();

  diagnostics::global_dc->initialize();
  colorize_init(*diagnostics::global_dc, DIAGNOSTICS_COLOR_DEFAULT);
  determine_url_format(*diagnostics::global_dc, DIAGNOSTICS_URL_DEFAULT);
  diagnostics::global_dc->push_owned_urlifier(new option_urlifier(0));

  if (atexit(delete_temp_files_at_exit) != 0)
    fatal_error(UNKNOWN_LOCATION, "atexit failed");

  install_termination_handler(SIGINT);
  install_termination_handler(SIGHUP);
  install_termination_handler(SIGTERM);
  install_termination_handler(SIGPIPE);
  // Exceeding the file-size limit (ulimit -f) ends the driver as the other
  // termination signals do: the files go first.
  install_termination_handler(SIGXFSZ);
  signal(SIGCHLD, SIG_DFL);

  raise_stack_limit();

  spec_args.argv.reserve(10);
  spec_args.response_argv.reserve(10);

  assemble_multilib_strings();

  prepare_specs(*decoded_options_count, *decoded_options);
}

// The environment the children need, and the switches nothing accepted.
void export_environment(const char *program) {
  export_assembler_options();
  export_variable("LINKWRAP_VELK", program);
  export_lto_run();
  export_offload_targets();

  report_unvalidated_switches();
}

// Completions, the informational options, --help, --version and the
// configuration under -v. True when the run ends here (with status 0).
bool answer_informational_requests() {
  if (completion_prefix) {
    option_suggester completions;
    string_vec found = get_completions(&completions, completion_prefix);
    for (size_t i = 0; i < found.count; i++)
      printf("%s\n", found.items[i]);
    return true;
  }
  if (answer_informational_options(informational_request_from_options()))
    return true;
  bool verbose = verbose_requested();
  if (help_requested) {
    print_help(stdout, verbose);
    if (!verbose) {
      print_bug_report_lines(stdout);
      return true;
    }
    putchar('\n');
    fflush(stdout);
  }
  if (version_requested) {
    print_version(stdout);
    if (!verbose)
      return true;
    putchar('\n');
    fflush(stdout);
  }
  if (verbose) {
    print_configuration(stderr);
    if (inputs.count == 0)
      return true;
  }
  return false;
}

// Combine pass: chooses every input's compiler row before any command runs
// and returns the rows. Every input that produces an output of its own
// counts toward the rule on -o with several files.
std::vector<compiler_entry *> choose_compilers() {
  size_t count = static_cast<size_t>(inputs.count);
  output_files = static_cast<const char **>(checked_calloc(count + 1, sizeof(const char *)));
  explicit_link_inputs = static_cast<char *>(checked_calloc(count + 1, 1));
  inputs_combinable = output_option_given || current_options.flag_wpa != nullptr;
  int language_inputs = 0;
  const compiler_entry *last_compiler = nullptr;
  // The row of every input, looked up once: a second lookup would give
  // the same row and repeat its "language not recognized" error.
  std::vector<compiler_entry *> rows(count);
  for (size_t i = 0; i < count; i++) {
    input_file &input = inputs.entries[i];
    compiler_entry *row = rows[i] = find_compiler_for_suffix(
        input.file_name, strlen(input.file_name), input.language_name);
    if (row && !row->combinable)
      inputs_combinable = false;
    // Inputs the language hook added never count, in whatever language.
    if (input.added_by_driver) {
      input.chosen_compiler = row;
    } else if (language_inputs > 0 && row != last_compiler && is_language_input(input)) {
      input.chosen_compiler = row;
      language_inputs++;
    } else if (row) {
      language_inputs++;
      last_compiler = row;
      input.chosen_compiler = row;
    } else {
      explicit_link_inputs[i] = 1;
      input.chosen_compiler = nullptr;
    }
    input.is_compiled = 0;
    input.is_preprocessed = 0;
  }
  if (!inputs_combinable && compile_only_given && output_option_given && language_inputs >= 2)
    fatal_error(UNKNOWN_LOCATION,
                "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
  return rows;
}

// The input loop: runs the spec of every input not yet compiled, keeping or
// deleting the outputs of each as it succeeds or fails.
void compile_inputs(const std::vector<compiler_entry *> &rows) {
  for (size_t i = 0; i < rows.size(); i++) {
    input_file &input = inputs.entries[i];
    current_input_index = static_cast<int32_t>(i);
    set_current_input(input.file_name);
    if (input.is_compiled)
      continue;
    output_files[i] = input.file_name;
    current_input_compiler = rows[i];
    if (!current_input_compiler) {
      explicit_link_inputs[i] = 1;
      clear_failure_queue();
      continue;
    }
    bool succeeded;
    if (current_input_compiler->spec[0] == '#') {
      error("%s: %s compiler not installed on this system", input.file_name,
            current_input_compiler->spec + 1);
      succeeded = false;
    } else {
      succeeded = run_input_spec(input, *current_input_compiler);
      input.is_compiled = 1;
    }
    if (succeeded) {
      clear_failure_queue();
    } else {
      delete_failure_queue();
      diagnostics::global_dc->counters()[diagnostics::message_kind::error]++;
    }
  }
}

// Linking: %b and its kin name the first language input; the language's
// step before linking runs when no error was seen.
void link_inputs(const char *program) {
  for (int32_t i = 0; i < inputs.count; i++) {
    const input_file &input = inputs.entries[i];
    if (input.chosen_compiler || is_language_input(input)) {
      set_current_input(input.file_name);
      break;
    }
  }
  if (!any_error_reported()) {
    current_input_index = inputs.count;
    if (language_hook.before_link)
      language_hook.before_link();
  }
  maybe_run_linker(explicit_link_inputs, program);
}

// Clean-up after the inputs: the failure-delete files after errors, every
// temporary file, the -truncate file after success, and the --help trailer.
void clean_up() {
  if (any_error_reported())
    delete_failure_queue();
  remove_temp_files();
  if (truncate_file_name && !any_error_reported())
    (void)truncate(truncate_file_name, 0);
  if (help_requested) {
    puts(translate("\nFor bug reporting instructions, please see:"));
    printf("%s.\n", bug_report_location);
  }
}

} // namespace

int run_driver(int argc, char **argv) {
  decoded_option *decoded_options = nullptr;
  unsigned int decoded_options_count = 0;
  start_up(argc, argv, &decoded_options, &decoded_options_count);
  export_environment(argv[0]);
  if (answer_informational_requests())
    return 0;

  if (inputs.count == (language_hook.added_libraries ? *language_hook.added_libraries : 0))
    fatal_error(UNKNOWN_LOCATION, "no input files");

  if (!any_error_reported()) {
    compile_inputs(choose_compilers());
    link_inputs(argv[0]);
    clean_up();
  }

  int status = final_exit_code();
  free(explicit_link_inputs);
  explicit_link_inputs = nullptr;
  free(decoded_options);
  if (suggester) {
    string_vec_free(&suggester->candidates);
    delete suggester;
  }
  return status;
}
