// Test tool: expands '@' response files over its arguments the way the
// drivers do, then prints every resulting argument after the program name on
// its own line between brackets, so that tests can see each quoting rule.
#include <cstdio>

#include "support/argv.h"

int main(int argc, char **argv) {
  expand_response_files(&argc, &argv);
  for (int i = 1; i < argc; ++i)
    printf("[%s]\n", argv[i]);
  return 0;
}
