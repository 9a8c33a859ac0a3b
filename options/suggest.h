// "Did you mean" hints for misspelt options and argument values, and the
// answers of --completion=.  Distances are weighted Damerau-Levenshtein
// distances in cost units (2 per edit, 1 for a change of letter case).
#pragma once

#include <cstddef>

// A growing vector of owned texts.
struct string_vec {
  char **items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};
void string_vec_push(string_vec *vec, char *owned_text);
void string_vec_free(string_vec *vec);

// The candidates of option suggestions: every spelling the decoder accepts,
// without the leading dash, built on first use.
struct option_suggester {
  string_vec candidates;
};

// The closest candidate to MISSPELT (an option text without its leading
// dash), or none.
const char *suggest_option(option_suggester *suggester, const char *misspelt);
void build_option_suggestions(option_suggester *suggester);
void add_misspelling_candidates(string_vec *candidates, size_t option_index, const char *text);
// Every candidate beginning with PREFIX, each with a leading dash (new texts,
// owned by the result).
string_vec get_completions(option_suggester *suggester, const char *prefix);

const char *find_closest_string(const char *goal, const string_vec *candidates);
size_t get_edit_distance_cutoff(size_t goal_length, size_t candidate_length);
size_t compute_edit_distance(const char *a, size_t length_a, const char *b, size_t length_b);
// All candidates joined by blanks in *LIST (a new text the caller frees), and
// the closest to GOAL, or none.
const char *candidates_list_and_hint(const char *goal, char **list, const string_vec *candidates);
