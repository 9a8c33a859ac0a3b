// The Modula-2 driver's language hook: -I directories and module name
// prefixes become path groups for the compiler proper, the module-list and
// scaffold options are made explicit, the library list of -flibs= is expanded
// by dialect, the run-time check plugin is added on request, and a command
// that links gets the Modula-2 system libraries and the C++ runtime; the
// maths and thread libraries and the shared companion runtime are always
// added. A command line whose last -x names another language is left alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "lang/common/libraries.h"
#include "lang/common/push-option.h"
#include "lang/common/records.h"
#include "lang/m2/library-names.h"
#include "lang/m2/path-groups.h"
#include "support/alloc.h"

int added_libraries;

namespace {

constexpr uint8_t mark_modula2_source = 1;
constexpr uint8_t mark_drop = 2;

constexpr int64_t runtime_libcxx = 2;

// The scaffold and module-list choices, kept for the whole run.
bool scaffold_dynamic = true, scaffold_dynamic_given;
bool scaffold_static, scaffold_static_given;
bool scaffold_main, scaffold_main_given;
bool gen_module_list = true, gen_module_list_given;
bool use_list, use_list_given;

// Records it adds are generated with value VALUE; the options the driver
// does not own carry DECODE_ERR_WRONG_LANG.
void push_option(size_t option, const char *argument, int64_t value = 1) {
  push_decoded_option(make_driver_option(option, argument, value));
}

bool is_modula2_source(const decoded_option &record, const char *module_suffix) {
  const char *dot = last_dot_part(record.command_line_text);
  return dot && (strcmp(dot, ".mod") == 0 || (module_suffix && strcmp(dot, module_suffix) == 0));
}

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  const char *dialect = "pim";
  const char *x_language = nullptr;
  bool x_record_seen = false;
  const char *module_suffix = nullptr;
  bool pathname_given = false;
  char *library_list = nullptr;
  bool use_library_list = true;
  bool runtime_plugin = false;
  bool link_pthread = true;
  bool shared_m2_libraries = true;
  bool linking = true;
  // Of the library state only link_runtime_statically (link the C++ runtime
  // statically) has an effect.
  link_choices choices;
  int64_t cxx_runtime = 1;
  bool show_driving = false;

  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    // Options whose argument is missing are left for the core to report;
    // they take no part in the decisions.
    const bool has_argument = record.argument != nullptr;
    if (scan_link_request(choices, marks, i, record))
      continue;
    // Without the standard libraries the Modula-2 libraries are still linked.
    if (const link_stop stop = scan_link_stop(choices, record.option_index);
        stop != link_stop::none) {
      if (stop != link_stop::no_libraries)
        linking = false;
      continue;
    }
    switch (record.option_index) {
    case OPT__help:
    case OPT__help_:
      added_libraries = 0;
      return;
    case OPT_x:
      x_record_seen = true;
      x_language = record.argument;
      break;
    case OPTION_INDEX_INPUT_FILE:
      if (is_modula2_source(record, module_suffix))
        marks.set(i, mark_modula2_source);
      break;
    case OPT_fiso:
      dialect = "iso";
      break;
    case OPT_fpim:
      dialect = "pim";
      break;
    case OPT_fpim2:
      dialect = "pim2";
      break;
    case OPT_fpim3:
      dialect = "pim3";
      break;
    case OPT_fpim4:
      dialect = "pim4";
      break;
    case OPT_fmod_:
      if (has_argument)
        module_suffix = checked_strdup(record.argument);
      break;
    case OPT_fm2_pathname_:
      if (!has_argument)
        break;
      current_pathname = record.argument;
      pathname_given = true;
      marks.set(i, mark_drop);
      break;
    case OPT_fm2_pathname_root_:
      push_path_group_root(record.argument);
      marks.set(i, mark_drop);
      break;
    case OPT_I:
      push_path_group_dir(record.argument);
      marks.set(i, mark_drop);
      break;
    case OPT_flibs_:
      if (!has_argument)
        break;
      free(library_list);
      library_list = checked_strdup(record.argument);
      use_library_list = record.value != 0;
      marks.set(i, mark_drop);
      break;
    case OPT_fm2_plugin:
      runtime_plugin = record.value != 0;
      marks.set(i, mark_drop);
      break;
    case OPT_fpthread:
      link_pthread = record.value != 0;
      marks.set(i, mark_drop);
      break;
    case OPT_fscaffold_dynamic:
      scaffold_dynamic = record.value != 0;
      scaffold_dynamic_given = true;
      marks.set(i, mark_drop);
      break;
    case OPT_fscaffold_static:
      scaffold_static = record.value != 0;
      scaffold_static_given = true;
      marks.set(i, mark_drop);
      break;
    case OPT_fscaffold_main:
      scaffold_main = record.value != 0;
      scaffold_main_given = true;
      marks.set(i, mark_drop);
      break;
    case OPT_fgen_module_list_:
      gen_module_list = record.value != 0;
      gen_module_list_given = true;
      break;
    case OPT_fuse_list_:
      use_list = record.value != 0;
      use_list_given = true;
      break;
    case OPT_static_libvelkm2:
      shared_m2_libraries = false;
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelkxxrt:
      choices.runtime_statically();
      marks.set(i, mark_drop);
      break;
    case OPT_fpch_deps:
    case OPT_fpch_preprocess:
    case OPT_Winvalid_pch:
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelk:
      choices.shared_runtime = false;
      break;
    case OPT_static:
      choices.static_link = true;
      break;
    case OPT_stdlib_:
      cxx_runtime = record.value;
      break;
    case OPT_v:
      show_driving = true;
      break;
    case OPT_nostdlib__:
      choices.library_state = nothing_linked;
      break;
    default:
      break;
    }
  }

  if (x_language && strcmp(x_language, "modula-2") != 0)
    return;
  if (!pathname_given)
    push_path_group_dir(".");
  if (scaffold_static_given && scaffold_static) {
    if (scaffold_dynamic_given && scaffold_dynamic)
      error("%qs and %qs cannot both be enabled", "-fscaffold-dynamic", "-fscaffold-static");
    else if (!scaffold_dynamic_given)
      scaffold_dynamic = false;
  }
  if (use_list && gen_module_list) {
    if (gen_module_list_given)
      error("%qs and %qs cannot both be enabled", "-fgen-module-list=", "-fuse-list=");
    else
      gen_module_list = false;
  }

  start_rebuilt_options(records, decoded_count);
  push_decoded_option(records[0]);
  for (unsigned i = 1; i < decoded_count; i++) {
    if (marks.has(i, mark_drop))
      continue;
    if (module_suffix && !x_record_seen && marks.has(i, mark_modula2_source)) {
      push_option(OPT_x, "modula-2");
      push_decoded_option(records[i]);
      push_option(OPT_x, "none");
    } else {
      push_decoded_option(records[i]);
    }
  }
  emit_path_groups();

  if (!use_list_given && !gen_module_list_given && (linking || scaffold_main))
    push_option(OPT_fgen_module_list_, "-");
  if (scaffold_dynamic_given || scaffold_dynamic)
    push_option(OPT_fscaffold_dynamic, nullptr, scaffold_dynamic);
  if (scaffold_static_given)
    push_option(OPT_fscaffold_static, nullptr, scaffold_static);
  if (scaffold_main_given)
    push_option(OPT_fscaffold_main, nullptr, scaffold_main);
  else if (linking)
    push_option(OPT_fscaffold_main, nullptr);

  if (use_library_list) {
    char *expanded =
        expand_m2_library_list(library_list ? library_list : default_m2_library_list(dialect));
    free(library_list);
    library_list = expanded;
  }
  // A list in which no name was valid links no Modula-2 library; its names
  // were reported.
  if (use_library_list && library_list)
    push_option(OPT_flibs_, library_list);
  else
    push_option(OPT_flibs_, "-", 0);
  if (runtime_plugin)
    push_option(OPT_fplugin_, "quorrte");

  int generated = 0;
  if (linking) {
    if (use_library_list && library_list) {
      if (!shared_m2_libraries)
        push_option(OPT_Wl_, "-Bstatic");
      for (const char *name = library_list; *name;) {
        size_t length = strcspn(name, ",");
        push_option(OPT_l, checked_strndup(name, length));
        generated++;
        name += length;
        if (*name == ',')
          name++;
      }
      if (!shared_m2_libraries)
        push_option(OPT_Wl_, "-Bdynamic");
    }
    bool bracket = choices.library_state == link_runtime_statically && !choices.static_link;
    if (bracket)
      push_option(OPT_Wl_, "-Bstatic");
    if (cxx_runtime == runtime_libcxx) {
      push_option(OPT_l, "c++");
      push_option(OPT_l, "c++abi");
      generated += 2;
    } else {
      push_option(OPT_l, "velkxxrt");
      generated++;
    }
    if (bracket)
      push_option(OPT_Wl_, "-Bdynamic");
  }
  // The user's -lm stays where it is; without one -lm is added.
  if (choices.add_math_library) {
    push_option(OPT_l, "m");
    generated++;
  }
  if (link_pthread) {
    push_option(OPT_l, "pthread");
    generated++;
  }
  if (choices.shared_companion())
    push_option(OPT_shared_libvelk, nullptr);

  const int new_added_libraries = added_libraries + generated;
  if (show_driving && rebuilt_options_copied()) {
    print_driving_line();
    fprintf(stderr, "new argc = %d, added_libraries = %d\n", rebuilt_count(), new_added_libraries);
  }
  *options = rebuilt_options();
  *count = rebuilt_count();
  added_libraries = new_added_libraries;
}

int lang_specific_before_link() { return 0; }
