// The Go driver's language hook: every compilation gets a debug level unless
// one was chosen, Go sources without -o get a default output name (so that
// they all reach one compiler run), and a command that links gets the Go
// start-up and runtime libraries with the thread and maths libraries and the
// shared companion runtime.
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "lang/common/libraries.h"
#include "lang/common/records.h"

// Two passes over the decoded records turn a command line into a new one. The first changes
// nothing: it gathers link choices and marks records by index, so an option may come after the
// inputs it affects. The second copies the records into a builder, leaving out dropped ones and
// holding back the user's libraries when linking, so that they can follow the Go runtime they must
// satisfy.
int added_libraries;

namespace {

constexpr uint8_t mark_thread = 1; // the user's -lpthread
constexpr uint8_t mark_drop = 2;

// The length test keeps a file named just ".go" from naming the output; as an input it still asks
// for the runtime.
bool is_go_source(const char *name) { return strlen(name) > 3 && ends_with(name, ".go"); }

} // namespace

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  // The library state says whether the Go runtime is linked.
  link_choices choices;
  const char *first_go_input = nullptr;
  bool output_given = false;
  bool object_output = false;
  bool assembly_output = false;
  bool debug_level_given = false;

  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    // Leaves the choices untouched, so -lpthread alone does not ask for the Go runtime.
    if (record.option_index == OPT_l && argument_is(record, "pthread")) {
      marks.set(i, mark_thread);
      continue;
    }
    if (scan_link_request(choices, marks, i, record))
      continue;
    switch (scan_link_stop(choices, record.option_index)) {
    case link_stop::none:
      break;
    case link_stop::object:
    case link_stop::dependencies:
      object_output = true;
      continue;
    case link_stop::assembly:
      assembly_output = true;
      continue;
    case link_stop::relocatable:
    case link_stop::no_libraries:
      continue;
    }
    switch (record.option_index) {
    case OPT_o:
      output_given = true;
      break;
    case OPT_x:
      if (argument_is(record, "go"))
        choices.needs_runtime();
      break;
    case OPTION_INDEX_INPUT_FILE:
      choices.needs_runtime();
      if (!first_go_input && is_go_source(record.argument))
        first_go_input = record.argument;
      break;
    // Dropped here because its effect returns as the -Bstatic bracket around velkgort.
    case OPT_static_libvelkgort:
      choices.runtime_statically();
      marks.set(i, mark_drop);
      break;
    case OPT_static:
      choices.static_link = true;
      break;
    case OPT_static_libvelk:
      choices.shared_runtime = false;
      break;
    case OPT_g:
    case OPT_gdwarf:
    case OPT_gdwarf_:
    case OPT_gyorndb:
    case OPT_gvms:
      debug_level_given = true;
      break;
    default:
      break;
    }
  }

  const bool linking = choices.linking();
  // A starting size, since the builder may grow: two records that link give 2 + 10 + 5 + 2 = 19.
  const unsigned capacity = decoded_count + 10 + (linking ? 5 : 0) + 2;
  record_builder out(capacity, record_builder::when_full::grow);
  out.push(records[0]);
  if (!debug_level_given)
    out.push_option(OPT_g, "1", 0);

  held_libraries held;
  const decoded_option *taken_thread = nullptr;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (marks.has(i, mark_drop))
      continue;
    // Without linking nothing is held, so "-c -lm a.go" keeps -lm in its place.
    if (linking) {
      if (held.hold(marks, i, record))
        continue;
      // Only the first -lpthread moves; later ones are copied where they stand.
      if (!taken_thread && marks.has(i, mark_thread)) {
        taken_thread = &record;
        continue;
      }
    }
    out.push(record);
  }

  // The first Go source names the output without its directory: "-c dir/hello.go util.go" gives
  // "-o hello.o".
  if (first_go_input && !output_given)
    out.push_option(OPT_o, default_output_name(first_go_input, 2, object_output, assembly_output));

  if (linking) {
    out.push_library("velkgomain");
    // Under -static the whole link is static already, so no bracket is needed.
    if (choices.library_state == link_runtime_statically && !choices.static_link) {
      out.push_option(OPT_Wl_, "-Bstatic");
      out.push_library("velkgort");
      out.push_option(OPT_Wl_, "-Bdynamic");
    } else {
      out.push_library("velkgort");
    }
    // A static velkgort needs the thread library named after it; the user's own record is
    // preferred and does not add to the library count.
    if (taken_thread) {
      out.push(*taken_thread);
    } else if (choices.library_state == link_runtime_statically || choices.static_link) {
      out.push_library("pthread");
    }
    push_math_library(out, choices, held);
  }
  // Also runs without linking, so a plain -c command still ends with -shared-libvelk.
  push_closing_records(out, choices, held);

  added_libraries += out.added_libraries();
  out.finish(options, count);
}

int lang_specific_before_link() { return 0; }
