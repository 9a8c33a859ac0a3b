/*
 * Looks up AArch64 names through sorted indexes, turns architecture and CPU texts into feature
 * sets, and writes a set back as modifiers. A parse cuts the text at the first '+', finds the row
 * and lets the modifiers change a copy of its set, which reaches the caller only on success. The
 * way back compares a wanted set with a base set, collects additions and removals, and folds them
 * into alias names where it can. It also reads the current options, whose feature words must hold
 * no alias bit. Parse failures come back as codes; separate functions print the notes.
 */
#include "options/common/config/aarch64/aarch64-names.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/options.h"
#include "options/suggest.h"
#include "support/alloc.h"

namespace {

// Orders a table name against the LENGTH bytes of NAME.
int compare_name(const char *row, const char *name, size_t length) {
  // NAME need not end with a NUL, but must hold none within LENGTH. A shorter row already differs
  // at its own NUL, so row[length] is read only when LENGTH bytes matched. Row "sve2" against
  // "sve" with length 3 first compares equal, then its '2' makes it sort after.
  int order = std::strncmp(row, name, length);
  if (order == 0 && row[length] != '\0')
    order = 1;
  return order;
}

// The first row (in table order, among equal names) whose name is NAME.
template <typename Row>
const Row *find_by_name(const Row *rows, const unsigned char *index, size_t count,
                        const char *name, size_t length) {
  // Lower-bound search: LOW ends at the first position whose row does not sort below NAME, or at
  // COUNT when all of them do.
  size_t low = 0, high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (compare_name(rows[index[middle]].name, name, length) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < count && compare_name(rows[index[low]].name, name, length) == 0)
    return &rows[index[low]];
  return nullptr;
}

// The mask is built from row numbers because the extern table cannot be read in a constant
// expression. A new alias row must be listed here too.
constexpr aarch64_feature_flags alias_bits() {
  aarch64_feature_flags bits{0, 0};
  for (int r : {AARCH64_EXT_crypto, AARCH64_EXT_sve2_aes, AARCH64_EXT_sve2_bitperm,
                AARCH64_EXT_sve2_sha3, AARCH64_EXT_sve2_sm4})
    bits |= aarch64_feature_flags::bit(3 + r);
  return bits;
}

} // namespace

const aarch64_extension *aarch64_find_extension(const char *name, size_t length) {
  return find_by_name(aarch64_extensions, aarch64_extensions_by_name, AARCH64_EXTENSION_COUNT,
                      name, length);
}

const aarch64_architecture *aarch64_find_architecture(const char *name, size_t length) {
  return find_by_name(aarch64_architectures, aarch64_architectures_by_name,
                      AARCH64_ARCHITECTURE_COUNT, name, length);
}

const aarch64_cpu *aarch64_find_cpu(const char *name, size_t length) {
  return find_by_name(aarch64_cpus, aarch64_cpus_by_name, AARCH64_CPU_COUNT, name, length);
}

const aarch64_architecture *aarch64_architecture_by_id(int id) {
  const aarch64_architecture *row = aarch64_architectures;
  while (row->name && row->id != id)
    row++;
  return row;
}

int aarch64_apply_extension_modifiers(const char *text, aarch64_feature_flags *flags,
                                      std::string *bad_name) {
  const char *p = text;
  // Text without a leading '+', the empty text included, succeeds at once and changes nothing.
  while (*p == '+') {
    p++;
    const char *end = std::strchr(p, '+');
    size_t length = end ? size_t(end - p) : std::strlen(p);
    if (length == 0)
      return AARCH64_PARSE_MISSING;
    const char *name = p;
    bool negative = false;
    // A leading "no" means removal before any lookup, so "nofoo" looks up "foo", while "n" is
    // looked up as it stands.
    if (length >= 2 && p[0] == 'n' && p[1] == 'o') {
      if (length == 2)
        return AARCH64_PARSE_MISSING;
      negative = true;
      name += 2;
      length -= 2;
    }
    const aarch64_extension *extension = aarch64_find_extension(name, length);
    if (!extension) {
      bad_name->assign(name, length);
      return AARCH64_PARSE_BAD_MODIFIER;
    }
    if (negative)
      *flags &= ~extension->off;
    else
      *flags |= extension->on;
    // Moves to the next '+' or the final NUL, so "+crc+" goes round once more and ends as a
    // missing name.
    p = name + length;
  }
  return AARCH64_PARSE_OK;
}

namespace {

template <typename Row>
int parse_spec(const char *text, const Row *(*find)(const char *, size_t), int *id,
               aarch64_feature_flags *flags, std::string *bad_name) {
  const char *plus = std::strchr(text, '+');
  size_t length = plus ? size_t(plus - text) : std::strlen(text);
  if (length == 0)
    return AARCH64_PARSE_MISSING;
  const Row *row = find(text, length);
  if (!row)
    return AARCH64_PARSE_UNKNOWN;
  // With "armv8-a+crc+foo" the crc bit goes into this copy only and is dropped when "foo" fails.
  aarch64_feature_flags result = row->flags;
  if (plus) {
    if (int problem = aarch64_apply_extension_modifiers(plus, &result, bad_name))
      return problem;
  }
  *id = row->id;
  *flags = result;
  return AARCH64_PARSE_OK;
}

} // namespace

