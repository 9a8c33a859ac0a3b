// Test tool: decompress-section zlib|zstd|xz FILE SIZE
//
// Decodes FILE with the backtrace reader's decoders (for zlib and zstd the
// compressed bytes, for xz the whole stream) into a buffer of SIZE bytes and
// writes it to standard output.  Exits 0, or prints the decoder's error with
// the reason for it ("invalid zlib data: distance too far") and exits 1; exits 2 on a usage error.  Input and output buffers are exactly
// sized so that sanitizers catch any access outside them.
#include "backtrace/compress/inflate.h"
#include "backtrace/state.h"
#include "backtrace/compress/xz.h"
#include "backtrace/compress/zstd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs one decoder over a whole file and copies the result to standard output. main checks the
// arguments, read_file loads the input, and write_all sends the output once decoding has
// succeeded, so a decoding error leaves standard output empty. The xz path receives a buffer from
// the decoder and compares its length with SIZE afterwards; zlib and zstd decode into a buffer
// allocated here from SIZE.
const char *program = "decompress-section";

// Callback for the backtrace library. A positive errnum is a system error and adds its text; zero
// or below prints the message alone.
void report_error(void *data, const char *msg, int errnum) {
  if (errnum > 0)
    std::fprintf(stderr, "%s: %s: %s\n", program, msg, std::strerror(errnum));
  else
    std::fprintf(stderr, "%s: %s\n", program, msg);
}

// Reads until end of file instead of asking for the file's size, so pipes work too. On success the
// caller owns *bytes; on failure the outputs stay untouched and errno holds the reason, which main
// prints.
bool read_file(const char *name, unsigned char **bytes, size_t *length) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  size_t size = 0, capacity = 0;
  unsigned char *buffer = nullptr;
  for (;;) {
    // There must be room before each read: a zero-length read returns 0 and would pass for end of
    // file. A file of exactly 65536 bytes therefore grows the buffer to 131072 before the read
    // that finds the end.
    if (size == capacity) {
      capacity = capacity == 0 ? 65536 : capacity * 2;
      buffer = static_cast<unsigned char *>(std::realloc(buffer, capacity));
      if (buffer == nullptr) {
        close(fd);
        errno = ENOMEM;
        return false;
      }
    }
    ssize_t n = read(fd, buffer + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // close and free may change errno, so the read's own error is kept across them.
      int saved = errno;
      close(fd);
      std::free(buffer);
      errno = saved;
      return false;
    }
    if (n == 0)
      break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  // An exact copy, so that a read past the end is caught.
  unsigned char *exact = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
  // An empty file still asks for one byte, since malloc(0) may return null and would look like a
  // failure here.
  if (exact == nullptr) {
    std::free(buffer);
    errno = ENOMEM;
    return false;
  }
  if (size != 0)
    std::memcpy(exact, buffer, size);
  std::free(buffer);
  *bytes = exact;
  *length = size;
  return true;
}

// write may accept fewer bytes than asked, so the loop advances by what was taken: if 65536 of
// 100000 go out, the next call offers 34464. An interrupted call is retried.
bool write_all(const unsigned char *bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 || (std::strcmp(argv[1], "zlib") != 0 && std::strcmp(argv[1], "zstd") != 0 &&
                    std::strcmp(argv[1], "xz") != 0)) {
    std::fprintf(stderr, "usage: %s zlib|zstd|xz FILE SIZE\n", program);
    return 2;
  }
  const char *format = argv[1];
  const char *name = argv[2];
  char *end = nullptr;
  // strtoull reports overflow through errno and does not clear it on success, so a stale value
  // would reject a good size.
  errno = 0;
  unsigned long long size = std::strtoull(argv[3], &end, 10);
  // The tests reject overflow, text without digits, trailing characters as in "12k", and a leading
  // minus, which strtoull would accept and wrap: "-1" becomes the largest value.
  if (errno != 0 || end == argv[3] || *end != '\0' || argv[3][0] == '-') {
    std::fprintf(stderr, "%s: invalid size '%s'\n", program, argv[3]);
    return 2;
  }

  unsigned char *input = nullptr;
  size_t input_length = 0;
  if (!read_file(name, &input, &input_length)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name, std::strerror(errno));
    return 1;
  }

  if (std::strcmp(format, "xz") == 0) {
    trace_state *state = trace_create_state(report_error);
    if (state == nullptr)
      return 1;
    unsigned char *output = nullptr;
    size_t output_size = 0;
    decode_status status = elf_unpack_xz_status(state, input, input_length, report_error, nullptr,
                                                &output, &output_size);
    if (status != decode_status::ok) {
      std::fprintf(stderr, "%s: %s: invalid xz data: %s\n", program, name,
                   decode_status_text(status));
      return 1;
    }
    // The decoder sets the xz output length itself, so a stream that decodes well can still
    // disagree with SIZE.
    if (output_size != size) {
      std::fprintf(stderr, "%s: %s: decoded %zu bytes, expected %llu\n", program, name, output_size,
                   size);
      return 1;
    }
    if (!write_all(output, output_size)) {
      std::fprintf(stderr, "%s: write: %s\n", program, std::strerror(errno));
      return 1;
    }
    return 0;
  }

  bool zlib = std::strcmp(format, "zlib") == 0;
  // Each decoder needs scratch memory of its own size; malloc's alignment suits the uint16_t view
  // that inflate takes.
  size_t work_size = zlib ? inflate_work_area_size : zstd_work_area_size;
  void *work = std::malloc(work_size);
  unsigned char *output = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
  if (work == nullptr || output == nullptr) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    return 1;
  }
  decode_status status =
      zlib ? inflate_zlib_stream_status(input, input_length, static_cast<uint16_t *>(work), output,
                                        size)
           : zstd_decompress_frame_status(input, input_length, static_cast<unsigned char *>(work),
                                          output, size);
  if (status != decode_status::ok) {
    std::fprintf(stderr, "%s: %s: invalid %s data: %s\n", program, name, format,
                 decode_status_text(status));
    return 1;
  }
  if (!write_all(output, size)) {
    std::fprintf(stderr, "%s: write: %s\n", program, std::strerror(errno));
    return 1;
  }
  return 0;
}
