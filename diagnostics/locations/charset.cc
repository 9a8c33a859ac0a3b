// UTF-8, UTF-16 and UTF-32 conversion steps, the iconv converter and the
// UTF-8 decoder.

#include "diagnostics/locations/charset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <strings.h>

#include "support/alloc.h"

// Converts text between UTF-8 and other encodings, appending the result to a growing
// conversion_buffer. open_charset_converter picks a plain copy, a built-in conversion or iconv,
// and close_charset_converter releases what iconv holds. The built-in conversions run a step
// function per character inside run_conversion_loop; the steps rest on the UTF-8 encoder and
// decoder here and move the input only on success, so the loop can enlarge the buffer and repeat a
// step. The descriptor field holds the byte order for built-in conversions and the iconv handle
// for iconv.
int encode_utf8_char(uint32_t c, unsigned char **out, size_t *room) {
  static const unsigned char lead[] = {0x00, 0x00, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
  int length;
  if (c < 0x80)
    length = 1;
  else if (c < 0x800)
    length = 2;
  else if (c < 0x10000)
    length = 3;
  else if (c < 0x200000)
    length = 4;
  else if (c < 0x4000000)
    length = 5;
  else
    length = 6;
  // Checked before anything is written, so after CONV_NO_ROOM the caller's pointer and room are
  // unchanged and the call can be repeated.
  if (*room < size_t(length))
    return CONV_NO_ROOM;
  unsigned char *p = *out;
  if (length == 1) {
    p[0] = static_cast<unsigned char>(c);
  } else {
    // Filled from the last byte back, six bits at a time; what remains of c goes into the lead
    // byte. For 0x20ac this stores ac, then 82, then e2.
    for (int i = length - 1; i > 0; i--) {
      p[i] = static_cast<unsigned char>(0x80 | (c & 0x3f));
      c >>= 6;
    }
    p[0] = static_cast<unsigned char>(lead[length] | c);
  }
  *out += length;
  *room -= size_t(length);
  return CONV_OK;
}

// Decodes one character, accepting the old forms of up to six bytes, so callers that need the
// Unicode limit must test for it themselves. The input position and *cp change only on CONV_OK.
int decode_utf8_char(const unsigned char **in, size_t *remaining, uint32_t *cp) {
  if (*remaining == 0)
    return CONV_INCOMPLETE;
  const unsigned char *p = *in;
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    ++*in;
    --*remaining;
    return CONV_OK;
  }
  static const unsigned char masks[] = {0xe0, 0xf0, 0xf8, 0xfc, 0xfe};
  static const unsigned char patterns[] = {0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
  size_t length = 0;
  for (int i = 0; i < 5; i++)
    if ((c & masks[i]) == patterns[i]) {
      length = size_t(i) + 2;
      break;
    }
  // No pattern fits a continuation byte (80 to bf) or fe and ff, so none of these can start a
  // character.
  if (length == 0)
    return CONV_ILLEGAL;
  if (*remaining < length)
    return CONV_INCOMPLETE;
  // Keeps the payload bits of the lead: 0x1f for two bytes, 0x0f for three, down to 0x01 for six.
  uint32_t value = c & (0x7fu >> length);
  for (size_t i = 1; i < length; i++) {
    if ((p[i] & 0xc0) != 0x80)
      return CONV_ILLEGAL;
    value = (value << 6) | (p[i] & 0x3f);
  }
  // Refuses a value that a shorter form could hold: e0 80 af decodes to 0x2f, which needs one
  // byte, not three.
  if (value < 0x80 || (value < 0x800 && length > 2) || (value < 0x10000 && length > 3) ||
      (value < 0x200000 && length > 4) || (value < 0x4000000 && length > 5))
    return CONV_ILLEGAL;
  if (value >= 0xd800 && value <= 0xdfff)
    return CONV_ILLEGAL;
  *cp = value;
  *in += length;
  *remaining -= length;
  return CONV_OK;
}

// An empty text is valid, and NUL bytes count as ordinary characters.
bool is_valid_utf8(const char *text, size_t length) {
  auto *p = reinterpret_cast<const unsigned char *>(text);
  while (length > 0) {
    if (*p >= 0xf5)
      return false;
    uint32_t c;
    // The lead test above is not enough: f4 90 80 80 passes it but decodes to 0x110000.
    if (decode_utf8_char(&p, &length, &c) != CONV_OK || c > 0x10ffff)
      return false;
  }
  return true;
}

// Returns how many bytes to consume, at least 1, so a caller can step through malformed text
// without stalling. Malformed input gives 0xfffd and the length of the prefix that was still
// acceptable: e2 82 41 returns 2, and 41 is then read as its own character. LENGTH must be at
// least 1, since the lead is read unchecked.
size_t strict_utf8_char_length(const unsigned char *p, size_t length, uint32_t *value,
                               bool *well_formed) {
  unsigned char lead = p[0];
  *well_formed = true;
  *value = lead;
  if (lead < 0x80)
    return 1;
  // The bytes that follow the lead and the range of the first of them; the
  // others are always 80..BF.
  size_t need;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 3;
    // The narrowed range of the second byte rejects bad values early: after e0 and f0 those with a
    // shorter form, after ed the surrogates, after f4 those above 0x10ffff.
    if (lead == 0xe0)
      low = 0xa0;
    else if (lead == 0xed)
      high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 4;
    if (lead == 0xf0)
      low = 0x90;
    else if (lead == 0xf4)
      high = 0x8f;
  } else {
    *well_formed = false;
    *value = 0xfffd;
    return 1;
  }
  uint32_t code = lead & (0x7fu >> need);
  size_t taken = 1;
  while (taken < need && taken < length) {
    unsigned char next = p[taken];
    if (next < low || next > high)
      break;
    code = (code << 6) | (next & 0x3fu);
    taken++;
    low = 0x80;
    high = 0xbf;
  }
  // Reached both when a byte is out of range and when the text ends inside the character.
  if (taken < need) {
    *well_formed = false;
    *value = 0xfffd;
    return taken;
  }
  *value = code;
  return need;
}

