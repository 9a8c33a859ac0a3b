// Test tool: reads one mangled name per line on standard input and prints,
// per line, its demangled form or "(none)".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/demangle/demangle.h"

int main() {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, stdin)) >= 0) {
    if (length > 0 && line[length - 1] == '\n')
      line[--length] = '\0';
    char *text = demangle_cxx_symbol(line);
    if (text != nullptr) {
      fputs(text, stdout);
      free(text);
    } else {
      fputs("(none)", stdout);
    }
    fputc('\n', stdout);
  }
  free(line);
  return ferror(stdout) ? 1 : 0;
}
