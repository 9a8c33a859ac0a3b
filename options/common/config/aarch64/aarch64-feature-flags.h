// The 128-bit AArch64 feature set: bits 0 to 2 are unused, bits 3 to 108 are
// the extensions (extension row R owns bit 3 + R), bits 109 to 126 the
// architecture levels (see aarch64-ids.h).
#pragma once

#include <cstdint>

struct aarch64_feature_flags {
  uint64_t word0; // bits 0 to 63
  uint64_t word1; // bits 64 to 127

  static constexpr aarch64_feature_flags bit(unsigned n) {
    return n < 64 ? aarch64_feature_flags{uint64_t(1) << n, 0}
                  : aarch64_feature_flags{0, uint64_t(1) << (n - 64)};
  }
  constexpr bool test(unsigned n) const {
    return n < 64 ? (word0 >> n) & 1 : (word1 >> (n - 64)) & 1;
  }
  constexpr bool empty() const { return (word0 | word1) == 0; }
  constexpr bool intersects(const aarch64_feature_flags &other) const {
    return ((word0 & other.word0) | (word1 & other.word1)) != 0;
  }
  // Every bit of OTHER is in this set.
  constexpr bool contains(const aarch64_feature_flags &other) const {
    return (other.word0 & ~word0) == 0 && (other.word1 & ~word1) == 0;
  }

  constexpr aarch64_feature_flags operator|(const aarch64_feature_flags &o) const {
    return {word0 | o.word0, word1 | o.word1};
  }
  constexpr aarch64_feature_flags operator&(const aarch64_feature_flags &o) const {
    return {word0 & o.word0, word1 & o.word1};
  }
  constexpr aarch64_feature_flags operator~() const { return {~word0, ~word1}; }
  constexpr aarch64_feature_flags &operator|=(const aarch64_feature_flags &o) {
    word0 |= o.word0;
    word1 |= o.word1;
    return *this;
  }
  constexpr aarch64_feature_flags &operator&=(const aarch64_feature_flags &o) {
    word0 &= o.word0;
    word1 &= o.word1;
    return *this;
  }
  constexpr bool operator==(const aarch64_feature_flags &o) const = default;
};
