// Spelling suggestions and completions.
#include "options/suggest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/decode.h"
#include "options/option-table.h"
#include "options/sanitizers.h"
#include "support/alloc.h"

// Takes ownership of the text, which must come from the malloc family because string_vec_free
// releases it with free.
void string_vec_push(string_vec *vec, char *owned_text) {
  if (vec->count == vec->capacity) {
    vec->capacity = vec->capacity ? vec->capacity * 2 : 16;
    vec->items = static_cast<char **>(checked_realloc(vec->items, vec->capacity * sizeof(char *)));
  }
  vec->items[vec->count++] = owned_text;
}

void string_vec_free(string_vec *vec) {
  for (size_t i = 0; i < vec->count; i++)
    std::free(vec->items[i]);
  // The reset after this leaves an empty vector that can be filled again.
  std::free(vec->items);
  *vec = string_vec();
}

// ---- distances ---------------------------------------------------------------

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Weighted edit distance: an insertion, a deletion, a substitution or a swap of two neighbours
// costs 2, and a change of letter case only costs 1. Thus "Wall" to "wall" is 1 and "shfit" to
// "shift" is 2, as one swap.
size_t compute_edit_distance(const char *a, size_t length_a, const char *b, size_t length_b) {
  if (length_a == 0)
    return 2 * length_b;
  if (length_b == 0)
    return 2 * length_a;
  // Rows over b: two rows back, previous, current.
  size_t *rows = static_cast<size_t *>(checked_malloc(3 * (length_b + 1) * sizeof(size_t)));
  size_t *before = rows, *previous = rows + (length_b + 1), *current = rows + 2 * (length_b + 1);
  // Building the first j characters of b from nothing takes j insertions.
  for (size_t j = 0; j <= length_b; j++)
    previous[j] = 2 * j;
  for (size_t i = 1; i <= length_a; i++) {
    current[0] = 2 * i;
    for (size_t j = 1; j <= length_b; j++) {
      size_t substitution = a[i - 1] == b[j - 1]                              ? 0
                            : ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]) ? 1
                                                                               : 2;
      size_t best = previous[j] + 2;
      if (current[j - 1] + 2 < best)
        best = current[j - 1] + 2;
      if (previous[j - 1] + substitution < best)
        best = previous[j - 1] + substitution;
      // A swap continues from the state two characters earlier in both texts. The test i > 1 also
      // keeps the first round from reading the row "before", which is not filled yet.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
          before[j - 2] + 2 < best)
        best = before[j - 2] + 2;
      current[j] = best;
    }
    // The three rows trade roles instead of being copied; the oldest becomes the next one to
    // overwrite.
    size_t *t = before;
    before = previous;
    previous = current;
    current = t;
  }
  // The last rotation moved the finished row into "previous".
  size_t result = previous[length_b];
  std::free(rows);
  return result;
}

// The largest distance still accepted as a misspelling, on the scale where one edit costs 2.
// Lengths 9 and 8 allow 6, that is three edits; lengths 6 and 4 differ by more than one and allow
// 16 / 3 = 5. Texts of at most one character allow nothing.
size_t get_edit_distance_cutoff(size_t goal_length, size_t candidate_length) {
  size_t max = goal_length > candidate_length ? goal_length : candidate_length;
  size_t min = goal_length > candidate_length ? candidate_length : goal_length;
  if (max <= 1)
    return 0;
  if (max - min <= 1)
    return 2 * (max / 3 > 1 ? max / 3 : 1);
  return (2 * (max + 2)) / 3;
}

const char *find_closest_string(const char *goal, const string_vec *candidates) {
  size_t goal_length = std::strlen(goal);
  size_t best_distance = SIZE_MAX;
  const char *best = nullptr;
  size_t best_length = 0;
  for (size_t i = 0; i < candidates->count; i++) {
    const char *candidate = candidates->items[i];
    velk_assert(candidate);
    size_t length = std::strlen(candidate);
    size_t difference = length > goal_length ? length - goal_length : goal_length - length;
    // The distance is never below the difference in length, so this skips the costly computation
    // for candidates that cannot win.
    if (difference >= best_distance || difference > get_edit_distance_cutoff(goal_length, length))
      continue;
    size_t distance = compute_edit_distance(goal, goal_length, candidate, length);
    bool better = distance < best_distance;
    // On a tie the earlier candidate stays, except that one ending in "=" replaces it when the
    // goal has no "=" at its end.
    if (!better && distance == best_distance && length && candidate[length - 1] == '=' &&
        !(goal_length && goal[goal_length - 1] == '='))
      better = true;
    if (better) {
      best_distance = distance;
      best = candidate;
      best_length = length;
    }
  }
  // Distance 0 means the goal is itself a candidate, and repeating it would be no suggestion.
  if (!best || best_distance > get_edit_distance_cutoff(goal_length, best_length) ||
      best_distance == 0)
    return nullptr;
  return best;
}

