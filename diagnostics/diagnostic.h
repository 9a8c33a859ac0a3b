// The reporting entry points: every error, warning, note, fatal error and
// internal error of every program goes through these functions, which report
// through the one global diagnostics context.
//
// The format texts are translated through the message catalogue and take the
// pretty-printer's directives: printf-like conversions plus %qs (quoted
// string), %< and %> (quotes), %m (error text of errno at the call), %r/%R
// (colour), %{/%} (hyperlink) and numbered arguments ("%2$s").
#pragma once

#include <cstdint>
#include <cstdio>

// A place in a source file.  The programs of this system only use
// UNKNOWN_LOCATION (no file: the line starts with the program name) and
// BUILTINS_LOCATION ("<built-in>").
using source_loc = uint64_t;
constexpr source_loc UNKNOWN_LOCATION = 0;
constexpr source_loc BUILTINS_LOCATION = 1;

class rich_loc;

// The name every diagnostic line starts with when it has no location.  The
// driver's start-up sets it to argv[0] after its last '/'.
extern const char *program_name;

void error(const char *gmsgid, ...);
void error_at(source_loc loc, const char *gmsgid, ...);
// OPTION_ID 0 means no option.  The result tells whether the warning was
// printed.
bool warning(int option_id, const char *gmsgid, ...);
bool warning_at(source_loc loc, int option_id, const char *gmsgid, ...);
void inform(source_loc loc, const char *gmsgid, ...);
void inform(rich_loc &richloc, const char *gmsgid, ...);
// Prints the message and "compilation terminated.", finishes the context and
// exits with status 1.
[[noreturn]] void fatal_error(source_loc loc, const char *gmsgid, ...);
// Prints the message, a backtrace and the bug-report lines and exits with 4.
[[noreturn]] void internal_error(const char *gmsgid, ...);
// The same without the backtrace.
[[noreturn]] void internal_error_no_backtrace(const char *gmsgid, ...);

// A translated printf line on FILE.  Prints nothing on standard error while a
// sink writes machine-readable output there.
void print_notice(FILE *file, const char *gmsgid, ...);

// The assertion routine: every broken internal invariant ends here with the
// source path as compiled in, the line and the function name.  Reports an
// internal error "in FUNCTION, at FILE:LINE" (status 4), or, when the context
// is not initialised, prints the minimal text and aborts.
[[noreturn]] void assertion_failure(const char *file, int line, const char *function);

// The tail of PATH shown in assertion messages: a file beside the diagnostics
// context module shows as its bare name, another keeps the directories after
// the common prefix ("text-art/style.cc").
const char *shorten_source_path(const char *path);

// Internal consistency checks.
#define velk_assert(condition)                                                               \
  do {                                                                                       \
    if (!(condition)) [[unlikely]]                                                           \
      assertion_failure(__FILE__, __LINE__, __func__);                                       \
  } while (0)
// A check that names another function than the one it sits in.
#define velk_assert_named(condition, function)                                               \
  do {                                                                                       \
    if (!(condition)) [[unlikely]]                                                           \
      assertion_failure(__FILE__, __LINE__, function);                                       \
  } while (0)
#define velk_unreachable() assertion_failure(__FILE__, __LINE__, __func__)

// True when the global context counted at least one error or sorry.
bool any_error_reported();
