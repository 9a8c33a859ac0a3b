#include "options/suggest.h"

#include <cstdlib>
#include <cstring>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options/option-table.h"
#include "options/sanitizers.h"

#include "support/alloc.h"

namespace {

TEST(EditDistance, CostUnits) {
  struct {
    const char *a, *b;
    size_t distance;
  } cases[] = {
      {"a", "A", 1},          // a change of letter case costs 1
      {"ab", "ba", 2},        // one transposition
      {"abc", "", 6},         // three deletions
      {"", "abcd", 8},        // four insertions
      {"kitten", "sitting", 6},
      {"Wunusd", "Wunused", 2},
      {"abc", "abc", 0},
      {"ca", "abc", 6},       // no transposition across an insertion here
  };
  for (const auto &c : cases)
    EXPECT_EQ(compute_edit_distance(c.a, strlen(c.a), c.b, strlen(c.b)), c.distance)
        << c.a << " / " << c.b;
}

TEST(EditDistance, Cutoff) {
  struct {
    size_t goal, candidate, cutoff;
  } cases[] = {
      {1, 1, 0}, {0, 1, 0}, {2, 2, 2}, {6, 7, 4}, {3, 10, 8},
      {9, 9, 6}, {10, 3, 8}, {4, 2, 4}, {5, 5, 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(get_edit_distance_cutoff(c.goal, c.candidate), c.cutoff)
        << c.goal << " / " << c.candidate;
}

string_vec make_vec(std::initializer_list<const char *> texts) {
  string_vec v;
  for (const char *t : texts)
    string_vec_push(&v, checked_strdup(t));
  return v;
}

TEST(ClosestString, ExactMatchIsNoSuggestion) {
  string_vec v = make_vec({"Wunused", "Wall"});
  EXPECT_EQ(find_closest_string("Wunused", &v), nullptr);
  EXPECT_STREQ(find_closest_string("Wunusd", &v), "Wunused");
  // Too far from everything for the cut-off.
  EXPECT_EQ(find_closest_string("xyzzy", &v), nullptr);
  string_vec_free(&v);
}

TEST(ClosestString, TiesPreferATextEndingInEquals) {
  string_vec v = make_vec({"ftrivial-auto-var-inix", "ftrivial-auto-var-init="});
  EXPECT_STREQ(find_closest_string("ftrivial-auto-var-init", &v), "ftrivial-auto-var-init=");
  // The goal itself ending in '=' keeps the first of equal candidates.
  string_vec w = make_vec({"fab=x", "fab=="});
  EXPECT_STREQ(find_closest_string("fab=", &w), "fab=x");
  string_vec_free(&v);
  string_vec_free(&w);
}

TEST(ClosestString, ListAndHint) {
  string_vec v = make_vec({"always", "auto", "never"});
  char *list = nullptr;
  EXPECT_STREQ(candidates_list_and_hint("nevr", &list, &v), "never");
  EXPECT_STREQ(list, "always auto never");
  std::free(list);
  string_vec_free(&v);
}

TEST(Suggestions, OptionSpellings) {
  option_suggester s;
  EXPECT_STREQ(suggest_option(&s, "Wunusd"), "Wunused");
  EXPECT_EQ(suggest_option(&s, "Wunused"), nullptr);
  size_t built = s.candidates.count;
  EXPECT_GT(built, 2376u * 2);
  // Built once.
  suggest_option(&s, "fexeptions");
  EXPECT_EQ(s.candidates.count, built);
  bool param_equals = false, param_blank = false, warn_no = false, no_exceptions = false;
  for (size_t i = 0; i < s.candidates.count; i++) {
    const char *c = s.candidates.items[i];
    param_equals |= strcmp(c, "-param=align-threshold=") == 0;
    param_blank |= strcmp(c, "-param align-threshold=") == 0;
    warn_no |= strcmp(c, "-warn-no-unused") == 0;
    no_exceptions |= strcmp(c, "-no-exceptions") == 0;
    EXPECT_NE(strcmp(c, "gno-"), 0);
  }
  EXPECT_TRUE(param_equals && param_blank && warn_no && no_exceptions);
  string_vec_free(&s.candidates);
}

TEST(Completions, Prefixes) {
  option_suggester s;
  string_vec none = get_completions(&s, "");
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(s.candidates.count, 0u); // nothing is built for an empty prefix
  string_vec sanitize = get_completions(&s, "-fno-sanitize=al");
  ASSERT_EQ(sanitize.count, 2u);
  EXPECT_STREQ(sanitize.items[0], "-fno-sanitize=alignment");
  EXPECT_STREQ(sanitize.items[1], "-fno-sanitize=all");
  string_vec_free(&sanitize);
  string_vec_free(&s.candidates);
}

// Both spellings of every parameter option are candidates, and the
// completions of "fsanitize=" are the option text and one text per row of
// the sanitizer table, each with a single leading dash.
TEST(Suggestions, EveryParameterAndSanitizerSpelling) {
  option_suggester s;
  build_option_suggestions(&s);
  std::set<std::string> all(s.candidates.items, s.candidates.items + s.candidates.count);
  // The parameter class, and two rows of other classes spelt the same way.
  size_t params = 0, param_texts = 0;
  for (size_t i = 0; i < option_table_size; i++) {
    const char *text = option_table[i].text();
    if (strncmp(text, "--param=", 8) != 0)
      continue;
    param_texts++;
    params += (option_table[i].flags & OPTF_PARAMS) != 0;
    std::string equals = text + 1, blank = equals;
    blank[6] = ' ';
    EXPECT_TRUE(all.count(equals)) << equals;
    EXPECT_TRUE(all.count(blank)) << blank;
  }
  EXPECT_EQ(params, 323u);
  EXPECT_EQ(param_texts, 325u);

  string_vec sanitize = get_completions(&s, "fsanitize=");
  std::vector<std::string> got(sanitize.items, sanitize.items + sanitize.count);
  std::vector<std::string> want = {"-fsanitize="};
  // "all" is a candidate of the negative form only.
  for (size_t i = 0; i < sanitizer_table_size; i++)
    if (strcmp(sanitizer_table[i].name, "all") != 0)
      want.push_back(std::string("-fsanitize=") + sanitizer_table[i].name);
  EXPECT_EQ(got, want);
  string_vec_free(&sanitize);
  string_vec_free(&s.candidates);
}

} // namespace
