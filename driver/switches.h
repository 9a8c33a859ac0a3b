// The two process-wide tables of what the command line asked for: the switch
// table (every option the specs may test or pass on) and the input table
// (every input file, and every linker argument that must keep its place
// among the inputs). process_command and the option handler fill them; the
// spec interpreter, the conditionals, the spec functions and the link step
// read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct compiler_entry;

// Bits of switch_entry::live_flags.
enum : uint32_t {
  SWITCH_LIVE = 0x1,             // judged live by the liveness test
  SWITCH_FALSE = 0x2,            // judged not live
  SWITCH_IGNORE = 0x4,           // removed by %<
  SWITCH_REMOVED_FOREVER = 0x8,  // removed before a self spec ran (kept removed)
  SWITCH_KEEP_FOR_EXPORT = 0x10, // removed by %> but still exported
};

struct switch_entry {
  // The option text without its leading '-'; points into the recorded text,
  // which must stay alive.
  const char *option_text;
  // Null-terminated heap array of argument pointers (the texts are not
  // copied), or null when the switch has no arguments.
  const char **switch_args;
  uint32_t live_flags;
  // False for a switch kept only so that the compiler proper (or a specs
  // file) can judge it.
  bool is_known;
  // True when the option handler accepted it or a spec named it; still false
  // after the specs are set up means "unrecognized command-line option".
  bool is_validated;
  // Marks matched switches so that they are written in command-line order.
  bool pending_output;
};

// Entries keep command-line order. After process_command a terminating entry
// with a null option text follows the last one (not counted).
struct switch_table {
  switch_entry *entries;
  int32_t count;
  uint32_t capacity;
};

struct input_file {
  // The name, or a linker argument such as "-lm", "-z" or "--pdb=".
  const char *file_name;
  // The -x language in force when the input was given, or null (choose by
  // suffix); a text beginning with '*' marks a linker argument.
  const char *language_name;
  // The compilers-table row chosen in the combine pass, or null.
  const compiler_entry *chosen_compiler;
  unsigned char is_compiled;
  unsigned char is_preprocessed;
  // Set for inputs the language hook added; they do not count toward the
  // rule on -o with several files.
  unsigned char added_by_driver;
};

// Command-line order; after process_command a terminating entry with a null
// name follows the last input (not counted).
struct input_table {
  input_file *entries;
  int32_t count;
  uint32_t capacity;
};

// What the command line asked for, in one object, so that starting afresh
// (as a test does) is one assignment: command_line = command_line_state{}.
// The -fcompare-debug second compilation swaps a second switch table in and
// out by assigning the member.
struct command_line_state {
  switch_table switches;
  input_table inputs;
};
extern command_line_state command_line;

// The names the driver uses for the two tables: its members.
extern switch_table &switches;
extern input_table &inputs;

// Makes room for one more switch: 16 entries at first, then doubling. Never
// shrinks. Entries move, so no pointer to one survives an append.
void grow_switch_table();

// Appends a switch: option text = text + 1; with a nonzero argument count a
// fresh array of the argument pointers and a null, else null.
void record_switch(const char *text, int arg_count, const char *const *args, bool validated,
                   bool known);

// Adds the terminating entry with a null option text after the last switch
// (not counted).
void terminate_switch_table();

// The switches whose name equals the LENGTH characters at NAME, or starts
// with them when PREFIX, as indices in table order. A sorted index of the
// names answers this, so that a spec test costs by the switches that can
// match rather than by all of them; it is rebuilt whenever the table has
// changed since it was built.
void find_switches(const char *name, size_t length, bool prefix, std::vector<int32_t> &found);

// Whether any switch after INDEX has exactly the name of LENGTH characters at
// NAME (the later switches that can override an earlier one).
bool later_switch_named(int32_t index, const char *name, size_t length);

// The same growth rule for the input table.
void grow_input_table();

// Appends an input: name, language and added-by-driver flag; the chosen
// compiler and the state flags are set later, in the combine pass.
void append_input(const char *file_name, const char *language_name, bool added_by_driver);

// Adds the terminating entry with a null name after the last input.
void terminate_input_table();
