// Test helpers for the spec interpreter: a switch table built from a list of
// words, a current input, and the arguments an expansion produced.
#pragma once

#include <string>
#include <vector>

#include <cstdlib>

#include "driver/compilers.h"
#include "driver/main.h"
#include "driver/spec-interp.h"
#include "driver/switches.h"

namespace spec_test {

// Fills the switch table from command-line words: "-D FOO" style words with
// a blank record the part after the blank as a separate argument. Texts must
// outlive the test (string literals do). A leading '?' marks an unknown
// switch.
inline void set_switches(const std::vector<const char *> &words) {
  switches = switch_table{};
  for (const char *word : words) {
    bool known = true;
    if (*word == '?') {
      known = false;
      word++;
    }
    std::string w = word;
    size_t blank = w.find(' ');
    if (blank == std::string::npos) {
      record_switch(word, 0, nullptr, false, known);
      continue;
    }
    // Kept for the rest of the test program: the table points into them.
    const char *text = (new std::string(w.substr(0, blank)))->c_str();
    const char *arg = (new std::string(w.substr(blank + 1)))->c_str();
    record_switch(text, 1, &arg, false, known);
  }
  terminate_switch_table();
}

// Makes NAME the one input of the input table and the current input, with
// its output-file slot (and one past it, as after the input loop).
inline void set_input(const char *name) {
  inputs = input_table{};
  append_input(name, nullptr, false);
  terminate_input_table();
  output_files = static_cast<const char **>(calloc(2, sizeof(const char *)));
  current_input_index = 0;
  output_files[0] = name;
  set_current_input(name);
}

// Expands SPEC and returns the arguments it produced.
inline std::vector<std::string> expand(const char *spec, int *result = nullptr) {
  int value = expand_spec(spec, nullptr);
  if (result)
    *result = value;
  return std::vector<std::string>(spec_args.argv.begin(), spec_args.argv.end());
}

// The arguments as one line, separated by single blanks; an empty argument
// shows as "".
inline std::string expand_line(const char *spec) {
  std::string line;
  for (const std::string &arg : expand(spec)) {
    if (!line.empty())
      line += ' ';
    line += arg.empty() ? "\"\"" : arg;
  }
  return line;
}

} // namespace spec_test
