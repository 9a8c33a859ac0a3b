#include "support/hash-table.h"

#include <bit>

namespace {

// The inverse m and shift s of divisor D (not a power of two) for
// hash_mul_mod: with l = ceil(log2 D), m = floor(2^32 (2^l - D) / D) + 1 and
// s = l - 1.
constexpr uint32_t inverse_of(uint32_t d, unsigned l) {
  return static_cast<uint32_t>((((uint64_t(1) << l) - d) << 32) / d + 1);
}

constexpr hash_prime_entry prime_row(uint32_t prime) {
  unsigned l = static_cast<unsigned>(std::bit_width(prime));
  return {prime, inverse_of(prime, l), inverse_of(prime - 2, l), l - 1};
}

constexpr uint32_t primes[hash_prime_table_size] = {
    7,         13,        31,        61,        127,        251,        509,       1021,
    2039,      4093,      8191,      16381,     32749,      65521,      131071,    262139,
    524287,    1048573,   2097143,   4194301,   8388593,    16777213,   33554393,  67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

constexpr bool primes_fit_their_rows() {
  for (unsigned i = 0; i < hash_prime_table_size; ++i) {
    // Row i holds a number between 2^(i+2) and 2^(i+3), and so does prime - 2,
    // so that both share the shift.
    if (static_cast<unsigned>(std::bit_width(primes[i])) != i + 3 ||
        static_cast<unsigned>(std::bit_width(primes[i] - 2)) != i + 3)
      return false;
  }
  return true;
}
static_assert(primes_fit_their_rows());

} // namespace

const hash_prime_entry hash_prime_table[hash_prime_table_size] = {
#define ROW(i) prime_row(primes[i])
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),
    ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19),
    ROW(20), ROW(21), ROW(22), ROW(23), ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29),
#undef ROW
};

unsigned hash_table_higher_prime_index(unsigned long n) {
  unsigned low = 0, high = hash_prime_table_size;
  while (low != high) {
    unsigned mid = low + (high - low) / 2;
    if (n > hash_prime_table[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  SUPPORT_ASSERT(low < hash_prime_table_size, "hash_table_higher_prime_index");
  return low;
}

void *hash_table_alloc_slots(bool, size_t count, size_t slot_size) {
  return checked_calloc(count, slot_size);
}

hashval_t hash_c_string(const char *text) {
  hashval_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    h = h * 67 + *p - 113;
  return h;
}