int aarch64_parse_arch_spec(const char *text, int *architecture_id,
                            aarch64_feature_flags *flags, std::string *bad_name) {
  return parse_spec(text, aarch64_find_architecture, architecture_id, flags, bad_name);
}

int aarch64_parse_cpu_spec(const char *text, int *cpu_id, aarch64_feature_flags *flags,
                           std::string *bad_name) {
  return parse_spec(text, aarch64_find_cpu, cpu_id, flags, bad_name);
}

std::string aarch64_canonical_arch_string(int architecture_id, aarch64_feature_flags flags) {
  const aarch64_architecture *row = aarch64_architecture_by_id(architecture_id);
  // An id without a row yields the terminator, whose null name cannot start a string.
  velk_assert(row->name);
  return row->name + aarch64_get_extension_string_for_isa_flags(flags, row->flags);
}

std::string aarch64_get_extension_string_for_isa_flags(aarch64_feature_flags wanted,
                                                       aarch64_feature_flags base) {
  constexpr aarch64_feature_flags aliases = alias_bits();
  const aarch64_feature_flags selected = {current_options.aarch64_isa_flags_0,
                                          current_options.aarch64_isa_flags_1};
  velk_assert(!selected.intersects(aliases));
  const aarch64_feature_flags armv8_r = aarch64_feature_flags::bit(AARCH64_LEVEL_8R);
  const aarch64_feature_flags crc = aarch64_extensions[AARCH64_EXT_crc].own();
  // CURRENT is what BASE becomes as modifiers are chosen; ADDED and REMOVED hold only the bits of
  // names to write.
  aarch64_feature_flags current = base, added{0, 0}, removed{0, 0};

  // Additions, from the last row to the first, so that an extension that
  // sets others is chosen before them.  "crc" is always written for an
  // architecture without the Armv8-R level.
  for (int r = AARCH64_EXTENSION_COUNT - 1; r >= 0; r--) {
    const aarch64_extension &e = aarch64_extensions[r];
    if (e.is_alias() || !wanted.test(e.bit))
      continue;
    // The set of "armv8.2-a" already has crc, yet the second condition adds it and the text
    // becomes "armv8.2-a+crc".
    if (!current.test(e.bit) || (e.own() == crc && !current.intersects(armv8_r))) {
      added |= e.own();
      current |= e.on;
    }
  }
  // An alias replaces the extensions it stands for when all of them are
  // added and everything it sets, apart from its own bit, is wanted.
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    if (e->is_alias() && added.contains(e->alias) && wanted.contains(e->on & ~e->own())) {
      // Clearing the whole ON set also drops what the alias brings along: for
      // "armv8-a+sve2+sve-bitperm" only "+sve2-bitperm" is left. The own bit is part of ON, so it
      // has to be set afterwards.
      added &= ~e->on;
      added |= e->own();
    }
  std::string text;
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    if (added.test(e->bit)) {
      text += '+';
      text += e->name;
    }

  // Removals, in table order; removing one clears what needs it, which is
  // then not written.
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    if (!e->is_alias() && current.test(e->bit) && !wanted.test(e->bit)) {
      removed |= e->own();
      current &= ~e->off;
    }
  const aarch64_feature_flags sm4 = aarch64_extensions[AARCH64_EXT_sm4].own();
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++) {
    if (!e->is_alias())
      continue;
    // "crypto" is not used for a removal while sm4 is still in the set that remains.
    if (e == &aarch64_extensions[AARCH64_EXT_crypto] && current.intersects(sm4))
      continue;
    // One removed extension that the alias covers is enough, but nothing in OFF may be wanted,
    // since "+no" with the alias name clears all of OFF.
    if (removed.intersects(e->alias) && !wanted.intersects(e->off)) {
      removed &= ~e->off;
      removed |= e->own();
    }
  }
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    if (removed.test(e->bit)) {
      text += "+no";
      text += e->name;
    }
  return text;
}

void aarch64_report_candidates(const char *text, const string_vec *candidates) {
  char *list;
  const char *hint = candidates_list_and_hint(text, &list, candidates);
  if (hint)
    inform(UNKNOWN_LOCATION, "valid arguments are: %s; did you mean %qs?", list, hint);
  else
    inform(UNKNOWN_LOCATION, "valid arguments are: %s", list);
  // The list belongs to this function and is released only after the notes have printed it.
  std::free(list);
}

void aarch64_report_extension_candidates(const char *text) {
  string_vec candidates;
  // The vector gets copies, so it never holds the table's own strings.
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    string_vec_push(&candidates, checked_strdup(e->name));
  aarch64_report_candidates(text, &candidates);
  string_vec_free(&candidates);
}
