// The link step.
#include "driver/link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/command-line.h"
#include "driver/compilers.h"
#include "driver/conditionals.h"
#include "driver/driver-options.h"
#include "driver/env.h"
#include "driver/execute.h"
#include "driver/main.h"
#include "driver/search-paths.h"
#include "driver/spec-interp.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/alloc.h"

namespace {

constexpr const char *plugin_name = "vadideduvo.so";

// Exports TEXT, a heap text, in place of the one exported before under the
// same slot; the environment no longer holds that one.
void export_replacing(char **slot, char *text) {
  // The first export finds a null slot, and freeing that does nothing. Later the old text is freed
  // only after xput has put the new one in its place, since the environment may refer to it until
  // then.
  char *previous = *slot;
  *slot = text;
  env.xput(text);
  free(previous);
}

// Each slot owns the text last exported for its variable, which must stay allocated while the
// environment refers to it.
char *exported_makeflags;
char *exported_compiler_path;
char *exported_library_path;

bool is_open_descriptor(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// Temporary names made while linking follow the output's name, not the
// inputs': the dump prefix takes the output base and "." and loses its final
// "." again for the names built from it.
void name_dumps_after_the_output() {
  // With a dump directory of "out/" and an output base of "prog" the prefix becomes "out/prog."
  // with length 9. Without an output base, an added final dash is turned into a dot instead.
  if (output_base_name != nullptr && *output_base_name != '\0') {
    char *prefix = concat_strings(dump_directory != nullptr ? dump_directory : "",
                                  output_base_name, ".", nullptr);
    free(dump_directory);
    dump_directory = prefix;
    dump_directory_length += output_base_name_length + 1;
    dump_prefix_dash_added = true;
  } else if (dump_prefix_dash_added) {
    velk_assert(dump_directory != nullptr && dump_directory_length > 0 &&
                dump_directory[dump_directory_length - 1] == '-');
    dump_directory[dump_directory_length - 1] = '.';
  }
  if (dump_prefix_dash_added) {
    velk_assert(dump_directory_length > 0 && dump_directory[dump_directory_length - 1] == '.');
    // Only the length shrinks; the text keeps its dot, so "out/prog." now counts 8 characters. A
    // second call would find no dash at that place and fail the assertion above, so this runs once
    // per link.
    dump_directory_length--;
  }
  free(const_cast<char *>(output_base_name));
  output_base_name = nullptr;
  output_base_name_length = 0;
  input_basename = nullptr;
  basename_length = 0;
  suffixed_basename_length = 0;
}

}  // namespace

void drop_broken_jobserver() {
  const char *makeflags = env.getenv("MAKEFLAGS");
  if (makeflags == nullptr)
    return;
  // When the option occurs several times, the last occurrence is the one checked and removed.
  static const char needle[] = "--jobserver-auth=";
  const char *word = nullptr;
  for (const char *p = strstr(makeflags, needle); p != nullptr; p = strstr(p + 1, needle))
    word = p;
  if (word == nullptr)
    return;
  const char *value = word + strlen(needle);
  if (has_prefix(value, "fifo:"))
    return;

  // Numbers that cannot be read stay at -1. If both are negative the variable is left as it is;
  // otherwise both must be above 0 and open for the option to be kept.
  int read_fd = -1, write_fd = -1;
  sscanf(value, "%d,%d", &read_fd, &write_fd);
  if (read_fd > 0 && write_fd > 0 && is_open_descriptor(read_fd) && is_open_descriptor(write_fd))
    return;
  if (read_fd < 0 && write_fd < 0)
    return;

  // The word is cut out and the rest kept: " -j4 --jobserver-auth=3,4 -k" becomes " -j4  -k", with
  // both blanks. The copy is finished before the export, which may free the text makeflags points
  // into.
  std::string text = "MAKEFLAGS=";
  text.append(makeflags, size_t(word - makeflags));
  if (const char *blank = strchr(word, ' '))
    text += blank;
  export_replacing(&exported_makeflags, checked_strdup(text.c_str()));
}

// EXPLICIT_LINK_FILES has one flag for each input, in the order of the inputs table. Names are
// switched to the output even when no link follows.
void maybe_run_linker(const char *explicit_link_files, const char *argv0) {
  int linker_inputs = 0;
  for (int32_t i = 0; i < inputs.count; ++i)
    if (explicit_link_files[i] || output_files[i] != nullptr)
      ++linker_inputs;

  name_dumps_after_the_output();

  if (linker_inputs > 0 && !any_error_reported() && subprocess_help_kind < 2) {
    // Comparing this count after the spec has run tells whether a command was started. If one was,
    // the inputs were used and the warnings at the end are skipped.
    int32_t count_before = execution_count;
    drop_broken_jobserver();

    if (!compile_only_given) {
      if (strcmp(linker_spec, "linkwrap") == 0) {
        // If no executable wrapper is on the search path, the plain linker takes its place.
        char *wrapper = find_in_search_path(&exec_search_path, "linkwrap", X_OK, false);
        if (wrapper == nullptr)
          set_static_spec(&linker_spec, "ld", false);
        free(wrapper);
      }
      static const char no_plugin[] = "fno-use-linker-plugin";
      if (!spec_switch_matches(no_plugin, no_plugin + strlen(no_plugin), false)) {
        char *plugin = find_in_search_path(&exec_search_path, plugin_name, R_OK, false);
        if (plugin == nullptr)
          fatal_error(UNKNOWN_LOCATION, "%<-fuse-linker-plugin%>, but %s not found", plugin_name);
        // Blanks in the path are quoted so that the spec text keeps it as one word.
        set_static_spec(&linker_plugin_file_spec, backslash_quote(plugin, is_blank_char), true);
      }
      set_static_spec(&lto_velk_spec, argv0, false);
    }

    // Both paths are exported before the link spec runs, so that the programs it starts inherit
    // them.
    export_replacing(&exported_compiler_path,
                     build_search_path_var(&exec_search_path, "COMPILER_PATH", true, false));
    export_replacing(&exported_library_path,
                     build_search_path_var(&startfile_search_path, "LIBRARY_PATH", true, true));

    if (subprocess_help_kind == 1) {
      fputs(translate("\nLinker options\n==============\n\n"), stdout);
      fputs(translate("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n"), stdout);
      // The heading is flushed now, or the linker's own output could appear before it.
      fflush(stdout);
    }

    // A failed spec counts as an error even if no command was started, so the check below returns
    // before any input is called unused.
    if (run_spec(link_command_spec) < 0)
      diagnostics::global_dc->counters()[diagnostics::message_kind::error] = 1;
    if (execution_count != count_before)
      return;
  }

  if (any_error_reported())
    return;
  for (int32_t i = 0; i < inputs.count; ++i) {
    const input_file &input = inputs.entries[i];
    if (!explicit_link_files[i] || (input.language_name != nullptr && input.language_name[0] == '*'))
      continue;
    warning(0, "%s: linker input file unused because linking not done", output_files[i]);
    // The access call comes after the warning and directly before the error, so %m still shows its
    // errno.
    if (access(output_files[i], F_OK) < 0)
      error("%s: linker input file not found: %m", output_files[i]);
  }
}
