// Brace groups of the spec language: tests of the command line's switches,
// of the current input's suffix and compilers-table row, and of spec-function
// results; the liveness rules that decide whether a switch counts; how a
// switch is written into a command; and the validation pass that marks every
// switch a spec mentions.
#pragma once

// Evaluates one brace group; P points just after "%{". Returns the position
// after its closing '}', or null when a body expansion or a spec function
// failed.
const char *eval_braced_spec(const char *p);

// True when a live switch matches the atom [ATOM, END_ATOM): by name (a
// prefix when STARRED), or a -D/-U switch whose separate argument matches the
// rest of the atom.
bool spec_switch_matches(const char *atom, const char *end_atom, bool starred);

// Whether switch INDEX counts: a later -O switch, or a later negative or
// positive form of a -W, -f, -g or -m switch, kills it; a PREFIX_LENGTH of 0
// or 1 skips those rules. The judgement is cached in the liveness bits.
bool switch_is_live(int index, int prefix_length);

// Writes switch INDEX into the command: "-" and its name (unless
// OMIT_FIRST_WORD), then each argument as its own word. A removed switch
// writes nothing.
void output_switch(int index, bool omit_first_word);

// Marks validated every switch that SPEC names in its groups and %< escapes:
// known switches always, any switch when the spec came from the user.
void validate_spec_switches(const char *spec, bool from_user);

// Validates the terms of one group starting at P (just after "{" or "%<");
// returns the position where the scan stopped.
const char *validate_braced_switches(const char *p, bool from_user, bool braced);