// The caller owns the text stored in *list. The returned hint points into the candidates instead,
// so it lasts only as long as they do.
const char *candidates_list_and_hint(const char *goal, char **list, const string_vec *candidates) {
  velk_assert(candidates->count > 0);
  // One extra byte per text pays for the spaces between them and the final null: "ab" and "c" need
  // 5 bytes for "ab c".
  size_t total = 0;
  for (size_t i = 0; i < candidates->count; i++)
    total += std::strlen(candidates->items[i]) + 1;
  char *out = static_cast<char *>(checked_malloc(total));
  char *p = out;
  for (size_t i = 0; i < candidates->count; i++) {
    if (i)
      *p++ = ' ';
    size_t length = std::strlen(candidates->items[i]);
    std::memcpy(p, candidates->items[i], length);
    p += length;
  }
  *p = '\0';
  *list = out;
  return find_closest_string(goal, candidates);
}

// ---- option candidates ---------------------------------------------------------

static void add_candidate_spellings(string_vec *candidates, bool reject_negative,
                                    const char *text) {
  // Candidates are stored without their leading dash, here and in the alternative spellings below.
  string_vec_push(candidates, checked_strdup(text + 1));
  for (const option_prefix_rule &rule : option_prefix_map) {
    if (rule.negates && reject_negative)
      continue;
    size_t replacement_length = std::strlen(rule.replacement);
    if (std::strncmp(text, rule.replacement, replacement_length) != 0)
      continue;
    // A text that starts with the rule's replacement is also offered with the rule's prefix in its
    // place, as two words when next_word_prefix is set.
    const char *rest = text + replacement_length;
    if (rule.next_word_prefix)
      string_vec_push(candidates,
                      concat_strings(rule.prefix + 1, " ", rule.next_word_prefix, rest, nullptr));
    else
      string_vec_push(candidates, concat_strings(rule.prefix + 1, rest, nullptr));
  }
  // "--param=x" is also offered as "--param x", both without their first dash.
  if (std::strncmp(text, "--param=", 8) == 0)
    string_vec_push(candidates, concat_strings("-param ", text + 8, nullptr));
}

void add_misspelling_candidates(string_vec *candidates, size_t option_index, const char *text) {
  const option_descriptor &option = option_table[option_index];
  // All three conditions must hold to leave a row out; an undocumented joined row with a language
  // or class flag is still offered.
  if ((option.flags & OPTF_JOINED) && (option.flags & OPTF_UNDOCUMENTED) &&
      !(option.flags & OPTF_LANGUAGE_AND_CLASS_MASK))
    return;
  add_candidate_spellings(candidates, option.option_attributes & OPTA_REJECT_NEGATIVE, text);
}

void build_option_suggestions(option_suggester *suggester) {
  velk_assert(suggester->candidates.count == 0);
  string_vec *candidates = &suggester->candidates;
  for (size_t i = 0; i < option_table_size; i++) {
    const option_descriptor &option = option_table[i];
    const char *text = option.text();
    if (i == OPT_fsanitize_ || i == OPT_fsanitize_recover_) {
      add_misspelling_candidates(candidates, i, text);
      for (const sanitizer_entry *s = sanitizer_table; s->name; s++) {
        // parse_sanitizer_list refuses "-fsanitize=all", so only the negative form is offered.
        // Passing true skips the negating prefix rules for a text that is already negative.
        if (i == OPT_fsanitize_ && std::strcmp(s->name, "all") == 0) {
          char *with = concat_strings("-fno-sanitize=", s->name, nullptr);
          add_candidate_spellings(candidates, true, with);
          std::free(with);
        } else {
          char *with = concat_strings(text, s->name, nullptr);
          add_misspelling_candidates(candidates, i, with);
          // The candidates hold their own copies, so the joined text can go.
          std::free(with);
        }
      }
    } else if (option.var_kind == VAR_ENUM) {
      const option_enum &e = option_enum_table[option.var_enum];
      // The list ends at the entry whose text is none, so value_count is not needed.
      for (const option_enum_value *v = e.values(); v->text(); v++) {
        char *with = concat_strings(text, v->text(), nullptr);
        add_misspelling_candidates(candidates, i, with);
        std::free(with);
      }
      add_misspelling_candidates(candidates, i, text);
    } else {
      add_misspelling_candidates(candidates, i, text);
    }
  }
}

// The candidates are built on first use and kept in the suggester, which also owns the returned
// text. A leading dash in MISSPELT would count as an edit, as the candidates have none.
const char *suggest_option(option_suggester *suggester, const char *misspelt) {
  if (suggester->candidates.count == 0)
    build_option_suggestions(suggester);
  return find_closest_string(misspelt, &suggester->candidates);
}

string_vec get_completions(option_suggester *suggester, const char *prefix) {
  string_vec result;
  if (!prefix || !prefix[0])
    return result;
  // Only one dash is dropped, so "--par" still matches the stored "-param=". A lone "-" becomes
  // empty and matches every candidate.
  if (prefix[0] == '-')
    prefix++;
  if (suggester->candidates.count == 0)
    build_option_suggestions(suggester);
  size_t length = std::strlen(prefix);
  for (size_t i = 0; i < suggester->candidates.count; i++)
    if (std::strncmp(suggester->candidates.items[i], prefix, length) == 0)
      string_vec_push(&result, concat_strings("-", suggester->candidates.items[i], nullptr));
  // The result owns its texts, and the caller releases them with string_vec_free.
  return result;
}
