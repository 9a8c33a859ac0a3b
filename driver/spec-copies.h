// Private copies of the spec texts under expansion. A group's body or a spec
// function's arguments are expanded as a NUL-terminated text: the outermost
// one is copied once, and everything nested inside it is ended in place (a
// NUL written after it and the character put back afterwards) instead of
// being copied again at every level. Each copy knows where every "{" and "("
// of it closes, so that finding the end of a nested body or call skips what
// lies inside: nesting then costs time and memory linear in the text.
#pragma once

#include <cstddef>

namespace spec_copies {

// The matching "}" of the "{", or ")" of the "(", at P, when P lies in a
// copy being expanded and the match lies before the end of the text being
// expanded there; otherwise null (the caller scans as usual).
const char *matching_close(const char *p);

// Runs EXPAND on the text [BEGIN, END) as a NUL-terminated string and
// returns what it returned: in place when the text lies in a copy being
// expanded, else in a new copy that lives until EXPAND returns.
template <typename F> auto with_text(const char *begin, const char *end, F expand);

// The pieces with_text is made of.
bool begin_in_place(const char *begin, const char *end, char *saved);
void end_in_place(const char *end, char saved);
const char *push_copy(const char *begin, size_t length);
void pop_copy();

template <typename F> auto with_text(const char *begin, const char *end, F expand) {
  char saved;
  if (begin_in_place(begin, end, &saved)) {
    auto result = expand(begin);
    end_in_place(end, saved);
    return result;
  }
  auto result = expand(push_copy(begin, end - begin));
  pop_copy();
  return result;
}

} // namespace spec_copies
