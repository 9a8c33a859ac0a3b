// The CRC-32 that checks separate debug files and xz streams.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of ISO-HDLC / IEEE 802.3 (reflected polynomial 0xedb88320,
// initial value all ones, final complement) of LENGTH bytes.  Uses the
// fastest of the implementations below that the processor runs.
uint32_t elf_section_crc32(const unsigned char *bytes, size_t length);

// Advances the raw CRC register CRC (no initial or final complement) over
// LENGTH bytes.
using crc32_update_function = uint32_t (*)(uint32_t crc, const unsigned char *bytes,
                                           size_t length);

// One way of computing the CRC, with the test of whether this processor can
// run it.  The table lists the fastest first; the last two run everywhere.
// Tests and benchmarks go through it to reach each one.
struct crc32_implementation {
  const char *name;
  crc32_update_function update;
  bool (*available)();
};
extern const crc32_implementation crc32_implementations[];
extern const size_t crc32_implementation_count;
