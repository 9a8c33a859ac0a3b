/*
 * Reads a CPU description line by line, collects implementer, part, variant and feature words, and
 * turns them into one option text. The entry function sets the kind of question, feeds each line
 * to the detection state until one rules out an answer, and asks for the answer only after the
 * last line. The collected numbers select a table row; the feature words then decide which
 * extensions are added to or removed from that row's flags. Tuning skips the feature step and
 * never falls back to a generic CPU.
 */
#include "options/config/aarch64/host-detect.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/common/config/aarch64/aarch64-names.h"
#include "support/alloc.h"

// The key may stand anywhere in the line, but the colon must follow it. A word in the value part
// therefore does not pass for a field name unless another colon comes later.
long find_cpuinfo_field(const char *line, const char *key) {
  const char *found = std::strstr(line, key);
  if (!found)
    return -1;
  const char *colon = std::strchr(found + std::strlen(key), ':');
  return colon ? colon - line : -1;
}

long long parse_cpuinfo_hex_value(const char *line) {
  const char *p = std::strchr(line, ':');
  if (!p)
    return -1;
  p++;
  while (*p == ' ' || *p == '\t')
    p++;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  // The prefix is skipped only when a digit follows it. For "0x" alone the "0" is read as the
  // number, giving 0 and not -1.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2]) >= 0)
    p += 2;
  if (digit(*p) < 0)
    return -1;
  long long value = 0;
  // Up to LLONG_MAX >> 4, multiplying by 16 and adding 15 still fits. Once saturated, the value is
  // above that limit, so further digits leave it at LLONG_MAX.
  for (; digit(*p) >= 0; p++)
    value = value > (LLONG_MAX >> 4) ? LLONG_MAX : value * 16 + digit(*p);
  return value;
}

const host_cpu *find_generic_host_cpu() {
  for (const host_cpu *row = host_cpus; row->name; row++)
    if (std::strcmp(row->name, "generic-armv8-a") == 0)
      return row;
  return nullptr;
}

namespace {

// Doubles as the mark for "no implementer seen yet", so it cannot be accepted as a real value.
constexpr unsigned unknown_implementer = 0xff;

enum class detect_kind { arch, cpu, tune };

// Up to three distinct values of a field seen in the description.
struct seen_values {
  long long values[3];
  int count = 0;

  // Records V; false when a fourth value makes the description unusable.
  // Only the first two values are compared, so once three are recorded any
  // further line of the field ends detection.
  bool record(long long v) {
    // A repeat of either of the first two values is accepted at any time, while a repeat of the
    // third is not recognized: 0, 1, 2, 1 passes, 0, 1, 2, 2 fails.
    for (int i = 0; i < count && i < 2; i++)
      if (values[i] == v)
        return true;
    if (count == 3)
      return false;
    values[count++] = v;
    return true;
  }
};

// Whether the words text of an extension is satisfied by the sorted WORDS.
bool extension_present(const char *text, const std::vector<std::string_view> &words) {
  // WORDS must be sorted for the binary search. With the text "A B | C" and the words A and C, the
  // missing B fails the first group, "|" starts a new one, and C then satisfies it at the end of
  // the text.
  bool group_ok = true;
  const char *p = text;
  for (;;) {
    const char *end = std::strchr(p, ' ');
    std::string_view word(p, end ? size_t(end - p) : std::strlen(p));
    if (word == "|") {
      if (group_ok)
        return true;
      group_ok = true;
    } else if (!std::binary_search(words.begin(), words.end(), word)) {
      group_ok = false;
    }
    if (!end)
      return group_ok;
    p = end + 1;
  }
}

struct detection {
  // Has no default: it must be set before the first read_line, which consults it.
  detect_kind kind;
  unsigned implementer = unknown_implementer;
  seen_values parts, variants;
  bool features_used = false;
  std::string features_text;
  aarch64_feature_flags detected{0, 0}, undetectable{0, 0};

  // Reads the features after the colon at COLON of LINE.
  void read_features(const char *line, long colon) {
    // Set before anything is parsed, so even an empty list counts as read and later "Features"
    // lines are ignored.
    features_used = true;
    features_text.assign(line + colon + 1);
    // These views point into features_text, which must not change while they are in use.
    std::vector<std::string_view> words;
    size_t i = 0, n = features_text.size();
    while (i < n) {
      while (i < n && (features_text[i] == ' ' || features_text[i] == '\t' ||
                       features_text[i] == '\n'))
        i++;
      size_t start = i;
      while (i < n && features_text[i] != ' ' && features_text[i] != '\t' &&
             features_text[i] != '\n')
        i++;
      if (i > start)
        words.emplace_back(features_text.data() + start, i - start);
    }
    std::sort(words.begin(), words.end());
    for (const host_extension &e : host_extensions) {
      aarch64_feature_flags own = aarch64_feature_flags::bit(e.bit);
      if (!*e.words)
        undetectable |= own;
      else if (extension_present(e.words, words))
        detected |= own;
      else
        detected &= ~own;
    }
  }

