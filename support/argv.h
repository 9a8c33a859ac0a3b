// Argument vectors and '@' response files.
//
// An argument vector is a heap array of heap texts ended by a null pointer.
// A command-line argument '@FILE' stands for the arguments written in FILE;
// the same quoting rules are used when a response file is written for a child.
#pragma once

#include <cstdio>

// Expands every '@FILE' argument after argv[0] in place, with a budget of 2000
// such arguments (nested files included).  The vector the caller passed in is
// never changed: before the first change it is duplicated, so the caller can
// tell that something was expanded by comparing *ARGVP with the old pointer.
// A file that cannot be examined, opened or read leaves its argument as it is.
// Running out of budget ("too many @-files encountered") and a directory
// ("@-file refers to a directory") print an error naming argv[0] and exit 1.
void expand_response_files(int *argcp, char ***argvp);

// The arguments in TEXT.  White space (tab, line feed, vertical tab, form
// feed, carriage return, space) outside quotes separates arguments; single
// quotes take everything literally; double quotes take everything but a
// backslash before '$', '`', '"', '\\' or a line feed; a backslash elsewhere
// outside quotes takes the next character literally; a backslash before a
// line feed joins two lines.  An unterminated quote runs to the end of the
// text.  Empty or all-blank text gives a vector with no arguments; a null
// TEXT gives a null vector.
char **split_into_argv(const char *text);

// A new vector with a heap copy of every text; null for a null vector.
char **duplicate_argv(char **argv);
// Frees every text and the vector; a null vector is ignored.
void free_argv(char **argv);
// Number of texts before the null.
int count_argv(char **argv);

// Writes every argument of ARGV on its own line so that split_into_argv reads
// back the same vector: white space, quotes and backslashes get a backslash,
// an empty argument is written as "", and a line feed is written inside
// single quotes.  Returns 0, or 1 when a write failed.
int write_argv_file(char **argv, FILE *stream);
