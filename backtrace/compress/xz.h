// xz and LZMA2 decoder for MiniDebugInfo sections.
//
// Accepts the subset of the xz container that such sections use: one stream
// holding at most one block with a single LZMA2 filter, and check types none,
// CRC-32 (verified) or CRC-64 (skipped).
#pragma once

#include "backtrace/compress/status.h"
#include "backtrace/state.h"

#include <cstddef>
#include <cstdint>

// Bytes of the adaptive probabilities of the LZMA decoder.
constexpr size_t lzma_probabilities_size = 28268;

// Decodes the xz stream in INPUT into a buffer allocated with trace_alloc at
// the size the index gives.  Returns 1 with *OUTPUT (none and size 0 for an
// empty stream) owned by the caller, or 0; the only messages are those of a
// failed allocation.
int elf_unpack_xz(trace_state *state, const unsigned char *input, size_t input_size,
                  trace_error_callback error_callback, void *data, unsigned char **output,
                  size_t *output_size);

// The same decoding, giving the reason for a failure (decode_status::ok when
// elf_unpack_xz would return 1).
decode_status elf_unpack_xz_status(trace_state *state, const unsigned char *input,
                                   size_t input_size, trace_error_callback error_callback,
                                   void *data, unsigned char **output, size_t *output_size);

// A variable-length integer at *POSITION: 7 bits a byte, least significant
// group first, at most 9 bytes.  Returns 1 and advances, or 0.
int lzma_read_varint(const unsigned char *input, size_t input_size, size_t *position,
                     uint64_t *value);
