// The Fortran driver's language hook: the Fortran banner for --version, no
// output file without inputs, the Fortran runtime and the maths library
// placed after the user's objects and libraries when the command links (with
// a static bracket when asked), the shared companion runtime, and the
// runtime's own specs file included just before linking.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/info.h"
#include "driver/lang-hook.h"
#include "driver/spec-interp.h"
#include "lang/common/libraries.h"
#include "lang/common/push-option.h"
#include "lang/common/records.h"

int added_libraries;

namespace {

// The runtime library while the command is going to link it, else null; the
// before-link step reads it again.
const char *fortran_library;

// What the second pass last placed: nothing, the runtime (the maths library
// may follow), or the runtime followed by the user's -lm.
constexpr int runtime_none = 0;
constexpr int runtime_placed = 1;
constexpr int runtime_then_math = 2;

[[noreturn]] void print_fortran_banner_and_exit() {
  printf("YORN Fortran %s%s\n", package_tag, version_string);
  fputs(translate("Copyright (C) 2026 The velk developers.\n"), stdout);
  fputs(translate("This program comes without any warranty, as far as the law allows.\n"
                  "Its source states the conditions under which it may be copied.\n\n"),
        stdout);
  fflush(stdout);
  exit(0);
}

void add_fortran_runtime(bool force_static) {
  if (force_static)
    push_decoded_option(make_driver_option(OPT_Wl_, "-Bstatic"));
  push_decoded_option(make_driver_option(OPT_l, "velkf"));
  if (force_static)
    push_decoded_option(make_driver_option(OPT_Wl_, "-Bdynamic"));
}

void push_math_library() { push_decoded_option(make_driver_option(OPT_l, "m")); }

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  decoded_option *records = *options;
  const unsigned decoded_count = *count;
  fortran_library = "velkf";

  unsigned output_count = 0;
  unsigned input_count = 0;
  bool static_link = false;
  bool static_runtime = false;
  bool show_driving = false;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (record.errors & DECODE_ERR_MISSING_ARG)
      continue;
    // Dependency output (-M, -MM) still links the runtime.
    const link_stop stop = link_stop_of(record.option_index);
    if (stop != link_stop::none && stop != link_stop::dependencies) {
      fortran_library = nullptr;
      continue;
    }
    switch (record.option_index) {
    case OPT__help:
      return;
    case OPT__version:
      print_fortran_banner_and_exit();
    case OPT_o:
      output_count++;
      break;
    case OPT_l:
    case OPTION_INDEX_INPUT_FILE:
      input_count++;
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_static_libvelkf:
      static_runtime = true;
      break;
    case OPT_v:
      show_driving = true;
      break;
    default:
      break;
    }
  }

  if (output_count > 0 && input_count == 0)
    fatal_error(UNKNOWN_LOCATION, "no input files; unwilling to write output files");
  if (input_count == 0)
    fortran_library = nullptr;

  const bool force_static = static_runtime && !static_link;
  int runtime_seen = runtime_none;
  bool language_forced = false;
  start_rebuilt_options(records, decoded_count);
  push_decoded_option(records[0]);
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if ((record.errors & DECODE_ERR_MISSING_ARG) ||
        (is_input_file(record) && record.argument[0] == '\0')) {
      push_decoded_option(record);
      continue;
    }
    if (is_input_file(record) && strcmp(record.argument, "-") != 0) {
      if (!language_forced && runtime_seen == runtime_placed)
        push_math_library();
      push_decoded_option(record);
      runtime_seen = runtime_none;
      continue;
    }
    if (record.option_index == OPT_l) {
      if (language_forced) {
        push_decoded_option(record);
        runtime_seen = runtime_none;
      } else if (strcmp(record.argument, "m") == 0) {
        if (runtime_seen == runtime_placed) {
          push_decoded_option(record);
          runtime_seen = runtime_then_math;
        } else {
          add_fortran_runtime(force_static);
          push_decoded_option(record);
        }
      } else if (strcmp(record.argument, "velkf") == 0) {
        add_fortran_runtime(force_static);
        runtime_seen = runtime_placed;
      } else {
        if (runtime_seen == runtime_placed)
          push_math_library();
        push_decoded_option(record);
        runtime_seen = runtime_none;
      }
      continue;
    }
    // Options, and "-" for standard input.
    if (runtime_seen == runtime_placed)
      push_math_library();
    if (record.option_index == OPT_x)
      language_forced = strcmp(record.argument, "none") != 0;
    push_decoded_option(record);
    runtime_seen = runtime_none;
  }

  if (fortran_library) {
    if (language_forced)
      push_decoded_option(make_driver_option(OPT_x, "none"));
    if (runtime_seen == runtime_none) {
      add_fortran_runtime(force_static);
      push_math_library();
    } else if (runtime_seen == runtime_placed) {
      push_math_library();
    }
    bool static_companion = false;
    const decoded_option *rebuilt = rebuilt_options();
    for (unsigned i = 1; i < rebuilt_count(); i++)
      if (rebuilt[i].option_index == OPT_static_libvelk || rebuilt[i].option_index == OPT_static)
        static_companion = true;
    if (!static_companion)
      push_decoded_option(make_driver_option(OPT_shared_libvelk, nullptr));
  }

  if (show_driving && rebuilt_options_copied())
    print_driving_line();
  *options = rebuilt_options();
  *count = rebuilt_count();
}

int lang_specific_before_link() {
  // The runtime's specs file, found on the start-file path, adds what the
  // runtime itself needs on the link command.
  if (fortran_library)
    run_spec("%:include(libvelkf.spec)");
  return 0;
}
