// Character-set conversion to UTF-8 for source files, and the UTF-8
// decoder and encoder that the display-width walker shares.
#pragma once

#include <cstddef>
#include <cstdint>

// Step and conversion statuses: the errno values EINVAL and EILSEQ, and the
// "no room" status E2BIG.
enum : int { CONV_OK = 0, CONV_NO_ROOM = 7, CONV_INCOMPLETE = 22, CONV_ILLEGAL = 84 };

// Encodes C at *OUT (ROOM bytes free): 1 to 6 bytes.  CONV_NO_ROOM when it
// does not fit (nothing is written).
int encode_utf8_char(uint32_t c, unsigned char **out, size_t *room);
// Decodes one sequence at *IN (REMAINING bytes); advances both on success.
int decode_utf8_char(const unsigned char **in, size_t *remaining, uint32_t *c);
// Whole text decodes, no lead byte 0xF5 or above, nothing above U+10FFFF.
bool is_valid_utf8(const char *text, size_t length);
// The bytes of the character at P (LENGTH > 0 bytes) under the strict rules
// of well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF), and in *VALUE its code point.  An ill-formed stretch is its
// maximal subpart: the longest start of some well-formed sequence, at least
// one byte, which is what a reader replaces by one U+FFFD; *VALUE is then
// 0xFFFD and *WELL_FORMED false.
size_t strict_utf8_char_length(const unsigned char *p, size_t length, uint32_t *value,
                               bool *well_formed);

struct conversion_buffer {
  unsigned char *data = nullptr;
  size_t capacity = 0;
  size_t length = 0;
};

struct charset_converter;
using conversion_fn = bool (*)(const charset_converter &converter, const unsigned char *in,
                               size_t length, conversion_buffer &out);

struct charset_converter {
  conversion_fn convert;
  // The iconv handle, or for a built-in converter its byte order (0 little,
  // 1 big endian); -1 for the copying converter.
  intptr_t descriptor;
  int width;
  const char *from;
  const char *to;
};

// A converter from CHARSET to UTF-8: the copying one for UTF-8 itself (and
// when iconv knows no such charset), a built-in one for the UTF-16 and UTF-32
// forms it knows, else an iconv one.
charset_converter open_charset_converter(const char *charset);
void close_charset_converter(charset_converter &converter);

bool copy_without_conversion(const charset_converter &converter, const unsigned char *in,
                             size_t length, conversion_buffer &out);
bool convert_utf8_to_utf32(const charset_converter &converter, const unsigned char *in,
                           size_t length, conversion_buffer &out);
bool convert_utf8_to_utf16(const charset_converter &converter, const unsigned char *in,
                           size_t length, conversion_buffer &out);
bool convert_utf32_to_utf8(const charset_converter &converter, const unsigned char *in,
                           size_t length, conversion_buffer &out);
bool convert_utf16_to_utf8(const charset_converter &converter, const unsigned char *in,
                           size_t length, conversion_buffer &out);
bool convert_with_iconv(const charset_converter &converter, const unsigned char *in,
                        size_t length, conversion_buffer &out);
