// Test support for the language hooks: the set-up of suites that build
// decoded records; and for the hooks themselves, a command line decoded as
// the driver does, run through the hook linked into the test program, with
// the rebuilt records as text and the number of libraries the hook added.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/context.h"
#include "driver/lang-hook.h"
#include "options/decode.h"
#include "options/options.h"
#include "support/obstack.h"

struct hook_result {
  std::string records; // the command-line texts after the program name, joined by '|'
  int added;           // what added_libraries grew by
};

// A suite whose tests build decoded records (which live on the options
// obstack) and report as the driver program PROGRAM.
class records_test : public ::testing::Test {
protected:
  static void start_suite(const char *program) {
    program_name = program;
    diagnostics::global_dc->initialize();
    velk::obstack_begin(&options_obstack, 65536);
  }
};

// A suite whose tests run the hook of the driver program PROGRAM.
class hook_test : public records_test {
protected:

  // The hook runs once per driver run and some hooks keep state for the rest
  // of the run, so each command line is run in a child process of its own.
  // A child that the hook ends (a fatal error) gives "exit STATUS".
  static hook_result run_hook(std::vector<const char *> words) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
      return {"pipe failed", -1};
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      words.insert(words.begin(), program_name);
      words.push_back(nullptr);
      decoded_option *records;
      unsigned count;
      decode_cmdline_options(unsigned(words.size() - 1), words.data(), &records, &count);
      int before = added_libraries;
      lang_specific_driver(&records, &count);
      std::string text = std::to_string(added_libraries - before) + "\n";
      for (unsigned i = 1; i < count; i++)
        text += (i > 1 ? "|" : "") + std::string(records[i].command_line_text);
      if (write(pipe_ends[1], text.data(), text.size()) != ssize_t(text.size()))
        _exit(2);
      _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, size_t(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return {"exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1), 0};
    size_t newline = text.find('\n');
    return {text.substr(newline + 1), std::stoi(text.substr(0, newline))};
  }
};

// One command line and what the hook makes of it.
struct hook_row {
  std::vector<const char *> words;
  const char *records;
  int added;
};

inline void expect_rows(const hook_row *begin, const hook_row *end,
                        hook_result (*run)(std::vector<const char *>)) {
  for (const hook_row *r = begin; r != end; r++) {
    std::string line;
    for (const char *word : r->words)
      line += std::string(" ") + word;
    hook_result result = run(r->words);
    EXPECT_EQ(result.records, r->records) << "command line:" << line;
    EXPECT_EQ(result.added, r->added) << "command line:" << line;
  }
}
