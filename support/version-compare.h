// Version-string matching for the spec function "version-compare".
#pragma once

// True when TEXT is a version number: one or more decimal components
// separated by ".", each either "0" or a number without leading zeros, and
// nothing else (the POSIX extended expression
// ^([1-9][0-9]*|0)(\.([1-9][0-9]*|0))*$ in the C locale).
bool is_version_string(const char *text);

// Orders two version numbers with strverscmp: *ORDER becomes negative, 0 or
// positive as VERSION1 is lower than, equal to or higher than VERSION2.
// Returns null on success; when a text is not a version number, returns that
// text (VERSION1 is checked first) and leaves *ORDER alone. The support
// library sits below the diagnostics library, so the caller reports
// "invalid version number %qs" as a fatal error.
const char *compare_version_strings(const char *version1, const char *version2, int *order);
