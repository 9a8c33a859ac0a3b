// zstd decoder for zstd-compressed debug sections.
//
// Decodes what tools write for a debug section: one frame without dictionary
// that states its content size (single-segment, or with a window descriptor,
// which changes nothing since the whole content is in the output), into a
// buffer whose size is known in advance.  It
// allocates nothing: its tables live in a caller-provided work area, and the
// literals of each block are kept in the unused tail of the output buffer.
#pragma once

#include "backtrace/compress/status.h"

#include <cstddef>
#include <cstdint>

constexpr size_t zstd_work_area_size = 16384;

// Decodes the frame in INPUT into exactly OUTPUT_SIZE bytes at OUTPUT.
// Returns 1, or 0 for anything malformed or unsupported.  WORK_AREA holds
// zstd_work_area_size bytes aligned to 8.  The frame's checksum, when present,
// is skipped unchecked.
int zstd_decompress_frame(const unsigned char *input, size_t input_length, unsigned char *work_area,
                          unsigned char *output, size_t output_size);

// Whether the frame in INPUT can decode to OUTPUT_SIZE bytes: its header
// states that content size and its blocks, judged by their headers alone, can
// give that much.  Checked before the output is allocated, so that a claimed
// size the input cannot back costs nothing.
int zstd_frame_can_produce(const unsigned char *input, size_t input_length, uint64_t output_size);

// The same decoding, giving the reason for a failure (decode_status::ok when
// zstd_decompress_frame would return 1).
decode_status zstd_decompress_frame_status(const unsigned char *input, size_t input_length,
                                          unsigned char *work_area, unsigned char *output,
                                          size_t output_size);