  // Handles one line; false when the description rules out an answer.
  bool read_line(const char *line) {
    if (find_cpuinfo_field(line, "implementer") >= 0) {
      long long v = parse_cpuinfo_hex_value(line);
      // Storing this value would look like no implementer at all, so the line ends detection.
      if (v == unknown_implementer)
        return false;
      if (implementer == unknown_implementer)
        implementer = unsigned(v) & 0xff;
      else if (v != implementer)
        return false;
      return true;
    }
    if (find_cpuinfo_field(line, "variant") >= 0)
      return variants.record(parse_cpuinfo_hex_value(line));
    if (find_cpuinfo_field(line, "part") >= 0)
      return parts.record(parse_cpuinfo_hex_value(line));
    if (kind != detect_kind::tune && !features_used) {
      long colon = find_cpuinfo_field(line, "Features");
      if (colon >= 0)
        read_features(line, colon);
    }
    return true;
  }

  const host_cpu *find_pair() const {
    // Each part is cut to 12 bits to fit the table's encoding. Parts 0xd03 then 0xd07 match the
    // row 0xd07d03 through the second comparison, so the order of the cores does not matter.
    long long first = parts.values[0] & 0xfff, second = parts.values[1] & 0xfff;
    for (const host_cpu *row = host_cpus; row->name; row++)
      if (row->implementer == implementer &&
          (row->part == first * 4096 + second || row->part == second * 4096 + first))
        return row;
    return nullptr;
  }

  const host_cpu *find_single() const {
    bool variant_counts = variants.count == 1 || parts.count == 2;
    // The first matching row wins, so a row for one variant must stand before the row for any
    // variant of the same part. With one part but two variants seen, only rows for any variant can
    // match.
    for (const host_cpu *row = host_cpus; row->name; row++)
      if (row->implementer == implementer && (long long)row->part == parts.values[0] &&
          (row->variant == -1 || (variant_counts && row->variant == variants.values[0])))
        return row;
    return nullptr;
  }

  // The answer once the whole description is read, or null.
  char *answer() const {
    if (parts.count < 1 || parts.count > 2 || implementer == unknown_implementer)
      return nullptr;
    if (kind != detect_kind::tune && !features_used)
      return nullptr;
    std::string text;
    aarch64_feature_flags base{0, 0};
    if (parts.count == 2 && kind != detect_kind::arch) {
      const host_cpu *row = find_pair();
      if (!row && kind == detect_kind::tune)
        return nullptr;
      if (!row) {
        row = find_generic_host_cpu();
        velk_assert(row);
      }
      text = (kind == detect_kind::tune ? "-mtune=" : "-mcpu=") + std::string(row->name);
      base = row->flags;
    } else {
      // Also reached for "arch" with two parts, where only the first part seen is looked up.
      const host_cpu *row = find_single();
      switch (kind) {
      case detect_kind::arch: {
        const char *id = row ? row->architecture_id : "8A";
        const host_architecture *arch = host_architectures;
        while (arch->id && std::strcmp(arch->id, id) != 0)
          arch++;
        if (!arch->id)
          return nullptr;
        text = std::string("-march=") + arch->name;
        base = arch->flags;
        break;
      }
      case detect_kind::cpu:
        if (!row) {
          row = find_generic_host_cpu();
          velk_assert(row);
        }
        text = std::string("-mcpu=") + row->name;
        base = row->flags;
        break;
      case detect_kind::tune:
        if (!row)
          return nullptr;
        text = std::string("-mtune=") + row->name;
        break;
      }
    }
    if (kind != detect_kind::tune) {
      // Extensions the description cannot show keep the CPU's own state;
      // every other one follows the "Features" line.
      aarch64_feature_flags wanted = (base & undetectable) | detected;
      // Only the difference from the row's flags is spelled out: a cortex-a53 whose words are "fp
      // crc32" gives "+crc+nosimd".
      text += aarch64_get_extension_string_for_isa_flags(wanted, base);
    }
    return checked_strdup(text.c_str());
  }
};

} // namespace

const char *host_detect_local_cpu(int argc, const char **argv) {
  velk_assert(argc > 0);
  detection state;
  const char *what = argv[0];
  if (!what)
    return nullptr;
  if (std::strcmp(what, "arch") == 0)
    state.kind = detect_kind::arch;
  else if (std::strcmp(what, "cpu") == 0)
    state.kind = detect_kind::cpu;
  else if (std::strcmp(what, "tune") == 0)
    state.kind = detect_kind::tune;
  else
    return nullptr;

  const char *file_name = std::getenv("VELK_CPUINFO");
  FILE *file = std::fopen(file_name ? file_name : "/proc/cpuinfo", "r");
  if (!file)
    return nullptr;
  char *line = nullptr;
  size_t capacity = 0;
  bool usable = true;
  // getline reuses and grows one buffer, so it is freed once after the loop, even when no line was
  // read. A read error looks like the end of the file.
  while (usable && getline(&line, &capacity, file) >= 0)
    usable = state.read_line(line);
  std::free(line);
  std::fclose(file);
  return usable ? state.answer() : nullptr;
}
