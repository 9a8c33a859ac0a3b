// Allocation that never returns null, and the string helpers built on it.
//
// When the system allocator fails, these functions print one report line on
// standard error and end the process with status 1 through the normal exit
// path (so exit handlers such as temporary-file deletion still run).  No
// caller ever checks for null.
#pragma once

#include <cstdarg>
#include <cstddef>

// Text printed in front of the out-of-memory report; "" until a program
// records its name.  The archive wrappers never set it.
extern const char *alloc_program_name;
// Program break recorded when the name was first set, or null.
extern void *alloc_first_break;

// Store the program name for the out-of-memory report; when no break has been
// recorded yet, record the current one.
void set_alloc_program_name(const char *name);

// Print "\n[NAME: ]out of memory allocating SIZE bytes after a total of TOTAL
// bytes" on standard error and end with status 1.
[[noreturn]] void report_out_of_memory(size_t size);

// End the process with status 1 through exit(), so exit handlers run.
[[noreturn]] void fatal_exit();

void *checked_malloc(size_t size);
void *checked_calloc(size_t count, size_t size);
// One zeroed object of SIZE bytes.
void *checked_calloc(size_t size);
void *checked_realloc(void *pointer, size_t size);
char *checked_strdup(const char *text);
// Copy of at most N bytes of TEXT (never reading past N bytes) plus a NUL.
char *checked_strndup(const char *text, size_t n);
// Copy of exactly LENGTH bytes (which may hold NULs) plus a NUL.
char *copy_counted_string(const char *text, size_t length);

// Concatenation of the texts up to a null argument, in one allocation.
char *concat_strings(const char *first, ...) __attribute__((sentinel));

// Formatted printing into a fresh buffer whose size is estimate_printf_size.
char *alloc_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *alloc_vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// An upper bound of the formatted length plus one (never zero).  ARGS is not
// consumed: the walk uses a copy.  A conversion the estimate does not know is
// a broken invariant (support_assertion_failure).
size_t estimate_printf_size(const char *format, va_list args);

// True when TEXT begins with PREFIX.
bool has_prefix(const char *text, const char *prefix);

// The system's text for an error number; for a number the system does not
// know, "undocumented error #N" in a static buffer reused by every such call.
const char *error_text(int error_number);

// Broken internal invariants of the support library end here.  Until the
// diagnostics library installs its assertion routine in
// support_assertion_handler, the fallback prints "internal compiler error: in
// FUNCTION, at FILE:LINE" on standard error and aborts.
using support_assertion_handler_type = void (*)(const char *file, int line, const char *function);
extern support_assertion_handler_type support_assertion_handler;
[[noreturn]] void support_assertion_failure(const char *file, int line, const char *function);

#define SUPPORT_ASSERT(condition, function)                                                  \
  do {                                                                                       \
    if (!(condition)) [[unlikely]]                                                           \
      support_assertion_failure(__FILE__, __LINE__, function);                               \
  } while (0)
