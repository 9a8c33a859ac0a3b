/*
 * Ends the process instead of returning null when memory runs out, and builds string copies, joins
 * and formatted text on that promise. Blocks come from checked_malloc, checked_calloc or
 * checked_realloc, whose failures go through report_out_of_memory to fatal_exit. alloc_vprintf
 * sizes its buffer with estimate_printf_size, which walks directives and arguments in step, so the
 * argument types must match the format. Returned blocks belong to the caller and are released with
 * free. The report reads alloc_program_name and alloc_first_break, which set_alloc_program_name
 * fills in.
 */
#include "support/alloc.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

const char *alloc_program_name = "";
void *alloc_first_break = nullptr;

void set_alloc_program_name(const char *name) {
  // Only the pointer is kept, so NAME must stay valid for as long as a report may be printed. It
  // must not be null, because the report looks at its first character.
  alloc_program_name = name;
  if (alloc_first_break == nullptr)
    alloc_first_break = sbrk(0);
}

void report_out_of_memory(size_t size) {
  // Without a recorded break, measure from the end of the static data, which
  // the environment pointer variable marks closely enough.
  char *start = alloc_first_break ? static_cast<char *>(alloc_first_break)
                                  : reinterpret_cast<char *>(&environ);
  // This measures growth of the program break, so memory the allocator maps elsewhere is not
  // counted.
  size_t total = static_cast<size_t>(static_cast<char *>(sbrk(0)) - start);
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
          alloc_program_name, *alloc_program_name ? ": " : "", static_cast<unsigned long>(size),
          static_cast<unsigned long>(total));
  fatal_exit();
}

void fatal_exit() { exit(1); }

void *checked_malloc(size_t size) {
  // malloc(0) may return null, which would be mistaken for running out of memory.
  if (size == 0)
    size = 1;
  void *block = malloc(size);
  if (block == nullptr)
    report_out_of_memory(size);
  return block;
}

void *checked_calloc(size_t count, size_t size) {
  // Setting both to 1 makes (0, 8) and (8, 0) alike give one zeroed byte.
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = calloc(count, size);
  if (block == nullptr)
    report_out_of_memory(count * size);
  return block;
}

void *checked_calloc(size_t size) { return checked_calloc(1, size); }

void *checked_realloc(void *pointer, size_t size) {
  // Shrinking to 0 could free the block and return null, which the check below would report as a
  // failure.
  if (size == 0)
    size = 1;
  void *block = pointer ? realloc(pointer, size) : malloc(size);
  if (block == nullptr)
    report_out_of_memory(size);
  return block;
}

char *checked_strdup(const char *text) {
  size_t size = strlen(text) + 1;
  return static_cast<char *>(memcpy(checked_malloc(size), text, size));
}

char *checked_strndup(const char *text, size_t n) {
  return copy_counted_string(text, strnlen(text, n));
}