namespace {

// One character from *IN to *OUT.  The input moves only on success.
using step_fn = int (*)(intptr_t big_endian, const unsigned char **in, size_t *in_left,
                        unsigned char **out, size_t *room);

// Writes the low BYTES bytes of VALUE in the given order: 0x20ac in two bytes is 20 ac big-endian
// and ac 20 little-endian.
void put_unit(unsigned char *out, uint32_t value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; i++) {
    int shift = big_endian ? (bytes - 1 - i) * 8 : i * 8;
    out[i] = static_cast<unsigned char>(value >> shift);
  }
}

uint32_t get_unit(const unsigned char *in, int bytes, bool big_endian) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; i++) {
    int shift = big_endian ? (bytes - 1 - i) * 8 : i * 8;
    value |= uint32_t(in[i]) << shift;
  }
  return value;
}

int utf8_char_to_utf32(intptr_t big_endian, const unsigned char **in, size_t *in_left,
                       unsigned char **out, size_t *room) {
  if (*room < 4)
    return CONV_NO_ROOM;
  // Decoding works on copies that are stored back only at the end, so a failing step leaves the
  // caller's input where it was.
  const unsigned char *p = *in;
  size_t left = *in_left;
  uint32_t c;
  if (int status = decode_utf8_char(&p, &left, &c))
    return status;
  put_unit(*out, c, 4, big_endian);
  *out += 4;
  *room -= 4;
  *in = p;
  *in_left = left;
  return CONV_OK;
}

// Writes one unit up to 0xffff and a surrogate pair above. Room is tested only after decoding,
// because the size depends on the character.
int utf8_char_to_utf16(intptr_t big_endian, const unsigned char **in, size_t *in_left,
                       unsigned char **out, size_t *room) {
  const unsigned char *p = *in;
  size_t left = *in_left;
  uint32_t c;
  if (int status = decode_utf8_char(&p, &left, &c))
    return status;
  if (c >= 0x110000)
    return CONV_ILLEGAL;
  if (c <= 0xffff) {
    if (*room < 2)
      return CONV_NO_ROOM;
    put_unit(*out, c, 2, big_endian);
    *out += 2;
    *room -= 2;
  } else {
    if (*room < 4)
      return CONV_NO_ROOM;
    // The subtraction leaves the low ten bits alone, so the second unit can take them from c
    // directly. 0x1f600 becomes d83d de00.
    put_unit(*out, 0xd800 + ((c - 0x10000) >> 10), 2, big_endian);
    put_unit(*out + 2, 0xdc00 + (c & 0x3ff), 2, big_endian);
    *out += 4;
    *room -= 4;
  }
  *in = p;
  *in_left = left;
  return CONV_OK;
}

