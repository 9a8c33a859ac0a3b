// The copy-on-write builder of a rebuilt command line: a hook pushes the
// records of the command line it wants, in order; while they equal the
// decoded records one by one nothing is copied, and at the first difference
// the records so far move to a new array of fixed capacity.
#pragma once

#include "options/decode.h"

// Starts a rebuild of the COUNT records of DECODED (one per driver run).
void start_rebuilt_options(decoded_option *decoded, unsigned count);

// Appends RECORD to the rebuilt command line. More records than the new
// array holds is a fatal error naming the record.
void push_decoded_option(const decoded_option &record);

// The rebuilt array (the decoded one while no copy was made) and its count.
decoded_option *rebuilt_options();
unsigned rebuilt_count();
// A record differed from the decoded command line, so a copy was made.
bool rebuilt_options_copied();

// Writes "Driving:" and the command-line text of every rebuilt record to
// standard error, ending the line.
void print_driving_line();
