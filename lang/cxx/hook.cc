// The C++ driver's language hook: C-named sources are compiled as C++, the
// C++ runtime and the maths library follow the user's objects when the
// command links, the standard-library module units can be compiled on
// request, and the companion runtime is asked for as a shared library.
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/lang-hook.h"
#include "lang/common/records.h"
#include "support/alloc.h"

int added_libraries;

namespace {

constexpr uint8_t mark_wrap = 1; // wrap the input in -x c++... / -x none
constexpr uint8_t mark_math = 2; // the user's -lm
constexpr uint8_t mark_libc = 4; // the user's -lc
constexpr uint8_t mark_drop = 8; // leave the record out

// -1 links nothing, 0 undecided, 1 links the C++ runtime, 2 links it statically.
constexpr int nothing_linked = -1;
constexpr int undecided = 0;
constexpr int link_runtime = 1;
constexpr int link_runtime_statically = 2;

constexpr int64_t runtime_velkxxrt = 1;
constexpr int64_t runtime_libcxx = 2;

const char *const header_suffixes[] = {".H",   ".h",   ".hpp", ".hp", ".hxx",
                                       ".h++", ".HPP", ".tcc", ".hh"};

bool has_header_suffix(const char *name) {
  size_t length = strlen(name);
  for (const char *suffix : header_suffixes)
    if (length > strlen(suffix) && ends_with(name, suffix))
      return true;
  return false;
}

// The -x language of an input that ends in ".c", ".h" or ".i".
const char *wrapping_language(const char *name) {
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

void lang_specific_driver(decoded_option **options, unsigned int *count) {
  const decoded_option *records = *options;
  const unsigned decoded_count = *count;
  record_marks marks(decoded_count);

  int library_state = undecided;
  bool x_language_pending = false;
  unsigned wrap_count = 0;
  bool add_math_library = true;
  bool shared_runtime = true;
  bool static_link = false;
  int64_t cxx_runtime = runtime_velkxxrt;
  bool contracts_seen = false;
  bool std_module_requested = false;

  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    if (record.errors & DECODE_ERR_MISSING_ARG)
      continue;
    switch (record.option_index) {
    case OPT_x:
      if (library_state == undecided && record.argument && is_cxx_language(record.argument))
        library_state = link_runtime;
      x_language_pending = true;
      break;
    case OPTION_INDEX_INPUT_FILE: {
      const char *name = record.argument;
      size_t length = strlen(name);
      if (length < 2)
        break;
      if (x_language_pending) {
        x_language_pending = false;
        break;
      }
      if (length >= 3 && name[length - 2] == '.' &&
          (name[length - 1] == 'c' || name[length - 1] == 'h' || name[length - 1] == 'i')) {
        marks.set(i, mark_wrap);
        wrap_count += 2;
      }
      // A list of headers alone links nothing.
      if (library_state == undecided && !(length >= 3 && has_header_suffix(name)))
        library_state = link_runtime;
      break;
    }
    case OPT_l:
      if (argument_is(record, "m")) {
        add_math_library = false;
        marks.set(i, mark_math);
      } else if (argument_is(record, "c")) {
        marks.set(i, mark_libc);
      } else if (library_state == undecided) {
        library_state = link_runtime;
      }
      break;
    case OPT_Wl_:
    case OPT_Xlinker:
      // Linker arguments may name objects that need the runtime.
      if (library_state == undecided)
        library_state = link_runtime;
      break;
    case OPT_c:
    case OPT_S:
    case OPT_E:
    case OPT_M:
    case OPT_MM:
    case OPT_fsyntax_only:
    case OPT_r:
    case OPT_nostdlib:
    case OPT_nodefaultlibs:
      library_state = nothing_linked;
      break;
    case OPT_nostdlib__:
      library_state = nothing_linked;
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelkxxrt:
      if (library_state != nothing_linked)
        library_state = link_runtime_statically;
      marks.set(i, mark_drop);
      break;
    case OPT_static_libvelk:
      shared_runtime = false;
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_stdlib_:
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

  unsigned capacity = decoded_count + wrap_count + (add_math_library ? 1 : 0) +
                      (std_module_requested ? 5 : 0) + (contracts_seen ? 1 : 0) +
                      (library_state > 0 ? 4 : 0) + (cxx_runtime == runtime_libcxx ? 5 : 1);
  auto *rebuilt = static_cast<decoded_option *>(checked_malloc(sizeof(decoded_option) * capacity));
  unsigned j = 0;
  rebuilt[j++] = records[0];

  const decoded_option *taken_math = nullptr;
  const decoded_option *taken_libc = nullptr;
  bool module_pending = std_module_requested;
  for (unsigned i = 1; i < decoded_count; i++) {
    const decoded_option &record = records[i];
    rebuilt[j] = record;
    if (!taken_math && marks.has(i, mark_math) && library_state > 0) {
      taken_math = &record;
      continue;
    }
    if (!taken_libc && marks.has(i, mark_libc) && library_state > 0) {
      taken_libc = &record;
      continue;
    }
    if (module_pending && (is_input_file(record) || record.option_index == OPT__compile_std_module ||
                           record.option_index == OPT_x)) {
      rebuilt[j++] = make_driver_option(OPT_x, "c++-system-header");
      rebuilt[j++] = make_added_input("bits/velkxxrt.h");
      rebuilt[j++] = make_driver_option(OPT_x, "c++-system-module");
      rebuilt[j++] = make_added_input("bits/std.cc");
      rebuilt[j++] = make_added_input("bits/std.compat.cc");
      rebuilt[j++] = make_driver_option(OPT_x, "none");
      rebuilt[j] = record;
      module_pending = false;
    }
    if (record.option_index == OPT__compile_std_module)
      continue;
    if (marks.has(i, mark_wrap)) {
      rebuilt[j++] = make_driver_option(OPT_x, wrapping_language(record.argument));
      rebuilt[j++] = record;
      rebuilt[j++] = make_driver_option(OPT_x, "none");
      continue;
    }
    if (marks.has(i, mark_drop))
      continue;
    j++;
  }

  unsigned counted = 0;
  if (library_state > 0) {
    if (contracts_seen && cxx_runtime == runtime_velkxxrt) {
      rebuilt[j++] = make_driver_option(OPT_l, "velkxxrtexp");
      counted++;
    }
    bool bracket = library_state == link_runtime_statically && !static_link;
    if (bracket)
      rebuilt[j++] = make_driver_option(OPT_Wl_, "-Bstatic");
    if (cxx_runtime == runtime_libcxx) {
      rebuilt[j++] = make_driver_option(OPT_l, "c++");
      rebuilt[j++] = make_driver_option(OPT_l, "c++abi");
      counted += 2;
    } else {
      rebuilt[j++] = make_driver_option(OPT_l, "velkxxrt");
      counted++;
    }
    if (bracket)
      rebuilt[j++] = make_driver_option(OPT_Wl_, "-Bdynamic");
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