int utf32_char_to_utf8(intptr_t big_endian, const unsigned char **in, size_t *in_left,
                       unsigned char **out, size_t *room) {
  if (*in_left < 4)
    return CONV_INCOMPLETE;
  uint32_t c = get_unit(*in, 4, big_endian);
  if ((c >= 0xd800 && c <= 0xdfff) || c > 0x7ffffffe)
    return CONV_ILLEGAL;
  // encode_utf8_char moves the output itself; the input follows only once that has succeeded.
  if (int status = encode_utf8_char(c, out, room))
    return status;
  *in += 4;
  *in_left -= 4;
  return CONV_OK;
}

int utf16_char_to_utf8(intptr_t big_endian, const unsigned char **in, size_t *in_left,
                       unsigned char **out, size_t *room) {
  if (*in_left < 2)
    return CONV_INCOMPLETE;
  uint32_t c = get_unit(*in, 2, big_endian);
  size_t used = 2;
  // A low surrogate is valid only as the second half of a pair, which is consumed below together
  // with its high half.
  if (c >= 0xdc00 && c <= 0xdfff)
    return CONV_ILLEGAL;
  if (c >= 0xd800 && c <= 0xdbff) {
    if (*in_left < 4)
      return CONV_INCOMPLETE;
    uint32_t low = get_unit(*in + 2, 2, big_endian);
    if (low < 0xdc00 || low > 0xdfff)
      return CONV_ILLEGAL;
    // Undoes the split: d83d de00 gives 0x10000 + 0x3d * 1024 + 0x200 = 0x1f600.
    c = 0x10000 + (c - 0xd800) * 1024 + (low - 0xdc00);
    used = 4;
  }
  if (int status = encode_utf8_char(c, out, room))
    return status;
  *in += used;
  *in_left -= used;
  return CONV_OK;
}

// Appends to OUT until the input is used up. A failure returns false with the step's status in
// errno, and out.length then covers the characters converted before it.
bool run_conversion_loop(step_fn step, const charset_converter &converter,
                         const unsigned char *in, size_t length, conversion_buffer &out) {
  size_t room = out.capacity - out.length;
  unsigned char *cursor = out.data + out.length;
  while (length > 0) {
    int status = step(converter.descriptor, &in, &length, &cursor, &room);
    if (status == CONV_OK)
      continue;
    if (status != CONV_NO_ROOM) {
      out.length = out.capacity - room;
      errno = status;
      return false;
    }
    // The reallocation may move the data, so the cursor is kept as an offset and rebuilt. Bytes
    // left over at the end of the old buffer still count, so room grows by 256 rather than being
    // set to it; no step needs more than 6.
    size_t used = size_t(cursor - out.data);
    out.capacity += 256;
    out.data = static_cast<unsigned char *>(checked_realloc(out.data, out.capacity));
    cursor = out.data + used;
    room += 256;
  }
  out.length = out.capacity - room;
  return true;
}

struct builtin_pair {
  const char *name;
  conversion_fn convert;
  int big_endian;
};

// Names are source, slash, target. Plain "UTF-16" or "UTF-32" without a byte order matches no row
// and is left to iconv.
constexpr builtin_pair builtin_pairs[] = {
    {"UTF-8/UTF-32LE", convert_utf8_to_utf32, 0}, {"UTF-8/UTF-32BE", convert_utf8_to_utf32, 1},
    {"UTF-8/UTF-16LE", convert_utf8_to_utf16, 0}, {"UTF-8/UTF-16BE", convert_utf8_to_utf16, 1},
    {"UTF-32LE/UTF-8", convert_utf32_to_utf8, 0}, {"UTF-32BE/UTF-8", convert_utf32_to_utf8, 1},
    {"UTF-16LE/UTF-8", convert_utf16_to_utf8, 0}, {"UTF-16BE/UTF-8", convert_utf16_to_utf8, 1},
};

} // namespace

