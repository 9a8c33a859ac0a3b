// DEFLATE decoder for zlib-compressed debug sections.
//
// Decompresses zlib streams into a buffer whose size is known in advance and
// checks the result with Adler-32.  It allocates nothing: its tables live in a
// caller-provided work area that can be reused for every section.
#pragma once

#include "backtrace/compress/status.h"

#include <cstddef>
#include <cstdint>

// Bytes of the work area: two 1024-entry decoding tables, 316 links and 316
// code lengths.
constexpr size_t inflate_work_area_size = 5044;
constexpr size_t inflate_table_entries = 1024;

// DEFLATE's largest expansion: a 258-byte match in two bits.
constexpr uint64_t inflate_max_expansion = 1032;

// Whether INPUT_LENGTH compressed bytes can decode to OUTPUT_SIZE bytes.
constexpr bool inflate_can_produce(uint64_t input_length, uint64_t output_size) {
  return input_length >= UINT64_MAX / inflate_max_expansion ||
         output_size <= input_length * inflate_max_expansion;
}

// Decodes the zlib streams in INPUT into exactly OUTPUT_SIZE bytes at OUTPUT.
// Returns 1 when the output is full and its Adler-32 equals the last 4 input
// bytes, else 0 (the output then holds partial data).  WORK_AREA holds at least
// inflate_work_area_size bytes, suitably aligned for 16-bit entries.
int inflate_zlib_stream(const unsigned char *input, size_t input_length, uint16_t *work_area,
                        unsigned char *output, size_t output_size);

// The same decoding, giving the reason for a failure (decode_status::ok when
// inflate_zlib_stream would return 1).
decode_status inflate_zlib_stream_status(const unsigned char *input, size_t input_length,
                                         uint16_t *work_area, unsigned char *output,
                                         size_t output_size);

// Builds the decoding TABLE (inflate_table_entries entries) of the canonical
// code given by COUNT code lengths.  WORK_AREA provides the links.  Returns 1,
// or 0 for an invalid code.
int inflate_build_table(const unsigned char *code_lengths, size_t count, uint16_t *work_area,
                        uint16_t *table);

// Makes at least 15 bits available in *BITS_VALUE (*BITS_COUNT of them valid,
// least significant first) by appending the next input bytes: 32 bits at a
// time, or whatever remains near the end.  Returns 1 when 15 bits are
// buffered, else 0 with every remaining byte loaded; a caller that needs fewer
// bits may still go on.
int inflate_fetch_bits(const unsigned char **input_position, const unsigned char *input_end,
                       uint64_t *bits_value, unsigned int *bits_count);

// The Adler-32 of LENGTH bytes.
uint32_t inflate_adler32(const unsigned char *bytes, size_t length);
