// The CRC-32 that checks separate debug files and xz streams.
//
// Portable form: sixteen tables, one step per 16 input bytes ("slicing").
// Where the processor has a carry-less multiply (x86-64 PCLMULQDQ) or CRC
// instructions (AArch64), a faster form is chosen on the first call.  All
// forms work on the raw register: initial all ones, complemented at the end
// by elf_section_crc32.
#include "backtrace/compress/crc32.h"

#include "backtrace/compress/bytes.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace {

using table_set = std::array<std::array<uint32_t, 256>, 16>;

// Table K gives the register change of a byte followed by K zero bytes.
constexpr table_set make_crc32_tables() {
  table_set t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 16; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
  return t;
}

constexpr table_set crc32_tables = make_crc32_tables();

uint32_t update_bytewise(uint32_t crc, const unsigned char *p, size_t n) {
  const auto &t0 = crc32_tables[0];
  for (size_t i = 0; i < n; ++i)
    crc = t0[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

uint32_t update_sliced(uint32_t crc, const unsigned char *p, size_t n) {
  const auto &t = crc32_tables;
  while (n >= 16) {
    uint32_t a = compress::load_le32(p) ^ crc;
    uint32_t b = compress::load_le32(p + 4);
    uint32_t c = compress::load_le32(p + 8);
    uint32_t d = compress::load_le32(p + 12);
    crc = t[15][a & 0xff] ^ t[14][(a >> 8) & 0xff] ^ t[13][(a >> 16) & 0xff] ^ t[12][a >> 24] ^
          t[11][b & 0xff] ^ t[10][(b >> 8) & 0xff] ^ t[9][(b >> 16) & 0xff] ^ t[8][b >> 24] ^
          t[7][c & 0xff] ^ t[6][(c >> 8) & 0xff] ^ t[5][(c >> 16) & 0xff] ^ t[4][c >> 24] ^
          t[3][d & 0xff] ^ t[2][(d >> 8) & 0xff] ^ t[1][(d >> 16) & 0xff] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  return update_bytewise(crc, p, n);
}

bool always() { return true; }

#if defined(__x86_64__)

// Folding with carry-less multiplies: four 128-bit lanes are carried 512
// bits forward per step, then folded into one, whose 16 bytes the table form
// reduces.  The constants are x^n mod P (bit-reflected) for the fold
// distances: 512 + 32 and 512 - 32 bits for four lanes, 128 + 32 and 128 - 32
// for one.
#define VELK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

VELK_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

VELK_CLMUL_TARGET inline __m128i load128(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

VELK_CLMUL_TARGET uint32_t update_clmul(uint32_t crc, const unsigned char *p, size_t n) {
  if (n < 64)
    return update_sliced(crc, p, n);
  const __m128i k4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(p + 16);
  __m128i x2 = load128(p + 32);
  __m128i x3 = load128(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(fold(x0, k4), load128(p));
    x1 = _mm_xor_si128(fold(x1, k4), load128(p + 16));
    x2 = _mm_xor_si128(fold(x2, k4), load128(p + 32));
    x3 = _mm_xor_si128(fold(x3, k4), load128(p + 48));
    p += 64;
    n -= 64;
  }
  x0 = _mm_xor_si128(fold(x0, k1), x1);
  x0 = _mm_xor_si128(fold(x0, k1), x2);
  x0 = _mm_xor_si128(fold(x0, k1), x3);
  while (n >= 16) {
    x0 = _mm_xor_si128(fold(x0, k1), load128(p));
    p += 16;
    n -= 16;
  }
  alignas(16) unsigned char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(rest), x0);
  return update_sliced(update_sliced(0, rest, 16), p, n);
}

bool has_clmul() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }

#elif defined(__aarch64__)

// The CRC32 instructions take 8 bytes a step.
__attribute__((target("crc"))) uint32_t update_crc_instructions(uint32_t crc,
                                                                 const unsigned char *p, size_t n) {
  while (n >= 8) {
    crc = __builtin_arm_crc32d(crc, compress::load_le64(p));
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    crc = __builtin_arm_crc32b(crc, *p++);
    --n;
  }
  return crc;
}

bool has_crc_instructions() { return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0; }

#endif

}  // namespace

const crc32_implementation crc32_implementations[] = {
#if defined(__x86_64__)
    {"carry-less multiply", update_clmul, has_clmul},
#elif defined(__aarch64__)
    {"crc instructions", update_crc_instructions, has_crc_instructions},
#endif
    {"sliced tables", update_sliced, always},
    {"byte table", update_bytewise, always},
};
const size_t crc32_implementation_count =
    sizeof crc32_implementations / sizeof crc32_implementations[0];

namespace {

crc32_update_function choose_update() {
  for (const crc32_implementation &impl : crc32_implementations)
    if (impl.available())
      return impl.update;
  return update_sliced;
}

}  // namespace

uint32_t elf_section_crc32(const unsigned char *bytes, size_t length) {
  static const crc32_update_function update = choose_update();
  return ~update(0xffffffffu, bytes, length);
}