char *copy_counted_string(const char *text, size_t length) {
  char *copy = static_cast<char *>(checked_malloc(length + 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *concat_strings(const char *first, ...) {
  size_t length = 0;
  va_list args;
  va_start(args, first);
  for (const char *text = first; text; text = va_arg(args, const char *))
    length += strlen(text);
  va_end(args);

  char *result = static_cast<char *>(checked_malloc(length + 1));
  char *end = result;
  // A walked list cannot be rewound, so it is started afresh for the copying pass. A null FIRST
  // ends both loops before any argument is fetched and leaves an empty string.
  va_start(args, first);
  for (const char *text = first; text; text = va_arg(args, const char *)) {
    size_t n = strlen(text);
    memcpy(end, text, n);
    end += n;
  }
  va_end(args);
  *end = '\0';
  return result;
}

char *alloc_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *result = alloc_vprintf(format, args);
  va_end(args);
  return result;
}

char *alloc_vprintf(const char *format, va_list args) {
  size_t size = estimate_printf_size(format, args);
  char *buffer = static_cast<char *>(checked_malloc(size));
  vsnprintf(buffer, size, format, args);
  return buffer;
}

namespace {

// Reads a width or precision at *P: '*' takes an int argument (its absolute
// value counts), digits give their value, anything else counts 0.
size_t estimate_field(const char *&p, va_list &args) {
  if (*p == '*') {
    ++p;
    // Widened before the sign is changed, since the lowest int has no positive int counterpart.
    long long value = va_arg(args, int);
    return static_cast<size_t>(value < 0 ? -value : value);
  }
  size_t value = 0;
  while (*p >= '0' && *p <= '9')
    value = value * 10 + static_cast<size_t>(*p++ - '0');
  return value;
}

} // namespace

size_t estimate_printf_size(const char *format, va_list original_args) {
  va_list args;
  va_copy(args, original_args);
  // Literal characters and the directives' own letters are all counted here, so the loop adds only
  // what each directive may print. "%10.4f" comes to 7 + 10 + 4 + 30 + 308 = 359.
  size_t total = strlen(format) + 1;
  for (const char *p = format; *p;) {
    if (*p++ != '%')
      continue;
    // strchr also finds the terminating NUL, so without the test of *p a format ending in flags
    // would be read past its end.
    while (*p && strchr("-+ #0", *p))
      ++p;
    total += estimate_field(p, args);
    if (*p == '.') {
      ++p;
      total += estimate_field(p, args);
    }
    int size_class = 0; // 0 int, 1 long, 2 long long, 3 size_t, 4 ptrdiff_t
    bool long_double = false;
    for (;; ++p) {
      // char and short arguments are promoted to int when passed, so 'h' does not change what is
      // fetched.
      if (*p == 'h')
        continue;
      if (*p == 'l' || *p == 'L') {
        ++size_class;
        long_double |= *p == 'L';
      }
      else if (*p == 'z')
        size_class = 3;
      else if (*p == 't')
        size_class = 4;
      else
        break;
    }
    total += 30;
    char conversion = *p;
    switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
      switch (size_class) {
      case 0: (void)va_arg(args, int); break;
      case 1: (void)va_arg(args, long); break;
      case 3: (void)va_arg(args, size_t); break;
      case 4: (void)va_arg(args, ptrdiff_t); break;
      default: (void)va_arg(args, long long); break;
      }
      break;
    case 'e': case 'E': case 'f': case 'g': case 'G':
      // "%lf" is a double like "%f"; only 'L' passes a long double, and
      // reading the wrong type would misread every later argument.
      if (!long_double) {
        (void)va_arg(args, double);
        // The largest double prints 309 digits before the point under "%f"; sign, point and six
        // decimals make 317, within 30 + 308.
        total += 308;
      } else {
        (void)va_arg(args, long double);
        total += 4932;
      }
      break;
    case 's': {
      const char *text = va_arg(args, const char *);
      total += text ? strlen(text) : 0;
      break;
    }
    case 'p': case 'n':
      (void)va_arg(args, void *);
      break;
    case '%':
      break;
    default:
      // An unknown directive (or a format ending after '%') would make the
      // estimate silently wrong and misread every later argument.
      va_end(args);
      support_assertion_failure(__FILE__, __LINE__, "estimate_printf_size");
    }
    ++p;
  }
  va_end(args);
  return total;
}

bool has_prefix(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char *error_text(int error_number) {
  static char undocumented[43];
  if (strerrordesc_np(error_number) != nullptr)
    return strerror(error_number);
  // The longest int takes 11 characters, so the text needs at most 20 + 11 + 1 = 32 bytes.
  snprintf(undocumented, sizeof undocumented, "undocumented error #%d", error_number);
  return undocumented;
}

support_assertion_handler_type support_assertion_handler = nullptr;

void support_assertion_failure(const char *file, int line, const char *function) {
  // A handler that returns does not save the process: control falls through to the message and
  // abort.
  if (support_assertion_handler)
    support_assertion_handler(file, line, function);
  fprintf(stderr, "internal compiler error: in %s, at %s:%d\n", function, file, line);
  abort();
}
