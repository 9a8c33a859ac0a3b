// Why a decoder refused its input.  The ELF reader only asks whether a
// section decoded; the reason is for tests and tools, which can then tell
// which check fired.
#pragma once

#include <cstdint>

enum class decode_status : uint8_t {
  ok,
  // The input ends before the data it announces.
  truncated,
  // A magic number, method, flag or header field the format does not allow.
  bad_header,
  // Valid in the format but outside what the reader takes (a dictionary, a
  // second block or filter, a check type it cannot skip).
  unsupported,
  // A block type or chunk control value that does not exist.
  bad_block_type,
  // A code or table description from which no decoding table can be built.
  bad_table,
  // A decoded symbol outside its alphabet.
  bad_symbol,
  // A match that reaches back before the data (or the dictionary) starts.
  distance_too_far,
  // The data produces more than the expected size.
  output_overrun,
  // The data ends before the expected size is produced.
  output_short,
  // A size stored in the input differs from the expected or actual one.
  size_mismatch,
  // A CRC-32 or Adler-32 does not match the data it covers.
  checksum,
  // Bytes follow where the input should end.
  trailing_data,
  // The output buffer could not be allocated.
  out_of_memory,
};

// The reason in a few words ("distance too far"), for messages.
const char *decode_status_text(decode_status status);
