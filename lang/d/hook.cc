// The D driver's language hook: a default output name for D sources given
// without -o, the source chosen by -fonly= kept in place and the other D
// sources moved behind that option, the D runtime (statically bracketed
// unless the shared one is asked for) and the C++ runtime when C++ sources
// are among the inputs, the shared companion runtime, and the D runtime's
// specs file included before linking.
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "driver/spec-interp.h"
#include "lang/common/libraries.h"
#include "lang/common/records.h"
#include "support/alloc.h"

int added_libraries;

namespace {

// -1 leaves the D runtime out, 0 undecided, 1 links it, 2 links it
// statically, 3 links it as a shared library. The before-link step reads it.
constexpr int runtime_off = -1;
constexpr int runtime_undecided = 0;
constexpr int runtime_on = 1;
constexpr int runtime_static = 2;
constexpr int runtime_shared = 3;

int d_runtime_state = runtime_undecided;
bool start_files_requested;

constexpr uint8_t mark_d_source = 1;
constexpr uint8_t mark_libcxx = 2;
constexpr uint8_t mark_drop = 4;

// The last "." part of NAME is exactly SUFFIX.
bool has_last_dot_part(const char *name, const char *suffix) {
  const char *dot = last_dot_part(name);
  return dot && strcmp(dot, suffix) == 0;
}

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  const char *first_d_input = nullptr;
  char *only_source = nullptr;
  char *default_library = nullptr;
  char *debug_library = nullptr;
  bool debug_seen = false;
  bool output_given = false;
  bool object_output = false;
  bool assembly_output = false;
  bool need_cxx_runtime = false;
  bool static_cxx_runtime = false;
  bool shared_runtime = true;
  bool static_link = false;

  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (is_linker_argument(record.option_index)) {
      if (d_runtime_state == runtime_undecided)
        d_runtime_state = runtime_on;
      continue;
    }
    switch (link_stop_of(record.option_index)) {
    case link_stop::none:
    case link_stop::relocatable:
      break;
    case link_stop::object:
    case link_stop::dependencies:
      d_runtime_state = runtime_off;
      object_output = true;
      continue;
    case link_stop::assembly:
      d_runtime_state = runtime_off;
      assembly_output = true;
      continue;
    case link_stop::no_libraries:
      d_runtime_state = runtime_off;
      continue;
    }
    switch (record.option_index) {
    case OPT_o:
      output_given = true;
      break;
    case OPTION_INDEX_INPUT_FILE: {
      const char *name = record.argument;
      if (strlen(name) < 2)
        break;
      if (d_runtime_state == runtime_undecided)
        d_runtime_state = runtime_on;
      const char *dot = last_dot_part(name);
      if (!dot)
        break;
      if (strcmp(dot, ".d") == 0) {
        marks.set(i, mark_d_source);
        if (!first_d_input)
          first_d_input = name;
      } else if (strcmp(dot, ".cc") == 0 || strcmp(dot, ".cpp") == 0 ||
                 strcmp(dot, ".c++") == 0) {
        need_cxx_runtime = true;
      }
      break;
    }
    case OPT_l:
      // A -l without its argument is reported by the core and decides nothing.
      if (!record.argument)
        break;
      if (strcmp(record.argument, "velkxxrt") == 0) {
        need_cxx_runtime = false;
        marks.set(i, mark_libcxx);
      } else if (d_runtime_state == runtime_undecided) {
        d_runtime_state = runtime_on;
      }
      break;
    case OPT_x:
      if (argument_is(record, "d") && d_runtime_state == runtime_undecided)
        d_runtime_state = runtime_on;
      break;
    case OPT_nophoboslib:
      d_runtime_state = runtime_off;
      marks.set(i, mark_drop);
      break;
    case OPT_v:
      if (decoded_count == 2)
        d_runtime_state = runtime_off;
      break;
    case OPT_fdruntime:
      d_runtime_state = record.value ? runtime_on : runtime_off;
      break;
    case OPT_static_libphobos:
      if (d_runtime_state != runtime_off)
        d_runtime_state = runtime_static;
      marks.set(i, mark_drop);
      break;
    case OPT_shared_libphobos:
      if (d_runtime_state != runtime_off)
        d_runtime_state = runtime_shared;
      marks.set(i, mark_drop);
      break;
    case OPT_defaultlib_:
    case OPT_debuglib_: {
      char **stored = record.option_index == OPT_defaultlib_ ? &default_library : &debug_library;
      free(*stored);
      *stored = nullptr;
      if (record.argument) {
        *stored = checked_strdup(record.argument);
        marks.set(i, mark_drop);
      }
      break;
    }
    case OPT_fonly_:
      marks.set(i, mark_drop);
      free(only_source);
      only_source = nullptr;
      if (record.argument)
        only_source = has_last_dot_part(record.argument, ".d")
                          ? checked_strdup(record.argument)
                          : concat_strings(record.argument, ".d", nullptr);
      break;
    case OPT_g:
      debug_seen = true;
      break;
    case OPT_dstartfiles:
      start_files_requested = true;
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_static_libvelk:
      shared_runtime = false;
      break;
    case OPT_static_libvelkxxrt:
      static_cxx_runtime = true;
      marks.set(i, mark_drop);
      break;
    default:
      break;
    }
  }

  // Room for -fonly=, -o, the D runtime and the C++ runtime with their
  // brackets, and -shared-libvelk.
  const unsigned capacity = decoded_count + 9;
  record_builder out(capacity, record_builder::when_full::grow);
  out.push(records[0]);
  const decoded_option *taken_libcxx = nullptr;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (marks.has(i, mark_drop))
      continue;
    if (!taken_libcxx && marks.has(i, mark_libcxx)) {
      taken_libcxx = &record;
      continue;
    }
    if (only_source && marks.has(i, mark_d_source) && !ends_with(record.argument, only_source))
      continue;
    out.push(record);
  }
  if (only_source) {
    out.push_option(OPT_fonly_, only_source);
    for (unsigned i = 1; i < decoded_count; i++)
      if (!marks.has(i, mark_drop) && marks.has(i, mark_d_source) &&
          !ends_with(records[i].argument, only_source))
        out.push(records[i]);
  }

  if (d_runtime_state == runtime_undecided)
    d_runtime_state = runtime_off;

  if (first_d_input && !output_given)
    out.push_option(OPT_o, default_output_name(first_d_input, 1, object_output, assembly_output));

  if (d_runtime_state != runtime_off) {
    if (d_runtime_state != runtime_shared) {
      d_runtime_state = runtime_static;
      if (!static_link)
        out.push_option(OPT_Wl_, "-Bstatic");
    }
    const char *library = "velkphobos";
    if (debug_library && debug_seen)
      library = debug_library;
    else if (default_library)
      library = default_library;
    out.push_library(library);
    if (d_runtime_state == runtime_static && !static_link)
      out.push_option(OPT_Wl_, "-Bdynamic");
  }

  if (need_cxx_runtime || static_cxx_runtime || taken_libcxx) {
    bool bracket = static_cxx_runtime && !static_link;
    if (bracket)
      out.push_option(OPT_Wl_, "-Bstatic");
    if (taken_libcxx) {
      out.push(*taken_libcxx);
    } else if (need_cxx_runtime) {
      out.push_library("velkxxrt");
    }
    if (bracket)
      out.push_option(OPT_Wl_, "-Bdynamic");
  }

  if (shared_runtime && !static_link)
    out.push_option(OPT_shared_libvelk, nullptr);

  added_libraries += out.added_libraries();
  out.finish(options, count);
}

int lang_specific_before_link() {
  // The D runtime's specs file, found on the start-file path, adds what the
  // runtime itself needs on the link command.
  if (d_runtime_state != runtime_off || start_files_requested)
    run_spec("%:include(libvelkphobos.spec)");
  return 0;
}