bool copy_without_conversion(const charset_converter &, const unsigned char *in, size_t length,
                             conversion_buffer &out) {
  if (out.length + length > out.capacity) {
    size_t needed = out.length + length;
    // A quarter extra spares a reallocation on every small append: needing 100 bytes reserves 125.
    out.capacity = needed + needed / 4;
    out.data = static_cast<unsigned char *>(checked_realloc(out.data, out.capacity ? out.capacity : 1));
  }
  if (length)
    memcpy(out.data + out.length, in, length);
  out.length += length;
  return true;
}

// This and the next three functions differ only in the step they pass; the byte order reaches it
// through the converter's descriptor.
bool convert_utf8_to_utf32(const charset_converter &c, const unsigned char *in, size_t length,
                           conversion_buffer &out) {
  return run_conversion_loop(utf8_char_to_utf32, c, in, length, out);
}
bool convert_utf8_to_utf16(const charset_converter &c, const unsigned char *in, size_t length,
                           conversion_buffer &out) {
  return run_conversion_loop(utf8_char_to_utf16, c, in, length, out);
}
bool convert_utf32_to_utf8(const charset_converter &c, const unsigned char *in, size_t length,
                           conversion_buffer &out) {
  return run_conversion_loop(utf32_char_to_utf8, c, in, length, out);
}
bool convert_utf16_to_utf8(const charset_converter &c, const unsigned char *in, size_t length,
                           conversion_buffer &out) {
  return run_conversion_loop(utf16_char_to_utf8, c, in, length, out);
}

bool convert_with_iconv(const charset_converter &converter, const unsigned char *in,
                        size_t length, conversion_buffer &out) {
  auto cd = reinterpret_cast<iconv_t>(converter.descriptor);
  // Puts the handle back in its initial state, so shift state from an earlier conversion cannot
  // affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *input = const_cast<char *>(reinterpret_cast<const char *>(in));
  size_t in_left = length;
  bool flushing = false;
  for (;;) {
    // Computed anew in each round because growing the buffer may move it.
    char *cursor = reinterpret_cast<char *>(out.data + out.length);
    size_t room = out.capacity - out.length;
    // Once the input is used up, a call without input writes any closing sequence a stateful
    // encoding needs. It can run out of room too, and is then repeated with a larger buffer.
    size_t result = flushing ? iconv(cd, nullptr, nullptr, &cursor, &room)
                             : iconv(cd, &input, &in_left, &cursor, &room);
    out.length = out.capacity - room;
    if (result != size_t(-1)) {
      if (flushing)
        return true;
      flushing = true;
      continue;
    }
    // Only a full output buffer is recoverable; iconv has advanced input and in_left past what it
    // converted, so the next round goes on from there. Other errors leave iconv's errno for the
    // caller.
    if (errno != E2BIG)
      return false;
    out.capacity += 256;
    out.data = static_cast<unsigned char *>(checked_realloc(out.data, out.capacity));
  }
}

// Chooses the conversion from CHARSET to UTF-8, ignoring case. Built-in pairs come before iconv,
// and a charset that iconv_open refuses keeps the plain copy set up here.
charset_converter open_charset_converter(const char *charset) {
  charset_converter result{copy_without_conversion, -1, -1, charset, "UTF-8"};
  if (strcasecmp(charset, "UTF-8") == 0)
    return result;
  char *pair = concat_strings(charset, "/", "UTF-8", nullptr);
  for (const builtin_pair &row : builtin_pairs)
    if (strcasecmp(row.name, pair) == 0) {
      free(pair);
      result.convert = row.convert;
      // For built-in conversions the descriptor is just the byte order flag, so there is nothing
      // to release later.
      result.descriptor = row.big_endian;
      return result;
    }
  free(pair);
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    result.convert = convert_with_iconv;
    result.descriptor = reinterpret_cast<intptr_t>(cd);
  }
  return result;
}

// Only iconv converters own a handle. Resetting to the plain copy also means that a second close
// does not free the handle again.
void close_charset_converter(charset_converter &converter) {
  if (converter.convert == convert_with_iconv)
    iconv_close(reinterpret_cast<iconv_t>(converter.descriptor));
  converter.convert = copy_without_conversion;
  converter.descriptor = -1;
}
