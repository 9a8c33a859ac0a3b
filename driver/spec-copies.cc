#include "driver/spec-copies.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/alloc.h"

namespace spec_copies {

namespace {

struct copy {
  char *text;
  size_t length;
  // For each "{" and "(" of the text, the offset of its match, or -1.
  std::vector<int32_t> close;
  // The ends written in place, innermost last: the text being expanded
  // stops at the last one.
  std::vector<size_t> ends;
};

// The copies being expanded, innermost last.
std::vector<copy *> copies;

copy *copy_holding(const char *p) {
  if (copies.empty())
    return nullptr;
  copy *c = copies.back();
  return p >= c->text && p < c->text + c->length ? c : nullptr;
}

} // namespace

const char *matching_close(const char *p) {
  copy *c = copy_holding(p);
  if (!c)
    return nullptr;
  int32_t close = c->close[p - c->text];
  size_t end = c->ends.empty() ? c->length : c->ends.back();
  return close >= 0 && static_cast<size_t>(close) < end ? c->text + close : nullptr;
}

bool begin_in_place(const char *begin, const char *end, char *saved) {
  copy *c = copy_holding(begin);
  if (!c)
    return false;
  char *at = const_cast<char *>(end);
  *saved = *at;
  *at = '\0';
  c->ends.push_back(static_cast<size_t>(at - c->text));
  return true;
}

void end_in_place(const char *end, char saved) {
  copies.back()->ends.pop_back();
  *const_cast<char *>(end) = saved;
}

const char *push_copy(const char *begin, size_t length) {
  auto *c = new copy;
  c->text = copy_counted_string(begin, length);
  c->length = length;
  c->close.assign(length, -1);
  // Braces and parentheses are matched separately, as the scans that use
  // them count only their own kind.
  std::vector<int32_t> braces, parens;
  for (size_t i = 0; i < length; i++) {
    char ch = c->text[i];
    std::vector<int32_t> *open = ch == '{' || ch == '}'   ? &braces
                                 : ch == '(' || ch == ')' ? &parens
                                                          : nullptr;
    if (!open)
      continue;
    if (ch == '{' || ch == '(') {
      open->push_back(static_cast<int32_t>(i));
    } else if (!open->empty()) {
      c->close[open->back()] = static_cast<int32_t>(i);
      open->pop_back();
    }
  }
  copies.push_back(c);
  return c->text;
}

void pop_copy() {
  copy *c = copies.back();
  copies.pop_back();
  std::free(c->text);
  delete c;
}

} // namespace spec_copies
