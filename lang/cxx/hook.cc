// The C++ driver's language hook: C-named sources are compiled as C++, the
// C++ runtime and the maths library follow the user's objects when the
// command links, the standard-library module units can be compiled on
// request, and the companion runtime is asked for as a shared library.
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "lang/common/libraries.h"
#include "lang/common/records.h"

// Running total of the libraries the hook added; each run adds its builder's count.
int added_libraries;

namespace {

// These two bits share a byte with mark_math and mark_libc, so they must not overlap 0x40 or 0x80.
constexpr uint8_t mark_wrap = 1; // wrap the input in -x c++... / -x none
constexpr uint8_t mark_drop = 2; // leave the record out

constexpr int64_t runtime_velkxxrt = 1;
constexpr int64_t runtime_libcxx = 2;

const char *const header_suffixes[] = {".H",   ".h",   ".hpp", ".hp", ".hxx",
                                       ".h++", ".HPP", ".tcc", ".hh"};

bool has_header_suffix(const char *name) {
  size_t length = strlen(name);
  // The strict length test wants a character before the suffix, so ".tcc" alone is not a header.
  for (const char *suffix : header_suffixes)
    if (length > strlen(suffix) && ends_with(name, suffix))
      return true;
  return false;
}

// The -x language of an input that ends in ".c", ".h" or ".i".
const char *wrapping_language(const char *name) {
  // Reads the last character, so the name must not be empty; mark_wrap is set only on names of
  // three characters or more.
  switch (name[strlen(name) - 1]) {
  case 'c':
    return "c++";
  case 'h':
    return "c++-header";
  default:
    return "c++-cpp-output";
  }
}

bool is_cxx_language(const char *language) {
  return strcmp(language, "c++") == 0 || strcmp(language, "c++-cpp-output") == 0 ||
         strcmp(language, "objective-c++") == 0 ||
         strcmp(language, "objective-c++-cpp-output") == 0;
}

} // namespace

// The first pass only decides and marks; the second copies records in order, leaving out, wrapping
// or holding back the marked ones. The split is needed because a late option such as -c can change
// what happens to an earlier -lm.
void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  // The library state says whether the C++ runtime is linked.
  link_choices choices;
  bool x_language_pending = false;
  unsigned wrap_count = 0;
  int64_t cxx_runtime = runtime_velkxxrt;
  bool contracts_seen = false;
  bool std_module_requested = false;

  // Record 0 is the program name, which is copied unchanged below.
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    // Such a record decides nothing here, but the second pass still copies it.
    if (record.errors & DECODE_ERR_MISSING_ARG)
      continue;
    if (scan_link_request(choices, marks, i, record))
      continue;
    if (scan_link_stop(choices, record.option_index) != link_stop::none)
      continue;
    switch (record.option_index) {
    case OPT_x:
      if (record.argument && is_cxx_language(record.argument))
        choices.needs_runtime();
      // Any -x, even one that doesn't name C++, exempts the next examined input from wrapping.
      x_language_pending = true;
      break;
    case OPTION_INDEX_INPUT_FILE: {
      const char *name = record.argument;
      size_t length = strlen(name);
      // Leaves before the pending flag is cleared, so in "-x c - b.c a.c" the -x still covers b.c,
      // and only a.c is wrapped.
      if (length < 2)
        break;
      // Leaves before the runtime request too: "-x c b.c" alone links no C++ runtime, while "-x
      // c++ b.c" asked for it at the -x.
      if (x_language_pending) {
        x_language_pending = false;
        break;
      }
      if (length >= 3 && name[length - 2] == '.' &&
          (name[length - 1] == 'c' || name[length - 1] == 'h' || name[length - 1] == 'i')) {
        marks.set(i, mark_wrap);
        // One record for the -x before the input and one for the -x none after it.
        wrap_count += 2;
      }
      // A list of headers alone links nothing.
      if (!(length >= 3 && has_header_suffix(name)))
        choices.needs_runtime();
      break;
    }
    case OPT_nostdlib__:
      // Overrides an earlier request for the runtime and blocks later ones, so its position
      // doesn't matter.
      choices.library_state = nothing_linked;
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelkxxrt:
      // Also turns an undecided state into linking, so this option with headers alone still links
      // the runtime.
      choices.runtime_statically();
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelk:
      choices.shared_runtime = false;
      break;
    case OPT_static:
      choices.static_link = true;
      break;
    case OPT_stdlib_:
      // The last -stdlib= wins.
      cxx_runtime = record.value;
      break;
    case OPT_fcontracts:
      // Either form counts.
      contracts_seen = true;
      break;
    case OPT__compile_std_module:
      std_module_requested = true;
      break;
    default:
      break;
    }
  }

  // An estimate that spares reallocations; the builder grows if it falls short. For "main.cc"
  // alone it is 2 + 1 + 4 + 1 = 8, and five records are used. The module case adds six records but
  // drops its own option, hence 5.
  unsigned capacity = decoded_count + wrap_count + (choices.add_math_library ? 1 : 0) +
                      (std_module_requested ? 5 : 0) + (contracts_seen ? 1 : 0) +
                      (choices.linking() ? 4 : 0) + (cxx_runtime == runtime_libcxx ? 5 : 1);
  record_builder out(capacity, record_builder::when_full::grow);
  out.push(records[0]);

  held_libraries held;
  bool module_pending = std_module_requested;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    // Held only when linking; otherwise the user's -lm and -lc stay where they were.
    if (choices.linking() && held.hold(marks, i, record))
      continue;
    // The module units go in once, before the first input, -x or the option itself, so a user's -x
    // that follows still applies to the user's own files.
    if (module_pending && (is_input_file(record) || record.option_index == OPT__compile_std_module ||
                           record.option_index == OPT_x)) {
      out.push_option(OPT_x, "c++-system-header");
      out.push(make_added_input("bits/velkxxrt.h"));
      out.push_option(OPT_x, "c++-system-module");
      out.push(make_added_input("bits/std.cc"));
      out.push(make_added_input("bits/std.compat.cc"));
      // Ends the module language, so the next input is again judged by its own name.
      out.push_option(OPT_x, "none");
      module_pending = false;
    }
    if (record.option_index == OPT__compile_std_module)
      continue;
    if (marks.has(i, mark_wrap)) {
      out.push_option(OPT_x, wrapping_language(record.argument));
      out.push(record);
      out.push_option(OPT_x, "none");
      continue;
    }
    if (marks.has(i, mark_drop))
      continue;
    out.push(record);
  }

  if (choices.linking()) {
    if (contracts_seen && cxx_runtime == runtime_velkxxrt)
      out.push_library("velkxxrtexp");
    // With -static the whole link is static already, so the brackets are needed only without it.
    bool bracket = choices.library_state == link_runtime_statically && !choices.static_link;
    if (bracket)
      out.push_option(OPT_Wl_, "-Bstatic");
    if (cxx_runtime == runtime_libcxx) {
      out.push_library("c++");
      out.push_library("c++abi");
    } else {
      out.push_library("velkxxrt");
    }
    // Without this switch back, -lm and the libraries after it would be searched for as static
    // too.
    if (bracket)
      out.push_option(OPT_Wl_, "-Bdynamic");
    push_math_library(out, choices, held);
  }
  push_closing_records(out, choices, held);

  added_libraries += out.added_libraries();
  out.finish(options, count);
}

int lang_specific_before_link() { return 0; }
