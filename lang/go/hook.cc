// The Go driver's language hook: every compilation gets a debug level unless
// one was chosen, Go sources without -o get a default output name (so that
// they all reach one compiler run), and a command that links gets the Go
// start-up and runtime libraries with the thread and maths libraries and the
// shared companion runtime.
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "lang/common/records.h"
#include "support/alloc.h"

int added_libraries;

namespace {

constexpr uint8_t mark_math = 1;
constexpr uint8_t mark_thread = 2;
constexpr uint8_t mark_libc = 4;
constexpr uint8_t mark_drop = 8;

// -1 links nothing, 0 undecided, 1 links the Go runtime, 2 links it statically.
constexpr int nothing_linked = -1;
constexpr int undecided = 0;
constexpr int link_runtime = 1;
constexpr int link_runtime_statically = 2;

bool is_go_source(const char *name) { return strlen(name) > 3 && ends_with(name, ".go"); }

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  int library_state = undecided;
  const char *first_go_input = nullptr;
  bool output_given = false;
  bool object_output = false;
  bool assembly_output = false;
  bool debug_level_given = false;
  bool add_math_library = true;
  bool shared_runtime = true;
  bool static_link = false;

  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    switch (record.option_index) {
    case OPT_o:
      output_given = true;
      break;
    case OPT_x:
      if (library_state == undecided && argument_is(record, "go"))
        library_state = link_runtime;
      break;
    case OPTION_INDEX_INPUT_FILE:
      if (library_state == undecided)
        library_state = link_runtime;
      if (!first_go_input && is_go_source(record.argument))
        first_go_input = record.argument;
      break;
    case OPT_static_libvelkgort:
      if (library_state != nothing_linked)
        library_state = link_runtime_statically;
      marks.set(i, mark_drop);
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_static_libvelk:
      shared_runtime = false;
      break;
    case OPT_r:
    case OPT_nostdlib:
    case OPT_nodefaultlibs:
      library_state = nothing_linked;
      break;
    case OPT_c:
    case OPT_E:
    case OPT_M:
    case OPT_MM:
    case OPT_fsyntax_only:
      library_state = nothing_linked;
      object_output = true;
      break;
    case OPT_S:
      library_state = nothing_linked;
      assembly_output = true;
      break;
    case OPT_g:
    case OPT_gdwarf:
    case OPT_gdwarf_:
    case OPT_gyorndb:
    case OPT_gvms:
      debug_level_given = true;
      break;
    case OPT_l:
      // A -l without its argument is reported by the core and decides nothing.
      if (!record.argument)
        break;
      if (strcmp(record.argument, "m") == 0) {
        add_math_library = false;
        marks.set(i, mark_math);
      } else if (strcmp(record.argument, "pthread") == 0) {
        marks.set(i, mark_thread);
      } else if (strcmp(record.argument, "c") == 0) {
        marks.set(i, mark_libc);
      } else if (library_state == undecided) {
        library_state = link_runtime;
      }
      break;
    case OPT_Wl_:
    case OPT_Xlinker:
      if (library_state == undecided)
        library_state = link_runtime;
      break;
    default:
      break;
    }
  }

  const bool linking = library_state > 0;
  const unsigned capacity = decoded_count + 10 + (linking ? 5 : 0) + 2;
  auto *rebuilt = static_cast<decoded_option *>(checked_malloc(sizeof(decoded_option) * capacity));
  unsigned j = 0;
  rebuilt[j++] = records[0];
  if (!debug_level_given)
    rebuilt[j++] = make_driver_option(OPT_g, "1", 0);

  const decoded_option *taken_math = nullptr;
  const decoded_option *taken_thread = nullptr;
  const decoded_option *taken_libc = nullptr;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (marks.has(i, mark_drop))
      continue;
    if (linking) {
      if (!taken_math && marks.has(i, mark_math)) {
        taken_math = &record;
        continue;
      }
      if (!taken_thread && marks.has(i, mark_thread)) {
        taken_thread = &record;
        continue;
      }
      if (!taken_libc && marks.has(i, mark_libc)) {
        taken_libc = &record;
        continue;
      }
    }
    rebuilt[j++] = record;
  }

  if (first_go_input && !output_given) {
    const char *output;
    if (!object_output && !assembly_output)
      output = "a.out";
    else
      output = base_name_with_new_suffix(first_go_input, 2, assembly_output ? "s" : "o");
    rebuilt[j++] = make_driver_option(OPT_o, output);
  }

  unsigned counted = 0;
  if (linking) {
    rebuilt[j++] = make_driver_option(OPT_l, "velkgomain");
    if (library_state == link_runtime_statically && !static_link) {
      rebuilt[j++] = make_driver_option(OPT_Wl_, "-Bstatic");
      rebuilt[j++] = make_driver_option(OPT_l, "velkgort");
      rebuilt[j++] = make_driver_option(OPT_Wl_, "-Bdynamic");
    } else {
      rebuilt[j++] = make_driver_option(OPT_l, "velkgort");
    }
    counted += 2;
    if (taken_thread) {
      rebuilt[j++] = *taken_thread;
    } else if (library_state == link_runtime_statically || static_link) {
      rebuilt[j++] = make_driver_option(OPT_l, "pthread");
      counted++;
    }
    if (taken_math) {
      rebuilt[j++] = *taken_math;
    } else if (add_math_library) {
      rebuilt[j++] = make_driver_option(OPT_l, "m");
      counted++;
    }
  }
  if (taken_libc)
    rebuilt[j++] = *taken_libc;
  if (shared_runtime && !static_link)
    rebuilt[j++] = make_driver_option(OPT_shared_libvelk, nullptr);
  velk_assert(j <= capacity);

  added_libraries += counted;
  *options = rebuilt;
  *count = j;
}

int lang_specific_before_link() { return 0; }
