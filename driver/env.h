// Every environment read of a driver variable and every variable the driver
// sets for its children goes through the one env_manager, which echoes each
// setting under -v and can trace its calls.
#pragma once

#include <vector>

class env_manager {
public:
  // The value of NAME, or null.
  const char *getenv(const char *name);
  // Puts TEXT ("NAME=value") into the environment; the text itself becomes
  // the environment entry, so it must stay alive and unchanged until exit.
  void xput(const char *text);

  struct saved_value {
    char *name;
    char *value; // null when the variable was unset
  };

  // When set, every setting first records the variable's previous value.
  bool remember_old_values = false;
  // When set, every call prints a trace line on standard error.
  bool trace_calls = false;
  std::vector<saved_value> saved_values;
};

// The one process-wide manager.
extern env_manager env;
