// Why a decoder refused its input.
#include "backtrace/compress/status.h"

// Maps each decode_status to a short fixed text for messages. The strings are literals, so callers
// may keep the pointer and must not free it.
const char *decode_status_text(decode_status status) {
  switch (status) {
  case decode_status::ok:
    return "ok";
  case decode_status::truncated:
    return "truncated";
  case decode_status::bad_header:
    return "bad header";
  case decode_status::unsupported:
    return "unsupported";
  case decode_status::bad_block_type:
    return "bad block type";
  case decode_status::bad_table:
    return "bad table";
  case decode_status::bad_symbol:
    return "bad symbol";
  case decode_status::distance_too_far:
    return "distance too far";
  case decode_status::output_overrun:
    return "output overrun";
  case decode_status::output_short:
    return "output short";
  case decode_status::size_mismatch:
    return "size mismatch";
  case decode_status::checksum:
    return "checksum";
  case decode_status::trailing_data:
    return "trailing data";
  case decode_status::out_of_memory:
    return "out of memory";
  }
  // The switch has no default, so compilers that warn about unhandled enumerators can point out a
  // new one; other values end here.
  return "unknown";
}
